// One-level weighted convolution: one transform of n points per operand.
//
// With weights W[j] = n^(-1/3) exp(i j pi / (2n)) the cyclic convolution of
// two weighted digit vectors returns every coefficient that wraps past n
// multiplied by i. After the inverse transform, work[j] * conj(W[j]) has
//   real part L_j = P_j        (coefficients 0..n-1 of the product),
//   imag part H_j = P_(j+n)    (coefficients n..2n-2; H_(n-1) = 0),
// where P_k = sum x[a] y[b] over a + b = k belongs to digit k + 1 of the
// 2n-digit product. The scale n^(-1/3) enters twice on the way in and once on
// the way back, which cancels the unscaled inverse transform.
#pragma once

#include <cmath>
#include <cstdint>

#include "digits/digit.h"
#include "transform/complex8.h"
#include "transform/tables.h"

// work[j] = x[j] * W[j] for j < n.
void weigh(int n, const Digit* x, WeightTable weights, complex8* work);

// The unweighted values of one slot, c * conj(w), in double with fused
// multiply-adds: each part is rounded once after one exactly formed product,
// so it lies within 2^-52 (|c.re w.re| + |c.im w.im|) <= 2^-51 |c| |w| of the
// exact value. With |c| |w| about the size of the coefficients (below 2^40
// for random digits at 2^26 points) that is under 2^-11, added to the
// transform's own distance from the integer (measured below 2e-3).
struct UnweighedValues {
  double low;   // real part of c * conj(w)
  double high;  // imaginary part
};

inline UnweighedValues unweigh_values(const complex8& c, const complex8& w) {
  return {std::fma(c.re, w.re, c.im * w.im), std::fma(c.im, w.re, -(c.re * w.im))};
}

// The coefficient pair of one slot: the integers nearest to the unweighed
// values, L = P_j and H = P_(j+n). Rounding here, away from the carry chains,
// leaves the releases pure integer arithmetic; since a carry is an integer,
// rounding (carry + digits - H) and subtracting the rounded H agree except
// on exact halves, which a sound run never meets.
struct Coefficients {
  int64_t low;   // L: real part of c * conj(w), rounded
  int64_t high;  // H: imaginary part of c * conj(w), rounded
};

inline Coefficients unweigh(const complex8& c, const complex8& w) {
  const UnweighedValues v = unweigh_values(c, w);
  return {static_cast<int64_t>(std::nearbyint(v.low)), static_cast<int64_t>(std::nearbyint(v.high))};
}

// Release R1: the negated low half of a square, -x^2 reduced modulo
// 10000^(n+1), into z[n..2n-1], the digit at position n-1 folded into z[n]
// and checked (tag 1is0l). z[0..n-1] and z[2n] are not written.
void finish_square_low_negated(int n, DigitArray z, const complex8* work, WeightTable weights);

// Release R2: the high half of a product into z[0..n-1], the low half
// entering only through the carry estimated from H_1 and H_0. z[n] is left.
void finish_product_high(int n, DigitArray z, const complex8* work, WeightTable weights);

// Release R3: z[0..n-1] -= the high half of the product (as R2 forms it);
// z[0] is not normalised and z[n] is left.
void finish_product_high_subtract(int n, DigitArray z, const complex8* work, WeightTable weights);
