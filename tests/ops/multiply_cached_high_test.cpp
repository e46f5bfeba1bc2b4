// multiply_cached_high: the high half of x * y with y's kept transform,
// against the exact coefficients on every shape; the kept transform of
// square_low_negated read back; one Newton step for 1/sqrt(2).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ops/fused_ops.h"
#include "support/level_buffers.h"
#include "support/op_calls.h"
#include "support/ops_oracle.h"

// Two-level: z[0..N] = S + c0 exactly; one-level: z[0..N-1] with the digit
// of coefficient N-1 dropped and z[N] kept (see support/ops_oracle.h). The
// cache is read only, so a second call gives the same digits.
TEST(MultiplyCachedHigh, ExactHighHalfOnEveryShape) {
  std::mt19937_64 rng(99);
  for (const LevelPlan& plan : sweep_plans()) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns}) {
      const std::vector<Digit> y = make_digits(rng, N, pattern);
      const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kCarryRuns);
      keep_transform(b, y.data());
      const std::vector<ComplexDouble> kept = b.cache;
      GuardedDigits z(N + 1);
      run_multiply_cached_high(b, x.data(), z.data());
      const std::vector<int64_t> P = product_coefficients(x.data(), y.data(), N);
      EXPECT_TRUE(is_high_half(z.data(), N, P, plan.kind == PlanKind::two_level))
          << shape_name(plan) << ", y = " << describe(y.data(), N);
      if (plan.kind == PlanKind::one_level) {
        EXPECT_EQ(z.data()[N], GuardedDigits::kUnwritten) << shape_name(plan);
      }
      EXPECT_TRUE(z.guards_intact()) << shape_name(plan);
      ASSERT_EQ(0, std::memcmp(kept.data(), b.cache.data(), kept.size() * sizeof(ComplexDouble)))
          << shape_name(plan) << ": the kept transform changed";
      std::vector<Digit> again(N + 1, 0);
      run_multiply_cached_high(b, x.data(), again.data());
      EXPECT_TRUE(std::equal(again.begin(), again.begin() + N, z.data())) << shape_name(plan);
    }
  }
}

TEST(MultiplyCachedHigh, ZeroOperandAndAliasing) {
  std::mt19937_64 rng(5);
  for (const LevelPlan& plan : {one_level_plan(4), one_level_plan(256), two_level_plan(7)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const int64_t written = plan.kind == PlanKind::two_level ? N + 1 : N;
    const std::vector<Digit> y = make_digits(rng, N, DigitPattern::kRandomBalanced);
    keep_transform(b, y.data());
    std::vector<Digit> zero(N, 0), z(N + 1, 123);
    run_multiply_cached_high(b, zero.data(), z.data());
    EXPECT_EQ(std::vector<Digit>(z.begin(), z.begin() + written), std::vector<Digit>(written, 0))
        << shape_name(plan);

    const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kRandomBalanced);
    std::vector<Digit> separate(N + 1, 0), in_place(x);
    in_place.push_back(0);
    run_multiply_cached_high(b, x.data(), separate.data());
    run_multiply_cached_high(b, in_place.data(), in_place.data());
    EXPECT_EQ(in_place, separate) << shape_name(plan);
  }
}

// The transform square_low_negated keeps is the transform of its operand:
// reading it gives digit for digit what product_high computes afresh.
TEST(MultiplyCachedHigh, KeptTransformOfSquareMatchesFreshProduct) {
  std::mt19937_64 rng(17);
  for (const LevelPlan& plan :
       {one_level_plan(2), one_level_plan(512), two_level_plan(6), two_level_plan(11)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    const std::vector<Digit> y = near_square_root(rng, N);
    const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kCarryRuns);
    std::vector<Digit> square(2 * N + 1, 0), cached(N + 1, 0), fresh(N + 1, 0);
    testing::internal::CaptureStdout();
    run_square_low_negated(b, y.data(), square.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(plan);
    run_multiply_cached_high(b, x.data(), cached.data());
    run_product_high(b, x.data(), y.data(), fresh.data());
    EXPECT_EQ(cached, fresh) << shape_name(plan);
  }
}

// One Newton step y' = y + y (1/2 - y^2) from an N-digit iterate of
// 1/sqrt(2) within two units of its last digit: square_low_negated leaves
// the residual R = 10000^(2N)/2 - Y^2 behind y and keeps y's transform, and
// multiply_cached_high turns R into the high half of y * R in place. The 2N
// digits must be Y 10000^N + Y R / 10000^N up to the carry estimate and the
// dropped low half (two units), and so within 3/2 e^2 / sqrt(2) + 2 units of
// 10000^(2N) / sqrt(2) for an iterate e units off (e < 2: under 11 units).
TEST(MultiplyCachedHigh, NewtonStepForInverseSqrt2) {
  for (const LevelPlan& plan :
       {one_level_plan(4), one_level_plan(2048), two_level_plan(6), two_level_plan(13)}) {
    LevelBuffers b(plan);
    const int64_t N = operand_digits(plan);
    for (int delta : {-1, 0, 1}) {
      std::vector<Digit> z = inverse_sqrt2_digits(N, delta);
      const std::vector<Digit> y = z;
      z.resize(2 * N + 1, 0);
      testing::internal::CaptureStdout();
      run_square_low_negated(b, z.data(), z.data());
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(plan);
      run_multiply_cached_high(b, z.data() + N, z.data() + N);
      EXPECT_TRUE(std::equal(y.begin(), y.end(), z.begin())) << "y was overwritten";

      const mpz_class Y = digits_value(y.data(), N);
      const mpz_class R = power_of_10000(2 * N) / 2 - Y * Y;
      mpz_class step;
      mpz_fdiv_q(step.get_mpz_t(), mpz_class(Y * R).get_mpz_t(), power_of_10000(N).get_mpz_t());
      const mpz_class value = digits_value(z.data(), 2 * N);
      const mpz_class from_step = value - (Y * power_of_10000(N) + step);
      const mpz_class from_target = value - sqrt(power_of_10000(4 * N) / 2);
      EXPECT_LE(abs(from_step), 2)
          << shape_name(plan) << ", delta " << delta << ": " << from_step.get_str();
      EXPECT_LE(abs(from_target), 11)
          << shape_name(plan) << ", delta " << delta << ": " << from_target.get_str();
    }
  }
}

TEST(MultiplyCachedHigh, OneAndTwoLevelPathsAgree) {
  std::mt19937_64 rng(23);
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns}) {
    const std::vector<Digit> y = make_digits(rng, 8192, pattern);
    const std::vector<Digit> x = make_digits(rng, 8192, pattern);
    keep_transform(one, y.data());
    keep_transform(two, y.data());
    std::vector<Digit> z1(8193, 0), z2(8193, 0);
    run_multiply_cached_high(one, x.data(), z1.data());
    run_multiply_cached_high(two, x.data(), z2.data());
    EXPECT_TRUE(same_high_half(z1.data(), z2.data(), 8192, 0, true));
  }
}

