// Exact oracles for the residual operations (root residual, division
// remainder, reciprocal residual): the part of a product that lies below a
// given coefficient, balanced digits of an integer, the carries a low-half
// carry estimate can produce, and the failure reports on standard output.
//
// Integer notation used throughout: a digit array x of n digits stands for the
// integer X = sum x[i] * 10000^(n-1-i) (digits_value in exact.h), and the
// coefficient P_k = sum x[a] y[b] over a + b = k of a product of x (nx
// digits) and y (ny digits) carries the weight 10000^(nx+ny-2-k) in X * Y.
#pragma once

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "digits/digit.h"

// The integer of x[0..n-1], sum x[i] 10000^(n-1-i), by halves: quasi-linear,
// so it serves at a million digits where digit-by-digit Horner does not.
mpz_class digits_integer(const Digit* x, int64_t n);

// sum c[i] 10000^(n-1-i) for 64-bit entries, by halves.
mpz_class weighted_sum(const int64_t* c, int64_t n);

// Every coefficient P_0..P_(nx+ny-2) of x (nx digits) times y (ny digits),
// from one GMP product of the digits packed 64 bits apart (Kronecker
// substitution), decoded as signed 64-bit slots. Exact while |P_k| < 2^63.
std::vector<int64_t> exact_coefficients(const Digit* x, int64_t nx, const Digit* y, int64_t ny);

// count digits of value, d[1..count-1] balanced (-5000..5000) and d[0] the
// rest (which must fit 16 bits; checked). Converted by halves.
std::vector<Digit> balanced_digits_of(const mpz_class& value, int64_t count);

// The representative of x modulo m in [-m/2, m/2).
mpz_class balanced_mod(const mpz_class& x, const mpz_class& m);

// P_k of x (nx digits) times y (ny digits), exactly (0 outside 0..nx+ny-2).
int64_t coefficient_of(const Digit* x, int64_t nx, const Digit* y, int64_t ny, int64_t k);

// The part of X * Y made of the coefficients k >= K:
// sum over a + b >= K of x[a] y[b] 10000^((nx-1-a) + (ny-1-b)).
mpz_class product_tail(const Digit* x, int64_t nx, const Digit* y, int64_t ny, int64_t K);

// Every carry the chain t := nearest(0.0001 (t + e)), e running through
// `values` from t = 0, can end with. A coefficient arrives as a near-integer
// with rounding noise, so an exact half (t + e = 5000 mod 10000) may round
// either way: both outcomes are kept.
std::set<int64_t> carry_chain_outcomes(const std::vector<int64_t>& values);

// One failure report: "Program fails in <tag>, <first> <second>".
struct FailureReport {
  std::string tag;
  long long first;
  long long second;
};

// Splits captured standard output into failure reports, checking the exact
// form of every line: the first line of each report as printed by "%d %d",
// then "Please report by e-mail to " and an address. Any other text fails.
::testing::AssertionResult parse_failure_reports(const std::string& output,
                                                 std::vector<FailureReport>* reports);

// The value behind a 16-bit digit that holds a digit plus 10000 * fold:
// stored + 65536 k whose distance from 10000 * fold is at most 5000 (the
// digit beside the fold is balanced).
int64_t unwrap_fold(Digit stored, int64_t fold);

// A digit of magnitude at most 32767, the range every fold check accepts.
inline bool fits_fold(const mpz_class& value) { return abs(value) <= 32767; }
