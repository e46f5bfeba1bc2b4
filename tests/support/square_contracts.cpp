/*
 * Checks squares and high products by rebuilding the expected coefficients exactly and comparing
 * total values, so carries may be released differently and still match. Where an operation
 * estimates its low-half carry, the candidates are tried in turn until one fits. The public checks
 * then test digit range and guards.
 */
#include "support/square_contracts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// x*y over 2N+1 positions: P_k belongs to digit k + 1.
std::vector<int64_t> product_positions(const Digit* x, const Digit* y, int64_t n) {
  const std::vector<int64_t> s = product_coefficients(x, y, n);
  // Position 0 has no coefficient of its own; it is where the carry out of P_0 lands.
  std::vector<int64_t> e(static_cast<size_t>(2 * n + 1), 0);
  for (int64_t k = 0; k < 2 * n; ++k) e[static_cast<size_t>(k + 1)] = s[static_cast<size_t>(k)];
  return e;
}

::testing::AssertionResult is_square_by_halves(const Digit* x, const Digit* z, int64_t n) {
  const std::vector<int64_t> s = product_coefficients(x, x, n);
  const std::vector<int64_t> c = product_coefficients(x, x + n, n);
  std::vector<int64_t> e(static_cast<size_t>(2 * n + 1), 0);
  for (int64_t k = 0; k < 2 * n; ++k) {
    // The cross term lies n digits lower, hence the shift: with n = 4, k = 6 adds 2 * c[2]. The
    // low half's own square would start at k = 2n and is left out.
    e[static_cast<size_t>(k + 1)] =
        s[static_cast<size_t>(k)] + (k >= n ? 2 * c[static_cast<size_t>(k - n)] : 0);
  }
  ::testing::AssertionResult last = ::testing::AssertionFailure();
  // c[n] and c[n + 1] are the first cross coefficients the loop above did not place. Doubled
  // values 14999 and 6000 give t1 = 1, then 15000, an exact half, so t0 may be 1 or 2.
  for (int64_t t0 : estimate_candidates(2 * c[static_cast<size_t>(n)],
                                        2 * c[static_cast<size_t>(n + 1)])) {
    std::vector<int64_t> with = e;
    with[static_cast<size_t>(2 * n)] += t0;
    last = same_value(z, with);
    if (last) return last;
  }
  return last;
}

::testing::AssertionResult is_product_high(const Digit* x, const Digit* y, const Digit* z,
                                           int64_t n) {
  const std::vector<int64_t> p = product_coefficients(x, y, n);
  std::vector<int64_t> e(static_cast<size_t>(n + 1), 0);
  for (int64_t k = 0; k < n; ++k) e[static_cast<size_t>(k + 1)] = p[static_cast<size_t>(k)];
  // For n = 1 there is no coefficient n + 1, so 0 replaces it.
  const int64_t high_next = n + 1 < 2 * n ? p[static_cast<size_t>(n + 1)] : 0;
  ::testing::AssertionResult last = ::testing::AssertionFailure();
  for (int64_t t0 : estimate_candidates(p[static_cast<size_t>(n)], high_next)) {
    std::vector<int64_t> with = e;
    with[static_cast<size_t>(n)] += t0;
    last = same_value(z, with);
    if (last) return last;
  }
  // With no match, the failure describes the last candidate tried.
  return last;
}

}  // namespace

void expect_square_full_contract(const Digit* x, const GuardedDigits& z, int64_t n) {
  EXPECT_TRUE(same_value(z.data(), product_positions(x, x, n)));
  EXPECT_EQ(z.data()[2 * n], 0);
  EXPECT_TRUE(balanced_between(z.data(), 1, 2 * n + 1));
  EXPECT_TRUE(z.guards_intact());
}

void expect_square_by_halves_contract(const Digit* x, const GuardedDigits& z, int64_t n) {
  EXPECT_TRUE(is_square_by_halves(x, z.data(), n));
  // This digit includes t0, so no fixed value can be demanded.
  EXPECT_NE(z.data()[2 * n], GuardedDigits::kUnwritten);
  EXPECT_TRUE(balanced_between(z.data(), 1, 2 * n + 1));
  EXPECT_TRUE(z.guards_intact());
}

void expect_product_high_and_square_contract(const Digit* x, const Digit* y,
                                             const GuardedDigits& product,
                                             const GuardedDigits& square, int64_t n) {
  EXPECT_TRUE(is_product_high(x, y, product.data(), n));
  // Digit 0 is exempt because it takes the final carry.
  EXPECT_TRUE(balanced_between(product.data(), 1, n + 1));
  EXPECT_TRUE(same_value(square.data(), product_positions(y, y, n)));
  EXPECT_EQ(square.data()[2 * n], 0);
  EXPECT_TRUE(balanced_between(square.data(), 1, 2 * n + 1));
  EXPECT_TRUE(product.guards_intact());
  EXPECT_TRUE(square.guards_intact());
}
