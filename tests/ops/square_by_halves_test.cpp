// square_by_halves: square_out[0..2N] = x^2 for x of 2N digits, from h^2 and
// the doubled cross term h*l, the rest of the cross term entering through
// its estimated carry. Checked against GMP coefficients on every one-level
// length and small two-level plans, across the two paths, in place, and with
// a carry rippling all the way to digit 0.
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

void run(LevelBuffers& b, const Digit* x, Digit* square_out, PlanKind type) {
  square_by_halves(b.level(type), x, square_out);
}
void run(LevelBuffers& b, const Digit* x, Digit* square_out) { run(b, x, square_out, b.plan.kind); }

TEST(SquareByHalves, WorkedValueAtTwoDigitHalves) {
  // 0.1234567800090010^2 = 0.015241576530190868...: within 0.37 of the last
  // digit. The second half's carry 3226 turns digit 2 from 3304 into -3470
  // and carries 1 into digit 1.
  const Digit x[4] = {1234, 5678, 9, 10};
  const Digit expected[5] = {152, 4158, -3470, 1909, -3105};
  LevelBuffers b(one_level_plan(2));
  GuardedDigits z(5);
  run(b, x, z.data());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(z.data()[i], expected[i]) << "digit " << i;
  EXPECT_TRUE(z.guards_intact());
}

TEST(SquareByHalves, ExactAtEveryOneLevelLength) {
  std::mt19937_64 rng(31);
  for (int n = 2; n <= 8192; n *= 2) {
    LevelBuffers b(one_level_plan(n));
    for (DigitPattern pattern : kPatterns) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, 2 * n, pattern);
      GuardedDigits z(2 * n + 1);
      run(b, x.data(), z.data());
      expect_square_by_halves_contract(x.data(), z, n);
    }
  }
}

TEST(SquareByHalves, ExactOnTwoLevelPlans) {
  std::mt19937_64 rng(32);
  for (int t = 6; t <= 12; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    for (DigitPattern pattern : kPatterns) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, 2 * b.N, pattern);
      GuardedDigits z(2 * b.N + 1);
      run(b, x.data(), z.data());
      expect_square_by_halves_contract(x.data(), z, b.N);
    }
  }
}

// A zero second half leaves exactly h^2 over 2N+1 digits (last digit 0); a
// zero first half leaves 0 everywhere, l^2 lying wholly below the result.
TEST(SquareByHalves, ZeroHalves) {
  std::mt19937_64 rng(33);
  for (const LevelPlan& plan : {one_level_plan(2), one_level_plan(256), two_level_plan(6),
                                two_level_plan(9)}) {
    LevelBuffers b(plan);
    const int64_t n = b.N;
    SCOPED_TRACE(::testing::Message() << "type " << plan.kind << " N " << n);
    std::vector<Digit> x = make_digits(rng, 2 * n, DigitPattern::kCarryRuns);
    std::fill(x.begin() + n, x.end(), Digit{0});
    GuardedDigits z(2 * n + 1);
    run(b, x.data(), z.data());
    const std::vector<int64_t> s = product_coefficients(x.data(), x.data(), n);
    std::vector<int64_t> h_squared(static_cast<size_t>(2 * n + 1), 0);
    for (int64_t k = 0; k < 2 * n; ++k) h_squared[static_cast<size_t>(k + 1)] = s[static_cast<size_t>(k)];
    EXPECT_TRUE(same_value(z.data(), h_squared));
    EXPECT_EQ(z.data()[2 * n], 0);

    x = make_digits(rng, 2 * n, DigitPattern::kAllPlus5000);
    std::fill(x.begin(), x.begin() + n, Digit{0});
    GuardedDigits zero(2 * n + 1);
    run(b, x.data(), zero.data());
    for (int64_t i = 0; i <= 2 * n; ++i) ASSERT_EQ(zero.data()[i], 0) << "digit " << i;
    EXPECT_TRUE(zero.guards_intact());
  }
}

// The estimate's purpose: the 2N + 1 digits stand within one unit of their
// last digit from x^2 - 10000^-2N l^2, the square without the part that is
// never formed (10000^-2N l^2 reaches up to digit 2N - 1, by less than 10000
// units of digit 2N, through the carry of its coefficients). Balanced
// operands keep the cross term's tail past its first two coefficients below
// 10^-3 of a unit.
TEST(SquareByHalves, WithinOneUnitOfTheSquareWithoutTheLowProduct) {
  std::mt19937_64 rng(34);
  for (const LevelPlan& plan : {one_level_plan(2), one_level_plan(16), one_level_plan(512),
                                two_level_plan(6), two_level_plan(9)}) {
    LevelBuffers b(plan);
    const int64_t n = b.N;
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kAllMinus5000}) {
      const std::vector<Digit> x = make_digits(rng, 2 * n, pattern);
      GuardedDigits z(2 * n + 1);
      run(b, x.data(), z.data());
      // In units of square_out[2N]: (X^2 - L^2) / 10000^(2N-1), X the 2N
      // digits of x and L those of l.
      const mpz_class v = digits_value(x.data(), 2 * n);
      const mpz_class l = digits_value(x.data() + n, n);
      const mpz_class unit = power_of_10000(2 * n - 1);
      const mpz_class gap = abs(digits_value(z.data(), 2 * n + 1) * unit - (v * v - l * l));
      EXPECT_LT(gap, unit) << "type " << plan.kind << " N " << n;
    }
  }
}

