// The one-level releases R1, R2 and R3 on coefficients made by a minimal
// one-level convolution (weigh, forward, product, inverse): worked values, exact halves,
// what each leaves untouched, and the fold check with its report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ops_oracle.h"
#include "support/printed_reports.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/releases.h"
#include "transform/tables.h"

namespace {

// The coefficients of x * y (or x^2) of n-digit operands, left in work as
// an operation leaves them before its release.
struct OneLevelCoefficients {
  explicit OneLevelCoefficients(int length) : n(length), weights(length), work(length), other(length) {
    build_weight_table(PlanKind::one_level, n, weights.data());
  }
  void square(const std::vector<Digit>& x) {
    weigh(n, x.data(), weights.data(), work.data());
    fft_forward(n, work.data());
    fft_multiply(n, work.data(), work.data());
    fft_inverse(n, work.data());
  }
  void product(const std::vector<Digit>& x, const std::vector<Digit>& y) {
    weigh(n, x.data(), weights.data(), work.data());
    weigh(n, y.data(), weights.data(), other.data());
    fft_forward(n, work.data());
    fft_forward(n, other.data());
    fft_multiply(n, work.data(), other.data());
    fft_inverse(n, work.data());
  }
  int n;
  std::vector<ComplexDouble> weights, work, other;
};

std::vector<Digit> digits_of(const Digit* z, int from, int to) {
  return std::vector<Digit>(z + from, z + to);
}

}  // namespace

TEST(OneLevelRelease, HighHalfWorkedValues) {
  struct Case {
    std::vector<Digit> x, y, expected;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {{5000, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}},
      // A coefficient of exactly 5000 leaves -5000 and carries 1; -5000
      // leaves 5000 and carries -1.
      {{5000, 0, 0, 0}, {1, 0, 0, 0}, {1, -5000, 0, 0}},
      {{-5000, 0, 0, 0}, {1, 0, 0, 0}, {-1, 5000, 0, 0}},
      {{1234, 0}, {5678, 0}, {701, -3348}},
      // Here the whole product 7006652 * 10000^-4 lies in the low half: the
      // estimate 701 is only the carry into coefficient 1, whose own carry
      // rint(0.0701) is 0.
      {{0, 1234}, {0, 5678}, {0, 0}},
      // H_1 = 6000 * 10000 gives c1 = 6000 and, with H_0 = 0, c0 = rint(0.6)
      // = 1; L_3 = 5000 + 1 then carries into 6000 * 5000 at coefficient 2.
      {{0, 0, 6000, 1}, {5000, 0, 0, 10000}, {0, 0, 3000, 1}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    OneLevelCoefficients frame(n);
    frame.product(c.x, c.y);
    GuardedDigits z(n + 1);
    one_level_release_product_high(n, z.data(), frame.work.data(), frame.weights.data());
    EXPECT_EQ(digits_of(z.data(), 0, n), c.expected)
        << describe(c.x.data(), n) << " * " << describe(c.y.data(), n);
    EXPECT_EQ(z.data()[n], GuardedDigits::kUnwritten) << "R2 wrote z[n]";
    EXPECT_TRUE(z.guards_intact());
  }
}

TEST(OneLevelRelease, SubtractWorkedValues) {
  struct Case {
    std::vector<Digit> z, x, y, expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}},
      // z[0] takes the carry unnormalised: 4000 + 4500.
      {{4000, 0, 0, 0}, {-5000, 0, 0, 0}, {9000, 0, 0, 0}, {8500, 0, 0, 0}},
      // Digit 2 releases 0 - 5000: 5000 with carry -1, so digit 1 releases
      // -1 + 7 - 5000 = -4994.
      {{0, 7, 0, 0}, {5000, 5000, 0, 0}, {1, 0, 0, 0}, {0, -4994, 5000, 0}},
      // The estimate with the minus sign: c1 = -6000, c0 = -1, and
      // -1 - 5000 carries -1 into -30000000.
      {{0, 0, 0, 0}, {0, 0, 6000, 1}, {5000, 0, 0, 10000}, {0, 0, -3000, -1}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    OneLevelCoefficients frame(n);
    frame.product(c.x, c.y);
    GuardedDigits z(n + 1);
    std::copy(c.z.begin(), c.z.end(), z.data());
    one_level_release_product_high_subtract(n, z.data(), frame.work.data(), frame.weights.data());
    EXPECT_EQ(digits_of(z.data(), 0, n), c.expected)
        << describe(c.x.data(), n) << " * " << describe(c.y.data(), n);
    EXPECT_EQ(z.data()[n], GuardedDigits::kUnwritten) << "R3 touched z[n]";
    EXPECT_TRUE(z.guards_intact());
  }
}

