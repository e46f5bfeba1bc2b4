// The exact oracles of the residual operations against plain definitions:
// Horner values and double loops on small sizes, hand-made carry chains and
// report texts.
#include "support/residual_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "support/exact.h"

namespace {

// Tests the helpers that supply expected values. The number helpers get seeded random digits and
// are compared with each other or with sums written out in place, while the carry, report and fold
// helpers get literal inputs and answers. The tests share no state.
TEST(ResidualOracle, IntegersAndDigitsRoundTrip) {
  std::mt19937_64 rng(1);
  for (int64_t n : {1, 2, 63, 64, 65, 200, 1000}) {
    for (DigitPattern pattern : kPatterns) {
      std::vector<Digit> x = make_digits(rng, n, pattern);
      x[0] = -30000;  // an integer part, with room for the lower digits' sum
      const mpz_class v = digits_value(x.data(), n);
      EXPECT_EQ(digits_integer(x.data(), n), v) << "n " << n;
      const std::vector<int64_t> wide(x.begin(), x.end());
      EXPECT_EQ(weighted_sum(wide.data(), n), v);
      // Only the value has to survive, not the digits: 0, 5000 and 1, -5000 both stand for 5000.
      const std::vector<Digit> back = balanced_digits_of(v, n);
      EXPECT_EQ(digits_value(back.data(), n), v) << "n " << n;
      // Digit 0 is skipped because it holds the integer part, about -30000 here, which is not
      // reduced to the balanced range.
      for (int64_t i = 1; i < n; ++i) ASSERT_LE(std::abs(back[static_cast<size_t>(i)]), 5001) << i;
    }
  }
}

TEST(ResidualOracle, CoefficientsAndTailsMatchDoubleLoops) {
  std::mt19937_64 rng(2);
  for (auto [nx, ny] : {std::pair<int64_t, int64_t>{1, 1}, {3, 2}, {8, 4}, {64, 32}, {100, 100}}) {
    for (DigitPattern pattern : kPatterns) {
      std::vector<Digit> x = make_digits(rng, nx, pattern);
      std::vector<Digit> y = make_digits(rng, ny, DigitPattern::kRandomBalanced);
      // The extremes of a 16-bit digit meet in coefficient ny - 1, adding 32767 * -32768 =
      // -1073709056 to it.
      x[0] = 32767;
      y[ny - 1] = -32768;
      const std::vector<int64_t> c = exact_coefficients(x.data(), nx, y.data(), ny);
      ASSERT_EQ(static_cast<int64_t>(c.size()), nx + ny - 1);
      for (int64_t k = 0; k < nx + ny - 1; ++k) {
        int64_t sum = 0;
        for (int64_t a = 0; a < nx; ++a) {
          if (k - a >= 0 && k - a < ny)
            sum += int64_t{x[static_cast<size_t>(a)]} * y[static_cast<size_t>(k - a)];
        }
        ASSERT_EQ(c[static_cast<size_t>(k)], sum) << "k " << k;
        ASSERT_EQ(coefficient_of(x.data(), nx, y.data(), ny, k), sum) << "k " << k;
      }
      // K = 0 takes the whole product, nx + ny - 2 only the last coefficient, and nx + ny lies
      // past the end, so the tail must be 0.
      for (int64_t K : {int64_t{0}, nx / 2, nx + ny - 2, nx + ny}) {
        mpz_class tail = 0;
        for (int64_t a = 0; a < nx; ++a) {
          for (int64_t b = 0; b < ny; ++b) {
            if (a + b >= K) {
              tail += mpz_class(static_cast<long>(x[static_cast<size_t>(a)]) *
                                y[static_cast<size_t>(b)]) *
                      power_of_10000(nx + ny - 2 - a - b);
            }
          }
        }
        EXPECT_EQ(product_tail(x.data(), nx, y.data(), ny, K), tail)
            << nx << " " << ny << " K " << K;
      }
    }
  }
}

TEST(ResidualOracle, CarryChainKeepsBothSidesOfAHalf) {
  struct Case {
    std::vector<int64_t> values;
    std::set<int64_t> carries;
  };
  // Values run from the lowest digit up, each taking the carry of the one before: 25200 gives 3,
  // and 4998 + 3 = 5001 gives 1. An exact half may round either way, so 15000 passes on 1 or 2,
  // and -5001 then becomes -5000 (carry -1 or 0) or -4999 (carry 0).
  const Case cases[] = {
      {{4999}, {0}},
      {{5000}, {0, 1}},
      {{5001}, {1}},
      {{-5000}, {-1, 0}},
      {{-5001}, {-1}},
      {{15000}, {1, 2}},
      {{25200, 4998}, {1}},
      {{15000, -5001}, {-1, 0}},
      {{200000000, 0, 4999}, {1}},
      {{-123456789}, {-12346}},
  };
  for (const Case& c : cases) EXPECT_EQ(carry_chain_outcomes(c.values), c.carries);
}

TEST(ResidualOracle, FailureReportsAreParsedStrictly) {
  std::vector<FailureReport> reports;
  ASSERT_TRUE(parse_failure_reports(
      "Program fails in 1isl, 2 -9\nPlease report by e-mail to a@b.invalid\n"
      "Program fails in 2iscscsn, 8192 -4\nPlease report by e-mail to a@b.invalid\n",
      &reports));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].tag, "1isl");
  EXPECT_EQ(reports[0].first, 2);
  EXPECT_EQ(reports[0].second, -9);
  EXPECT_EQ(reports[1].tag, "2iscscsn");
  // The vector still holds two reports here, so the parse must also clear what an earlier call
  // left.
  EXPECT_TRUE(parse_failure_reports("", &reports));
  EXPECT_TRUE(reports.empty());
  for (const char* bad : {"Program fails in 1isl, 2 -9\n",
                          "Program fails in 1isl,  2 -9\nPlease report by e-mail to a\n",
                          "Program fails in 1isl, 2 -9\nPlease report by e-mail to a", "noise\n",
                          "Program fails in 1isl, 2 -9\nPlease report to a\n"}) {
    EXPECT_FALSE(parse_failure_reports(bad, &reports)) << bad;
  }
}

TEST(ResidualOracle, FoldIsUnwrappedAroundItsDigit) {
  // The expected value is congruent to the digit modulo 65536 and lies nearest 10000 times the
  // second argument: -32536 + 65536 = 33000 is closer to 30000 than -32536 is.
  EXPECT_EQ(unwrap_fold(-32536, 3), 33000);
  EXPECT_EQ(unwrap_fold(32536, -3), -33000);
  EXPECT_EQ(unwrap_fold(-32768, -3), -32768);
  EXPECT_EQ(unwrap_fold(15536, -5), -50000);
  EXPECT_EQ(unwrap_fold(1234, 0), 1234);
  EXPECT_EQ(unwrap_fold(static_cast<Digit>(50005000 - 763 * 65536), 5000), 50005000);
}

}  // namespace
