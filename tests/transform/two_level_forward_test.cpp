// The two-level forward half, with the forward row transforms, against a
// direct right-angle weighted DFT of N = P * Q points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/exact.h"
#include "support/level_buffers.h"
#include "transform/fft.h"
#include "transform/two_level.h"

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

}  // namespace

// An impulse at digit 0 reaches only matrix column 0, where every slot holds
// the column-0 twiddle N^(-1/3) = 1/16; every other element is exactly 0.
TEST(TwoLevelForward, ImpulseFillsColumnZeroWithTheScale) {
  LevelBuffers b(two_level_plan(12));
  const LevelPlan& p = b.plan;
  ASSERT_EQ(p.rows, 64);
  ASSERT_EQ(p.cols, 64);
  std::vector<Digit> x(4096, 0);
  x[0] = 1;
  columns_forward(b.level(), x.data(), b.work.data());
  for (int j = 0; j < p.rows; ++j) {
    const ComplexDouble* row = b.work.data() + j * p.matrix_pitch;
    EXPECT_NEAR(row[0].re, 1.0 / 16, 1e-15) << "slot " << j;
    EXPECT_NEAR(row[0].im, 0.0, 1e-15) << "slot " << j;
    for (int q = 1; q < p.cols; ++q) {
      ASSERT_EQ(row[q].re, 0.0) << j << ", " << q;
      ASSERT_EQ(row[q].im, 0.0) << j << ", " << q;
    }
  }
}

// After the forward half and the row transforms, element (j, p) is
// sum_m a_m exp(+2 pi i m (f_j + P g_p) / N), a_m = x[m] N^(-1/3)
// exp(i pi m / (2N)), f_j = fftfreq_c(j, P), g_p = fftfreq_c(p, Q): the
// layout, the twiddle order and the split of the weight all show here.
TEST(TwoLevelForward, MatchesDirectWeightedTransform) {
  LevelBuffers b(two_level_plan(12));
  const LevelPlan& p = b.plan;
  const int N = 4096;
  std::mt19937_64 rng(12);
  const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kRandomBalanced);
  columns_forward(b.level(), x.data(), b.work.data());
  for (int j = 0; j < p.rows; ++j) fft_forward(p.cols, b.work.data() + j * p.matrix_pitch);

  const long double scale = std::pow(static_cast<long double>(N), -1.0L / 3);
  const int slots[][2] = {{0, 0}, {1, 0}, {0, 1}, {5, 17}, {32, 40}, {63, 63}, {20, 2}};
  for (const auto& slot : slots) {
    const int j = slot[0], q = slot[1];
    const long double frequency =
        fftfreq_c(j, p.rows) + static_cast<long double>(p.rows) * fftfreq_c(q, p.cols);
    long double re = 0, im = 0;
    for (int m = 0; m < N; ++m) {
      // Total angle pi m / (2N) + 2 pi m frequency / N, reduced modulo 2 pi
      // through the exact integer m * (4 frequency + 1) modulo 4N.
      const long long turns =
          static_cast<long long>(m) * (4 * static_cast<long long>(frequency) + 1) % (4LL * N);
      const long double angle = kPi * turns / (2.0L * N);
      re += x[m] * std::cos(angle);
      im += x[m] * std::sin(angle);
    }
    const ComplexDouble got = b.work[static_cast<size_t>(j * p.matrix_pitch + q)];
    EXPECT_NEAR(got.re, static_cast<double>(scale * re), 1e-7)
        << "element (" << j << ", " << q << ")";
    EXPECT_NEAR(got.im, static_cast<double>(scale * im), 1e-7)
        << "element (" << j << ", " << q << ")";
  }
}
