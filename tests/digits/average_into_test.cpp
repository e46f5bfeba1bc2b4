#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"
#include "support/reference_digits.h"

namespace {

// a and b hold M digits plus the spare digit a[M] (b[M] is never read).
struct AverageCase {
  const char* what;
  std::vector<Digit> a, b;
  int64_t F;
  std::vector<Digit> out;  // a[0..M] afterwards
};

// Worked cases of the averaging, with the half unit and the borrow.
const AverageCase kAverageCases[] = {
    {"odd sum pushes -5000 into the spare digit", {1, 0}, {2, 0}, 0, {2, -5000}},
    {"spare digit keeps what it held", {1, 7}, {2, 0}, 0, {2, -4993}},
    // -3: v = 9997, borrow 1, a = 4999, push; the borrow leaves digit 0 as -1.
    {"negative sum, one digit", {-1, 0}, {-2, 0}, 0, {-1, -5000}},
    {"negative sum below a zero digit", {0, -1, 0}, {0, -2, 0}, 0, {0, -1, -5000}},
    {"borrow out of digit F lowers a[F] by 5000", {9, -1, 0}, {9, -2, 0}, 1, {9, -1, -5000}},
    {"digits below F are not touched", {7, 3, 4, 0}, {-7, 1, 2, 0}, 1, {7, 2, 3, 0}},
    {"two 5000s: v = 10000 halves to 5000", {5000, 0}, {5000, 0}, 0, {5000, 0}},
    {"two -5000s", {-5000, 0}, {-5000, 0}, 0, {-5000, 0}},
};

TEST(AverageInto, WorkedValues) {
  for (const AverageCase& c : kAverageCases) {
    const int64_t M = static_cast<int64_t>(c.a.size()) - 1;
    GuardedDigits a(c.a);
    const GuardedDigits b(c.b);
    average_into(a.data(), b.data(), c.F, M);
    EXPECT_EQ(a.digits(), c.out) << c.what << ": got " << digits_text(a.digits());
    EXPECT_TRUE(a.guards_intact()) << c.what;
  }
}

// Over digits F..M-1 with the spare digit a[M]:
//   value(a[F..M]) after = 5000 (value(a[F..M-1]) + value(b[F..M-1])) + a[M] before,
// i.e. the exact mean, the half unit below digit M-1 as -5000 in a[M] and a
// borrow out of digit F as -5000 in a[F]. Balanced inputs leave a[F..M-1] in
// -5000..5000. Digits below F, b and everything outside a[0..M] untouched.
TEST(AverageInto, ExactMeanRangesAndUntouchedDigits) {
  std::mt19937_64 rng(2121);
  for (int trial = 0; trial < 4000; ++trial) {
    const int64_t M = 1 + static_cast<int64_t>(rng() % 40);
    const int64_t F = static_cast<int64_t>(rng() % static_cast<uint64_t>(M));
    const OperandKind kind_a = kAllKinds[rng() % std::size(kAllKinds)];
    const OperandKind kind_b = kAllKinds[rng() % std::size(kAllKinds)];
    std::vector<Digit> a0 = random_operand(rng, M + 1, kind_a);
    const std::vector<Digit> b0 = random_operand(rng, M, kind_b);

    GuardedDigits a(a0);
    const GuardedDigits b(b0);
    average_into(a.data(), b.data(), F, M);

    std::vector<Digit> want = a0;
    reference::average_into(want.data(), b0.data(), F, M);
    SCOPED_TRACE(testing::Message() << kind_name(kind_a) << "/" << kind_name(kind_b) << " M=" << M
                                    << " F=" << F << " a=" << digits_text(a0)
                                    << " b=" << digits_text(b0) << " got=" << digits_text(a.digits()));
    ASSERT_EQ(a.digits(), want);
    const mpz_class sum = tail_value(a0.data(), F, M) + tail_value(b0.data(), F, M);
    ASSERT_EQ(tail_value(a.data(), F, M + 1), 5000 * sum + a0[static_cast<size_t>(M)]);
    for (int64_t i = 0; i < F; ++i) ASSERT_EQ(a.data()[i], a0[static_cast<size_t>(i)]) << i;
    if (is_balanced_kind(kind_a) && is_balanced_kind(kind_b)) {
      ASSERT_TRUE(all_within(a.data(), F, M, -5000, 5000));
    }
    ASSERT_TRUE(a.guards_intact() && b.guards_intact());
    ASSERT_EQ(b.digits(), b0);
  }
}

TEST(AverageInto, MatchesThePartOnAnyDigits) {
  std::mt19937_64 rng(2122);
  for (int trial = 0; trial < 4000; ++trial) {
    const int64_t M = 1 + static_cast<int64_t>(rng() % 64);
    const int64_t F = static_cast<int64_t>(rng() % static_cast<uint64_t>(M));
    std::vector<Digit> a = random_int16_digits(rng, M + 1);
    std::vector<Digit> b = random_int16_digits(rng, M);
    // Sums of 0 and -32768 pass the borrow on or flip it: make them common.
    for (int64_t i = 0; i < M; ++i) {
      const uint64_t pick = rng() % 4;
      if (pick == 0) b[static_cast<size_t>(i)] = static_cast<Digit>(-a[static_cast<size_t>(i)]);
      if (pick == 1) b[static_cast<size_t>(i)] = static_cast<Digit>(-32768 - a[static_cast<size_t>(i)]);
    }
    std::vector<Digit> want = a;
    reference::average_into(want.data(), b.data(), F, M);
    average_into(a.data(), b.data(), F, M);
    ASSERT_EQ(a, want) << "M=" << M << " F=" << F << " b=" << digits_text(b);
  }
}

TEST(AveragingStart, FirstDifferingIndexBelowF) {
  const std::vector<Digit> a = {1, 2, 3, 4, 5, 6};
  std::vector<Digit> b = a;
  EXPECT_EQ(averaging_start(a.data(), b.data(), 0), 0);
  EXPECT_EQ(averaging_start(a.data(), b.data(), 4), 4);
  b[5] = 0;  // at or above F: not looked at
  EXPECT_EQ(averaging_start(a.data(), b.data(), 5), 5);
  b[3] = 0;
  EXPECT_EQ(averaging_start(a.data(), b.data(), 5), 3);
  EXPECT_EQ(averaging_start(a.data(), b.data(), 3), 3);
  b[1] = 0;
  EXPECT_EQ(averaging_start(a.data(), b.data(), 5), 1);

  // Long prefixes are compared in chunks: a difference anywhere is found.
  std::vector<Digit> x(5000, 1234), y = x;
  EXPECT_EQ(averaging_start(x.data(), y.data(), 5000), 5000);
  for (int64_t at : {0, 1, 1023, 1024, 1025, 2047, 4095, 4999}) {
    y = x;
    y[static_cast<size_t>(at)] = -1234;
    y[4999] = 0;
    EXPECT_EQ(averaging_start(x.data(), y.data(), 5000), at) << at;
    EXPECT_EQ(averaging_start(x.data(), y.data(), at), at) << at;
  }
}

// The resumed AGM pass: b's first F digits were copied from a, then a carry
// released into b[F-1] left b = ..., 3728, -5000 against a = ..., 3727, 5000
// (the same value). Averaging from F would lose half a unit of digit F-1;
// averaging from averaging_start gives the exact mean of the whole numbers.
TEST(AveragingStart, CarryReleasedIntoDigitFMinusOne) {
  std::mt19937_64 rng(2123);
  for (int64_t F : {1, 2, 4, 8, 16}) {
    const int64_t M = 2 * F + 6;
    std::vector<Digit> a = random_operand(rng, M + 1, OperandKind::kBalanced);
    std::vector<Digit> b = random_operand(rng, M, OperandKind::kBalanced);
    for (int64_t i = 0; i < F; ++i) b[static_cast<size_t>(i)] = a[static_cast<size_t>(i)];
    a[static_cast<size_t>(F - 1)] = 3727;
    a[static_cast<size_t>(F)] = 5000;
    b[static_cast<size_t>(F - 1)] = 3728;
    b[static_cast<size_t>(F)] = -5000;
    const mpz_class sum = digits_value(a.data(), M) + digits_value(b.data(), M);
    const Digit spare = a[static_cast<size_t>(M)];

    const int64_t start = averaging_start(a.data(), b.data(), F);
    ASSERT_EQ(start, F - 1);
    std::vector<Digit> from_start = a;
    average_into(from_start.data(), b.data(), start, M);
    EXPECT_EQ(digits_value(from_start.data(), M + 1), 5000 * sum + spare) << "F=" << F;

    // From F itself the mean is off by half a unit of digit F-1.
    std::vector<Digit> from_f = a;
    average_into(from_f.data(), b.data(), F, M);
    EXPECT_EQ(digits_value(from_f.data(), M + 1) - (5000 * sum + spare),
              -power_of_10000(M - F + 1) / 2)
        << "F=" << F;
  }
}

}  // namespace
