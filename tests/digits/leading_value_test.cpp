#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"

namespace {

// The reference Horner loop, written out.
long double horner(const Digit* x) {
  long double acc = 0.0L;
  for (int i = 3; i >= 0; --i) acc = acc * 0.0001 + x[i];
  return acc * 0.0001;
}

// The reference seed loop, written out.
std::vector<Digit> seed_reference(long double u, int count) {
  std::vector<Digit> x(static_cast<size_t>(count));
  x[0] = static_cast<Digit>(std::llrint(u));
  for (int j = 1; j < count; ++j) {
    u = (u - x[static_cast<size_t>(j - 1)]) * 10000.0;
    x[static_cast<size_t>(j)] = static_cast<Digit>(std::llrint(u));
  }
  return x;
}

// A long double as an exact rational: its 64-bit mantissa splits into two
// doubles without rounding.
mpq_class exact_of(long double v) {
  const double high = static_cast<double>(v);
  const double low = static_cast<double>(v - high);
  return mpq_class(high) + mpq_class(low);
}

// |computed - exact| <= tolerance, in units of the exact rational.
bool within(long double computed, const mpq_class& exact, const mpq_class& tolerance) {
  return abs(exact_of(computed) - exact) <= tolerance;
}

mpq_class exact_leading(const Digit* x) {
  return mpq_class(digits_value(x, 4), power_of_10000(4));
}

TEST(LeadingValue, WorkedValues) {
  const Digit root_half[4] = {7071, 678, 1186, 5475};
  EXPECT_EQ(leading_value(root_half), horner(root_half));
  EXPECT_NEAR(static_cast<double>(leading_value(root_half)), 0.7071067811865475, 2e-16);
  const Digit den[5] = {9138, 9316, 2088, 9270, 1234};  // only x[0..3] count
  EXPECT_TRUE(within(leading_value(den), mpq_class(9138931620889270L, 10000000000000000L),
                     mpq_class(1, 10000000000000000L)));
  const Digit reciprocal[4] = {10942, 1981, -2387, 0};  // integer part inside digit 0
  EXPECT_NEAR(static_cast<double>(leading_value(reciprocal)), 1.094219807613, 1e-15);
  const Digit zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(leading_value(zeros), 0.0L);
}

// The reference long double value bit for bit, and close to the exact value:
// each multiplication by the double 0.0001 (a relative 4.8e-17 above 1/10000)
// and each rounding adds a relative error, so the bound is 2^-51 of the
// digits' magnitudes. Only x[0..3] are read.
TEST(LeadingValue, RandomDigitsAgainstExactValue) {
  std::mt19937_64 rng(2151);
  for (int trial = 0; trial < 5000; ++trial) {
    const OperandKind kind = kAllKinds[rng() % std::size(kAllKinds)];
    std::vector<Digit> x = random_operand(rng, 4, kind);
    if (trial % 4 == 0) x[0] = static_cast<Digit>(static_cast<int>(rng() % 65536) - 32768);
    GuardedDigits g(x);
    const long double v = leading_value(g.data());
    ASSERT_EQ(v, horner(x.data())) << digits_text(x);
    mpq_class scale = 0;
    for (int i = 0; i < 4; ++i) scale += mpq_class(std::abs(x[static_cast<size_t>(i)]), 1) / power_of_10000(i + 1);
    const mpq_class tolerance = scale / mpq_class(mpz_class(1) << 51) + mpq_class(1, mpz_class(1) << 120);
    ASSERT_TRUE(within(v, exact_leading(x.data()), tolerance)) << digits_text(x);
    ASSERT_TRUE(g.guards_intact());
  }
}

struct SeedCase {
  const char* what;
  long double u;
  std::vector<Digit> digits;
};

const SeedCase kSeedCases[] = {
    // The reciprocal seed of the division: 10000 / D = 10942.198076132383...
    {"reciprocal of the AGM denominator", 10000.0L / 0.9138931620889270L, {10942, 1981, -2387}},
    // 0.7071 0678 1186 5475 2440: balanced, 5475 becomes -4525 and raises 1186.
    {"1/sqrt(2)", 10000.0L * 0.70710678118654752440L, {7071, 678, 1187, -4525}},
    // The reciprocal seed of the root ladder: 10000 (0.5 / r0) with r0 = 0.85 to two digits.
    {"half reciprocal of a root seed", 10000.0L * (0.5L / 0.85L), {5882, 3529}},
    {"ties to even: 2.5 gives 2", 2.5L, {2}},
    {"ties to even: 3.5 gives 4", 3.5L, {4}},
    {"a half remainder: 1.5 gives 2, -5000", 1.5L, {2, -5000}},
    {"negative values", -12345.678L, {-12346, 3220}},
};

TEST(SeedDigits, WorkedValues) {
  for (const SeedCase& c : kSeedCases) {
    GuardedDigits x(std::vector<Digit>(c.digits.size(), 77));
    seed_digits(c.u, static_cast<int>(c.digits.size()), x.data());
    EXPECT_EQ(x.digits(), c.digits) << c.what << ": got " << digits_text(x.digits());
    EXPECT_TRUE(x.guards_intact()) << c.what;
  }
}

// The reference digits bit for bit; digits after the first in -5000..5000;
// the digits' value within half a unit of the last digit (plus the long
// double's rounding) of u; nothing written beyond count digits.
TEST(SeedDigits, RandomValues) {
  std::mt19937_64 rng(2152);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 5000; ++trial) {
    const int count = 1 + static_cast<int>(rng() % 4);
    const long double u =
        (static_cast<long double>(unit(rng)) + static_cast<long double>(unit(rng)) * 1e-17L) *
        (trial % 2 ? 30000.0L : 10000.0L);
    GuardedDigits x(std::vector<Digit>(static_cast<size_t>(count), 0));
    seed_digits(u, count, x.data());
    SCOPED_TRACE(testing::Message() << "u=" << static_cast<double>(u) << " count=" << count
                                    << " got=" << digits_text(x.digits()));
    ASSERT_EQ(x.digits(), seed_reference(u, count));
    ASSERT_TRUE(all_within(x.data(), 1, count, -5000, 5000));
    const mpq_class value(digits_value(x.data(), count), power_of_10000(count - 1));
    const mpq_class tolerance = mpq_class(1, 2) / power_of_10000(count - 1) + mpq_class(1, 1000000000000L);
    ASSERT_TRUE(within(u, value, tolerance));
    ASSERT_TRUE(x.guards_intact());
  }
}

}  // namespace
