// root_residual_and_recip: one coupled Newton step of the square root, in
// the AGM loop's layout (ysq = recip + N/2, root_in = root).
//
// Oracle, with S, Y, YSQ the integers of s (N digits), y (N/2 digits) and
// ysq (N digits), A_k the coefficients of ysq * s:
// - reciprocal: recip[0..N] (integer R) satisfies
//     R = 2 Y 10000^(N/2+1) - 2 (S YSQ - T) / 10000^(N-1) + c
//   modulo 10000^(N/2+2), T = the part of S YSQ from coefficient N on and c
//   a carry the estimate from -2 A_(N+1), -2 A_N can give; the digits
//   above the seam are y's own.
// - residual: root[N..2N] with the fold F at N equals
//     V - 10000 S^2  modulo 10000^(N+2),
//   V = root_saved, then the radicand digits root[N..2N].
// When s ~ sqrt(v) to N digits and y ~ 1/(2s) to N/2 digits both hold
// exactly (no carry dropped), no report appears, and y' is 1/(2s) to N
// digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ops/fused_ops.h"
#include "support/balanced_ties.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/residual_oracle.h"
#include "support/residual_steps.h"

// Named, not anonymous: the unity build compiles the folder's test files as
// one translation unit, where another file has helpers of the same names.
namespace root_residual_and_recip_test {

using StepInput = RootStepInput;
using StepResult = RootStepResult;
using SoundStep = SoundRootStep;

StepResult run(LevelBuffers& buf, const StepInput& in) {
  return run_root_residual_and_recip(buf, in, buf.plan.kind);
}

std::vector<LevelPlan> fast_plans() {
  std::vector<LevelPlan> plans;
  for (int n : {4, 8, 32, 256, 2048, 8192}) plans.push_back(one_level_plan(n));
  for (int t : {6, 7, 8, 10, 12}) plans.push_back(two_level_plan(t));
  return plans;
}

TEST(RootResidualAndRecip, NewtonStepIsExactAndUnreported) {
  std::mt19937_64 rng(45);
  for (const LevelPlan& plan : fast_plans()) {
    LevelBuffers buf(plan);
    for (int s_offset : {-1, 0, 1}) {
      for (int y_offset : {-1, 1}) {
        SCOPED_TRACE(residual_plan_name(plan) + " offsets " + std::to_string(s_offset) + " " +
                     std::to_string(y_offset));
        const SoundStep o = sound_root_step(rng, buf.N, s_offset, y_offset);
        expect_root_step(buf, o.in, run(buf, o.in), &o.radicand);
      }
    }
  }
}

TEST(RootResidualAndRecip, ArbitraryOperandsKeepTheCongruences) {
  std::mt19937_64 rng(451);
  const DigitPattern patterns[] = {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                   DigitPattern::kAllPlus5000, DigitPattern::kAllMinus5000};
  for (const LevelPlan& plan : fast_plans()) {
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    for (DigitPattern pattern : patterns) {
      SCOPED_TRACE(residual_plan_name(plan) + " pattern " +
                   std::to_string(static_cast<int>(pattern)));
      StepInput in;
      in.y = make_digits(rng, N / 2, DigitPattern::kRandomBalanced);
      in.ysq = make_digits(rng, N, pattern);
      in.root = make_digits(rng, 2 * N + 1, pattern);
      in.root_saved = static_cast<Digit>(std::uniform_int_distribution<int>(-5000, 5000)(rng));
      expect_root_step(buf, in, run(buf, in), nullptr);
    }
  }
}

// Level 3 of the first AGM pass (v = 1/sqrt(2)), the exact case s = 0.5,
// y = 1, and the first case with y's last digit moved by 4.
TEST(RootResidualAndRecip, WorkedValuesAtLevelThree) {
  struct Case {
    Digit y[2], ysq[4], root[9], root_saved;
    Digit recip_out[5], root_out[5];
    double recip_shift;
    const char* report;
  };
  const Case cases[] = {
      {{5946, 356},
       {3536, -4661, 3565, -3264},
       {8409, -358, -4746, -2855, 2440, 844, 3621, 485, -961},
       -4525,
       {5946, 356, -2499, 3606, -4671},
       {7237, -562, 3146, -540, -961},
       -0.2499,
       ""},
      {{10000, 0},
       {10000, 0, 0, 0},
       {5000, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       {10000, 0, 0, 0, 0},
       {0, 0, 0, 0, 0},
       0.0,
       ""},
      {{5946, 360},
       {3536, -4661, 3565, -3264},
       {8409, -358, -4746, -2855, 2440, 844, 3621, 485, -961},
       -4525,
       {5946, 364, -2499, 3606, -4671},
       {7237, -562, 3146, -540, -961},
       3.7501,
       "Program fails in 1iscscsr, 4 4\n"},
  };
  for (const Case& c : cases) {
    std::vector<Digit> recip = {c.y[0], c.y[1], c.ysq[0], c.ysq[1], c.ysq[2], c.ysq[3], 77};
    std::vector<Digit> root(c.root, c.root + 9);
    LevelBuffers buf(one_level_plan(4));
    double shift = 0;
    testing::internal::CaptureStdout();
    root_residual_and_recip(buf.level(), recip.data() + 2, root.data(), recip.data(), root.data(),
                            c.root_saved, &shift);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<Digit>(recip.begin(), recip.begin() + 5),
              std::vector<Digit>(c.recip_out, c.recip_out + 5));
    EXPECT_EQ(recip[5], c.ysq[3]);
    EXPECT_EQ(recip[6], 77);
    EXPECT_TRUE(std::equal(c.root, c.root + 4, root.begin()));
    EXPECT_EQ(std::vector<Digit>(root.begin() + 4, root.end()),
              std::vector<Digit>(c.root_out, c.root_out + 5));
    EXPECT_DOUBLE_EQ(shift, c.recip_shift);
    EXPECT_EQ(out.substr(0, out.empty() ? 0 : out.find('\n') + 1), c.report);

    StepInput in;
    in.y.assign(c.y, c.y + 2);
    in.ysq.assign(c.ysq, c.ysq + 4);
    in.root.assign(c.root, c.root + 9);
    in.root_saved = c.root_saved;
    expect_root_step(buf, in, run(buf, in), nullptr);
  }
}

// With s = 0 both products vanish: y' = 2y and the residual is the
// radicand. y's last digit is then the seam digit, root_saved the fold digit
// and root[N] the digit beside it. A fold of 3 passes its check, but beside
// a digit of the same sign above 2767 it leaves 16 bits and is reported too.
TEST(RootResidualAndRecip, ChecksReportTheirDigits) {
  struct Case {
    Digit y_last, root_saved, root_n;
    Digit stored;  // root[N] afterwards
    bool seam_reported, fold_reported;
  };
  const Case cases[] = {
      {3, 1, 0, 10000, false, false},       {4, 0, 0, 0, true, false},
      {-4, 4, 5, -25531, true, true},       {0, 3, 3000, -32536, false, true},
      {0, -3, -2767, -32767, false, false}, {0, -3, -2768, -32768, false, true},
  };
  for (const LevelPlan& plan : {one_level_plan(4), one_level_plan(64), two_level_plan(6)}) {
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    for (const Case& c : cases) {
      SCOPED_TRACE(residual_plan_name(plan) + " seam " + std::to_string(c.y_last) + " fold " +
                   std::to_string(c.root_saved) + " digit " + std::to_string(c.root_n));
      StepInput in;
      in.y.assign(static_cast<size_t>(N / 2), 0);
      in.y.back() = c.y_last;
      in.ysq.assign(static_cast<size_t>(N), 0);
      in.root.assign(static_cast<size_t>(2 * N + 1), 0);
      in.root[static_cast<size_t>(N)] = c.root_n;
      in.root_saved = c.root_saved;
      const StepResult r = run(buf, in);
      EXPECT_EQ(r.recip[static_cast<size_t>(N / 2 - 1)], 2 * c.y_last);
      EXPECT_EQ(r.root[static_cast<size_t>(N)], c.stored);
      const FailureReport* seam = root_step_report(r, "iscscsr");
      const FailureReport* fold = root_step_report(r, "iscscsn");
      EXPECT_EQ(seam != nullptr, c.seam_reported);
      EXPECT_EQ(fold != nullptr, c.fold_reported);
      if (seam) {
        EXPECT_EQ(seam->second, c.y_last);
      }
      if (fold) {
        EXPECT_EQ(fold->second, c.root_saved);
      }
      expect_root_step(buf, in, r, nullptr);
    }
  }
}

// s = 1 at its first digit, so A_m = ysq[m] and s^2 lies far above the
// residual. On the reciprocal side digit row P/2 (next to the seam) ends all
// at 5000 with carry -2 and row P/2 + 1 sends +2 into it; on the residual
// side row 0 ends all at 5000 with carry -1 and row 1 sends +1. Both ripples
// cross a whole row and stop at recip[N/2 + 1] and root[N + 1]; what would
// pass goes into the seam join and into position N.
TEST(RootResidualAndRecip, RipplesThroughWholeRowsJoinTheSeamAndTheFold) {
  for (const LevelPlan& plan : {two_level_plan(6), two_level_plan(7), one_level_plan(64)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N, half = N / 2;
    const int64_t Q = plan.kind == PlanKind::two_level ? plan.cols : 8;
    StepInput in;
    in.y.assign(static_cast<size_t>(half), 0);
    in.ysq.assign(static_cast<size_t>(N), 0);
    for (int64_t m = half; m < half + Q - 1; ++m) in.ysq[static_cast<size_t>(m)] = 7499;
    in.ysq[static_cast<size_t>(half + Q - 1)] = 7500;
    for (int64_t m = half + Q; m < half + 2 * Q - 1; ++m) in.ysq[static_cast<size_t>(m)] = -7499;
    in.ysq[static_cast<size_t>(half + 2 * Q - 1)] = -7500;
    in.root.assign(static_cast<size_t>(2 * N + 1), 0);
    in.root[0] = 1;
    for (int64_t k = N + 1; k < N + Q; ++k) in.root[static_cast<size_t>(k)] = -4999;
    in.root[static_cast<size_t>(N + Q)] = -5000;
    for (int64_t k = N + Q + 1; k <= N + 2 * Q; ++k) in.root[static_cast<size_t>(k)] = 5000;
    const StepResult r = run(buf, in);
    EXPECT_TRUE(r.reports.empty());
    expect_root_step(buf, in, r, nullptr);
    EXPECT_EQ(r.recip[static_cast<size_t>(half - 1)], 0);
    EXPECT_EQ(r.recip[static_cast<size_t>(half)], -1);
    EXPECT_EQ(r.root[static_cast<size_t>(N)], 0);
    if (plan.kind == PlanKind::two_level) {
      EXPECT_EQ(r.recip[static_cast<size_t>(half + Q)], -4998);
      for (int64_t k = half + 1; k < half + Q; ++k)
        EXPECT_EQ(r.recip[static_cast<size_t>(k)], -4999) << k;
      for (int64_t k = N + 1; k <= N + Q; ++k)
        EXPECT_EQ(r.root[static_cast<size_t>(k)], -4999) << k;
    }
  }
}

// The carry of the low half of -2 y^2 s is estimated from A_(N+1) and A_N.
// With s = 1 at digits 0 and N-1, A_(N+1) = ysq[2] and A_N = ysq[1]; for
// ysq[2] = -12600 and ysq[1] = -2499 the chain gives rint(25200 / 10^4) = 3,
// then rint((3 + 4998) / 10^4) = 1, which lands in recip[N] (A_(N-1) = 0);
// without A_(N+1)'s share it would be rint(4998 / 10^4) = 0.
TEST(RootResidualAndRecip, LowHalfCarryEstimateUsesBothLeadingCoefficients) {
  for (const LevelPlan& plan : {one_level_plan(16), one_level_plan(64), two_level_plan(6)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    StepInput in;
    in.y.assign(static_cast<size_t>(N / 2), 0);
    in.ysq.assign(static_cast<size_t>(N), 0);
    in.ysq[1] = -2499;
    in.ysq[2] = -12600;
    in.root.assign(static_cast<size_t>(2 * N + 1), 0);
    in.root[0] = 1;
    in.root[static_cast<size_t>(N - 1)] = 1;
    const Digit* q = in.ysq.data();
    const Digit* s = in.root.data();
    ASSERT_EQ(coefficient_of(q, N, s, N, N + 1), -12600);
    ASSERT_EQ(coefficient_of(q, N, s, N, N), -2499);
    ASSERT_EQ(coefficient_of(q, N, s, N, N - 1), 0);
    const StepResult r = run(buf, in);
    EXPECT_TRUE(r.reports.empty());
    expect_root_step(buf, in, r, nullptr);
    EXPECT_EQ(r.recip[static_cast<size_t>(N)], 1);
  }
}

// root[2N] still holds a radicand digit the next level needs. The two-level
// path restores it exactly; the one-level path releases it against
// B[2N-1] = 0, which moves only an exact 5000 (to -5000, carrying 1 up).
TEST(RootResidualAndRecip, RadicandDigitAtTwoN) {
  for (const LevelPlan& plan : {one_level_plan(8), two_level_plan(6)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    for (Digit last : {Digit{5000}, Digit{-4321}}) {
      StepInput in;
      in.y.assign(static_cast<size_t>(N / 2), 0);
      in.ysq.assign(static_cast<size_t>(N), 0);
      in.root.assign(static_cast<size_t>(2 * N + 1), 0);
      in.root[static_cast<size_t>(2 * N)] = last;
      const StepResult r = run(buf, in);
      const bool moved = plan.kind == PlanKind::one_level && last == 5000;
      EXPECT_EQ(r.root[static_cast<size_t>(2 * N)], moved ? -5000 : last);
      EXPECT_EQ(r.root[static_cast<size_t>(2 * N - 1)], moved ? 1 : 0);
      expect_root_step(buf, in, r, nullptr);
    }
  }
}


// N = 8192 by both paths: equal reciprocal and residual values, and equal
// digits where no digit sits at +-5000.
TEST(RootResidualAndRecip, OneAndTwoLevelPathsAgree) {
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  const int64_t N = one.N;
  std::mt19937_64 rng(4508);
  for (int round = 0; round < 3; ++round) {
    SoundStep o = sound_root_step(rng, N, round - 1, 1);
    const bool sound = round < 2;
    if (!sound)
      o.in.root[static_cast<size_t>(N / 3)] =
          static_cast<Digit>(o.in.root[static_cast<size_t>(N / 3)] + 5);
    const StepResult r1 = run(one, o.in);
    const StepResult r2 = run(two, o.in);
    expect_root_step(one, o.in, r1, sound ? &o.radicand : nullptr);
    expect_root_step(two, o.in, r2, sound ? &o.radicand : nullptr);
    EXPECT_EQ(digits_integer(r1.recip.data(), N + 1), digits_integer(r2.recip.data(), N + 1));
    EXPECT_EQ(r1.recip_shift, r2.recip_shift);
    const int64_t f1 = root_step_fold(r1, N), f2 = root_step_fold(r2, N);
    if (std::abs(f1) < 49990000 && std::abs(f2) < 49990000) {  // no tie at the fold
      EXPECT_EQ(root_step_residual(r1, N), root_step_residual(r2, N)) << "round " << round;
    }
    if (!has_tie(r1.recip.data(), N / 2, N + 1) && !has_tie(r2.recip.data(), N / 2, N + 1)) {
      EXPECT_EQ(r1.recip, r2.recip) << "round " << round;
    }
    if (!has_tie(r1.root.data(), N + 1, 2 * N + 1) && !has_tie(r2.root.data(), N + 1, 2 * N + 1) &&
        f1 == f2) {
      EXPECT_EQ(r1.root, r2.root) << "round " << round;
    }
  }
}

}  // namespace root_residual_and_recip_test
