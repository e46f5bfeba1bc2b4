// square_full on two-level plans of 2^16 to 2^18 points: exact x^2 against
// GMP coefficients, for balanced operands and runs that provoke carries.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_contracts.h"

namespace {

TEST(SquareFullSlow, ExactOnLargeTwoLevelPlans) {
  std::mt19937_64 rng(41);
  for (int t = 16; t <= 18; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                 DigitPattern::kAllPlus5000, DigitPattern::kAllMinus5000}) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, b.N, pattern);
      GuardedDigits z(2 * b.N + 1);
      square_full(b.level(), x.data(), z.data());
      expect_square_full_contract(x.data(), z, b.N);
    }
  }
}

}  // namespace
