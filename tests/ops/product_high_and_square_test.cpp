// product_high_and_square: product_out[0..N] = high half of x*y with the
// estimated low-half carry, square_out[0..2N] = y^2, checked against GMP
// coefficients on every one-level length and small two-level plans, across
// the two paths, with the callers' aliasing, and with carries rippling all
// the way to digit 0.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/balanced_ties.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_contracts.h"
#include "support/square_oracle.h"

namespace {

struct PatternPair {
  DigitPattern x, y;
};
const PatternPair kPairs[] = {
    {DigitPattern::kRandomBalanced, DigitPattern::kRandomBalanced},
    {DigitPattern::kCarryRuns, DigitPattern::kCarryRuns},
    {DigitPattern::kAllPlus5000, DigitPattern::kAllPlus5000},
    {DigitPattern::kAllMinus5000, DigitPattern::kAllPlus5000},
    {DigitPattern::kCarryRuns, DigitPattern::kAllMinus5000},
};

void run(LevelBuffers& b, const Digit* x, const Digit* y, Digit* product_out, Digit* square_out,
         PlanKind type) {
  product_high_and_square(b.level(type), x, y, product_out, square_out);
}
void run(LevelBuffers& b, const Digit* x, const Digit* y, Digit* product_out, Digit* square_out) {
  run(b, x, y, product_out, square_out, b.plan.kind);
}

TEST(ProductHighAndSquare, WorkedValuesAtTwoDigits) {
  struct Case {
    Digit x[2], y[2];
    Digit product[3], square[5];
  };
  const Case cases[] = {
      // 0.1234 * 0.5678 = 0.07006652, 0.5678^2 = 0.32239684.
      {{1234, 0}, {5678, 0}, {701, -3348, 0}, {3224, -316, 0, 0, 0}},
      // The whole product lies in the low half (P_2 = 7006652): only the
      // estimate, t0 = 701, reaches product_out[2]. The square's low chain
      // ends with carry 3224, which the final ripple adds to square_out[2].
      {{0, 1234}, {0, 5678}, {0, 0, 701}, {0, 0, 3224, -316, 0}},
      // x = 0: no product, the square still delivered.
      {{0, 0}, {5946, 3571}, {0, 0, 0}, {3536, -837, -2393, 2041, 0}},
  };
  for (const Case& c : cases) {
    LevelBuffers b(one_level_plan(2));
    GuardedDigits product(3), square(5);
    run(b, c.x, c.y, product.data(), square.data());
    SCOPED_TRACE(::testing::Message() << "x " << describe(c.x, 2) << " y " << describe(c.y, 2));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(product.data()[i], c.product[i]) << "product " << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(square.data()[i], c.square[i]) << "square " << i;
    EXPECT_TRUE(product.guards_intact());
    EXPECT_TRUE(square.guards_intact());
  }
}

TEST(ProductHighAndSquare, ExactAtEveryOneLevelLength) {
  std::mt19937_64 rng(21);
  for (int n = 2; n <= 8192; n *= 2) {
    LevelBuffers b(one_level_plan(n));
    for (const PatternPair& pp : kPairs) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " patterns " << static_cast<int>(pp.x)
                                        << "," << static_cast<int>(pp.y));
      const std::vector<Digit> x = make_digits(rng, n, pp.x);
      const std::vector<Digit> y = make_digits(rng, n, pp.y);
      GuardedDigits product(n + 1), square(2 * n + 1);
      run(b, x.data(), y.data(), product.data(), square.data());
      expect_product_high_and_square_contract(x.data(), y.data(), product, square, n);
    }
  }
}

TEST(ProductHighAndSquare, ExactOnTwoLevelPlans) {
  std::mt19937_64 rng(22);
  for (int t = 6; t <= 12; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    for (const PatternPair& pp : kPairs) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " patterns " << static_cast<int>(pp.x)
                                        << "," << static_cast<int>(pp.y));
      const std::vector<Digit> x = make_digits(rng, b.N, pp.x);
      const std::vector<Digit> y = make_digits(rng, b.N, pp.y);
      GuardedDigits product(b.N + 1), square(2 * b.N + 1);
      run(b, x.data(), y.data(), product.data(), square.data());
      expect_product_high_and_square_contract(x.data(), y.data(), product, square, b.N);
    }
  }
}

