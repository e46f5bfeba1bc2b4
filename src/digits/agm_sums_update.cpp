// The fused update of the AGM sums at the end of every AGM pass.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "digits/balanced_digits.h"
#include "digits/halving_step.h"
#include "digits/piece_lanes.h"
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

#if defined(QUORVEX_PIECE_LANES) && defined(__FMA__)
#define QUORVEX_SUMS_LANES 1
// The integer path in lanes (digits/piece_lanes.h): b2 and s in 32-bit
// lanes with the 16-bit wrap-arounds of the scalar step written out; den's
// value, an integer below 2^50, in doubles, exactly.

// rint_carry of integers |v| < 2^52 in doubles: the nearest integer to
// v 0.0001, halves away from zero, from one fused v 0.0001 + 1.5 * 2^52,
// which lands on the integers there and is exact for this rule (the
// argument of release_lanes, transform/row_lanes.h), and the digit
// v - 10000 t by one exact fused step.
[[gnu::always_inline]] inline void release_den(__m256d v, __m256d& carry, __m256d& digit) {
  const __m256d shift = _mm256_set1_pd(0x1.8p52);
  carry = _mm256_sub_pd(_mm256_fmadd_pd(v, _mm256_set1_pd(0.0001), shift), shift);
  digit = _mm256_fnmadd_pd(carry, _mm256_set1_pd(10000.0), v);
}

class SumsTile {
 public:
  SumsTile(int64_t fi, DigitArray b2, DigitArray s, DigitArray den)
      : f_(_mm256_set1_pd(static_cast<double>(fi))), b2_(b2), s_(s), den_(den) {}

  void enter(const SumsChains* st) {
    alignas(32) double c4[kPieceLanes];
    alignas(32) int32_t c1[kPieceLanes], borrow[kPieceLanes], below[kPieceLanes];
    for (int k = 0; k < kPieceLanes; ++k) {
      c4[k] = static_cast<double>(st[k].c4);
      c1[k] = st[k].st.c1;
      borrow[k] = st[k].st.borrow;
      below[k] = st[k].st.below;
    }
    c4_low_ = _mm256_load_pd(c4);
    c4_high_ = _mm256_load_pd(c4 + 4);
    c1_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(c1));
    borrow_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(borrow));
    below_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(below));
  }

  void leave(SumsChains* st) const {
    alignas(32) double c4[kPieceLanes];
    alignas(32) int32_t c1[kPieceLanes], borrow[kPieceLanes], below[kPieceLanes];
    _mm256_store_pd(c4, c4_low_);
    _mm256_store_pd(c4 + 4, c4_high_);
    _mm256_store_si256(reinterpret_cast<__m256i*>(c1), c1_);
    _mm256_store_si256(reinterpret_cast<__m256i*>(borrow), borrow_);
    _mm256_store_si256(reinterpret_cast<__m256i*>(below), below_);
    for (int k = 0; k < kPieceLanes; ++k) {
      st[k] = {static_cast<int64_t>(c4[k]), {c1[k], borrow[k], below[k]}};
    }
  }

  [[gnu::always_inline]] void run(const int64_t* first) {
    prefetch_lane_digits(b2_, first);
    prefetch_lane_digits(s_, first);
    prefetch_lane_digits(den_, first);
    __m128i b2[8], s[8], den[8], s_above[8];
    load_digit_columns(b2_, first, b2);
    load_digit_columns(s_, first, s);
    load_digit_columns(den_, first, den);
#pragma GCC unroll 8
    for (int r = 7; r >= 0; --r) {
      __m256i den_digit, b2_digit, above;
      step(_mm256_cvtepi16_epi32(b2[r]), _mm256_cvtepi16_epi32(s[r]), _mm256_cvtepi16_epi32(den[r]),
           den_digit, b2_digit, above);
      den[r] = narrow_to_digits(den_digit);
      b2[r] = narrow_to_digits(b2_digit);
      s_above[r] = narrow_to_digits(above);
    }
    store_digit_columns(den_, first, den);
    store_digit_columns(b2_, first, b2);
    int64_t one_up[kPieceLanes];
    for (int k = 0; k < kPieceLanes; ++k) one_up[k] = first[k] + 1;
    store_digit_columns(s_, one_up, s_above);
  }

 private:
  // The step of update_sums_in_pieces on every lane: the digits' old values
  // in, den's and b2's new digits and the digit for s above out.
  [[gnu::always_inline]] void step(__m256i old_b2, __m256i old_s, __m256i old_den,
                                   __m256i& den_digit, __m256i& b2_digit, __m256i& s_above) {
    const __m256i difference = _mm256_sub_epi32(old_b2, old_s);
    // v = (f (b2 - s) + den) + c4, exact at every step (|f (b2 - s)| < 2^48,
    // |c4| <= 2^36), so the carry enters last: one addition on the carried
    // chain instead of an addition and a fused product.
    const auto den_half = [&](__m128i den_part, __m128i difference_part, __m256d& c4) {
      const __m256d v = _mm256_add_pd(
          _mm256_fmadd_pd(f_, _mm256_cvtepi32_pd(difference_part), _mm256_cvtepi32_pd(den_part)),
          c4);
      __m256d digit;
      release_den(v, c4, digit);
      return _mm256_cvtpd_epi32(digit);
    };
    const __m128i den_low = den_half(_mm256_castsi256_si128(old_den),
                                     _mm256_castsi256_si128(difference), c4_low_);
    const __m128i den_high = den_half(_mm256_extracti128_si256(old_den, 1),
                                      _mm256_extracti128_si256(difference, 1), c4_high_);
    den_digit = _mm256_inserti128_si256(_mm256_castsi128_si256(den_low), den_high, 1);

    // update_b2_and_s: c1 = [w0 > 5000] - [w0 < -5000] from the compare
    // masks (-1 where true), w = w0 - 10000 c1, the borrow the sign of z0.
    const __m256i ten_thousand = _mm256_set1_epi32(10000);
    const __m256i w0 = wrap16(
        _mm256_add_epi32(c1_, _mm256_sub_epi32(_mm256_add_epi32(old_b2, old_b2), old_s)));
    const __m256i above = _mm256_cmpgt_epi32(w0, _mm256_set1_epi32(5000));
    const __m256i under = _mm256_cmpgt_epi32(_mm256_set1_epi32(-5000), w0);
    c1_ = _mm256_sub_epi32(under, above);
    const __m256i w = _mm256_add_epi32(w0, _mm256_sub_epi32(_mm256_and_si256(under, ten_thousand),
                                                            _mm256_and_si256(above, ten_thousand)));
    const __m256i z0 = wrap16(_mm256_add_epi32(_mm256_sub_epi32(old_b2, borrow_), w));
    borrow_ = _mm256_srli_epi32(z0, 31);
    const __m256i z =
        _mm256_add_epi32(z0, _mm256_and_si256(_mm256_srai_epi32(z0, 31), ten_thousand));
    // halve_digit
    const __m256i odd = _mm256_and_si256(z, _mm256_set1_epi32(1));
    const __m256i odd_mask = _mm256_sub_epi32(_mm256_setzero_si256(), odd);
    s_above = _mm256_sub_epi32(below_, _mm256_and_si256(odd_mask, _mm256_set1_epi32(5000)));
    below_ = _mm256_srai_epi32(_mm256_add_epi32(z, odd), 1);
    b2_digit = w;
  }

  __m256d f_;
  DigitArray b2_, s_, den_;
  __m256d c4_low_{}, c4_high_{};  // den's carries of lanes 0..3 and 4..7
  __m256i c1_{}, borrow_{}, below_{};
};
#endif

