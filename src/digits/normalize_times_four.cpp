// x = 4x in ordinary form: digits 1..M-1 in 0..9999 by floor carries.
#include "digits/balanced_digits.h"

// Each step splits 4 x[i] = 10000 q + r with r in 0..9999 (independent of the
// carry), then adds the carry c: y = r + c, and the floor carry of
// v = 4 x[i] + c is q plus -1, 0 or 1 as y is below 0, within 0..9999 or
// above. Bounds: 4 x[i] is in -131072..131068, so q is in -14..13; if c is in
// -15..14 then y is in -15..10013 and the new carry is again in -15..14.
// Floor division of v by 10000 (the repeated subtraction of the long form) gives the
// same digit and carry.
void normalize_times_four(DigitArray x, int64_t M) {
  if (M <= 0) return;
  int32_t carry = 0;
  for (int64_t i = M - 1; i >= 1; --i) {
    const int32_t four = 4 * x[i];
    // floor(four / 10000): four + 140000 is positive, 14 * 10000 comes back off.
    const int32_t q = static_cast<int32_t>(static_cast<uint32_t>(four + 140000) / 10000u) - 14;
    const int32_t y = four - 10000 * q + carry;
    // -1 below 0, +1 from 10000 on, from sign bits (no branch: digits are random).
    const int32_t step = (y >> 31) - ((9999 - y) >> 31);
    x[i] = static_cast<Digit>(y - 10000 * step);
    carry = q + step;
  }
  x[0] = static_cast<Digit>(4 * x[0] + carry);
}
