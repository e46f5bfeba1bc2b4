/*
 * Checks releases of the half products against exact integer coefficients and builds the operands
 * and plans those checks run on. Each check lines up the delivered digits with the coefficients by
 * weight, subtracts, and hands the entries to small_value or vanishes_modulo_power, which carry
 * from the least significant end in linear time. Where rounding noise may decide a tie, every
 * candidate estimate and dropped digit is tried and one match is enough. The remaining functions
 * make operands through balanced_digits, describe plans and fill the transform cache.
 */
#include "support/ops_oracle.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/balanced_ties.h"
#include "support/level_buffers.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// C++ division truncates toward zero, so a negative v with a remainder needs one step down. The
// rest then lies in 0..d-1 for positive d: v = -1, d = 10000 gives quotient -1 and rest 9999.
int64_t floor_div(__int128 v, int64_t d, int64_t* rest) {
  __int128 q = v / d;
  if (v % d != 0 && v < 0) --q;
  *rest = static_cast<int64_t>(v - q * d);
  return static_cast<int64_t>(q);
}

// The digits the carry rule can leave for an exact v that arrives with
// rounding noise: one, or both of +-5000 at an exact half.
std::vector<int64_t> digit_candidates(int64_t v) {
  std::vector<int64_t> out;
  for (int64_t t : carry_candidates(v)) out.push_back(v - 10000 * t);
  return out;
}

// (0, P_0, ..., P_(n-2), P_(n-1) + c0): S + c0 as n + 1 digits.
std::vector<int64_t> high_half_coefficients(const std::vector<int64_t>& P, int64_t n, int64_t c0) {
  // The leading zero puts P_k at index k + 1, the digit it belongs to, so entry i has weight
  // 10000^(n-i) and c0 joins P_(n-1) in units of digit n.
  std::vector<int64_t> e(static_cast<size_t>(n + 1), 0);
  for (int64_t k = 0; k < n; ++k) e[static_cast<size_t>(k + 1)] = P[static_cast<size_t>(k)];
  e[static_cast<size_t>(n)] += c0;
  return e;
}

}  // namespace

std::optional<int64_t> small_value(const std::vector<int64_t>& v) {
  // Canonical digits 0..9999 from the least significant end, then the value
  // from the top: once it passes 10^12 in magnitude it can only grow.
  const size_t L = v.size();
  std::vector<int64_t> canonical(L);
  __int128 carry = 0;
  // Raw entries may have mixed signs and cancel across places, as {1, -10000} has the value 0, so
  // the size can't be judged before this pass. Afterwards only the top carry can be negative: {-1}
  // becomes carry -1 and digit 9999, and -1 * 10000 + 9999 is -1 again.
  for (size_t i = L; i-- > 0;) {
    int64_t rest;
    carry = floor_div(static_cast<__int128>(v[i]) + carry, 10000, &rest);
    canonical[i] = rest;
  }
  __int128 value = carry;
  constexpr __int128 kLimit = 1000000000000;
  if (value > kLimit || value < -kLimit) return std::nullopt;
  for (size_t i = 0; i < L; ++i) {
    value = value * 10000 + canonical[i];
    if (value > kLimit || value < -kLimit) return std::nullopt;
  }
  return static_cast<int64_t>(value);
}

::testing::AssertionResult vanishes_modulo_power(const std::vector<int64_t>& v) {
  // A multiple of 10000^L must leave remainder 0 at each place, so the division for the carry is
  // exact for either sign. {9999, 10000} passes: 10000 carries 1, and 9999 + 1 carries 1 again.
  // The last carry is the multiple itself and is dropped; an empty vector passes.
  __int128 carry = 0;
  for (size_t i = v.size(); i-- > 0;) {
    const __int128 w = static_cast<__int128>(v[i]) + carry;
    if (w % 10000 != 0) {
      return ::testing::AssertionFailure()
             << "not a multiple: remainder " << static_cast<long long>(w % 10000) << " at digit "
             << i << " of " << v.size();
    }
    carry = w / 10000;
  }
  return ::testing::AssertionSuccess();
}

