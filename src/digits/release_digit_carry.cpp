// Single-digit adjustments: moving one carry upward, adding a rounded
// correction.
#include "digits/balanced_digits.h"

// t = rint carry of x[i] by the integer rule (digit.h; |x[i]| <= 32768, so t
// is in -3..3); x[i] ends in -5000..5000, x[i-1] changes by t (16-bit
// wrap-around, as stored).
void release_digit_carry(DigitArray x, int64_t i) {
  const Released r = release_value(x[i]);
  x[i - 1] = static_cast<Digit>(x[i - 1] + r.carry);
  x[i] = static_cast<Digit>(r.digit);
}

// e rounded by nearest_int (long double, ties to even, as rint would in the
// default rounding mode); the sum is stored truncated to 16 bits.
void add_rounded(DigitArray x, int64_t i, long double e) {
  x[i] = static_cast<Digit>(x[i] + nearest_int(e));
}