TEST(OneLevelRelease, NegatedLowSquareOfInverseSqrt2Iterate) {
  // 0.7071067811865475: 1/2 - x^2 = 3450800503024375 * 10^-32, fold 0.
  const std::vector<Digit> x = {7071, 678, 1187, -4525};
  OneLevelCoefficients frame(4);
  frame.square(x);
  GuardedDigits z(9);
  testing::internal::CaptureStdout();
  one_level_release_square_low_negated(4, z.data(), frame.work.data(), frame.weights.data(),
                                       &printed_reports());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(digits_of(z.data(), 4, 8), (std::vector<Digit>{3451, -1995, 302, 4375}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(z.data()[i], GuardedDigits::kUnwritten) << i;
  EXPECT_EQ(z.data()[8], GuardedDigits::kUnwritten) << "R1 wrote z[2n]";
  EXPECT_TRUE(z.guards_intact());
}

// The folded value of digit n is the top digit of -x^2 modulo 10000^5 plus
// 10000 times the fold digit; here it is set to `folded` exactly (the rest of
// -x^2 lies below 10^-2 of digit n) by x = isqrt(10000^5 - folded * 10000^3).
// The report is due when the fold digit is beyond +-3 and also when a
// passing fold of +-3 makes the folded value leave 16 bits; either way the
// release completes and z[4] keeps the low 16 bits.
TEST(OneLevelRelease, FoldCheckAndReport) {
  struct Case {
    long folded;
    int fold_digit;
    bool report;
  };
  const Case cases[] = {
      {0, 0, false},     {13000, 1, false},  {-26000, -3, false}, {26000, 3, false},
      {32767, 3, false}, {34000, 3, true},   {-34000, -3, true},  {32768, 3, true},
      {40000, 4, true},  {-41234, -4, true}, {-29999, -3, false},
  };
  for (const Case& c : cases) {
    const mpz_class X = sqrt(power_of_10000(5) - mpz_class(c.folded) * power_of_10000(3));
    const std::vector<Digit> x = balanced_digits(X, 4);
    OneLevelCoefficients frame(4);
    frame.square(x);
    GuardedDigits z(9);
    testing::internal::CaptureStdout();
    one_level_release_square_low_negated(4, z.data(), frame.work.data(), frame.weights.data(),
                                         &printed_reports());
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.report) {
      EXPECT_TRUE(
          is_failure_report(out, "Program fails in 1is0l, 4 " + std::to_string(c.fold_digit)))
          << "folded " << c.folded;
    } else {
      EXPECT_EQ(out, "") << "folded " << c.folded;
    }
    EXPECT_EQ(z.data()[4], static_cast<Digit>(c.folded)) << "folded " << c.folded;
    const std::vector<int64_t> S = product_coefficients(x.data(), x.data(), 4);
    EXPECT_TRUE(is_negated_low_square_below_fold(z.data() + 4, 4, S)) << "folded " << c.folded;
    if (!c.report) {
      EXPECT_TRUE(is_negated_low_square(z.data() + 4, 4, S)) << "folded " << c.folded;
    }
    EXPECT_EQ(z.data()[8], GuardedDigits::kUnwritten);
    EXPECT_TRUE(z.guards_intact());
  }
}

TEST(OneLevelRelease, FoldReportForSquareOfTwoAtDigitOne) {
  // x = 2 * 10000^-2: x^2 = 4 * 10000^-4, so -x^2 has fold digit -4.
  const std::vector<Digit> x = {0, 2, 0, 0};
  OneLevelCoefficients frame(4);
  frame.square(x);
  GuardedDigits z(9);
  testing::internal::CaptureStdout();
  one_level_release_square_low_negated(4, z.data(), frame.work.data(), frame.weights.data(),
                                       &printed_reports());
  EXPECT_TRUE(
      is_failure_report(testing::internal::GetCapturedStdout(), "Program fails in 1is0l, 4 -4"));
  // The release completed: digits below the fold are 0 and z[4] holds the
  // low 16 bits of -40000.
  EXPECT_EQ(digits_of(z.data(), 4, 8), (std::vector<Digit>{static_cast<Digit>(-40000), 0, 0, 0}));
  EXPECT_EQ(z.data()[8], GuardedDigits::kUnwritten);
}
