#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"
#include "support/reference_digits.h"

namespace {

struct HalveCase {
  const char* what;
  std::vector<Digit> in;
  std::vector<Digit> out;
};

// Worked cases of the halving, from the AGM start among them.
const HalveCase kHalveCases[] = {
    // 5339 is above 5000: -4661, digit 0 raised from 3535; remainder 1 dropped.
    {"1/sqrt(2) halved", {7071, 678, 1186, 5475}, {3536, -4661, 593, 2737}},
    {"one digit: floor(in[0] / 2)", {7071}, {3535}},
    {"one digit, negative odd", {-3}, {-2}},
    {"one digit, -10000", {-10000}, {-5000}},
    {"quotient exactly 5000 stays", {1, 0}, {0, 5000}},
    {"quotient 5001 wraps and raises the digit above", {1, 2}, {1, -4999}},
    {"a(1) = 1/2 + 1/(2 sqrt 2) begins 8536, -4661", {17071, 678}, {8536, -4661}},
    {"remainders through negative digits", {1, -5000, -1}, {0, 2500, -1}},
};

TEST(Halve, WorkedValues) {
  for (const HalveCase& c : kHalveCases) {
    GuardedDigits out(std::vector<Digit>(c.in.size(), 0));
    halve(c.in.data(), out.data(), static_cast<int64_t>(c.in.size()));
    EXPECT_EQ(out.digits(), c.out) << c.what << ": got " << digits_text(out.digits());
    EXPECT_TRUE(out.guards_intact()) << c.what;
  }
}

// out = floor(in / 2) (the last remainder dropped); for balanced digits the
// digits 1..D-1 lie in -4999..5001 (a quotient 5001 becomes -4999, a digit
// 5000 may be raised to 5001); in is untouched and nothing outside out.
TEST(Halve, ExactValueRangesAndUntouchedDigits) {
  std::mt19937_64 rng(2111);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t D = 1 + static_cast<int64_t>(rng() % 40);
    const OperandKind kind = kAllKinds[rng() % std::size(kAllKinds)];
    const std::vector<Digit> in = random_operand(rng, D, kind);
    GuardedDigits input(in), out(random_int16_digits(rng, D));
    halve(input.data(), out.data(), D);

    std::vector<Digit> want(in.size());
    reference::halve(in.data(), want.data(), D);
    SCOPED_TRACE(testing::Message() << kind_name(kind) << " D=" << D << " in=" << digits_text(in)
                                    << " got=" << digits_text(out.digits()));
    ASSERT_EQ(out.digits(), want);
    mpz_class half;
    mpz_class whole = digits_value(in.data(), D);
    mpz_fdiv_q_2exp(half.get_mpz_t(), whole.get_mpz_t(), 1);
    ASSERT_EQ(digits_value(out.data(), D), half);
    if (is_balanced_kind(kind)) {
      ASSERT_TRUE(all_within(out.data(), 1, D, -4999, 5001));
    }
    ASSERT_TRUE(input.guards_intact() && out.guards_intact());
    ASSERT_EQ(input.digits(), in);
  }
}

// Long operands cross the blocks of the implementation: blocks with only
// digits >= -10000 take the short path, a digit below -10000 (a remainder of
// -1 follows) sends its block through the reference steps. Compared digit for
// digit with the reference and, where the value means something, exactly.
TEST(Halve, LongOperandsAcrossBlocks) {
  std::mt19937_64 rng(2112);
  for (int trial = 0; trial < 60; ++trial) {
    const int64_t D = 4000 + static_cast<int64_t>(rng() % 9000);
    std::vector<Digit> in = random_operand(rng, D, trial % 2 ? OperandKind::kBalanced
                                                              : OperandKind::kCarryRuns);
    const int oddities = static_cast<int>(rng() % 4);
    for (int k = 0; k < oddities; ++k) {
      in[rng() % static_cast<uint64_t>(D)] = static_cast<Digit>(-10001 - static_cast<int>(rng() % 20000));
    }
    if (trial % 5 == 0 && D > 4096) in[4096] = -20001;  // right at a block start
    std::vector<Digit> got(in.size()), want(in.size());
    halve(in.data(), got.data(), D);
    reference::halve(in.data(), want.data(), D);
    ASSERT_EQ(got, want) << "trial " << trial << " D=" << D;
    // A remainder of -1 (after a digit below -10000) is dropped as well, so
    // the result may exceed the floor by one unit of the last digit.
    mpz_class half, whole = digits_value(in.data(), D);
    mpz_fdiv_q_2exp(half.get_mpz_t(), whole.get_mpz_t(), 1);
    const mpz_class diff = digits_value(got.data(), D) - half;
    ASSERT_TRUE(diff == 0 || diff == 1) << "trial " << trial;
  }
}

// Digits from -10000 up take the loop without a carried dependence, lower
// ones the plain long division: each against the part, with quotients that
// balance up and down, at the edges -10000 and 32767 too.
TEST(Halve, MatchesThePartOnDigitsFromMinus10000) {
  std::mt19937_64 rng(2114);
  std::uniform_int_distribution<int> digit(-10000, 32767);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t D = 1 + static_cast<int64_t>(rng() % 64);
    std::vector<Digit> in(static_cast<size_t>(D));
    for (Digit& d : in) {
      d = static_cast<Digit>(trial % 7 == 0 ? (rng() % 2 ? -10000 : 32767) : digit(rng));
    }
    std::vector<Digit> got(in.size()), want(in.size());
    halve(in.data(), got.data(), D);
    reference::halve(in.data(), want.data(), D);
    ASSERT_EQ(got, want) << "in=" << digits_text(in);
  }
}

TEST(Halve, MatchesThePartOnAnyDigits) {
  std::mt19937_64 rng(2113);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t D = 1 + static_cast<int64_t>(rng() % 64);
    const std::vector<Digit> in = random_int16_digits(rng, D);
    std::vector<Digit> got(in.size()), want(in.size());
    halve(in.data(), got.data(), D);
    reference::halve(in.data(), want.data(), D);
    ASSERT_EQ(got, want) << "in=" << digits_text(in);
  }
}

}  // namespace
