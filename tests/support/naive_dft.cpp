/*
 * Sums each output term directly in long double from one table of cosines and sines, so the
 * reference shares none of the fast kernels' steps; to_natural and relative_rms then make a
 * scrambled fast result comparable with it.
 */
#include "support/naive_dft.h"

#include <cmath>

#include "transform/fft.h"

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559L;

}  // namespace

std::vector<LongComplex> naive_dft(const std::vector<ComplexDouble>& x, int sign) {
  const int n = static_cast<int>(x.size());
  std::vector<long double> cosine(n), sine(n);
  for (int m = 0; m < n; ++m) {
    cosine[m] = std::cos(kTwoPi * m / n);
    sine[m] = sign * std::sin(kTwoPi * m / n);
  }
  std::vector<LongComplex> y(n);
  for (int k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    // m is j * k modulo n, kept by adding k and masking, so n must be a power of two. With n = 8
    // and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
    for (int j = 0, m = 0; j < n; ++j, m = (m + k) & (n - 1)) {
      re += x[j].re * cosine[m] - x[j].im * sine[m];
      im += x[j].re * sine[m] + x[j].im * cosine[m];
    }
    y[k] = {re, im};
  }
  return y;
}

double relative_rms(const std::vector<ComplexDouble>& got, const std::vector<LongComplex>& want) {
  long double error = 0, norm = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    error += std::norm(LongComplex(got[i].re, got[i].im) - want[i]);
    norm += std::norm(want[i]);
  }
  return static_cast<double>(std::sqrt(error / norm));
}

std::vector<ComplexDouble> to_natural(const std::vector<ComplexDouble>& scrambled) {
  const unsigned n = static_cast<unsigned>(scrambled.size());
  std::vector<ComplexDouble> natural(n);
  for (unsigned p = 0; p < n; ++p) natural[fftfreq_c(p, n)] = scrambled[p];
  return natural;
}
