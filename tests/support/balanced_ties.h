// Ties of balanced digits. A digit of +-5000 is half a unit of the digit
// above it: two right results of one value may write it as 5000 or as -5000
// with one more in the digit above, so where a tie stands two results may
// differ digit by digit and still agree in value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "digits/digit.h"

// Whether any of digits[from..to) is 5000 or -5000.
bool has_tie(const Digit* digits, int64_t from, int64_t to);

// Two results of `count` digits (digit 0 the top, which never ties) that
// must be equal digit for digit unless a tie stands at digit 1 or below in
// either: then they pass (their value is compared apart). Names the first
// digit that differs otherwise.
::testing::AssertionResult same_digits_unless_tie(const Digit* a, const Digit* b, int64_t count);
