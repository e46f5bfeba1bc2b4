// out = factor * in with the rint carry, the last carry folded into digit 0.
#include "digits/balanced_digits.h"

namespace {

// The rint carry of an integer v with |v| < 2^30: the nearest integer to
// v / 10000, an exact half going away from zero.
//
// Why this is the reference long double rule: the double 0.0001 exceeds 1/10000
// by a relative 4.8e-17, which lifts an exact half k + 1/2 by
// (k + 1/2) * 4.8e-17, far more than the 2^-64 relative rounding of the
// extended product, so rint goes away from zero; every other quotient is at
// least 1e-4 from a half, far more than both errors (this holds for all
// |v| < 2^54). The digit v - 10000 t is then exact either way.
//
// How: for v >= 0 the carry is floor((v + 5000) / 10000); for v < 0 it is
// floor((v + 4999) / 10000) (with w = -v and w + 5000 = 10000 a + b,
// 4999 - w = -10000 a + (9999 - b), whose floor quotient is -a). Adding
// v >> 31 (-1 or 0) selects 4999 or 5000, and the bias 10000 * 2^17 makes
// the dividend positive and below 2^32, so the division is unsigned (the
// shorter instruction sequence: this carry is the loop's critical path).
inline int32_t rint_carry(int32_t v) {
  constexpr uint32_t kBiasUnits = uint32_t{1} << 17;
  const uint32_t biased = static_cast<uint32_t>(v + (v >> 31)) + (10000u * kBiasUnits + 5000u);
  return static_cast<int32_t>(biased / 10000u) - static_cast<int32_t>(kBiasUnits);
}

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
