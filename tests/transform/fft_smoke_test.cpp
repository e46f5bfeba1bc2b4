/*
 * Checks the transform pair on seeded random complex input at each power of two from 2 to 256,
 * within absolute error bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "transform/fft.h"

// Forward against a long double DFT in the scrambled order, then inverse.
TEST(FftSmoke, MatchesNaiveDftAtSmallLengths) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 2; n <= 256; n *= 2) {
    std::vector<complex8> a(n), orig;
    for (auto& c : a) c = {u(rng), u(rng)};
    orig = a;
    fft_forward(n, a.data());
    for (int p = 0; p < n; ++p) {
      // Slot p holds frequency k, not p: for n = 4 the slots hold 0, 2, 1, 3.
      const unsigned k = fftfreq_c(p, n);
      long double re = 0, im = 0;
      for (int j = 0; j < n; ++j) {
        // Reducing j * k modulo n keeps the angle below one turn: n = 8, j = k = 7 gives 49 % 8 =
        // 1, an eighth of a turn.
        const long double ang = 2 * 3.14159265358979323846264338L * (long double)((unsigned long long)j * k % n) / n;
        re += orig[j].re * cosl(ang) - orig[j].im * sinl(ang);
        im += orig[j].re * sinl(ang) + orig[j].im * cosl(ang);
      }
      ASSERT_NEAR(a[p].re, (double)re, 1e-12) << n << " " << p;
      ASSERT_NEAR(a[p].im, (double)im, 1e-12) << n << " " << p;
    }
    fft_inverse(n, a.data());
    for (int j = 0; j < n; ++j) {
      // Neither direction divides by n, so the round trip returns n times the input.
      ASSERT_NEAR(a[j].re, n * orig[j].re, 1e-11) << n;
      ASSERT_NEAR(a[j].im, n * orig[j].im, 1e-11) << n;
    }
  }
}
