// out = in / 2, truncated after D digits: long division from the top, the
// remainder r (0 or 1) carried down as 10000 r into the next digit.
//
// Each quotient digit is taken as ((v + 10000) / 2 towards zero) - 5000, the
// floor of v / 2 for v >= -10000. From digit 1 on a quotient above 5000 is
// balanced to q - 10000 with the digit above raised by one (below -5000:
// q + 10000, the digit above lowered); that digit is not balanced again, so
// out[1..D-1] may hold 5001. Digit 0 keeps its quotient whole, which is how a
// halved value of 1 or more keeps its integer part. Runs twice per
// computation (the first AGM step), so it stays the plain loop.
#include "digits/balanced_digits.h"

void halve(const Digit* in, DigitArray out, int64_t D) {
  if (D <= 0) return;
  int32_t q = (in[0] + 10000) / 2 - 5000;
  int32_t r = in[0] - 2 * q;
  out[0] = static_cast<Digit>(q);
  for (int64_t i = 1; i < D; ++i) {
    const int32_t v = 10000 * r + in[i];
    q = static_cast<Digit>((v + 10000) / 2 - 5000);
    r = v - 2 * q;
    if (q > 5000) {
      out[i] = static_cast<Digit>(q - 10000);
      out[i - 1] = static_cast<Digit>(out[i - 1] + 1);
    } else if (q < -5000) {
      out[i] = static_cast<Digit>(q + 10000);
      out[i - 1] = static_cast<Digit>(out[i - 1] - 1);
    } else {
      out[i] = static_cast<Digit>(q);
    }
  }
}
