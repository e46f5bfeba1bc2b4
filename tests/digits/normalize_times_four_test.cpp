/*
 * Checks the in-place step that multiplies a base-10000 number by 4 and brings the digits after
 * the first into 0..9999. Carries run from the last digit towards digit 0, which absorbs the final
 * one and is not reduced itself. Fixed cases come first, then random operands checked against a
 * reference and exact integers, then arbitrary 16-bit digits checked against the reference.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"
#include "support/reference_digits.h"

namespace {

// in and out have the same length: the last carry stays in digit 0, so no digit is added in front.
struct NormalizeCase {
  const char* what;
  std::vector<Digit> in, out;
};

// Worked cases of the final conversion, and Pi/4 becoming 31415, 9265, ...
const NormalizeCase kNormalizeCases[] = {
    {"-1 gives 9996 and carries -1", {0, -1}, {-1, 9996}},
    {"5000 gives 0 and carries 2", {0, 5000}, {2, 0}},
    {"-5000 gives 0 and carries -2", {0, -5000}, {-2, 0}},
    {"a negative carry ripples", {1, 0, 0, -1}, {3, 9999, 9999, 9996}},
    {"one digit: 4 x[0]", {7854}, {31416}},
    // Pi / 4 = 0.78539816339744830961566084581987 in balanced digits.
    {"Pi / 4 becomes 31415, 9265, 3589, 7932",
     {7854, -184, 3397, 4483, 962, -4339, -1542, 1987},
     {31415, 9265, 3589, 7932, 3846, 2643, 3832, 7948}},
};

TEST(NormalizeTimesFour, WorkedValues) {
  for (const NormalizeCase& c : kNormalizeCases) {
    GuardedDigits x(c.in);
    normalize_times_four(x.data(), x.size());
    EXPECT_EQ(x.digits(), c.out) << c.what << ": got " << digits_text(x.digits());
    EXPECT_TRUE(x.guards_intact()) << c.what;
  }
}

// 4x exactly, digits 1..M-1 in 0..9999 (for any input digits), nothing
// written outside x[0..M-1]. Digit 0 is kept within 16 bits.
TEST(NormalizeTimesFour, ExactValueRangesAndUntouchedDigits) {
  std::mt19937_64 rng(2141);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t M = 1 + static_cast<int64_t>(rng() % 40);
    const OperandKind kind = kAllKinds[rng() % std::size(kAllKinds)];
    std::vector<Digit> in = random_operand(rng, M, kind);
    // Four times 8000 is 32000, which leaves 767 for the carry from digit 1 before a 16-bit digit
    // 0 would wrap; the exact value check below depends on that.
    in[0] = static_cast<Digit>(static_cast<int>(rng() % 16001) - 8000);
    GuardedDigits x(in);
    normalize_times_four(x.data(), M);

    std::vector<Digit> want = in;
    reference::normalize_times_four(want.data(), M);
    SCOPED_TRACE(testing::Message() << kind_name(kind) << " M=" << M << " in=" << digits_text(in)
                                    << " got=" << digits_text(x.digits()));
    ASSERT_EQ(x.digits(), want);
    ASSERT_EQ(digits_value(x.data(), M), 4 * digits_value(in.data(), M));
    ASSERT_TRUE(all_within(x.data(), 1, M, 0, 9999));
    ASSERT_TRUE(x.guards_intact());
  }
}

// Digit 0 may wrap here, since 4 * 32767 does not fit in 16 bits, so the result is compared with
// the reference and not with an exact value.
TEST(NormalizeTimesFour, MatchesThePartOnAnyDigits) {
  std::mt19937_64 rng(2142);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t M = 1 + static_cast<int64_t>(rng() % 64);
    std::vector<Digit> x = random_int16_digits(rng, M);
    std::vector<Digit> want = x;
    reference::normalize_times_four(want.data(), M);
    normalize_times_four(x.data(), M);
    ASSERT_EQ(x, want);
    ASSERT_TRUE(all_within(x.data(), 1, M, 0, 9999));
  }
}

}  // namespace
