// Fixed-length complex transforms of 2, 4, ..., 16384 points.
//
// Contract relied on by the weight and twiddle tables and every transform built on them:
// - fft_forward(n, a): a[0..n-1] in natural order becomes its transform
//   A[k] = sum_j a[j] exp(+2 pi i j k / n), stored in scrambled order: slot p
//   holds frequency k = fftfreq_c(p, n).
// - fft_inverse(n, a): scrambled input, natural output,
//   x[j] = sum_k A[k] exp(-2 pi i j k / n). No division by n anywhere, so
//   forward then inverse multiplies by n; the scale rides on the tables.
// - fft_multiply(n, a, b): a[p] *= b[p] slot by slot; b may be a (square).
// - Any other length leaves the array untouched.
// Everything works in place and allocates nothing after the first call of a
// length (its twiddles are built once, from long double sines and cosines).
#pragma once

#include "transform/complex_double.h"

void fft_forward(int n, ComplexDouble* a);
void fft_inverse(int n, ComplexDouble* a);
void fft_multiply(int n, ComplexDouble* a, const ComplexDouble* b);

// The scrambled order: the natural output order of a split-radix
// decimation-in-frequency recursion. The half-length transform of the sums
// a[j] + a[j + n/2] gives the even frequencies in slots 0..n/2-1; the quarter
// of slots n/2..3n/4-1 holds the frequencies 4k+1 and the last quarter the
// frequencies 4k-1 (mod n), each in the scrambled order of length n/4.
unsigned fftfreq_c(unsigned p, unsigned n);
