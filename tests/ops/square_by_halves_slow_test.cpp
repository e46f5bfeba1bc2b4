// square_by_halves on two-level plans of 2^16 to 2^18 points (x of 2^17 to
// 2^19 digits): h^2 and the doubled cross term with its estimated carry,
// against GMP coefficients.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_contracts.h"

namespace {

TEST(SquareByHalvesSlow, ExactOnLargeTwoLevelPlans) {
  std::mt19937_64 rng(43);
  for (int t = 16; t <= 18; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    const int64_t n = b.N;
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                 DigitPattern::kAllPlus5000}) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, 2 * n, pattern);
      GuardedDigits z(2 * n + 1);
      square_by_halves(b.level(), x.data(), z.data());
      expect_square_by_halves_contract(x.data(), z, n);
    }
  }
}

}  // namespace