int64_t exact_low_carry(const std::vector<int64_t>& P, int64_t n) {
  int64_t carry = 0;
  // Coefficient 2n-2 is the last one a product of n-digit operands can fill. Each step rounds to
  // nearest with halves away from zero: 14999 carries 1, 15000 carries 2 and -15000 carries -2.
  for (int64_t k = 2 * n - 2; k >= n; --k) {
    const int64_t v = P[static_cast<size_t>(k)] + carry;
    carry = v >= 0 ? (v + 5000) / 10000 : -((-v + 5000) / 10000);
  }
  return carry;
}

::testing::AssertionResult is_high_half(const Digit* z, int64_t n, const std::vector<int64_t>& P,
                                        bool with_digit_n) {
  const auto balanced = balanced_between(z, 1, with_digit_n ? n + 1 : n);
  if (!balanced) return balanced;
  ::testing::AssertionResult last = ::testing::AssertionFailure();
  // One fitting c0 is enough. When none fits, the caller sees the message of the last candidate
  // tried.
  for (int64_t c0 : estimate_candidates(P[static_cast<size_t>(n)], P[static_cast<size_t>(n + 1)])) {
    const std::vector<int64_t> e = high_half_coefficients(P, n, c0);
    if (with_digit_n) {
      last = same_value(z, e);
      if (last) return last;
      last << " (estimate c0 = " << c0 << ")";
      continue;
    }
    // e has n + 1 entries and z only n digits, so subtracting z[i] at the same index counts z
    // times 10000. What remains must be the digit the release dropped: for P_(n-1) + c0 = 12345
    // that is 2345.
    std::vector<int64_t> difference = e;
    for (int64_t i = 0; i < n; ++i) difference[static_cast<size_t>(i)] -= z[i];
    const std::optional<int64_t> r = small_value(difference);
    for (int64_t d : digit_candidates(P[static_cast<size_t>(n - 1)] + c0)) {
      if (r && *r == d) return ::testing::AssertionSuccess();
    }
    last =
        ::testing::AssertionFailure()
        << "S + c0 - 10000 * value(z) is " << (r ? std::to_string(*r) : std::string("beyond 10^12"))
        << ", expected the dropped digit of P_(n-1) + c0 = " << P[static_cast<size_t>(n - 1)] + c0
        << " (c0 = " << c0 << ")";
  }
  return last;
}

::testing::AssertionResult is_high_half_subtracted(const Digit* before, const Digit* after,
                                                   int64_t n, const std::vector<int64_t>& P,
                                                   bool with_digit_n) {
  const auto balanced = balanced_between(after, 1, with_digit_n ? n + 1 : n);
  if (!balanced) return balanced;
  ::testing::AssertionResult last = ::testing::AssertionFailure();
  for (int64_t c0 : estimate_candidates(P[static_cast<size_t>(n)], P[static_cast<size_t>(n + 1)])) {
    const std::vector<int64_t> e = high_half_coefficients(P, n, c0);
    if (with_digit_n) {
      std::vector<int64_t> expected(static_cast<size_t>(n + 1));
      for (int64_t i = 0; i <= n; ++i)
        expected[static_cast<size_t>(i)] = before[i] - e[static_cast<size_t>(i)];
      last = same_value(after, expected);
      if (last) return last;
      last << " (estimate c0 = " << c0 << ")";
      continue;
    }
    // The last entry starts at 0 because before and after have no digit n here, which scales their
    // difference by 10000. The release carries from the negated sum, so the remainder has the sign
    // of -(P_(n-1) + c0): 12345 leaves -2345.
    std::vector<int64_t> difference(static_cast<size_t>(n + 1), 0);
    for (int64_t i = 0; i < n; ++i) difference[static_cast<size_t>(i)] = before[i] - after[i];
    for (int64_t i = 0; i <= n; ++i)
      difference[static_cast<size_t>(i)] -= e[static_cast<size_t>(i)];
    const std::optional<int64_t> r = small_value(difference);
    for (int64_t d : digit_candidates(-(P[static_cast<size_t>(n - 1)] + c0))) {
      if (r && *r == d) return ::testing::AssertionSuccess();
    }
    last = ::testing::AssertionFailure()
           << "10000 * (before - after) - (S + c0) is "
           << (r ? std::to_string(*r) : std::string("beyond 10^12"))
           << ", expected the dropped digit of -(P_(n-1) + c0) = "
           << -(P[static_cast<size_t>(n - 1)] + c0) << " (c0 = " << c0 << ")";
  }
  return last;
}

