// The fused update of the AGM sums at the end of every AGM pass.
#include <cmath>

#include "digits/balanced_digits.h"
#include "digits/halving_step.h"
#include "digits/serial_pieces.h"

namespace {

// The running quantities of the b2 and s updates.
struct SumsState {
  int32_t c1 = 0;      // carry of 2 b2 - s: -1, 0 or 1
  int32_t borrow = 0;  // borrow of b2_old + b2_new: 0 or 1
  int32_t below = 0;   // pending value of s[i+1]
};

// The same with den's carry, for the integer path that runs in pieces.
struct SumsChains {
  int64_t c4 = 0;  // carry of den + f (b2 - s)
  SumsState st;
};

// The balancing of 2 b2 - s without branches (the digits are random, so branches
// would be mispredicted): c1 = +1 above 5000, -1 below -5000, else 0, from
// the signs of 5000 - w and w + 5000 (w is a 16-bit value, so neither
// overflows); w - 10000 c1 is the balanced digit.
inline int32_t balance_carry(int32_t w) { return ((w + 5000) >> 31) - ((5000 - w) >> 31); }

// The b2 and s chains of one digit; old_b2 and old_s are the digits before
// the update. z0 = int16(old_b2 - borrow + w) is the sum with the borrow from
// below taken; its borrow is simply its sign (unlike average_into, which
// derives the borrow from the sum before the borrow to shorten its loop's
// carried dependence), and z = z0 + 10000 borrow is halved into s by
// halve_digit, the digit above (s[i+1]) held back in `below` until the push
// from this digit is known and then stored in `s_above`. Returns b2's new
// digit.
[[gnu::always_inline]] inline Digit update_b2_and_s(int32_t old_b2, int32_t old_s, Digit& s_above,
                                                    SumsState& st) {
  const int32_t w0 = static_cast<Digit>(st.c1 + 2 * old_b2 - old_s);
  st.c1 = balance_carry(w0);
  const int32_t w = w0 - 10000 * st.c1;
  const int32_t z0 = static_cast<Digit>(old_b2 - st.borrow + w);
  st.borrow = static_cast<int32_t>(static_cast<uint32_t>(z0) >> 31);
  const int32_t z = z0 + 10000 * st.borrow;
  halve_digit(z, s_above, st.below);
  return static_cast<Digit>(w);
}

// The b2 update alone, for the digits F..2F-1 below den's and s's range:
// w balanced as above, written to b2 only.
inline void update_b2(int64_t i, DigitArray b2, const Digit* s, int32_t& c1) {
  const int32_t w0 = static_cast<Digit>(c1 + 2 * b2[i] - s[i]);
  c1 = balance_carry(w0);
  b2[i] = static_cast<Digit>(w0 - 10000 * c1);
}

// den's chain at one digit, for f = fi an integer: v is an integer, released
// by the integer carry rule.
[[gnu::always_inline]] inline int64_t den_value(int32_t old_den, int64_t c4, int64_t fi,
                                                int32_t old_b2, int32_t old_s) {
  return old_den + c4 + fi * (old_b2 - old_s);
}

// Looks for a seam of the integer path from digit p down to `floor`: den's
// carry may be anything in [-kC4Bound, kC4Bound] and (c1, borrow) any of
// their six pairs; rint_carry is monotone, so den's bounds step as two
// chains, and (c1, borrow, below) as six. The first digit after which they
// all agree is the seam.
//
// Why the bound: with |den|, |b2 - s| < 2^16 and |f| <= 2^32, a carry c4 with
// |c4| <= 2^36 gives |v| < 2^36 + 2^49 and a carry below 2^36 again.
constexpr int64_t kC4Bound = int64_t{1} << 36;

int64_t find_sums_seam(int64_t p, int64_t floor, int64_t fi, const Digit* b2, const Digit* s,
                       const Digit* den, SumsChains& found) {
  int64_t c4_low = -kC4Bound, c4_high = kC4Bound;
  SumsState candidates[6];
  for (int c = 0; c < 6; ++c) candidates[c] = {c / 2 - 1, c % 2, 0};
  for (int64_t i = p; i >= floor; --i) {
    c4_low = rint_carry(den_value(den[i], c4_low, fi, b2[i], s[i]));
    c4_high = rint_carry(den_value(den[i], c4_high, fi, b2[i], s[i]));
    bool agree = c4_low == c4_high;
    Digit ignored;
    for (SumsState& st : candidates) {
      update_b2_and_s(b2[i], s[i], ignored, st);
      agree = agree && st.c1 == candidates[0].c1 && st.borrow == candidates[0].borrow &&
              st.below == candidates[0].below;
    }
    if (agree) {
      found = {c4_low, candidates[0]};
      return i;
    }
  }
  return -1;
}

// den, b2 and s over digits top..M-1 for an integer f, in pieces; returns
// the state after digit top.
SumsChains update_sums_in_pieces(int64_t M, int64_t top, int64_t fi, DigitArray b2, DigitArray s,
                                 DigitArray den, const PieceTeam* team) {
  const SumsChains entry{0, {0, 0, s[M]}};
  Piece<SumsChains> pieces[kMaxPieces];
  const int count = cut_into_pieces(
      top, M, entry, piece_count(M - top, team),
      [&](int64_t p, int64_t floor, SumsChains& found) {
        return find_sums_seam(p, floor, fi, b2, s, den, found);
      },
      pieces);
  SumsChains states[kMaxPieces];
  run_pieces(pieces, count, states, s, team, [=](int64_t i, SumsChains& c, Digit& s_above) {
    const int32_t old_b2 = b2[i], old_s = s[i];
    const int64_t v = den_value(den[i], c.c4, fi, old_b2, old_s);
    c.c4 = rint_carry(v);
    den[i] = static_cast<Digit>(v - 10000 * c.c4);
    b2[i] = update_b2_and_s(old_b2, old_s, s_above, c.st);
  });
  return states[count - 1];
}

}  // namespace

