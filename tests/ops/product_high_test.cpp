// product_high against the exact coefficients of x * y on every one-level
// length and small two-level shapes, the estimate's error against the true
// low-half carry, aliasing, and the agreement of the two paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/level_buffers.h"
#include "support/op_calls.h"
#include "support/ops_oracle.h"

TEST(ProductHigh, WorkedValuesAtTwoDigits) {
  struct Case {
    std::vector<Digit> x, y, expected;
  };
  const Case cases[] = {
      {{1234, 0}, {5678, 0}, {701, -3348}},
      // 7006652 * 10000^-4 feeds only the estimated carry (701) into
      // coefficient 1, whose own carry rint(0.0701) is 0.
      {{0, 1234}, {0, 5678}, {0, 0}},
  };
  for (const Case& c : cases) {
    LevelBuffers b(one_level_plan(2));
    GuardedDigits out(3);
    run_product_high(b, c.x.data(), c.y.data(), out.data());
    EXPECT_EQ(std::vector<Digit>(out.data(), out.data() + 2), c.expected);
    EXPECT_EQ(out.data()[2], GuardedDigits::kUnwritten);
    EXPECT_TRUE(out.guards_intact());
  }
}

// The released digits are exactly S + c0 (two-level: z[0..N]; one-level:
// z[0..N-1] with the digit of coefficient N-1 dropped), S the high half of
// the exact coefficients and c0 the estimated carry of the low half. The true
// carry c_true of the whole low half may differ from c0; on these sizes the
// coefficients stay below 10^12, so the miss is at most one unit of digit N.
TEST(ProductHigh, ExactHighHalfOnEveryShape) {
  std::mt19937_64 rng(20240611);
  for (const LevelPlan& plan : sweep_plans()) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const bool two_level = plan.kind == PlanKind::two_level;
    for (DigitPattern pattern : kPatterns) {
      const std::vector<Digit> x = make_digits(rng, N, pattern);
      const std::vector<Digit> y = make_digits(rng, N, DigitPattern::kCarryRuns);
      GuardedDigits out(N + 1);
      run_product_high(b, x.data(), y.data(), out.data());
      const std::vector<int64_t> P = product_coefficients(x.data(), y.data(), N);
      EXPECT_TRUE(is_high_half(out.data(), N, P, two_level))
          << shape_name(plan) << ", x = " << describe(x.data(), N);
      if (!two_level) {
        EXPECT_EQ(out.data()[N], GuardedDigits::kUnwritten) << shape_name(plan);
      }
      EXPECT_TRUE(out.guards_intact()) << shape_name(plan);
      const int64_t c_true = exact_low_carry(P, N);
      for (int64_t c0 : estimate_candidates(P[N], P[N + 1])) {
        EXPECT_LE(std::llabs(c0 - c_true), 1)
            << shape_name(plan) << ": estimate " << c0 << ", true carry " << c_true;
      }
    }
  }
}

TEST(ProductHigh, DestinationMayBeEitherOperand) {
  std::mt19937_64 rng(7);
  for (const LevelPlan& plan : {one_level_plan(64), two_level_plan(8)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kRandomBalanced);
    const std::vector<Digit> y = make_digits(rng, N, DigitPattern::kRandomBalanced);
    std::vector<Digit> separate(N + 1, 0);
    run_product_high(b, x.data(), y.data(), separate.data());
    std::vector<Digit> in_x(x), in_y(y);
    in_x.push_back(0);
    in_y.push_back(0);
    run_product_high(b, in_x.data(), y.data(), in_x.data());
    run_product_high(b, x.data(), in_y.data(), in_y.data());
    EXPECT_EQ(in_x, separate) << shape_name(plan);
    EXPECT_EQ(in_y, separate) << shape_name(plan);
  }
}

TEST(ProductHigh, OneAndTwoLevelPathsAgree) {
  std::mt19937_64 rng(11);
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns}) {
    const std::vector<Digit> x = make_digits(rng, 8192, pattern);
    const std::vector<Digit> y = make_digits(rng, 8192, pattern);
    std::vector<Digit> z1(8193, 0), z2(8193, 0);
    run_product_high(one, x.data(), y.data(), z1.data());
    run_product_high(two, x.data(), y.data(), z2.data());
    EXPECT_TRUE(same_high_half(z1.data(), z2.data(), 8192, 0, true));
  }
}