::testing::AssertionResult is_negated_low_square(const Digit* z_low, int64_t n,
                                                 const std::vector<int64_t>& S) {
  const auto balanced = balanced_between(z_low, 1, n);
  if (!balanced) return balanced;
  // Entry j has weight 10000^(n-j): S_(n-2+j), plus z_low[j-1] for j >= 1.
  std::vector<int64_t> v(static_cast<size_t>(n + 1));
  // The first entry reads S_(n-2), so n must be at least 2. It has no digit of z_low beside it and
  // is there to extend the modulus to 10000^(n+1).
  for (int64_t j = 0; j <= n; ++j) v[static_cast<size_t>(j)] = S[static_cast<size_t>(n - 2 + j)];
  for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i + 1)] += z_low[i];
  return vanishes_modulo_power(v);
}

::testing::AssertionResult is_negated_low_square_below_fold(const Digit* z_low, int64_t n,
                                                            const std::vector<int64_t>& S) {
  const auto balanced = balanced_between(z_low, 1, n);
  if (!balanced) return balanced;
  // With n - 1 entries the modulus is 10000^(n-1). Both z_low[0] and S_(n-1) have that weight, so
  // they drop out, and z_low[i+1] meets S_(n+i).
  std::vector<int64_t> v(static_cast<size_t>(n - 1));
  for (int64_t i = 0; i < n - 1; ++i) {
    v[static_cast<size_t>(i)] = S[static_cast<size_t>(n + i)] + z_low[i + 1];
  }
  return vanishes_modulo_power(v);
}

// Works on the magnitude and applies the sign last, since negating balanced digits keeps them
// balanced. X = 19999 with n = 2 is cut into 1 and 9999, which the carry turns into 2 and -1.
std::vector<Digit> balanced_digits(const mpz_class& X, int64_t n) {
  const mpz_class magnitude = abs(X);
  std::string text = magnitude.get_str(10);
  const size_t width = static_cast<size_t>(4 * n);
  std::vector<int64_t> d(static_cast<size_t>(n), 0);
  int64_t excess = 0;
  if (text.size() > width) {
    excess = std::stoll(text.substr(0, text.size() - width));
    text = text.substr(text.size() - width);
  }
  // Zeros on the left make the text 4n characters long, so group i starts at character 4i even for
  // a small X.
  text.insert(0, width - text.size(), '0');
  for (int64_t i = 0; i < n; ++i)
    d[static_cast<size_t>(i)] = std::stoll(text.substr(static_cast<size_t>(4 * i), 4));
  d[0] += 10000 * excess;
  int64_t carry = 0;
  // Digits above 5000 give 10000 to the next place, leaving -4999..5000. Digit 0 takes the last
  // carry without being reduced, as there is no place above it.
  for (int64_t i = n - 1; i >= 1; --i) {
    int64_t v = d[static_cast<size_t>(i)] + carry;
    carry = v > 5000 ? 1 : 0;
    d[static_cast<size_t>(i)] = v - 10000 * carry;
  }
  d[0] += carry;
  const int sign = sgn(X) < 0 ? -1 : 1;
  std::vector<Digit> out(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t v = sign * d[static_cast<size_t>(i)];
    if (v < -32768 || v > 32767) std::abort();  // the caller's X is too large for n digits
    out[static_cast<size_t>(i)] = static_cast<Digit>(v);
  }
  return out;
}

std::vector<Digit> near_square_root(std::mt19937_64& rng, int64_t n) {
  // X stays below about 0.671 * 10000^n, which keeps digit 0 well within 16 bits. n must be at
  // least 2, or the bound truncates to 0 and leaves no range to draw from.
  const mpz_class bound = power_of_10000(n - 1) * 45 / 100;
  gmp_randclass random(gmp_randinit_default);
  random.seed(static_cast<unsigned long>(rng()));
  const mpz_class K = random.get_z_range(bound) + 1;
  mpz_class X = sqrt(K * power_of_10000(n + 1));
  // The root is truncated, so X^2 is at or below the multiple and (X + 1)^2 above it; the coin
  // flip tests both sides.
  if (rng() & 1) X += 1;
  return balanced_digits(X, n);
}

