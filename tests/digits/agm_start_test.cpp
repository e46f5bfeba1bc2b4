// The first AGM step (after the 1/sqrt(2) ladder), done with scale_small and halve
// on an exact 1/sqrt(2): the digit operations as the computation chains them.
#include <gtest/gtest.h>

#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"

namespace {

constexpr int64_t kD = 32;

// floor(10000^D / sqrt(2)) in balanced digits: 0.70710678118654752440...
std::vector<Digit> root_half_digits() {
  mpz_class square = power_of_10000(2 * kD) / 2, root;
  mpz_sqrt(root.get_mpz_t(), square.get_mpz_t());
  return balanced_digits_of(root, kD);
}

// The first 20 decimals of x (digit 0 below 10000) agree with `decimals`
// to within one unit of the 20th: balanced digits cut after digit 4 differ
// from the value by less than half a unit.
bool begins_with(const Digit* x, const char* decimals) {
  const mpz_class diff = digits_value(x, 5) - mpz_class(decimals);
  return diff >= -1 && diff <= 1;
}

TEST(AgmStart, FirstAgmStepValues) {
  const std::vector<Digit> b = root_half_digits();
  ASSERT_EQ(std::vector<Digit>(b.begin(), b.begin() + 4), (std::vector<Digit>{7071, 678, 1187, -4525}));
  const mpz_class Y = digits_value(b.data(), kD);
  const mpz_class unit = power_of_10000(kD - 1);  // one unit of digit 0

  GuardedDigits den(std::vector<Digit>(kD, 0)), a(std::vector<Digit>(kD, 0)),
      s(std::vector<Digit>(kD, 0));
  scale_small(b.data(), den.data(), kD, 2);
  den.data()[0] -= 5000;
  halve(b.data(), a.data(), kD);
  a.data()[0] += 5000;
  halve(a.data(), s.data(), kD);
  s.data()[0] -= 1875;
  scale_small(s.data(), s.data(), kD, 3);

  // Exact relations of the step.
  const mpz_class den_value = 2 * Y - 5000 * unit;
  mpz_class half_y, a_value, half_a;
  mpz_fdiv_q_2exp(half_y.get_mpz_t(), Y.get_mpz_t(), 1);
  a_value = half_y + 5000 * unit;
  mpz_fdiv_q_2exp(half_a.get_mpz_t(), a_value.get_mpz_t(), 1);
  const mpz_class s_value = 3 * (half_a - 1875 * unit);
  EXPECT_EQ(digits_value(den.data(), kD), den_value);
  EXPECT_EQ(digits_value(a.data(), kD), a_value);
  EXPECT_EQ(digits_value(s.data(), kD), s_value);

  // sqrt(2) - 1/2 = 0.91421356237309504880 with digit 0 = 9142;
  // a(1) = 0.85355339059327376220 beginning 8536, -4661;
  // (a(1)^2 + b(1)^2)/2 = 0.71783008588991064330.
  EXPECT_EQ(den.data()[0], 9142);
  EXPECT_TRUE(begins_with(den.data(), "91421356237309504880"));
  EXPECT_EQ(a.data()[0], 8536);
  EXPECT_EQ(a.data()[1], -4661);
  EXPECT_TRUE(begins_with(a.data(), "85355339059327376220"));
  EXPECT_TRUE(begins_with(s.data(), "71783008588991064330"));
  EXPECT_TRUE(all_within(den.data(), 1, kD, -5000, 5000));
  EXPECT_TRUE(all_within(s.data(), 1, kD, -5000, 5000));
  EXPECT_TRUE(all_within(a.data(), 1, kD, -4999, 5001));
  EXPECT_TRUE(den.guards_intact() && a.guards_intact() && s.guards_intact());
}

}  // namespace
