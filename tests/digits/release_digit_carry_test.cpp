/*
 * Checks two operations on one digit inside a longer number. The first takes the nearest multiple
 * of 10000 out of a digit and adds it, as a carry, to the digit before it; the second rounds a
 * long double and adds it to a digit without carrying. They treat halves differently: the first
 * rounds them away from zero, the second to even.
 */
#include <gtest/gtest.h>

#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"

namespace {

struct ReleaseCase {
  const char* what;
  std::vector<Digit> in;
  int64_t i;
  std::vector<Digit> out;
};

const ReleaseCase kReleaseCases[] = {
    {"5000 carries 1 and leaves -5000", {0, 5000}, 1, {1, -5000}},
    {"-5000 carries -1 and leaves 5000", {0, -5000}, 1, {-1, 5000}},
    {"4999 stays", {3, 4999}, 1, {3, 4999}},
    {"15001 carries 2", {7, 15001}, 1, {9, -4999}},
    {"-32768 carries -3", {0, -32768}, 1, {-3, -2768}},
    {"the root's digit H-1 takes the carry of digit H", {1, 2, 3, -9000, 4}, 3, {1, 2, 2, 1000, 4}},
};

TEST(ReleaseDigitCarry, WorkedValues) {
  for (const ReleaseCase& c : kReleaseCases) {
    GuardedDigits x(c.in);
    release_digit_carry(x.data(), c.i);
    EXPECT_EQ(x.digits(), c.out) << c.what << ": got " << digits_text(x.digits());
    EXPECT_TRUE(x.guards_intact()) << c.what;
  }
}

// Every 16-bit digit: the value of the pair is kept, the digit ends in
// -5000..5000, an exact half goes away from zero, and only x[i-1], x[i] change.
TEST(ReleaseDigitCarry, EveryDigit) {
  // The counter is an int because a 16-bit one could never pass 32767 and end the loop.
  for (int v = -32768; v <= 32767; ++v) {
    GuardedDigits x({11, 22, static_cast<Digit>(v), 33});
    release_digit_carry(x.data(), 2);
    const Digit* d = x.data();
    // d[1] - 22 is the carry: v = -32768 gives d[1] = 19 and d[2] = -2768, and -3 * 10000 - 2768
    // is v again.
    ASSERT_EQ((d[1] - 22) * 10000 + d[2], v) << v;
    ASSERT_TRUE(d[2] >= -5000 && d[2] <= 5000) << v;
    // 15000 carries 2 and leaves -5000, while -15000 carries -2 and leaves 5000, so a remaining
    // half has the opposite sign to v.
    if (d[2] == -5000) {
      ASSERT_GT(v, 0) << v;
    }
    if (d[2] == 5000) {
      ASSERT_LT(v, 0) << v;
    }
    ASSERT_TRUE(d[0] == 11 && d[3] == 33 && x.guards_intact()) << v;
  }
}

struct RoundedCase {
  const char* what;
  Digit before;
  long double e;
  Digit after;
};

// The division correction is about 0.228 + 0.25 = 0.478, which rounds to 0; the 1/sqrt(2) one is
// about 4.243, which adds 4.
const RoundedCase kRoundedCases[] = {
    {"2.5 rounds to even 2", 100, 2.5L, 102},
    {"3.5 rounds to even 4", 100, 3.5L, 104},
    {"-2.5 rounds to even -2", 100, -2.5L, 98},
    {"-0.5 rounds to 0", 100, -0.5L, 100},
    {"0.4999 rounds to 0", 100, 0.4999L, 100},
    {"0.5000001 rounds to 1", 100, 0.5000001L, 101},
    {"-7.6 rounds to -8", 0, -7.6L, -8},
    {"the digit may leave the balanced range", 4999, 2.25L, 5001},
    {"the sum is stored in 16 bits", 32767, 1.0L, -32768},
    // The division's correction: t * t * lead + 0.25 with t = 0.5, lead = 0.9138931620889270.
    {"division correction", 0, 0.5L * 0.5L * 0.9138931620889270 + 0.25L, 0},
    // The 1/sqrt(2) correction: (1.0606601717798214 * t) * t with t = 2.
    {"1/sqrt(2) correction", 10, (1.0606601717798214L * 2) * 2, 14},
};

TEST(AddRounded, WorkedValues) {
  for (const RoundedCase& c : kRoundedCases) {
    GuardedDigits x({1, 2, c.before, 3});
    add_rounded(x.data(), 2, c.e);
    EXPECT_EQ(x.digits(), (std::vector<Digit>{1, 2, c.after, 3})) << c.what;
    EXPECT_TRUE(x.guards_intact()) << c.what;
  }
}

}  // namespace
