// square_low_negated: -x^2 modulo 10000^(N+1) behind x, checked against the
// exact square on every shape; the kept transform; in place; both paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/balanced_ties.h"
#include "support/level_buffers.h"
#include "support/op_calls.h"
#include "support/ops_oracle.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// The transform of y as a kept transform must be, built step by step.
std::vector<ComplexDouble> transform_of(const LevelPlan& p, const Digit* y) {
  LevelBuffers scratch(p);
  std::vector<ComplexDouble> t(static_cast<size_t>(p.work_size));
  if (p.kind == PlanKind::one_level) {
    weigh(p.rows, y, scratch.weights.data(), t.data());
    fft_forward(p.rows, t.data());
    return t;
  }
  columns_forward(scratch.level(), y, t.data());
  for (int j = 0; j < p.rows; ++j) fft_forward(p.cols, t.data() + int64_t{j} * p.matrix_pitch);
  return t;
}

bool same_matrix(const LevelPlan& p, const ComplexDouble* a, const ComplexDouble* b) {
  const int64_t rows = p.kind == PlanKind::two_level ? p.rows : 1;
  const int64_t pitch = p.kind == PlanKind::two_level ? p.matrix_pitch : p.rows;
  const int64_t used = p.kind == PlanKind::two_level ? p.cols : p.rows;
  for (int64_t j = 0; j < rows; ++j) {
    if (std::memcmp(a + j * pitch, b + j * pitch, used * sizeof(ComplexDouble)) != 0) return false;
  }
  return true;
}

}  // namespace

// z[N..2N-1] + (the low coefficients of x^2) vanishes modulo 10000^(N+1),
// which with a 16-bit z[N] fixes the representative; no report for these
// near-square-root operands, whose fold digit is -1..1. z[0..N-1] is never
// written; z[2N] only by the two-level path, with the release of
// H_(N-1) = 0. The kept transform is the transform of x.
TEST(SquareLowNegated, ExactNegatedLowHalfOnEveryShape) {
  std::mt19937_64 rng(1001);
  for (const LevelPlan& plan : sweep_plans()) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    for (int trial = 0; trial < 3; ++trial) {
      const std::vector<Digit> x = near_square_root(rng, N);
      GuardedDigits z(2 * N + 1);
      testing::internal::CaptureStdout();
      run_square_low_negated(b, x.data(), z.data());
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(plan);
      const std::vector<int64_t> S = product_coefficients(x.data(), x.data(), N);
      EXPECT_TRUE(is_negated_low_square(z.data() + N, N, S))
          << shape_name(plan) << ", x = " << describe(x.data(), N);
      for (int64_t i = 0; i < N; ++i) {
        ASSERT_EQ(z.data()[i], GuardedDigits::kUnwritten)
            << shape_name(plan) << " wrote z[" << i << "]";
      }
      EXPECT_EQ(z.data()[2 * N], plan.kind == PlanKind::two_level ? 0 : GuardedDigits::kUnwritten)
          << shape_name(plan);
      EXPECT_TRUE(z.guards_intact()) << shape_name(plan);
      EXPECT_TRUE(same_matrix(plan, b.cache.data(), transform_of(plan, x.data()).data()))
          << shape_name(plan) << ": cache is not the transform of x";
    }
  }
}

// Operands with runs of +-5000, 9999 and 0 have a random fold digit, so the
// check usually fails and z[N] wraps; the digits below the fold are still
// -x^2 modulo 10000^(N-1), with their carries through the runs.
TEST(SquareLowNegated, CarryRunsBelowTheFold) {
  std::mt19937_64 rng(1002);
  for (const LevelPlan& plan : sweep_plans()) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kCarryRuns);
    GuardedDigits z(2 * N + 1);
    testing::internal::CaptureStdout();
    run_square_low_negated(b, x.data(), z.data());
    testing::internal::GetCapturedStdout();
    const std::vector<int64_t> S = product_coefficients(x.data(), x.data(), N);
    EXPECT_TRUE(is_negated_low_square_below_fold(z.data() + N, N, S)) << shape_name(plan);
    EXPECT_EQ(z.data()[N - 1], GuardedDigits::kUnwritten) << shape_name(plan);
    EXPECT_TRUE(z.guards_intact()) << shape_name(plan);
  }
}

TEST(SquareLowNegated, WorkedValuesAndReportAtFourDigits) {
  LevelBuffers b(one_level_plan(4));
  const std::vector<Digit> iterate = {7071, 678, 1187, -4525};
  std::vector<Digit> z(9, 0);
  testing::internal::CaptureStdout();
  run_square_low_negated(b, iterate.data(), z.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::vector<Digit>(z.begin() + 4, z.begin() + 8),
            (std::vector<Digit>{3451, -1995, 302, 4375}));

  const std::vector<Digit> two = {0, 2, 0, 0};
  testing::internal::CaptureStdout();
  run_square_low_negated(b, two.data(), z.data());
  EXPECT_TRUE(
      is_failure_report(testing::internal::GetCapturedStdout(), "Program fails in 1is0l, 4 -4"));
}

// The caller passes one array: x[0..N-1] stays and the residual follows.
TEST(SquareLowNegated, InPlaceMatchesSeparateArrays) {
  for (const LevelPlan& plan : {one_level_plan(16), one_level_plan(4096), two_level_plan(9)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const std::vector<Digit> x = inverse_sqrt2_digits(N, 1);
    std::vector<Digit> separate(2 * N + 1, 0), in_place(x);
    in_place.resize(2 * N + 1, 0);
    testing::internal::CaptureStdout();
    run_square_low_negated(b, x.data(), separate.data());
    run_square_low_negated(b, in_place.data(), in_place.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(plan);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), in_place.begin())) << shape_name(plan);
    EXPECT_TRUE(std::equal(separate.begin() + N, separate.end(), in_place.begin() + N))
        << shape_name(plan);
  }
}

// The same iterate of 1/sqrt(2) at 8192 digits, one level and 64 x 128: the
// residual is one number, so the values agree exactly; digits too unless a
// +-5000 digit lets the paths pick different balanced forms.
TEST(SquareLowNegated, OneAndTwoLevelPathsAgree) {
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  std::mt19937_64 rng(3);
  for (const std::vector<Digit>& x : {inverse_sqrt2_digits(8192, 0), inverse_sqrt2_digits(8192, -1),
                                      near_square_root(rng, 8192)}) {
    std::vector<Digit> z1(16385, 0), z2(16385, 0);
    testing::internal::CaptureStdout();
    run_square_low_negated(one, x.data(), z1.data());
    run_square_low_negated(two, x.data(), z2.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(same_value(z1.data() + 8192, z2.data() + 8192, 8192));
    EXPECT_EQ(z2[16384], 0);
    if (!has_tie(z1.data(), 8192, 16384) && !has_tie(z2.data(), 8192, 16384)) {
      EXPECT_TRUE(std::equal(z1.begin() + 8192, z1.end() - 1, z2.begin() + 8192));
    }
  }
}

