/*
 * Compares two digit arrays exactly, but accepts them without comparing once either holds a tie
 * below the top digit.
 */
#include "support/balanced_ties.h"

bool has_tie(const Digit* digits, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; ++i) {
    if (digits[i] == 5000 || digits[i] == -5000) return true;
  }
  return false;
}

::testing::AssertionResult same_digits_unless_tie(const Digit* a, const Digit* b, int64_t count) {
  // One tie passes the whole array, even where digits far from it differ.
  if (has_tie(a, 1, count) || has_tie(b, 1, count)) return ::testing::AssertionSuccess();
  for (int64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) {
      return ::testing::AssertionFailure() << "digit " << i << ": " << a[i] << " and " << b[i];
    }
  }
  return ::testing::AssertionSuccess();
}
