// Exact oracles for the half products: what the high-half releases, the
// subtracting releases and the negated low half of a square must deliver,
// stated on the exact coefficients P_k (support/square_oracle.h) so that
// every check is linear in the length and serves at every size.
//
// With P_k = sum x[a] y[b] over a + b = k and coefficient P_k at digit
// k + 1 of the 2n-digit product:
//   S = sum_{k<n} P_k 10000^(n-1-k)        (the high half, in units of digit n)
//   T = sum_{k>=n} P_k 10000^(2n-2-k)      (the low half), x*y = S 10000^(n-1) + T.
// The high-half releases replace the true carry of T into digit n,
// c_true = exact_low_carry, by the estimate c0 = rint((P_n + rint(P_(n+1)/10^4))/10^4)
// (estimate_candidates lists c0, or both values when an exact half makes the
// rounding noise decide). What they deliver is exactly S + c0 over digits
// 0..n: the true rounded high half S + c_true moved by the estimate's error
// c0 - c_true, which the other low coefficients decide.
#pragma once

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "digits/digit.h"
#include "transform/level_plan.h"
#include "support/exact.h"
#include "support/square_oracle.h"

// sum v[i] * 10000^(L-1-i), L = v.size(), if its magnitude is at most 10^12;
// nullopt if it is larger. Exact, linear time.
std::optional<int64_t> small_value(const std::vector<int64_t>& v);

// Whether sum v[i] * 10000^(L-1-i) is a multiple of 10000^L.
::testing::AssertionResult vanishes_modulo_power(const std::vector<int64_t>& v);

// The exact carry that the whole low half P_n..P_(2n-2) sends into digit n
// (coefficient n - 1), released by the carry rule from P_(2n-2) up.
int64_t exact_low_carry(const std::vector<int64_t>& P, int64_t n);

// z holds the high half of the product with coefficients P (2n entries):
// - with_digit_n (two-level): z[0..n] has the value S + c0 exactly;
// - otherwise (one-level): 10000 * value(z[0..n-1]) = S + c0 - d, d the
//   digit of P_(n-1) + c0 (either of +-5000 when that is an exact half).
// Digits z[1..n-1] (and z[n]) must be balanced.
::testing::AssertionResult is_high_half(const Digit* z, int64_t n, const std::vector<int64_t>& P,
                                        bool with_digit_n);

// after = before minus the high half of the product, the estimate taken with
// the minus sign: with_digit_n, value(after[0..n]) = value(before[0..n]) -
// (S + c0); otherwise 10000 * (value(before[0..n-1]) - value(after[0..n-1]))
// = S + c0 + d', d' the digit of -(P_(n-1) + c0). after[1..] balanced.
::testing::AssertionResult is_high_half_subtracted(const Digit* before, const Digit* after,
                                                   int64_t n, const std::vector<int64_t>& P,
                                                   bool with_digit_n);

// z_low[0..n-1] (z[n..2n-1] of a release) is -X^2 modulo 10000^(n+1), where
// S are the coefficients of X^2: value(z_low) + sum_{k>=n-2} S_k 10000^(2n-2-k)
// vanishes modulo 10000^(n+1), and z_low[1..n-1] are balanced. With z_low[0]
// a 16-bit digit this pins z_low to the representative of magnitude below
// 10000^(n+1)/2, the one whose fold digit is in range.
::testing::AssertionResult is_negated_low_square(const Digit* z_low, int64_t n,
                                                 const std::vector<int64_t>& S);

// The same restricted to z_low[1..n-1]: congruence modulo 10000^(n-1) only.
// Holds for every operand, also when the fold fails and z_low[0] wraps.
::testing::AssertionResult is_negated_low_square_below_fold(const Digit* z_low, int64_t n,
                                                            const std::vector<int64_t>& S);

// Balanced base-10000 digits of X over n digits, the excess left in digit 0
// (|X| must stay below about 3 * 10000^n so digit 0 fits 16 bits).
std::vector<Digit> balanced_digits(const mpz_class& X, int64_t n);

// n digits X = isqrt(K * 10000^(n+1)) (+1 on a coin flip) for a random K
// below 0.45 * 10000^(n-1): X^2 is within 2X of a multiple of 10000^(n+1),
// so -X^2 modulo 10000^(n+1) has a fold digit of -1, 0 or 1, while all the
// digits of X and of the low half of X^2 are random. The operands a
// negated low square is meant for, without being tied to one constant.
std::vector<Digit> near_square_root(std::mt19937_64& rng, int64_t n);

// The n-digit iterate isqrt(10000^(2n) / 2) + delta of 1/sqrt(2).
std::vector<Digit> inverse_sqrt2_digits(int64_t n, int delta);

// Whether `out` (captured standard output) is exactly one failure report
// whose first line is `first_line` (without its newline), followed by the
// e-mail line "Please report by e-mail to <address>\n".
::testing::AssertionResult is_failure_report(const std::string& out, const std::string& first_line);

// The plans the quick sweeps run: every one-level length 2..8192 and the
// two-level shapes of 2^6..2^12 points (P x Q = 8 x 8 .. 64 x 64).
std::vector<LevelPlan> sweep_plans();
// Digits of an operand under a plan: rows (one-level) or rows * cols.
int64_t operand_digits(const LevelPlan& plan);
// "one-level n = 64" or "two-level 8 x 16", for failure messages.
std::string shape_name(const LevelPlan& plan);

// A one-level release z1[0..n-1] against the two-level z2[0..n] of the same
// quantity: value(z2[0..n]) - offset = 10000 * value(z1[0..n-1]) + r, where r
// is the digit the one-level release dropped, |r| <= 5000 and
// r = z2[n] - offset modulo 10000 (offset: what z2[n] held before, for the
// subtracting releases; 0 otherwise). With compare_digits, the digits
// z1[0..n-1] and z2[0..n-1] must also be equal unless one of them (or z2[n])
// is +-5000, where the two paths may pick the other balanced form.
::testing::AssertionResult same_high_half(const Digit* z1, const Digit* z2, int64_t n,
                                          int64_t offset, bool compare_digits);

struct LevelBuffers;
// Leaves the kept transform of y (N digits) in b.cache, built step by step:
// the weighted forward transform (one-level), or the forward half and the
// forward row transforms (two-level) -- what an operation that keeps y's
// transform leaves there.
void keep_transform(LevelBuffers& b, const Digit* y);
