// product_high_and_square on two-level plans of 2^16 to 2^18 points: the
// product's high half with its estimated low-half carry and the exact y^2,
// against GMP coefficients.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_contracts.h"

namespace {

// Draws operands from one seeded generator and hands them with the outputs to the shared contract
// check, keeping one set of level buffers for the three pattern pairs of a size, so later runs
// start from buffers already used.
TEST(ProductHighAndSquareSlow, ExactOnLargeTwoLevelPlans) {
  std::mt19937_64 rng(42);
  // In the last pair nothing cancels, since each digit product is -25000000: at t = 18 coefficient
  // N - 1 sums 262144 of them, or -6553600000000.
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
      expect_product_high_and_square_contract(x.data(), y.data(), product, square, n);
    }
  }
}

}  // namespace
