// root_residual_and_recip on two-level plans beyond the fast tests' sizes:
// the Newton step exact and unreported, arbitrary operands congruent.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/residual_steps.h"

namespace {

TEST(RootResidualAndRecipSlow, LargeTwoLevelPlans) {
  std::mt19937_64 rng(4500);
  for (int t : {15, 16, 19}) {  // Q = 2P, P = Q, and half a million digits
    LevelBuffers buf(two_level_plan(t));
    const int64_t N = buf.N;
    SCOPED_TRACE(residual_plan_name(buf.plan));
    for (int offset : {-1, 1}) {
      const SoundRootStep o = sound_root_step(rng, N, offset, -offset);
      expect_root_step(buf, o.in, run_root_residual_and_recip(buf, o.in, buf.plan.kind),
                       &o.radicand);
    }
    RootStepInput in;
    in.y = make_digits(rng, N / 2, DigitPattern::kRandomBalanced);
    in.ysq = make_digits(rng, N, DigitPattern::kCarryRuns);
    in.root = make_digits(rng, 2 * N + 1, DigitPattern::kCarryRuns);
    in.root_saved = 1234;
    expect_root_step(buf, in, run_root_residual_and_recip(buf, in, buf.plan.kind), nullptr);
  }
}

}  // namespace
