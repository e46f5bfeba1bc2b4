// subtract_cached_product_high: z -= the high half of x * y (y kept), against
// the exact coefficients on every shape and against multiply_cached_high.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/level_buffers.h"
#include "support/op_calls.h"
#include "support/ops_oracle.h"

namespace {

void run_subtract(LevelBuffers& b, const Digit* x, Digit* z) {
  subtract_cached_product_high(b.level(), x, z);
}

}  // namespace

// Two-level: value(z[0..N]) drops by exactly S + c0; one-level: z[0..N-1]
// drops by the same with the digit of coefficient N-1 dropped, and z[N] is
// left (see support/ops_oracle.h). The starting z is a carry-run number, so
// the subtraction's carries cross the runs of +-5000 and 9999.
TEST(SubtractCachedProductHigh, ExactDifferenceOnEveryShape) {
  std::mt19937_64 rng(4242);
  for (const LevelPlan& plan : sweep_plans()) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns}) {
      const std::vector<Digit> y = make_digits(rng, N, pattern);
      const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kCarryRuns);
      const std::vector<Digit> before = make_digits(rng, N + 1, DigitPattern::kCarryRuns);
      keep_transform(b, y.data());
      GuardedDigits z(N + 1);
      std::copy(before.begin(), before.end(), z.data());
      run_subtract(b, x.data(), z.data());
      const std::vector<int64_t> P = product_coefficients(x.data(), y.data(), N);
      EXPECT_TRUE(is_high_half_subtracted(before.data(), z.data(), N, P, plan.kind == PlanKind::two_level))
          << shape_name(plan) << ", x = " << describe(x.data(), N);
      if (plan.kind == PlanKind::one_level) {
        EXPECT_EQ(z.data()[N], before[N]) << shape_name(plan);
      }
      EXPECT_TRUE(z.guards_intact()) << shape_name(plan);
    }
  }
}

// For the same x and kept transform the value drops by exactly what
// multiply_cached_high writes (two-level: over N + 1 digits). One-level
// drops the digit of coefficient N-1, so the two agree unless that digit is
// an exact half, which these seeded operands avoid.
TEST(SubtractCachedProductHigh, RemovesWhatMultiplyCachedHighWrites) {
  std::mt19937_64 rng(8);
  for (const LevelPlan& plan :
       {one_level_plan(8), one_level_plan(1024), two_level_plan(6), two_level_plan(10)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const int64_t digits = plan.kind == PlanKind::two_level ? N + 1 : N;
    const std::vector<Digit> y = make_digits(rng, N, DigitPattern::kRandomBalanced);
    const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kRandomBalanced);
    const std::vector<Digit> before = make_digits(rng, N + 1, DigitPattern::kRandomBalanced);
    keep_transform(b, y.data());
    std::vector<Digit> product(N + 1, 0), after(before);
    run_multiply_cached_high(b, x.data(), product.data());
    run_subtract(b, x.data(), after.data());
    std::vector<int64_t> expected(digits);
    for (int64_t i = 0; i < digits; ++i) expected[i] = int64_t{before[i]} - product[i];
    EXPECT_TRUE(same_value(after.data(), expected)) << shape_name(plan);
  }
}

TEST(SubtractCachedProductHigh, ZeroOperandKeepsValueAndAliasing) {
  std::mt19937_64 rng(31);
  for (const LevelPlan& plan : {one_level_plan(2), one_level_plan(128), two_level_plan(8)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const int64_t digits = plan.kind == PlanKind::two_level ? N + 1 : N;
    keep_transform(b, make_digits(rng, N, DigitPattern::kRandomBalanced).data());
    const std::vector<Digit> before = make_digits(rng, N + 1, DigitPattern::kCarryRuns);
    std::vector<Digit> z(before), zero(N, 0);
    run_subtract(b, zero.data(), z.data());
    EXPECT_TRUE(same_value(z.data(), std::vector<int64_t>(before.begin(), before.begin() + digits)))
        << shape_name(plan);

    // x and z the same array: z -= high half of z * y.
    const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kRandomBalanced);
    std::vector<Digit> separate(x), in_place(x);
    separate.push_back(0);
    in_place.push_back(0);
    run_subtract(b, x.data(), separate.data());
    run_subtract(b, in_place.data(), in_place.data());
    EXPECT_EQ(in_place, separate) << shape_name(plan);
  }
}

TEST(SubtractCachedProductHigh, OneAndTwoLevelPathsAgree) {
  std::mt19937_64 rng(77);
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns}) {
    const std::vector<Digit> y = make_digits(rng, 8192, pattern);
    const std::vector<Digit> x = make_digits(rng, 8192, pattern);
    const std::vector<Digit> before = make_digits(rng, 8193, pattern);
    keep_transform(one, y.data());
    keep_transform(two, y.data());
    std::vector<Digit> z1(before), z2(before);
    run_subtract(one, x.data(), z1.data());
    run_subtract(two, x.data(), z2.data());
    // z2[N] started as before[N]: the comparison takes that out.
    EXPECT_TRUE(same_high_half(z1.data(), z2.data(), 8192, before[8192], false));
  }
}

