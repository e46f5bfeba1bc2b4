// The report of an operation whose cancelling digits did not cancel.
#pragma once

#include "digits/digit.h"

// Prints "Program fails in <tag>, <first> <second>" and the line asking for a
// report by e-mail, on standard output. The operation then completes and the
// run goes on; its result is not to be trusted.
void report_failure(const char* tag, long long first, long long second);

// True if a folded value is too large for a digit: magnitude 32768 or more
// (-32768 is refused too, so the test is symmetric in the sign).
inline bool outside_digit_range(long long value) { return value <= -32768 || value >= 32768; }

// A digit that must nearly cancel passes its check at magnitude 3 or less.
constexpr int32_t kLargestCancellingDigit = 3;

// The one-level fold: the digit just above a residual should cancel, so its
// released value `fold` must be small (0 or +-1 in a sound run, |fold| <= 3
// accepted) and is folded into the residual's first digit as
// digit + 10000 * fold. Reports (tag, length, fold) when |fold| > 3, and also
// when a passing |fold| = 3 beside a large digit of the same sign does not
// fit 16 bits; returns the low 16 bits either way.
inline Digit fold_checked(int32_t digit, int32_t fold, const char* tag, long long length) {
  const long long folded = digit + 10000LL * fold;
  if (fold > kLargestCancellingDigit || fold < -kLargestCancellingDigit ||
      outside_digit_range(folded)) report_failure(tag, length, fold);
  return static_cast<Digit>(folded);
}