// Over digits 2F..M-1 (den, s) and F..M-1 (b2), with f = 2^(p+2) in pass p:
//   den := den + f (b2 - s), its carry folded into den[2F];
//   b2 := 2 b2 - s, its carry folded into b2[F];
//   s := (b2_old + b2_new) / 2 over 2F..M-1, an odd sum pushing -5000 into
//        the digit below (s[M] for the last), the carry and borrow at the top
//        folded into s[2F] as 5000 (c1 - borrow).
// Requires 0 <= F and 2F <= M (the AGM loop's F is at most M/4); outside that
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
                     long double f, const PieceTeam* team) {
  if (F < 0 || 2 * F > M) return;
  const int64_t top = 2 * F;
  SumsState st;
  if (top < M) {
    if (f == std::nearbyint(f) && std::fabs(f) <= 4294967296.0L) {
      const SumsChains last =
          update_sums_in_pieces(M, top, static_cast<int64_t>(f), b2, s, den, team);
      den[top] = static_cast<Digit>(den[top] + 10000 * last.c4);
      st = last.st;
    } else {
      st.below = s[M];
      long double c4 = 0.0L;
      for (int64_t i = M - 1; i >= top; --i) {
        const int32_t old_b2 = b2[i], old_s = s[i];
        const long double v = den[i] + c4 + f * (old_b2 - old_s);
        c4 = std::rint(v * 0.0001);
        den[i] = static_cast<Digit>(nearest_int(v + (-10000.0) * c4));
        b2[i] = update_b2_and_s(old_b2, old_s, s[i + 1], st);
      }
      den[top] = static_cast<Digit>(den[top] + std::llrint(10000 * c4));
    }
    s[top] = static_cast<Digit>(st.below + 5000 * (st.c1 - st.borrow));
  }
  for (int64_t i = top - 1; i >= F; --i) update_b2(i, b2, s, st.c1);
  if (F < M) b2[F] = static_cast<Digit>(b2[F] + 10000 * st.c1);
}
