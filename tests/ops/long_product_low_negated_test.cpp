// long_product_low_negated: digits N..2N-1 of -d y (d of 2N digits, y of N
// digits), digit N-1 folded into the first and checked, transform of y kept.
//
// Oracle, with D, Y the integers of d and y and C_k the coefficients of d y
// (C_k has the weight 10000^(3N-2-k) in D Y): the delivered digits stand for
//   (-(D Y - T_K)) / 10000^(3N-1-K) + c   modulo 10000 * 10000^(2N-K),
// T_K = the part of D Y made of the coefficients k >= K, where K = 2N-1 on
// the one-level path (N digits delivered) and 2N on the two-level path (the
// digit of coefficient 2N-1 too), and c is a carry the estimate from
// C_(2N+1), C_(2N) (and C_(2N-1) one-level) can give. When y is the
// reciprocal of d to N digits, D Y = 10000^(3N) + small and the digits are
// exactly the residual 1 - d y, with no report.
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

namespace {

using Result = ReciprocalResidualResult;

Result run(LevelBuffers& buf, const std::vector<Digit>& d, const std::vector<Digit>& y) {
  return run_long_product_low_negated(buf, d, y, buf.plan.kind);
}

std::vector<LevelPlan> fast_plans() {
  std::vector<LevelPlan> plans;
  for (int n : {2, 4, 16, 128, 1024, 8192}) plans.push_back(one_level_plan(n));
  for (int t : {6, 7, 8, 10, 12}) plans.push_back(two_level_plan(t));
  return plans;
}

TEST(LongProductLowNegated, ReciprocalResidualIsExactAndUnreported) {
  std::mt19937_64 rng(49);
  for (const LevelPlan& plan : fast_plans()) {
    LevelBuffers buf(plan);
    const mpz_class one = power_of_10000(3 * buf.N);
    for (int offset : {-1, 0, 1}) {
      SCOPED_TRACE(residual_plan_name(plan) + " offset " + std::to_string(offset));
      const ReciprocalOperands o = reciprocal_operands(rng, buf.N, offset);
      expect_reciprocal_residual(buf, o.d, o.y, run(buf, o.d, o.y), &one);
    }
  }
}

TEST(LongProductLowNegated, ArbitraryOperandsKeepTheCongruence) {
  std::mt19937_64 rng(491);
  const DigitPattern patterns[] = {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                   DigitPattern::kAllPlus5000, DigitPattern::kAllMinus5000};
  for (const LevelPlan& plan : fast_plans()) {
    LevelBuffers buf(plan);
    for (DigitPattern pattern : patterns) {
      SCOPED_TRACE(residual_plan_name(plan) + " pattern " +
                   std::to_string(static_cast<int>(pattern)));
      const std::vector<Digit> d = make_digits(rng, 2 * buf.N, pattern);
      std::vector<Digit> y = make_digits(rng, buf.N, DigitPattern::kRandomBalanced);
      y[0] = 10942;  // an integer part in digit 0, as the reciprocal has
      expect_reciprocal_residual(buf, d, y, run(buf, d, y), nullptr);
    }
  }
}

TEST(LongProductLowNegated, WorkedValuesAtTwoDigits) {
  struct Case {
    Digit d[4], y[2];
    Digit expected[2];
    const char* report;
  };
  const Case cases[] = {
      // 0.5 * 2 = 1 exactly.
      {{5000, 0, 0, 0}, {20000, 0}, {0, 0}, ""},
      // 1 + 2e-16: residual -2e-16; coefficient 3 (-20000) passes only its carry.
      {{5000, 0, 0, 1}, {20000, 0}, {0, -2}, ""},
      // 1 + 5e-8: fold digit -5, reported; 0 - 50000 stored in 16 bits.
      {{5000, 0, 0, 0}, {20000, 10}, {15536, 0}, "Program fails in 1is0c, 2 -5\n"},
  };
  for (const Case& c : cases) {
    LevelBuffers buf(one_level_plan(2));
    std::vector<Digit> recip = {c.y[0], c.y[1], 0x1111, 0x1111, 0x1111};
    testing::internal::CaptureStdout();
    long_product_low_negated(buf.level(), c.d, recip.data(), recip.data() + 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(recip, (std::vector<Digit>{c.y[0], c.y[1], c.expected[0], c.expected[1], 0x1111}));
    EXPECT_EQ(out.substr(0, out.empty() ? 0 : out.find('\n') + 1), c.report);
    const std::vector<Digit> d(c.d, c.d + 4), y(c.y, c.y + 2);
    const mpz_class one = power_of_10000(6);
    expect_reciprocal_residual(buf, d, y, run(buf, d, y), c.report[0] ? nullptr : &one);
  }
}

// With y = 1 at its first digit, coefficient k of d y is d[k]: d[N-2] is the
// fold digit (negated) and d[N-1] the digit beside it. |f| = 3 passes, but
// beside a digit of the same sign above 2767 the fold leaves 16 bits and is
// reported too.
TEST(LongProductLowNegated, FoldThatDoesNotFitSixteenBitsIsReported) {
  struct Case {
    Digit fold, digit;
    Digit stored;
    bool reported;
  };
  const Case cases[] = {
      {3, 3000, -32536, true},   {-3, -3000, 32536, true}, {3, 2767, 32767, false},
      {-3, -2768, -32768, true}, {-4, 0, 25536, true},
  };
  for (const LevelPlan& plan : {one_level_plan(2), one_level_plan(32), two_level_plan(6)}) {
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    for (const Case& c : cases) {
      SCOPED_TRACE(residual_plan_name(plan) + " fold " + std::to_string(c.fold) + " digit " +
                   std::to_string(c.digit));
      std::vector<Digit> d(static_cast<size_t>(2 * N), 0), y(static_cast<size_t>(N), 0);
      y[0] = 1;
      d[static_cast<size_t>(N - 2)] = static_cast<Digit>(-c.fold);
      d[static_cast<size_t>(N - 1)] = static_cast<Digit>(-c.digit);
      const Result r = run(buf, d, y);
      EXPECT_EQ(r.residual()[0], c.stored);
      ASSERT_EQ(r.reports.size(), c.reported ? 1u : 0u);
      if (c.reported) {
        EXPECT_EQ(r.reports[0].tag, plan.kind == PlanKind::one_level ? "1is0c" : "2is0c");
        EXPECT_EQ(r.reports[0].second, plan.kind == PlanKind::one_level ? c.fold : int64_t{c.digit} + 10000 * c.fold);
      }
      expect_reciprocal_residual(buf, d, y, r, nullptr);
    }
  }
}

// Two-level, y = 1 at its first digit: residual digit m + 1 takes -d[N + m].
// Digit row 0 ends all at 5000 with carry -1, digit row 1 sends +1 into it,
// which ripples through the whole row up to residual_out[1]; what would pass
// it belongs to the top value at residual_out[0].
TEST(LongProductLowNegated, RippleThroughTheFirstDigitRowJoinsTheTop) {
  for (const LevelPlan& plan : {two_level_plan(6), two_level_plan(7), one_level_plan(64)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    const int64_t Q = plan.kind == PlanKind::two_level ? plan.cols : 8;
    std::vector<Digit> d(static_cast<size_t>(2 * N), 0), y(static_cast<size_t>(N), 0);
    y[0] = 1;
    for (int64_t m = 0; m < Q - 1; ++m) d[static_cast<size_t>(N + m)] = 4999;
    d[static_cast<size_t>(N + Q - 1)] = 5000;
    for (int64_t m = Q; m < 2 * Q; ++m) d[static_cast<size_t>(N + m)] = -5000;
    const Result r = run(buf, d, y);
    EXPECT_TRUE(r.reports.empty());
    expect_reciprocal_residual(buf, d, y, r, nullptr);
    EXPECT_EQ(r.residual()[0], 0);
    if (plan.kind == PlanKind::two_level) {
      for (int64_t k = 1; k <= Q; ++k) EXPECT_EQ(r.residual()[k], -4999) << k;
    }
  }
}

// The low end enters through the carry estimated from V_(N+1) and V_N. Here
// y = 1 + 20000 at digits 0 and N-1 and l = d[N..] has -10000 at digit 2
// and -4999 at digit N-1: V_(N+1) = -2e8, V_N = 0, V_(N-1) = -4999. The
// chain gives 20000, then 2, then (2 + 4999) / 10^4 -> 1; dropping V_(N+1)'s
// share would give 0. Two-level, the 2 is added to the digit 4999 of 2N - 1.
TEST(LongProductLowNegated, LowEndCarryEstimateUsesBothLeadingCoefficients) {
  for (const LevelPlan& plan : {one_level_plan(8), one_level_plan(64), two_level_plan(6)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    std::vector<Digit> d(static_cast<size_t>(2 * N), 0), y(static_cast<size_t>(N), 0);
    y[0] = 1;
    y[static_cast<size_t>(N - 1)] = 20000;
    d[static_cast<size_t>(N + 2)] = -10000;
    d[static_cast<size_t>(2 * N - 1)] = -4999;
    ASSERT_EQ(coefficient_of(d.data(), 2 * N, y.data(), N, 2 * N + 1), -200000000);
    ASSERT_EQ(coefficient_of(d.data(), 2 * N, y.data(), N, 2 * N), 0);
    ASSERT_EQ(coefficient_of(d.data(), 2 * N, y.data(), N, 2 * N - 1), -4999);
    const Result r = run(buf, d, y);
    expect_reciprocal_residual(buf, d, y, r, nullptr);
    // Coefficient 2N-2 is 0: the estimated carry 1 lands there. Two-level,
    // 4999 + 2 at position 2N leaves -4999 and the same carry.
    EXPECT_EQ(r.residual()[N - 1], 1);
    if (plan.kind == PlanKind::two_level) {
      EXPECT_EQ(r.residual()[N], -4999);
    }
  }
}


// One Newton step of the reciprocal ladder as the ladder in pi/ makes it: the
// residual, then multiply_cached_high with y taken from the cache. The cache
// must be the transform of y element for element, the product must be the
// upper half of residual * y, and y + y (1 - d y) must be 1/d to 2N digits.
TEST(LongProductLowNegated, KeptTransformServesTheNewtonCorrection) {
  std::mt19937_64 rng(4910);
  for (const LevelPlan& plan : {one_level_plan(4), one_level_plan(512), one_level_plan(4096),
                                two_level_plan(6), two_level_plan(9), two_level_plan(12)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const LevelPlan& p = buf.plan;
    const int64_t N = buf.N;
    const ReciprocalOperands o = reciprocal_operands(rng, N, 1);
    Result r = run(buf, o.d, o.y);
    ASSERT_TRUE(r.reports.empty());

    expect_kept_transform(buf, o.y);

    std::vector<Digit> recip = r.recip;
    const std::vector<Digit> residual(recip.begin() + N, recip.begin() + 2 * N);
    multiply_cached_high(buf.level(), recip.data() + N, recip.data() + N);
    // Upper half of residual * y: N digits (one-level) or N + 1 with the
    // digit of coefficient N - 1 (two-level), the rest through the estimate.
    const Digit* x = residual.data();
    const Digit* yy = o.y.data();
    const int64_t K = p.kind == PlanKind::one_level ? N - 1 : N;
    const mpz_class upper =
        (digits_integer(x, N) * digits_integer(yy, N) - product_tail(x, N, yy, N, K)) /
        power_of_10000(2 * N - 1 - K);
    std::vector<int64_t> estimate;
    for (int64_t k = N + 1; k >= K; --k) estimate.push_back(coefficient_of(x, N, yy, N, k));
    const mpz_class got = digits_integer(recip.data() + N, p.kind == PlanKind::one_level ? N : N + 1);
    bool matched = false;
    for (int64_t c : carry_chain_outcomes(estimate)) matched = matched || got == upper + c;
    EXPECT_TRUE(matched) << "not the upper half of residual * y";

    // y' = y + y (1 - d y) to 2N digits: |D Y' - 10000^(4N)| stays within a
    // few units of 10000^(2N) (the Newton error (1 - d y)^2 and the cut).
    const mpz_class step = digits_integer(recip.data(), 2 * N);
    const mpz_class miss = digits_integer(o.d.data(), 2 * N) * step - power_of_10000(4 * N);
    EXPECT_TRUE(abs(miss) < 8 * power_of_10000(2 * N)) << "N " << N;
  }
}

// N = 8192 by both paths: equal values, and equal digits where no digit sits
// at +-5000. The two-level path also delivers residual_out[N].
TEST(LongProductLowNegated, OneAndTwoLevelPathsAgree) {
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  const int64_t N = one.N;
  const mpz_class unit = power_of_10000(3 * N);
  std::mt19937_64 rng(4908);
  for (int round = 0; round < 3; ++round) {
    ReciprocalOperands o = reciprocal_operands(rng, N, round - 1);
    if (round == 2) o.y[N / 2] = static_cast<Digit>(o.y[N / 2] + 77);  // no cancelling
    const Result r1 = run(one, o.d, o.y);
    const Result r2 = run(two, o.d, o.y);
    expect_reciprocal_residual(one, o.d, o.y, r1, round < 2 ? &unit : nullptr);
    expect_reciprocal_residual(two, o.d, o.y, r2, round < 2 ? &unit : nullptr);
    const int64_t f1 = reciprocal_residual_fold(one, r1), f2 = reciprocal_residual_fold(two, r2);
    // The one-level value ends with coefficient 2N - 2's digit and the carry
    // of 2N - 1; the two-level one keeps the digit of 2N - 1 beyond it.
    const mpz_class v1 = reciprocal_residual_value(one, r1);
    const mpz_class v2 = reciprocal_residual_value(two, r2);
    if (std::abs(f1) < 49990000 && std::abs(f2) < 49990000) {  // no tie at the fold
      EXPECT_EQ(v1 * 10000 + r2.residual()[N], v2) << "round " << round;
    }
    if (!has_tie(r1.residual(), 1, N) && !has_tie(r2.residual(), 1, N) && f1 == f2) {
      EXPECT_TRUE(std::equal(r1.residual(), r1.residual() + N, r2.residual())) << "round " << round;
    }
  }
}

}  // namespace
