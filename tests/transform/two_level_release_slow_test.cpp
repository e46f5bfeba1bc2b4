// The four operations built on the two-level back halves at large shapes, up
// to P = Q = 512 (2^18 digits), against the exact coefficients.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/level_buffers.h"
#include "support/ops_oracle.h"

// For each shape, both digit patterns run through the three high-half operations, and the order
// matters: product_high leaves the transform of y that the two cached operations then read. The
// negated low square follows once per shape, on its own near square root.
TEST(TwoLevelReleaseLarge, AllFourOperationsMatchTheExactProducts) {
  std::mt19937_64 rng(180);
  // Exponents 14 and 18 give square matrices, while the odd 17 gives Q = 2P, 256 by 512.
  for (int t : {14, 17, 18}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p);
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns}) {
      const std::vector<Digit> x = make_digits(rng, N, pattern);
      const std::vector<Digit> y = make_digits(rng, N, pattern);
      const std::vector<int64_t> P = product_coefficients(x.data(), y.data(), N);

      GuardedDigits high(N + 1);
      product_high(b.level(), x.data(), y.data(), high.data());
      EXPECT_TRUE(is_high_half(high.data(), N, P, true)) << shape_name(p);
      EXPECT_TRUE(high.guards_intact());

      // product_high leaves y's transform in cache.
      GuardedDigits cached(N + 1);
      multiply_cached_high(b.level(), x.data(), cached.data());
      EXPECT_TRUE(std::equal(high.data(), high.data() + N + 1, cached.data())) << shape_name(p);

      // The subtraction updates z in place, so the starting digits stay in before for the check.
      const std::vector<Digit> before = make_digits(rng, N + 1, DigitPattern::kCarryRuns);
      GuardedDigits z(N + 1);
      std::copy(before.begin(), before.end(), z.data());
      subtract_cached_product_high(b.level(), x.data(), z.data());
      EXPECT_TRUE(is_high_half_subtracted(before.data(), z.data(), N, P, true)) << shape_name(p);
      EXPECT_TRUE(z.guards_intact());
    }

    const std::vector<Digit> root = near_square_root(rng, N);
    GuardedDigits low(2 * N + 1);
    // The square prints a report once its top value reaches 32768 in magnitude, so empty output
    // shows it stayed below.
    testing::internal::CaptureStdout();
    square_low_negated(b.level(), root.data(), low.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(p);
    const std::vector<int64_t> S = product_coefficients(root.data(), root.data(), N);
    EXPECT_TRUE(is_negated_low_square(low.data() + N, N, S)) << shape_name(p);
    EXPECT_EQ(low.data()[2 * N], 0);
    // The result starts at index N; for N = 16384, cell 16383 must keep its fill value.
    EXPECT_EQ(low.data()[N - 1], GuardedDigits::kUnwritten);
    EXPECT_TRUE(low.guards_intact());
  }
}