// den, b2 and s over digits top..M-1 for an integer f, in pieces; returns
// the state after digit top.
SumsChains update_sums_in_pieces(int64_t M, int64_t top, int64_t fi, DigitArray b2, DigitArray s,
                                 DigitArray den, const PieceTeam* team) {
  const SumsChains entry{0, {0, 0, s[M]}};
  Piece<SumsChains> pieces[kMaxPieces];
#if defined(QUORVEX_SUMS_LANES)
  const int wanted = lane_piece_count(M - top, team);
  const int64_t stagger = kLanesStagger;
#else
  const int wanted = piece_count(M - top, team);
  const int64_t stagger = 0;
#endif
  const int count = cut_into_pieces(
      top, M, entry, wanted,
      [&](int64_t p, int64_t floor, SumsChains& found) {
        return find_sums_seam(p, floor, fi, b2, s, den, found);
      },
      pieces, stagger);
  SumsChains states[kMaxPieces];
  const auto step = [=](int64_t i, SumsChains& c, Digit& s_above) {
    const int32_t old_b2 = b2[i], old_s = s[i];
    const int64_t v = den_value(den[i], c.c4, fi, old_b2, old_s);
    c.c4 = rint_carry(v);
    den[i] = static_cast<Digit>(v - 10000 * c.c4);
    b2[i] = update_b2_and_s(old_b2, old_s, s_above, c.st);
  };
#if defined(QUORVEX_SUMS_LANES)
  run_pieces_in_lanes(pieces, count, states, s, team, [=] { return SumsTile(fi, b2, s, den); },
                      step);
#else
  run_pieces(pieces, count, states, s, team, step);
#endif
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