std::vector<Digit> inverse_sqrt2_digits(int64_t n, int delta) {
  const mpz_class X = sqrt(power_of_10000(2 * n) / 2) + delta;
  return balanced_digits(X, n);
}

::testing::AssertionResult is_failure_report(const std::string& out,
                                             const std::string& first_line) {
  const std::string head = first_line + "\nPlease report by e-mail to ";
  if (out.compare(0, head.size(), head) != 0) {
    return ::testing::AssertionFailure()
           << "output is \"" << out << "\", expected it to start with \"" << head << "\"";
  }
  const std::string address = out.substr(head.size());
  // The text still includes its newline, so requiring the first newline to be the last character
  // rejects anything printed after the report.
  if (address.size() < 4 || address.back() != '\n' || address.find('@') == std::string::npos ||
      address.find('\n') != address.size() - 1) {
    return ::testing::AssertionFailure() << "bad e-mail line in \"" << out << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::vector<LevelPlan> sweep_plans() {
  std::vector<LevelPlan> plans;
  for (int n = 2; n <= 8192; n *= 2) plans.push_back(one_level_plan(n));
  for (int t = 6; t <= 12; ++t) plans.push_back(two_level_plan(t));
  return plans;
}

int64_t operand_digits(const LevelPlan& plan) {
  // rows is widened before the multiplication, so the product is formed in 64 bits.
  return plan.kind == PlanKind::two_level ? int64_t{plan.rows} * plan.cols : plan.rows;
}

std::string shape_name(const LevelPlan& plan) {
  std::ostringstream out;
  if (plan.kind == PlanKind::two_level) {
    out << "two-level " << plan.rows << " x " << plan.cols;
  } else {
    out << "one-level n = " << plan.rows;
  }
  return out.str();
}

::testing::AssertionResult same_high_half(const Digit* z1, const Digit* z2, int64_t n,
                                          int64_t offset, bool compare_digits) {
  // The extra entry weighs z1 by 10000 against z2, leaving r in units of digit n. If z2[n] -
  // offset is 7000, r must be -3000; at 5000 either sign passes.
  std::vector<int64_t> difference(static_cast<size_t>(n + 1), 0);
  for (int64_t i = 0; i <= n; ++i) difference[static_cast<size_t>(i)] = z2[i];
  for (int64_t i = 0; i < n; ++i) difference[static_cast<size_t>(i)] -= z1[i];
  difference[static_cast<size_t>(n)] -= offset;
  const std::optional<int64_t> r = small_value(difference);
  if (!r || *r < -5000 || *r > 5000 || (*r - (z2[n] - offset)) % 10000 != 0) {
    return ::testing::AssertionFailure()
           << "two-level minus one-level value is "
           << (r ? std::to_string(*r) : std::string("beyond 10^12"))
           << " units of digit n; expected the dropped digit, congruent to " << z2[n] - offset;
  }
  if (!compare_digits) return ::testing::AssertionSuccess();
  // A tie resolved the other way also changes the neighbouring digit through its carry, so the
  // whole digit comparison is skipped; the values have already been checked.
  if (has_tie(z2, 1, n + 1) || has_tie(z1, 1, n)) return ::testing::AssertionSuccess();
  for (int64_t i = 0; i < n; ++i) {
    if (z1[i] != z2[i]) {
      return ::testing::AssertionFailure()
             << "digit " << i << ": one-level " << z1[i] << ", two-level " << z2[i];
    }
  }
  return ::testing::AssertionSuccess();
}

void keep_transform(LevelBuffers& b, const Digit* y) {
  const LevelPlan& p = b.plan;
  // The kept transform comes with the residue of its number.
  b.check.keep(b.check.residue_of(y, b.N));
  if (p.kind == PlanKind::one_level) {
    weigh(p.rows, y, b.weights.data(), b.cache.data());
    fft_forward(p.rows, b.cache.data());
    return;
  }
  // The column pass fills the cache that the row transforms then work on in place, so it must come
  // first. Rows start matrix_pitch elements apart, not cols.
  columns_forward(b.level(), y, b.cache.data());
  for (int j = 0; j < p.rows; ++j)
    fft_forward(p.cols, b.cache.data() + int64_t{j} * p.matrix_pitch);
}
