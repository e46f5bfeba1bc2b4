// Decimal digits of Pi from MPFR, the reference for whole runs.
#pragma once

#include <string>

// "31415926535..." : the integer digit 3 followed by `decimals` decimals,
// correctly truncated (computed with a margin of guard bits).
std::string pi_reference_digits(long decimals);

// The same digits as base-10000 groups would print them: "3." is not included,
// only the decimals.
std::string pi_reference_decimals(long decimals);