// What the estimate is for: the N + 1 delivered digits stand within one unit
// of their last digit from the true product x*y, however the low half's
// tail falls (balanced operands, whose low coefficients past the first two
// carry less than 10^-3 of a unit).
TEST(ProductHighAndSquare, HighHalfWithinOneUnitOfTheTrueProduct) {
  std::mt19937_64 rng(23);
  for (const LevelPlan& plan : {one_level_plan(2), one_level_plan(16), one_level_plan(512),
                                two_level_plan(6), two_level_plan(9)}) {
    LevelBuffers b(plan);
    const int64_t n = b.N;
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kAllPlus5000}) {
      const std::vector<Digit> x = make_digits(rng, n, pattern);
      const std::vector<Digit> y = make_digits(rng, n, DigitPattern::kRandomBalanced);
      GuardedDigits product(n + 1), square(2 * n + 1);
      run(b, x.data(), y.data(), product.data(), square.data());
      // x*y in units of product_out[N]: X*Y / 10000^(N-1).
      const mpz_class exact = digits_value(x.data(), n) * digits_value(y.data(), n);
      const mpz_class delivered = digits_value(product.data(), n + 1) * power_of_10000(n - 1);
      const mpz_class gap = abs(delivered - exact);
      EXPECT_LT(gap, power_of_10000(n - 1)) << "type " << plan.kind << " N " << n;
    }
  }
}

// N = 8192 both ways (8192 points; 64 x 128). Values must agree (the product
// exactly unless its estimate met an exact half); digits must agree wherever
// no digit sits at +-5000.
TEST(ProductHighAndSquare, OneAndTwoLevelPathsAgree) {
  std::mt19937_64 rng(24);
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  const int64_t n = 8192;
  for (const PatternPair& pp : kPairs) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(pp.x) << "," << static_cast<int>(pp.y));
    const std::vector<Digit> x = make_digits(rng, n, pp.x);
    const std::vector<Digit> y = make_digits(rng, n, pp.y);
    GuardedDigits p1(n + 1), s1(2 * n + 1), p2(n + 1), s2(2 * n + 1);
    run(one, x.data(), y.data(), p1.data(), s1.data());
    run(two, x.data(), y.data(), p2.data(), s2.data());

    const std::vector<int64_t> p = product_coefficients(x.data(), y.data(), n);
    const bool estimate_tie = estimate_candidates(p[n], p[n + 1]).size() > 1;
    if (!estimate_tie) {
      EXPECT_TRUE(same_value(p1.data(), p2.data(), n + 1));
    }
    EXPECT_TRUE(same_value(s1.data(), s2.data(), 2 * n + 1));
    if (!estimate_tie) {
      EXPECT_TRUE(same_digits_unless_tie(p1.data(), p2.data(), n + 1)) << "product";
    }
    EXPECT_TRUE(same_digits_unless_tie(s1.data(), s2.data(), 2 * n + 1)) << "square";
  }
}

