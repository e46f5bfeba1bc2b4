/*
 * Tests scale_small, which multiplies a string of base-10000 digits by 2 or 3, carrying from the
 * last digit up to digit 0. Worked cases with known answers run first, both into a separate buffer
 * and in place. Wider sweeps then compare the digits with reference::scale_small, and one sweep
 * also compares exact values. GuardedDigits buffers show writes that stray outside the output.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"
#include "support/reference_digits.h"

namespace {

struct ScaleCase {
  const char* what;
  // Digit 0 comes first and holds the integer part, so it may exceed 5000. With factor 2, a last
  // digit 5475 gives 10950, which leaves 950 and carries 1 into 2 * 1186, making 2373.
  std::vector<Digit> in;
  int factor;
  std::vector<Digit> out;
};

// Worked cases of the scaling, and a few around the carry rule.
const ScaleCase kScaleCases[] = {
    {"1/sqrt(2) doubled", {7071, 678, 1186, 5475}, 2, {14142, 1356, 2373, 950}},
    {"5000 carries 1 and leaves -5000", {0, 2500}, 2, {1, -5000}},
    {"-5000 carries -1 and leaves 5000", {0, -2500}, 2, {-1, 5000}},
    {"one digit: the carry folds into digit 0", {2500}, 2, {5000}},
    {"factor 3 with a carry of 1", {1, 3334}, 3, {4, 2}},
    {"factor 3, exact half 15000 goes away from zero", {0, 5000}, 3, {2, -5000}},
    {"factor 3, -15000", {0, -5000}, 3, {-2, 5000}},
    {"carry ripples through 5000s", {0, 2500, 2500, 2500}, 2, {1, -4999, -4999, -5000}},
};

TEST(ScaleSmall, WorkedValues) {
  for (const ScaleCase& c : kScaleCases) {
    GuardedDigits out(std::vector<Digit>(c.in.size(), 0));
    scale_small(c.in.data(), out.data(), static_cast<int64_t>(c.in.size()), c.factor);
    EXPECT_EQ(out.digits(), c.out) << c.what << ": got " << digits_text(out.digits());
    EXPECT_TRUE(out.guards_intact()) << c.what;
  }
}

// In place, each digit must be read before its result overwrites it.
TEST(ScaleSmall, InPlaceGivesTheSameDigits) {
  for (const ScaleCase& c : kScaleCases) {
    GuardedDigits x(c.in);
    scale_small(x.data(), x.data(), x.size(), c.factor);
    EXPECT_EQ(x.digits(), c.out) << c.what;
    EXPECT_TRUE(x.guards_intact()) << c.what;
  }
}

// Every 16-bit digit below a zero digit 0, against the long double rule.
TEST(ScaleSmall, CarryRuleOnEveryDigit) {
  for (int factor : {2, 3}) {
    // The counter is an int because a 16-bit one could never pass 32767 and end the loop.
    for (int d = -32768; d <= 32767; ++d) {
      // With digit 0 zero, got[0] is the carry itself: 3 * 32767 = 98301 carries 10 and leaves
      // -1699.
      const Digit in[2] = {0, static_cast<Digit>(d)};
      Digit got[2], want[2];
      scale_small(in, got, 2, factor);
      reference::scale_small(in, want, 2, factor);
      ASSERT_TRUE(got[0] == want[0] && got[1] == want[1])
          << "factor " << factor << " digit " << d << ": got " << got[0] << ", " << got[1]
          << " want " << want[0] << ", " << want[1];
    }
  }
}

// out = factor * in exactly (digit 0 holding the integer part), digits
// 1..D-1 released into -5000..5000, nothing written outside out, in intact.
TEST(ScaleSmall, ExactValueRangesAndUntouchedDigits) {
  std::mt19937_64 rng(2101);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t D = 1 + static_cast<int64_t>(rng() % 40);
    const OperandKind kind = kAllKinds[rng() % std::size(kAllKinds)];
    const int factor = 2 + static_cast<int>(rng() % 2);
    const std::vector<Digit> in = random_operand(rng, D, kind);
    const bool in_place = rng() % 2 == 0;

    // The separate output starts with random digits, so a position left unwritten shows up as a
    // mismatch.
    GuardedDigits input(in), separate(random_int16_digits(rng, D));
    Digit* out = in_place ? input.data() : separate.data();
    scale_small(input.data(), out, D, factor);

    std::vector<Digit> want = in;
    reference::scale_small(in.data(), want.data(), D, factor);
    const std::vector<Digit> got(out, out + D);
    SCOPED_TRACE(testing::Message() << kind_name(kind) << " D=" << D << " factor=" << factor
                                    << (in_place ? " in place" : "") << " in=" << digits_text(in)
                                    << " got=" << digits_text(got));
    ASSERT_EQ(got, want);
    // This check does not rest on the reference steps, so an error shared by both routines would
    // still show.
    ASSERT_EQ(digits_value(out, D), factor * digits_value(in.data(), D));
    ASSERT_TRUE(all_within(out, 1, D, -5000, 5000));
    ASSERT_TRUE(input.guards_intact() && separate.guards_intact());
    // An in-place run has replaced its input, so only a separate output allows this comparison.
    if (!in_place) {
      ASSERT_EQ(input.digits(), in);
    }
  }
}

// Any 16-bit digits (values no longer meaningful at digit 0): the same digits
// as the reference steps.
TEST(ScaleSmall, MatchesThePartOnAnyDigits) {
  std::mt19937_64 rng(2102);
  for (int trial = 0; trial < 2000; ++trial) {
    const int64_t D = 1 + static_cast<int64_t>(rng() % 64);
    const int factor = 2 + static_cast<int>(rng() % 2);
    // Digit 0 is random too, and doubling 32767 already leaves 16 bits, so only digits are
    // compared here, not values.
    const std::vector<Digit> in = random_int16_digits(rng, D);
    std::vector<Digit> got(in.size()), want(in.size());
    scale_small(in.data(), got.data(), D, factor);
    reference::scale_small(in.data(), want.data(), D, factor);
    ASSERT_EQ(got, want) << "factor " << factor << " in=" << digits_text(in);
  }
}

}  // namespace
