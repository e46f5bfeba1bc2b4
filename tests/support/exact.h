// Exact oracles and operand generators for the arithmetic tests.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "digits/digit.h"

// The integer whose base-10000 digits are x[0..count-1] (x[0] most
// significant; digits may be negative or out of range).
mpz_class digits_value(const Digit* x, int64_t count);

// 10000^k.
mpz_class power_of_10000(int64_t k);

// Kinds of operands: random balanced digits, runs that provoke long carries
// (5000, -5000, 9999 and 0 in runs), and constant extremes.
enum class DigitPattern { kRandomBalanced, kCarryRuns, kAllPlus5000, kAllMinus5000 };
// Every pattern, in that order.
inline constexpr DigitPattern kPatterns[] = {
    DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns, DigitPattern::kAllPlus5000,
    DigitPattern::kAllMinus5000};

std::vector<Digit> make_digits(std::mt19937_64& rng, int64_t count, DigitPattern pattern);

// "x = (d0, d1, ...)" for failure messages (at most the first 8 digits).
std::string describe(const Digit* x, int64_t count);
