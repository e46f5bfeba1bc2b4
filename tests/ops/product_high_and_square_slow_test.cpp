// product_high_and_square on two-level plans of 2^16 to 2^18 points: the
// product's high half with its estimated low-half carry and the exact y^2,
// against GMP coefficients.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_oracle.h"

namespace {

TEST(ProductHighAndSquareSlow, ExactOnLargeTwoLevelPlans) {
  std::mt19937_64 rng(42);
  const DigitPattern pairs[][2] = {
      {DigitPattern::kRandomBalanced, DigitPattern::kRandomBalanced},
      {DigitPattern::kCarryRuns, DigitPattern::kCarryRuns},
      {DigitPattern::kAllMinus5000, DigitPattern::kAllPlus5000},
  };
  for (int t = 16; t <= 18; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    const int64_t n = b.N;
    for (const auto& pair : pairs) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " patterns " << static_cast<int>(pair[0])
                                        << "," << static_cast<int>(pair[1]));
      const std::vector<Digit> x = make_digits(rng, n, pair[0]);
      const std::vector<Digit> y = make_digits(rng, n, pair[1]);
      GuardedDigits product(n + 1), square(2 * n + 1);
      product_high_and_square(b.level(), x.data(), y.data(), product.data(), square.data());

      const std::vector<int64_t> s = product_coefficients(y.data(), y.data(), n);
      std::vector<int64_t> square_expected(static_cast<size_t>(2 * n + 1), 0);
      for (int64_t k = 0; k < 2 * n; ++k) {
        square_expected[static_cast<size_t>(k + 1)] = s[static_cast<size_t>(k)];
      }
      EXPECT_TRUE(same_value(square.data(), square_expected));
      EXPECT_EQ(square.data()[2 * n], 0);

      // P_0..P_(N-1) at digits 1..N, plus the carry estimated from the true
      // P_N and P_(N+1) (either neighbour where one of them is an exact half).
      const std::vector<int64_t> c = product_coefficients(x.data(), y.data(), n);
      std::vector<int64_t> high(static_cast<size_t>(n + 1), 0);
      for (int64_t k = 0; k < n; ++k) high[static_cast<size_t>(k + 1)] = c[static_cast<size_t>(k)];
      bool matched = false;
      for (int64_t t0 : estimate_candidates(c[static_cast<size_t>(n)], c[static_cast<size_t>(n + 1)])) {
        std::vector<int64_t> with = high;
        with[static_cast<size_t>(n)] += t0;
        matched = matched || same_value(product.data(), with);
      }
      EXPECT_TRUE(matched);
      EXPECT_TRUE(balanced_between(product.data(), 1, n + 1));
      EXPECT_TRUE(balanced_between(square.data(), 1, 2 * n + 1));
      EXPECT_TRUE(product.guards_intact());
      EXPECT_TRUE(square.guards_intact());
    }
  }
}

}  // namespace
