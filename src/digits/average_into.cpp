// a = (a + b) / 2 from digit F on, and where the AGM loop may start it.
#include <cstring>

#include "digits/balanced_digits.h"
#include "digits/halving_step.h"
#include "digits/piece_lanes.h"
#include "digits/serial_pieces.h"

// The averaging loop of the AGM, with two rewrites that give the same digits and
// keep the loop's carried dependence to two operations:
// - the borrow out of digit i, [v0 < 0] with v0 = int16(s - borrow) and
//   s = int16(a[i] + b[i]); that is [s < 0], except that s = 0 passes the
//   borrow through and s = -32768 flips it (-32769 wraps to 32767):
//   borrow' = [s < 0] ^ (borrow & [(s & 0x7fff) == 0]);
// - the -5000 that an odd v pushes into a[i+1] is added before a[i+1] is
//   stored rather than after (halve_digit).
// v = int16(s - borrow) + 10000 borrow is the digit's value, halved by
// halve_digit.
// Digits in -5000..5000 (more precisely a[i] + b[i] in -10000..10000) leave
// a[F..M-1] in -5000..5000: v is then in -1..10000, its half in 0..5000.
namespace {

// The averaging's chains: the borrow out of the last digit and the pending
// half of the digit above.
struct AverageState {
  int32_t borrow = 0;
  int32_t below = 0;
};

[[gnu::always_inline]] inline void average_digit(int32_t a_digit, int32_t b_digit, Digit& a_above,
                                                 AverageState& st) {
  const int32_t s = static_cast<Digit>(a_digit + b_digit);
  const int32_t v0 = static_cast<Digit>(s - st.borrow);
  const int32_t v = v0 < 0 ? v0 + 10000 : v0;
  st.borrow = static_cast<int32_t>(s < 0) ^ (st.borrow & static_cast<int32_t>((s & 0x7fff) == 0));
  halve_digit(v, a_above, st.below);
}

// A seam from digit p down to `floor`: the two borrows stepped side by side
// (below's next value does not depend on its last) until they agree.
int64_t find_average_seam(int64_t p, int64_t floor, const Digit* a, const Digit* b,
                          AverageState& found) {
  AverageState zero{0, 0}, one{1, 0};
  Digit ignored;
  for (int64_t i = p; i >= floor; --i) {
    average_digit(a[i], b[i], ignored, zero);
    average_digit(a[i], b[i], ignored, one);
    if (zero.borrow == one.borrow && zero.below == one.below) {
      found = zero;
      return i;
    }
  }
  return -1;
}

#if defined(QUORVEX_PIECE_LANES)
// average_digit on eight pieces in lanes (digits/piece_lanes.h), the 16-bit
// wrap-arounds written out: the borrow's rewrite above with
// [(s & 0x7fff) == 0] from a compare mask.
class AverageTile {
 public:
  AverageTile(DigitArray a, const Digit* b) : a_(a), b_(b) {}

  void enter(const AverageState* st) {
    alignas(32) int32_t borrow[kPieceLanes], below[kPieceLanes];
    for (int k = 0; k < kPieceLanes; ++k) {
      borrow[k] = st[k].borrow;
      below[k] = st[k].below;
    }
    borrow_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(borrow));
    below_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(below));
  }

  void leave(AverageState* st) const {
    alignas(32) int32_t borrow[kPieceLanes], below[kPieceLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(borrow), borrow_);
    _mm256_store_si256(reinterpret_cast<__m256i*>(below), below_);
    for (int k = 0; k < kPieceLanes; ++k) st[k] = {borrow[k], below[k]};
  }

  [[gnu::always_inline]] void run(const int64_t* first) {
    prefetch_lane_digits(a_, first);
    prefetch_lane_digits(b_, first);
    __m128i a[8], b[8];
    load_digit_columns(a_, first, a);
    load_digit_columns(b_, first, b);
    const __m256i one = _mm256_set1_epi32(1);
#pragma GCC unroll 8
    for (int r = 7; r >= 0; --r) {
      const __m256i sum = wrap16(_mm256_add_epi32(_mm256_cvtepi16_epi32(a[r]),
                                                  _mm256_cvtepi16_epi32(b[r])));
      const __m256i v0 = wrap16(_mm256_sub_epi32(sum, borrow_));
      const __m256i v = _mm256_add_epi32(
          v0, _mm256_and_si256(_mm256_srai_epi32(v0, 31), _mm256_set1_epi32(10000)));
      const __m256i passes = _mm256_cmpeq_epi32(
          _mm256_and_si256(sum, _mm256_set1_epi32(0x7fff)), _mm256_setzero_si256());
      borrow_ = _mm256_xor_si256(_mm256_srli_epi32(sum, 31),
                                 _mm256_and_si256(borrow_, _mm256_and_si256(passes, one)));
      // halve_digit
      const __m256i odd = _mm256_and_si256(v, one);
      const __m256i odd_mask = _mm256_sub_epi32(_mm256_setzero_si256(), odd);
      a[r] = narrow_to_digits(
          _mm256_sub_epi32(below_, _mm256_and_si256(odd_mask, _mm256_set1_epi32(5000))));
      below_ = _mm256_srai_epi32(_mm256_add_epi32(v, odd), 1);
    }
    int64_t one_up[kPieceLanes];
    for (int k = 0; k < kPieceLanes; ++k) one_up[k] = first[k] + 1;
    store_digit_columns(a_, one_up, a);
  }

 private:
  DigitArray a_;
  const Digit* b_;
  __m256i borrow_{}, below_{};
};
#endif

}  // namespace

void average_into(DigitArray a, const Digit* b, int64_t F, int64_t M, const PieceTeam* team) {
  if (M <= F) return;
  // Digit i + 1 of the result is stored once the push from digit i is known.
  const AverageState entry{0, a[M]};
  Piece<AverageState> pieces[kMaxPieces];
#if defined(QUORVEX_PIECE_LANES)
  const int wanted = lane_piece_count(M - F, team);
  const int64_t stagger = kLanesStagger;
#else
  const int wanted = piece_count(M - F, team);
  const int64_t stagger = 0;
#endif
  const int count = cut_into_pieces(
      F, M, entry, wanted,
      [&](int64_t p, int64_t floor, AverageState& found) {
        return find_average_seam(p, floor, a, b, found);
      },
      pieces, stagger);
  AverageState states[kMaxPieces];
  const auto step = [=](int64_t i, AverageState& st, Digit& a_above) {
    average_digit(a[i], b[i], a_above, st);
  };
#if defined(QUORVEX_PIECE_LANES)
  run_pieces_in_lanes(pieces, count, states, a, team, [=] { return AverageTile(a, b); }, step);
#else
  run_pieces(pieces, count, states, a, team, step);
#endif
  const AverageState& last = states[count - 1];
  a[F] = static_cast<Digit>(last.below - 5000 * last.borrow);
}

// The first index below F where a and b differ, or F. Compared in chunks
// with memcmp, then digit by digit inside the first chunk that differs.
int64_t averaging_start(const Digit* a, const Digit* b, int64_t F) {
  constexpr int64_t kChunk = 1024;
  int64_t i = 0;
  while (i < F) {
    const int64_t n = F - i < kChunk ? F - i : kChunk;
    if (std::memcmp(a + i, b + i, static_cast<size_t>(n) * sizeof(Digit)) != 0) {
      while (a[i] == b[i]) ++i;
      return i;
    }
    i += n;
  }
  return F;
}
