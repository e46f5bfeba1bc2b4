// subtract_product_low: z[N..2N-1] := z - a b from digit position N - 1 on,
// the digit at N - 1 folded into z[N] and checked, the transform of b kept.
//
// Oracle: with Z = the integer of z[0..2N-1], A and B those of a and b, the
// digits z[N..2N] after the call (z[N] with its folded value F) stand for
// (Z - A B) * 10000 + z[2N] modulo 10000^(N+2): the operation drops only the
// carry above position N - 1. When the upper half of a b matches z, as in
// the final division, that is the exact difference and no report appears.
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
namespace subtract_product_low_test {

RemainderResult run(LevelBuffers& buf, const std::vector<Digit>& a, const std::vector<Digit>& b,
                    const std::vector<Digit>& z_in) {
  return run_subtract_product_low(buf, a, b, z_in, buf.plan.kind);
}

std::vector<LevelPlan> fast_plans() {
  std::vector<LevelPlan> plans;
  for (int n : {2, 4, 8, 64, 512, 2048, 8192}) plans.push_back(one_level_plan(n));
  for (int t : {6, 7, 8, 9, 11, 12}) plans.push_back(two_level_plan(t));
  return plans;
}

TEST(SubtractProductLow, DivisionRemainderIsExactAndUnreported) {
  std::mt19937_64 rng(46);
  for (const LevelPlan& plan : fast_plans()) {
    LevelBuffers buf(plan);
    for (int offset : {-1, 0, 1}) {
      SCOPED_TRACE(residual_plan_name(plan) + " offset " + std::to_string(offset));
      const DivisionOperands o = division_operands(rng, buf.N, offset);
      const RemainderResult r = run(buf, o.a, o.b, o.z);
      expect_remainder(buf, o.a, o.b, o.z, r, true);
    }
  }
}

// Operands that do not cancel: the fold is mostly large and reported, and
// the delivered digits still hold the difference modulo 10000^(N+1).
TEST(SubtractProductLow, ArbitraryOperandsKeepTheCongruence) {
  std::mt19937_64 rng(461);
  const DigitPattern patterns[] = {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                   DigitPattern::kAllPlus5000, DigitPattern::kAllMinus5000};
  for (const LevelPlan& plan : fast_plans()) {
    LevelBuffers buf(plan);
    for (DigitPattern pattern : patterns) {
      SCOPED_TRACE(residual_plan_name(plan) + " pattern " +
                   std::to_string(static_cast<int>(pattern)));
      const std::vector<Digit> a = make_digits(rng, buf.N, pattern);
      const std::vector<Digit> b = make_digits(rng, buf.N, DigitPattern::kRandomBalanced);
      const std::vector<Digit> z = make_digits(rng, 2 * buf.N + 1, pattern);
      const RemainderResult r = run(buf, a, b, z);
      expect_remainder(buf, a, b, z, r, false);
    }
  }
}

TEST(SubtractProductLow, WorkedValuesAtTwoDigits) {
  struct Case {
    Digit a[2], b[2], z[5];
    Digit expected[5];
    const char* report;
  };
  const Case cases[] = {
      // z - a b = -0.0000000027274583, fold digit 0.
      {{7071, 678}, {5001, -4592}, {3536, -837, -2393, 2041, 0}, {3536, -837, -2727, -4583, 0}, ""},
      // Fold digit -1: z[2] = 201 - 10000.
      {{7071, 678}, {5001, -4591}, {3536, -837, -2393, 2041, 0}, {3536, -837, -9799, 4739, 0}, ""},
      // Fold digit -9 is reported; z[2] = 2420 - 90000 stored in 16 bits.
      {{7071, 678},
       {5001, -4580},
       {3536, -837, -2393, 2041, 0},
       {3536, -837, -22044, -2719, 0},
       "Program fails in 1isl, 2 -9\n"},
      {{5000, 0}, {5000, 0}, {2500, 0, 0, 0, 0}, {2500, 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    LevelBuffers buf(one_level_plan(2));
    const std::vector<Digit> a(c.a, c.a + 2), b(c.b, c.b + 2), z(c.z, c.z + 5);
    std::vector<Digit> storage(z);
    testing::internal::CaptureStdout();
    subtract_product_low(buf.level(), a.data(), b.data(), storage.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(storage, std::vector<Digit>(c.expected, c.expected + 5)) << describe(c.b, 2);
    EXPECT_EQ(out.substr(0, out.find('\n') + (out.empty() ? 0 : 1)), c.report);
    std::vector<FailureReport> reports;
    EXPECT_TRUE(parse_failure_reports(out, &reports));
    // The same through the checker, which also reads the 16-bit fold back.
    expect_remainder(buf, a, b, z, run(buf, a, b, z), false);
  }
}

// A fold digit of 3 passes its check, but beside a digit of the same sign
// above 2767 the folded value leaves 16 bits: that is reported too, with the
// low 16 bits stored. a = 0, so z[N-1] is the fold digit and z[N] its digit.
TEST(SubtractProductLow, FoldThatDoesNotFitSixteenBitsIsReported) {
  struct Case {
    Digit above, digit;  // z[N-1], z[N]
    Digit stored;
    bool reported;
  };
  const Case cases[] = {
      {3, 3000, -32536, true},    {-3, -3000, 32536, true},  {3, 2767, 32767, false},
      {-3, -2767, -32767, false}, {-3, -2768, -32768, true}, {4, 0, -25536, true},
  };
  for (const LevelPlan& plan : {one_level_plan(2), one_level_plan(16), two_level_plan(6)}) {
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    std::mt19937_64 rng(7);
    for (const Case& c : cases) {
      SCOPED_TRACE(residual_plan_name(plan) + " fold " + std::to_string(c.above) + " digit " +
                   std::to_string(c.digit));
      const std::vector<Digit> a(static_cast<size_t>(N), 0);
      const std::vector<Digit> b = make_digits(rng, N, DigitPattern::kRandomBalanced);
      std::vector<Digit> z(static_cast<size_t>(2 * N + 1), 0);
      z[static_cast<size_t>(N - 1)] = c.above;
      z[static_cast<size_t>(N)] = c.digit;
      const RemainderResult r = run(buf, a, b, z);
      EXPECT_EQ(r.z[static_cast<size_t>(N)], c.stored);
      ASSERT_EQ(r.reports.size(), c.reported ? 1u : 0u);
      if (c.reported) {
        EXPECT_EQ(r.reports[0].tag, plan.kind == PlanKind::one_level ? "1isl" : "2isl");
        EXPECT_EQ(r.reports[0].second,
                  plan.kind == PlanKind::one_level ? c.above : int64_t{c.digit} + 10000 * c.above);
      }
      expect_remainder(buf, a, b, z, r, false);
    }
  }
}

// Two-level: digit row 0 ends all at 5000 with carry -1 and digit row 1
// sends a carry of +1 into it, which ripples through every digit of row 0 up
// to z[N + 1]. What would pass it belongs to the top value; nothing at or
// above z[N] may be touched by the ripple itself.
TEST(SubtractProductLow, RippleThroughTheFirstDigitRowJoinsTheTop) {
  for (const LevelPlan& plan : {two_level_plan(6), two_level_plan(7), one_level_plan(64)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    const int64_t Q = plan.kind == PlanKind::two_level ? plan.cols : 8;
    std::mt19937_64 rng(9);
    const std::vector<Digit> a(static_cast<size_t>(N), 0);
    const std::vector<Digit> b = make_digits(rng, N, DigitPattern::kRandomBalanced);
    std::vector<Digit> z = make_digits(rng, 2 * N + 1, DigitPattern::kRandomBalanced);
    std::fill(z.begin(), z.begin() + N + 1, 0);  // nothing above position N - 1 to drop
    for (int64_t k = N + 1; k < N + Q; ++k) z[static_cast<size_t>(k)] = -4999;
    z[static_cast<size_t>(N + Q)] = -5000;
    for (int64_t k = N + Q + 1; k <= N + 2 * Q; ++k) z[static_cast<size_t>(k)] = 5000;
    const RemainderResult r = run(buf, a, b, z);
    expect_remainder(buf, a, b, z, r, true);
    EXPECT_EQ(r.z[static_cast<size_t>(N)], 0);
    if (plan.kind == PlanKind::two_level) {
      for (int64_t k = N + 1; k <= N + Q; ++k) EXPECT_EQ(r.z[static_cast<size_t>(k)], -4999) << k;
    }
  }
}

// z[2N] lies below the product's last coefficient: the one-level path does
// not touch it, the two-level path releases it against H_(N-1) = 0, which
// moves only an exact 5000 (to -5000, carrying 1 into z[2N-1]).
TEST(SubtractProductLow, SpareDigitBelowTheProduct) {
  for (const LevelPlan& plan : {one_level_plan(8), two_level_plan(6)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const int64_t N = buf.N;
    std::mt19937_64 rng(11);
    const std::vector<Digit> a(static_cast<size_t>(N), 0);
    const std::vector<Digit> b = make_digits(rng, N, DigitPattern::kRandomBalanced);
    std::vector<Digit> z(static_cast<size_t>(2 * N + 1), 0);
    z[static_cast<size_t>(2 * N)] = 5000;
    const RemainderResult r = run(buf, a, b, z);
    const bool two_level = plan.kind == PlanKind::two_level;
    EXPECT_EQ(r.z[static_cast<size_t>(2 * N)], two_level ? -5000 : 5000);
    EXPECT_EQ(r.z[static_cast<size_t>(2 * N - 1)], two_level ? 1 : 0);
    expect_remainder(buf, a, b, z, r, true);
  }
}


// The final division: subtract_product_low leaves S - D_hi q0 in z[N..], then
// subtract_cached_product_high takes q0 from the cache and subtracts the
// upper half of D_lo q0. The remainder must be S - D q0 up to the carry
// estimated for the lower half of D_lo q0.
TEST(SubtractProductLow, KeptTransformServesTheCachedSubtraction) {
  std::mt19937_64 rng(43);
  for (const LevelPlan& plan : {one_level_plan(4), one_level_plan(256), one_level_plan(4096),
                                two_level_plan(6), two_level_plan(9), two_level_plan(12)}) {
    SCOPED_TRACE(residual_plan_name(plan));
    LevelBuffers buf(plan);
    const LevelPlan& p = buf.plan;
    const int64_t N = buf.N;
    const DivisionOperands o = division_operands(rng, N, 0);
    const std::vector<Digit> d_low = make_digits(rng, N, DigitPattern::kRandomBalanced);
    RemainderResult r = run(buf, o.a, o.b, o.z);
    ASSERT_TRUE(r.reports.empty());
    expect_kept_transform(buf, o.b);
    std::vector<Digit> s = r.z;
    subtract_cached_product_high(buf.level(), d_low.data(), s.data() + N);
    const Digit* x = d_low.data();
    const Digit* y = o.b.data();
    const mpz_class product = digits_integer(x, N) * digits_integer(y, N);
    const mpz_class before =
        digits_integer(o.z.data(), 2 * N) - digits_integer(o.a.data(), N) * digits_integer(y, N);
    // One-level: positions N..2N-1, coefficient N-1 passing only its carry.
    // Two-level: positions N..2N, coefficient N-1 released into z[2N] too.
    const bool one_level = p.kind == PlanKind::one_level;
    const int64_t first_low = one_level ? N - 1 : N;
    const mpz_class upper =
        (product - product_tail(x, N, y, N, first_low)) / power_of_10000(one_level ? N : N - 1);
    const mpz_class held = one_level ? before : before * 10000 + r.z[static_cast<size_t>(2 * N)];
    const mpz_class after = digits_integer(s.data() + N, one_level ? N : N + 1);
    std::vector<int64_t> estimate = {-coefficient_of(x, N, y, N, N + 1),
                                     -coefficient_of(x, N, y, N, N)};
    if (one_level) estimate.push_back(-coefficient_of(x, N, y, N, N - 1));
    bool matched = false;
    for (int64_t c : carry_chain_outcomes(estimate)) matched = matched || after == held - upper + c;
    EXPECT_TRUE(matched) << "remainder " << mpz_class(after - (held - upper)).get_str()
                         << " away from S - D q0 before the carry estimate";
  }
}

// N = 8192 is handled by either path: the same values, and the same digits
// wherever no digit sits at +-5000 (there the two orders of joining carries
// may settle a tie differently).
TEST(SubtractProductLow, OneAndTwoLevelPathsAgree) {
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  const int64_t N = one.N;
  std::mt19937_64 rng(4608);
  for (int round = 0; round < 3; ++round) {
    DivisionOperands o = division_operands(rng, N, round - 1);
    if (round == 2) o.b = make_digits(rng, N, DigitPattern::kRandomBalanced);  // no cancelling
    const RemainderResult r1 = run(one, o.a, o.b, o.z);
    const RemainderResult r2 = run(two, o.a, o.b, o.z);
    expect_remainder(one, o.a, o.b, o.z, r1, round < 2);
    expect_remainder(two, o.a, o.b, o.z, r2, round < 2);
    const int64_t f1 = remainder_fold(one, r1), f2 = remainder_fold(two, r2);
    if (std::abs(f1) < 49990000 && std::abs(f2) < 49990000) {  // no tie at the fold
      EXPECT_EQ(remainder_value(one, r1), remainder_value(two, r2)) << "round " << round;
    }
    const int64_t end = static_cast<int64_t>(r1.z.size());
    if (!has_tie(r1.z.data(), N + 1, end) && !has_tie(r2.z.data(), N + 1, end) && f1 == f2) {
      EXPECT_TRUE(std::equal(r1.z.begin() + N, r1.z.end(), r2.z.begin() + N)) << "round " << round;
    }
  }
}

}  // namespace subtract_product_low_test
