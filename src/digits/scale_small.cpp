// out = factor * in with the rint carry, the last carry folded into digit 0.
#include "digits/balanced_digits.h"

namespace {

// |in[i]| <= 32768 and |factor| <= 16384 keep |v| below 2^30 (the carry is
// at most |factor| * 3.3 + 1). kFactor = 0 takes the factor at run time.
template <int kFactor>
void scale_by(const Digit* in, DigitArray out, int64_t D, int factor) {
  const int32_t k = kFactor != 0 ? kFactor : factor;
  int32_t carry = 0;
  for (int64_t i = D - 1; i >= 0; --i) {
    const int32_t v = k * in[i] + carry;
    carry = rint_carry(v);
    out[i] = static_cast<Digit>(v - 10000 * carry);
  }
  out[0] = static_cast<Digit>(out[0] + 10000 * carry);
}

}  // namespace

// Digits 1..D-1 end in -5000..5000; digit 0 holds its own digit plus 10000
// times the last carry (16-bit wrap-around). Reading in[i] before writing
// out[i] makes in == out safe. Factors other than 2 and 3 (the ones the AGM uses) work
// up to |factor| <= 16384.
void scale_small(const Digit* in, DigitArray out, int64_t D, int factor) {
  if (D <= 0) return;
  if (factor == 2) {
    scale_by<2>(in, out, D, factor);
  } else if (factor == 3) {
    scale_by<3>(in, out, D, factor);
  } else {
    scale_by<0>(in, out, D, factor);
  }
}
