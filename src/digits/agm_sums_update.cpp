// The fused update of the AGM sums at the end of every AGM pass.
#include <cmath>

#include "digits/balanced_digits.h"
#include "digits/halving_step.h"

namespace {

// The running quantities of the b2 and s updates.
struct SumsState {
  int32_t c1 = 0;      // carry of 2 b2 - s: -1, 0 or 1
  int32_t borrow = 0;  // borrow of b2_old + b2_new: 0 or 1
  int32_t below = 0;   // pending value of s[i+1]
};

// The balancing of 2 b2 - s without branches (the digits are random, so branches
// would be mispredicted): c1 = +1 above 5000, -1 below -5000, else 0, from
// the signs of 5000 - w and w + 5000 (w is a 16-bit value, so neither
// overflows); w - 10000 c1 is the balanced digit.
inline int32_t balance_carry(int32_t w) { return ((w + 5000) >> 31) - ((5000 - w) >> 31); }

// The b2 and s updates for digit i, shared by both den paths; old_b2 and old_s
// are the digits before the update. z0 = int16(old_b2 - borrow + w) is the
// sum with the borrow from below taken; its borrow is simply its sign (unlike
// average_into, which derives the borrow from the sum before the borrow to
// shorten its loop's carried dependence), and z = z0 + 10000 borrow is halved
// into s by halve_digit, s[i+1] held back in `below` until the push from
// digit i is known.
inline void update_b2_and_s(int64_t i, int32_t old_b2, int32_t old_s, DigitArray b2, DigitArray s,
                            SumsState& st) {
  const int32_t w0 = static_cast<Digit>(st.c1 + 2 * old_b2 - old_s);
  st.c1 = balance_carry(w0);
  const int32_t w = w0 - 10000 * st.c1;
  const int32_t z0 = static_cast<Digit>(old_b2 - st.borrow + w);
  b2[i] = static_cast<Digit>(w);
  st.borrow = static_cast<int32_t>(static_cast<uint32_t>(z0) >> 31);
  const int32_t z = z0 + 10000 * st.borrow;
  halve_digit(z, s[i + 1], st.below);
}

// The b2 update alone, for the digits F..2F-1 below den's and s's range:
// w balanced as above, written to b2 only.
inline void update_b2(int64_t i, DigitArray b2, const Digit* s, int32_t& c1) {
  const int32_t w0 = static_cast<Digit>(c1 + 2 * b2[i] - s[i]);
  c1 = balance_carry(w0);
  b2[i] = static_cast<Digit>(w0 - 10000 * c1);
}

}  // namespace

// Over digits 2F..M-1 (den, s) and F..M-1 (b2), with f = 2^cnt:
//   den := den + f (b2 - s), its carry folded into den[2F];
//   b2 := 2 b2 - s, its carry folded into b2[F];
//   s := (b2_old + b2_new) / 2 over 2F..M-1, an odd sum pushing -5000 into
//        the digit below (s[M] for the last), the carry and borrow at the top
//        folded into s[2F] as 5000 (c1 - borrow).
// Requires 0 <= F and 2F <= M (the driver's F is at most M/4); outside that
// nothing is done. den's released digits (all but den[2F]) lie in
// -5000..5000; for digits in -5000..5000, b2's (but b2[F]) and s's (but s[2F]
// and the spare s[M]) lie in -5001..5001. Digits below F (b2) and 2F (den, s),
// and b2[M], den[M] are not touched.
//
// When f is an integer of at most 2^32 in magnitude, den is updated in 64-bit
// integers: |f (b2 - s)| < 2^48, so every v is an integer below 2^49, which
// long double holds exactly, and rint_carry matches the long double rule.
// Any other f takes the reference long double steps literally.
void agm_sums_update(int64_t M, int64_t F, DigitArray b2, DigitArray s, DigitArray den,
                     long double f) {
  if (F < 0 || 2 * F > M) return;
  const int64_t top = 2 * F;
  SumsState st;
  if (top < M) {
    st.below = s[M];
    if (f == std::nearbyint(f) && std::fabs(f) <= 4294967296.0L) {
      const int64_t fi = static_cast<int64_t>(f);
      int64_t c4 = 0;
      for (int64_t i = M - 1; i >= top; --i) {
        const int32_t old_b2 = b2[i], old_s = s[i];
        const int64_t v = den[i] + c4 + fi * (old_b2 - old_s);
        c4 = rint_carry(v);
        den[i] = static_cast<Digit>(v - 10000 * c4);
        update_b2_and_s(i, old_b2, old_s, b2, s, st);
      }
      den[top] = static_cast<Digit>(den[top] + 10000 * c4);
    } else {
      long double c4 = 0.0L;
      for (int64_t i = M - 1; i >= top; --i) {
        const int32_t old_b2 = b2[i], old_s = s[i];
        const long double v = den[i] + c4 + f * (old_b2 - old_s);
        c4 = std::rint(v * 0.0001);
        den[i] = static_cast<Digit>(nearest_int(v + (-10000.0) * c4));
        update_b2_and_s(i, old_b2, old_s, b2, s, st);
      }
      den[top] = static_cast<Digit>(den[top] + std::llrint(10000 * c4));
    }
    s[top] = static_cast<Digit>(st.below + 5000 * (st.c1 - st.borrow));
  }
  for (int64_t i = top - 1; i >= F; --i) update_b2(i, b2, s, st.c1);
  if (F < M) b2[F] = static_cast<Digit>(b2[F] + 10000 * st.c1);
}
