// square_full: z[0..2N] = x^2, checked against GMP coefficients on every
// one-level length and on small two-level plans, across the two paths, in
// place, and with a carry that ripples all the way to digit 0.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/balanced_ties.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_contracts.h"
#include "support/square_oracle.h"

namespace {

void run_square_full(LevelBuffers& b, const Digit* x, Digit* z, PlanKind type) {
  square_full(b.level(type), x, z);
}
void run_square_full(LevelBuffers& b, const Digit* x, Digit* z) {
  run_square_full(b, x, z, b.plan.kind);
}

TEST(SquareFull, OracleCoefficientsMatchSchoolbook) {
  std::mt19937_64 rng(11);
  for (int64_t n : {1, 2, 3, 17, 64, 200}) {
    for (DigitPattern px : kPatterns) {
      std::vector<Digit> x = make_digits(rng, n, px);
      std::vector<Digit> y = make_digits(rng, n, DigitPattern::kCarryRuns);
      EXPECT_EQ(product_coefficients(x.data(), y.data(), n),
                schoolbook_coefficients(x.data(), y.data(), n))
          << "n " << n << " x " << describe(x.data(), n);
    }
    // 16-bit extremes, where the packed coefficients are largest.
    std::vector<Digit> lo(static_cast<size_t>(n), -32768), hi(static_cast<size_t>(n), 32767);
    EXPECT_EQ(product_coefficients(lo.data(), hi.data(), n),
              schoolbook_coefficients(lo.data(), hi.data(), n));
    EXPECT_EQ(product_coefficients(lo.data(), lo.data(), n),
              schoolbook_coefficients(lo.data(), lo.data(), n));
  }
}

TEST(SquareFull, WorkedValuesAtTwoDigits) {
  struct Case {
    Digit x[2];
    Digit z[5];
  };
  const Case cases[] = {
      // 0.59463571^2 = 0.3535916276072041: the lower chain's carry 1275 turns
      // z[2] from -3668 into -2393.
      {{5946, 3571}, {3536, -837, -2393, 2041, 0}},
      {{5000, 0}, {2500, 0, 0, 0, 0}},
      {{0, 1}, {0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    LevelBuffers b(one_level_plan(2));
    GuardedDigits z(5);
    run_square_full(b, c.x, z.data());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(z.data()[i], c.z[i]) << "digit " << i << " of x = " << describe(c.x, 2);
    }
    EXPECT_TRUE(z.guards_intact());
  }
}

TEST(SquareFull, ExactAtEveryOneLevelLength) {
  std::mt19937_64 rng(12);
  for (int n = 2; n <= 8192; n *= 2) {
    LevelBuffers b(one_level_plan(n));
    for (DigitPattern pattern : kPatterns) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, n, pattern);
      GuardedDigits z(2 * n + 1);
      run_square_full(b, x.data(), z.data());
      expect_square_full_contract(x.data(), z, n);
    }
  }
}

TEST(SquareFull, ExactOnTwoLevelPlans) {
  std::mt19937_64 rng(13);
  for (int t = 6; t <= 12; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    for (DigitPattern pattern : kPatterns) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, b.N, pattern);
      GuardedDigits z(2 * b.N + 1);
      run_square_full(b, x.data(), z.data());
      expect_square_full_contract(x.data(), z, b.N);
    }
  }
}

// N = 8192 both ways: one transform of 8192 points, and a 64 x 128 matrix.
// Values must agree; digits must agree wherever no digit sits at +-5000,
// since only an exact half can be released either way.
TEST(SquareFull, OneAndTwoLevelPathsAgree) {
  std::mt19937_64 rng(14);
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  const int64_t n = 8192;
  for (DigitPattern pattern : kPatterns) {
    SCOPED_TRACE(static_cast<int>(pattern));
    const std::vector<Digit> x = make_digits(rng, n, pattern);
    GuardedDigits a(2 * n + 1), c(2 * n + 1);
    run_square_full(one, x.data(), a.data());
    run_square_full(two, x.data(), c.data());
    EXPECT_TRUE(same_value(a.data(), c.data(), 2 * n + 1));
    EXPECT_TRUE(same_digits_unless_tie(a.data(), c.data(), 2 * n + 1));
  }
}

// z may be x itself (x is read completely before z is written), or start
// right behind x as the computation places y^2 behind y.
TEST(SquareFull, DestinationOverlappingTheOperand) {
  std::mt19937_64 rng(15);
  for (const LevelPlan& plan : {one_level_plan(64), one_level_plan(1024), two_level_plan(6),
                                two_level_plan(9)}) {
    LevelBuffers b(plan);
    const int64_t n = b.N;
    SCOPED_TRACE(::testing::Message() << "type " << plan.kind << " N " << n);
    const std::vector<Digit> x = make_digits(rng, n, DigitPattern::kCarryRuns);
    GuardedDigits separate(2 * n + 1);
    run_square_full(b, x.data(), separate.data());

    GuardedDigits in_place(2 * n + 1);
    std::copy(x.begin(), x.end(), in_place.data());
    run_square_full(b, in_place.data(), in_place.data());
    EXPECT_TRUE(in_place.guards_intact());

    GuardedDigits behind(3 * n + 1);  // x then x^2, as recip holds y then y^2
    std::copy(x.begin(), x.end(), behind.data());
    run_square_full(b, behind.data(), behind.data() + n);
    EXPECT_TRUE(behind.guards_intact());
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(behind.data()[i], x[static_cast<size_t>(i)]);

    for (int64_t i = 0; i <= 2 * n; ++i) {
      ASSERT_EQ(in_place.data()[i], separate.data()[i]) << "in place, digit " << i;
      ASSERT_EQ(behind.data()[n + i], separate.data()[i]) << "behind, digit " << i;
    }
    expect_square_full_contract(x.data(), separate, n);
  }
}


// A carry reaches digit 0 only through a run of digits at -5000 (for a
// negative carry) or 5000 (positive), each the release of an exact half.
// square_ripple_prefix puts such a run in digit row 0 of x^2 and makes row
// 1 end with a negative carry; whether every half comes out as -5000 depends
// on the sign of its rounding noise, so many operands are tried (a few
// percent carry through). There z[0] must keep what the ripple brings for
// the value to stay exact, and nothing may be written before z[0].
// On one level such a run would have to fill the whole upper half and the
// lower half would have to end with a negative carry, both fixed by x alone;
// the construction's operands almost never meet both, so that path's digit-0
// case rests on the value checks above.
TEST(SquareFull, CarryRippledToDigitZeroIsKept) {
  std::mt19937_64 rng(17);
  LevelBuffers b(two_level_plan(6));
  const std::vector<Digit> prefix = square_ripple_prefix(rng, b.plan.cols);
  for (int trial = 0; trial < 1000; ++trial) {
    const std::vector<Digit> x = square_ripple_operand(rng, prefix, b.N);
    GuardedDigits z(2 * b.N + 1);
    run_square_full(b, x.data(), z.data());
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " x " << describe(x.data(), b.N));
    expect_square_full_contract(x.data(), z, b.N);
  }
}

}  // namespace
