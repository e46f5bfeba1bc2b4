// The slow, obviously correct reference of the transform kernels: the DFT
// summed term by term in long double, the natural order of a scrambled
// result, and the distance of a result from the reference.
#pragma once

#include <complex>
#include <vector>

#include "transform/complex_double.h"

using LongComplex = std::complex<long double>;

// sum_j x[j] exp(sign 2 pi i jk/n) for k = 0..n-1, natural order, long double.
std::vector<LongComplex> naive_dft(const std::vector<ComplexDouble>& x, int sign);

// Scrambled slots (transform/fft.h) back in natural order through fftfreq_c.
std::vector<ComplexDouble> to_natural(const std::vector<ComplexDouble>& scrambled);

// Relative RMS distance sqrt(sum |got - want|^2 / sum |want|^2).
double relative_rms(const std::vector<ComplexDouble>& got, const std::vector<LongComplex>& want);
