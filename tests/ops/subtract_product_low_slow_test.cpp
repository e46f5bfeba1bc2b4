// subtract_product_low on two-level plans beyond the fast tests' sizes: the
// division remainder exact and unreported, arbitrary operands congruent.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/residual_steps.h"

namespace {

TEST(SubtractProductLowSlow, LargeTwoLevelPlans) {
  std::mt19937_64 rng(4600);
  for (int t : {15, 16, 19}) {  // Q = 2P, P = Q, and half a million digits
    LevelBuffers buf(two_level_plan(t));
    SCOPED_TRACE(residual_plan_name(buf.plan));
    for (int offset : {-1, 1}) {
      const DivisionOperands o = division_operands(rng, buf.N, offset);
      expect_remainder(buf, o.a, o.b, o.z,
                       run_subtract_product_low(buf, o.a, o.b, o.z, buf.plan.kind), true);
    }
    const std::vector<Digit> a = make_digits(rng, buf.N, DigitPattern::kCarryRuns);
    const std::vector<Digit> b = make_digits(rng, buf.N, DigitPattern::kRandomBalanced);
    const std::vector<Digit> z = make_digits(rng, 2 * buf.N + 1, DigitPattern::kCarryRuns);
    expect_remainder(buf, a, b, z, run_subtract_product_low(buf, a, b, z, buf.plan.kind), false);
  }
}

}  // namespace