// 2N = 16384 digits both ways (8192 points; 64 x 128): same value unless the
// estimate met an exact half, same digits wherever no digit sits at +-5000.
TEST(SquareByHalves, OneAndTwoLevelPathsAgree) {
  std::mt19937_64 rng(35);
  OneAndTwoLevel both;
  ASSERT_TRUE(both.as_stated());
  LevelBuffers &one = both.one, &two = both.two;
  const int64_t n = 8192;
  for (DigitPattern pattern : kPatterns) {
    SCOPED_TRACE(static_cast<int>(pattern));
    const std::vector<Digit> x = make_digits(rng, 2 * n, pattern);
    GuardedDigits a(2 * n + 1), c(2 * n + 1);
    run(one, x.data(), a.data());
    run(two, x.data(), c.data());
    const std::vector<int64_t> cross = product_coefficients(x.data(), x.data() + n, n);
    const bool estimate_tie =
        estimate_candidates(2 * cross[static_cast<size_t>(n)], 2 * cross[static_cast<size_t>(n + 1)])
            .size() > 1;
    if (estimate_tie) continue;
    EXPECT_TRUE(same_value(a.data(), c.data(), 2 * n + 1));
    EXPECT_TRUE(same_digits_unless_tie(a.data(), c.data(), 2 * n + 1));
  }
}

// x is read completely before square_out is written, so the result may
// overwrite x itself.
TEST(SquareByHalves, DestinationOverlappingTheOperand) {
  std::mt19937_64 rng(36);
  for (const LevelPlan& plan : {one_level_plan(64), two_level_plan(7)}) {
    LevelBuffers b(plan);
    const int64_t n = b.N;
    const std::vector<Digit> x = make_digits(rng, 2 * n, DigitPattern::kRandomBalanced);
    GuardedDigits separate(2 * n + 1), in_place(2 * n + 1);
    run(b, x.data(), separate.data());
    std::copy(x.begin(), x.end(), in_place.data());
    run(b, in_place.data(), in_place.data());
    for (int64_t i = 0; i <= 2 * n; ++i) {
      ASSERT_EQ(in_place.data()[i], separate.data()[i]) << "type " << plan.kind << " digit " << i;
    }
    EXPECT_TRUE(in_place.guards_intact());
    expect_square_by_halves_contract(x.data(), separate, n);
  }
}


// A carry reaching digit 0 has to pass a run of digits at -5000 (negative
// carry), each the release of an exact half. The first half h is built so
// that h^2 releases -5000 in every digit of its first chain (the whole first
// half on one level, digit row 0 on two levels) and a negative carry
// arrives from below; whether each half rounds to -5000 depends on the sign
// of its noise, so many operands are tried and some percent carry through.
// There digit 0 must keep the carry, and nothing may be written before it.
TEST(SquareByHalves, CarryRippledToDigitZeroIsKept) {
  std::mt19937_64 rng(38);
  {
    // One level, n = 8: the second half's last carry enters square_out[8];
    // l_0 = -32767 makes the leading coefficient S_8 + 2 h_0 l_0 of the
    // second half at most -10^8, so that carry is negative. h^2 and its noise
    // depend on h alone, so every trial needs a new prefix.
    const int n = 8;
    LevelBuffers b(one_level_plan(n));
    std::uniform_int_distribution<int> balanced(-5000, 5000);
    int trials = 0;
    while (trials < 60) {
      std::vector<Digit> x = edge_square_prefix(rng, n);
      x.resize(2 * n);
      for (int k = n; k < 2 * n; ++k) x[static_cast<size_t>(k)] = static_cast<Digit>(balanced(rng));
      x[static_cast<size_t>(n)] = -32767;
      int64_t lead = 2 * int64_t{x[0]} * x[static_cast<size_t>(n)];
      for (int a = 1; a < n; ++a) lead += int64_t{x[static_cast<size_t>(a)]} * x[static_cast<size_t>(n - a)];
      if (lead > -100000000) continue;
      ++trials;
      GuardedDigits z(2 * n + 1);
      run(b, x.data(), z.data());
      SCOPED_TRACE(::testing::Message() << "one level, x " << describe(x.data(), 2 * n));
      expect_square_by_halves_contract(x.data(), z, n);
    }
  }
  {
    // Two levels, P = Q = 8: h from square_ripple_prefix, whose row 1 ends
    // with a negative carry into row 0; l random.
    LevelBuffers b(two_level_plan(6));
    const std::vector<Digit> prefix = square_ripple_prefix(rng, b.plan.cols);
    for (int trial = 0; trial < 1000; ++trial) {
      std::vector<Digit> x = square_ripple_operand(rng, prefix, 2 * b.N);
      const std::vector<Digit> l = make_digits(rng, b.N, DigitPattern::kRandomBalanced);
      std::copy(l.begin(), l.end(), x.begin() + b.N);
      GuardedDigits z(2 * b.N + 1);
      run(b, x.data(), z.data());
      SCOPED_TRACE(::testing::Message() << "two levels, trial " << trial);
      expect_square_by_halves_contract(x.data(), z, b.N);
    }
  }
}

}  // namespace
