// long_product_low_negated on two-level plans beyond the fast tests' sizes:
// the reciprocal residual exact and unreported, arbitrary operands congruent.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/residual_steps.h"

namespace {

TEST(LongProductLowNegatedSlow, LargeTwoLevelPlans) {
  std::mt19937_64 rng(4900);
  for (int t : {15, 16, 19}) {  // Q = 2P, P = Q, and half a million digits
    LevelBuffers buf(two_level_plan(t));
    SCOPED_TRACE(residual_plan_name(buf.plan));
    const mpz_class one = power_of_10000(3 * buf.N);
    for (int offset : {-1, 1}) {
      const ReciprocalOperands o = reciprocal_operands(rng, buf.N, offset);
      expect_reciprocal_residual(buf, o.d, o.y,
                                 run_long_product_low_negated(buf, o.d, o.y, buf.plan.kind), &one);
    }
    const std::vector<Digit> d = make_digits(rng, 2 * buf.N, DigitPattern::kCarryRuns);
    std::vector<Digit> y = make_digits(rng, buf.N, DigitPattern::kRandomBalanced);
    y[0] = 10942;
    expect_reciprocal_residual(buf, d, y, run_long_product_low_negated(buf, d, y, buf.plan.kind),
                               nullptr);
  }
}

}  // namespace
