// out = in / 2, truncated after D digits: long division from the top, the
// remainder r (0 or 1) carried down as 10000 r into the next digit.
//
// Each quotient digit is taken as ((v + 10000) / 2 towards zero) - 5000, the
// floor of v / 2 for v >= -10000. From digit 1 on a quotient above 5000 is
// balanced to q - 10000 with the digit above raised by one (below -5000:
// q + 10000, the digit above lowered); that digit is not balanced again, so
// out[1..D-1] may hold 5001. Digit 0 keeps its quotient whole, which is how a
// halved value of 1 or more keeps its integer part.
//
// While every digit is at least -10000 the chain is only apparent: each v
// is then at least -10000, so its quotient is floor(v / 2) and the remainder
// v mod 2 = in[i] mod 2 (10000 r is even). Digit i then depends on in[i-1],
// in[i] and in[i+1] alone (the last for the raise from the quotient below),
// and the loop runs without a carried dependence, in vector lanes. Other
// digits (never those of the AGM) take the plain loop. Both give the same
// digits.
#include <algorithm>
#include <cstdint>

#include "digits/balanced_digits.h"

namespace {

// The quotient of digit i >= 1 from in[i-1] and in[i], both >= -10000: at
// least -5000, so the balancing only ever lowers it (and raises the digit
// above).
inline int32_t quotient(int32_t above, int32_t digit) {
  const int32_t v = 10000 * (above & 1) + digit;
  return ((v + 10000) >> 1) - 5000;
}
inline int32_t balanced(int32_t q) { return q > 5000 ? q - 10000 : q; }
inline int32_t raise_above(int32_t q) { return q > 5000 ? 1 : 0; }

void halve_plain(const Digit* in, DigitArray out, int64_t D) {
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

}  // namespace

void halve(const Digit* in, DigitArray out, int64_t D) {
  if (D <= 0) return;
  int32_t smallest = 0;
  for (int64_t i = 0; i < D; ++i) smallest = std::min<int32_t>(smallest, in[i]);
  if (smallest < -10000) {
    halve_plain(in, out, D);
    return;
  }
  const int32_t first = ((in[0] + 10000) >> 1) - 5000;
  out[0] = static_cast<Digit>(first + (D > 1 ? raise_above(quotient(in[0], in[1])) : 0));
  for (int64_t i = 1; i < D - 1; ++i) {
    out[i] = static_cast<Digit>(balanced(quotient(in[i - 1], in[i])) +
                                raise_above(quotient(in[i], in[i + 1])));
  }
  if (D > 1) out[D - 1] = static_cast<Digit>(balanced(quotient(in[D - 2], in[D - 1])));
}