// The caller passes product_out == x (x has room for N + 1 digits) and puts
// square_out right behind y.
TEST(ProductHighAndSquare, DestinationsOverlappingTheOperands) {
  std::mt19937_64 rng(25);
  for (const LevelPlan& plan : {one_level_plan(64), one_level_plan(2048), two_level_plan(6),
                                two_level_plan(10)}) {
    LevelBuffers b(plan);
    const int64_t n = b.N;
    SCOPED_TRACE(::testing::Message() << "type " << plan.kind << " N " << n);
    const std::vector<Digit> x = make_digits(rng, n, DigitPattern::kCarryRuns);
    const std::vector<Digit> y = make_digits(rng, n, DigitPattern::kRandomBalanced);
    GuardedDigits product(n + 1), square(2 * n + 1);
    run(b, x.data(), y.data(), product.data(), square.data());
    expect_product_high_and_square_contract(x.data(), y.data(), product, square, n);

    GuardedDigits x_then_product(n + 1);  // agm_b + H: residual in, root out
    std::copy(x.begin(), x.end(), x_then_product.data());
    GuardedDigits y_then_square(3 * n + 1);  // recip: y, then y^2 behind it
    std::copy(y.begin(), y.end(), y_then_square.data());
    run(b, x_then_product.data(), y_then_square.data(), x_then_product.data(),
        y_then_square.data() + n);
    EXPECT_TRUE(x_then_product.guards_intact());
    EXPECT_TRUE(y_then_square.guards_intact());
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(y_then_square.data()[i], y[static_cast<size_t>(i)]);
    for (int64_t i = 0; i <= n; ++i) {
      ASSERT_EQ(x_then_product.data()[i], product.data()[i]) << "product digit " << i;
    }
    for (int64_t i = 0; i <= 2 * n; ++i) {
      ASSERT_EQ(y_then_square.data()[n + i], square.data()[i]) << "square digit " << i;
    }
  }
}


// Carries that reach digit 0 on the two-level path, where digit row 0 is
// released by its own chain and row 1's carry ripples into it at the close.
// A carry passes a digit only if it sits at the edge (5000 for a positive
// carry, -5000 for a negative one), the release of an exact half, so the
// operands make row 0 all halves and the rounding noise, varied by small
// random digits elsewhere, decides each; a few percent of the trials carry
// through. There digit 0 must keep the carry for the value to stay exact,
// and nothing may be written before it.
TEST(ProductHighAndSquare, CarriesRippledToDigitZeroAreKept) {
  std::mt19937_64 rng(27);
  LevelBuffers b(two_level_plan(6));
  const int q = b.plan.cols;
  std::uniform_int_distribution<int> small(-10, 10);
  // The product: x = 1 in its first digit and nothing up to digit 2Q, so
  // P_k = y[k] for k < 2Q. Row 0 of y releases -5000 (carry -1, digit 5000)
  // and then -4999 - 1 each: all 5000. Row 1 is 6000 then zeros, ending with
  // carry +1, which runs through row 0 into product_out[0].
  for (int trial = 0; trial < 1000; ++trial) {
    std::vector<Digit> x(static_cast<size_t>(b.N)), y(static_cast<size_t>(b.N));
    for (auto& d : x) d = static_cast<Digit>(small(rng));
    for (auto& d : y) d = static_cast<Digit>(small(rng));
    for (int k = 0; k < 2 * q; ++k) x[static_cast<size_t>(k)] = 0;
    x[0] = 1;
    for (int k = 0; k < q - 1; ++k) y[static_cast<size_t>(k)] = -4999;
    y[static_cast<size_t>(q - 1)] = -5000;
    y[static_cast<size_t>(q)] = 6000;
    for (int k = q + 1; k < 2 * q; ++k) y[static_cast<size_t>(k)] = 0;
    GuardedDigits product(b.N + 1), square(2 * b.N + 1);
    run(b, x.data(), y.data(), product.data(), square.data());
    SCOPED_TRACE(::testing::Message() << "product trial " << trial);
    expect_product_high_and_square_contract(x.data(), y.data(), product, square, b.N);
  }
  // The square: y from square_ripple_prefix, whose square has -5000 in all
  // of row 0 and a negative carry out of row 1.
  const std::vector<Digit> prefix = square_ripple_prefix(rng, q);
  for (int trial = 0; trial < 1000; ++trial) {
    const std::vector<Digit> y = square_ripple_operand(rng, prefix, b.N);
    const std::vector<Digit> x = make_digits(rng, b.N, DigitPattern::kRandomBalanced);
    GuardedDigits product(b.N + 1), square(2 * b.N + 1);
    run(b, x.data(), y.data(), product.data(), square.data());
    SCOPED_TRACE(::testing::Message() << "square trial " << trial);
    expect_product_high_and_square_contract(x.data(), y.data(), product, square, b.N);
  }
}

}  // namespace
