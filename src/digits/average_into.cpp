// a = (a + b) / 2 from digit F on, and where the AGM loop may start it.
#include <cstring>

#include "digits/balanced_digits.h"
#include "digits/halving_step.h"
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

}  // namespace

void average_into(DigitArray a, const Digit* b, int64_t F, int64_t M, const PieceTeam* team) {
  if (M <= F) return;
  // Digit i + 1 of the result is stored once the push from digit i is known.
  const AverageState entry{0, a[M]};
  Piece<AverageState> pieces[kMaxPieces];
  const int count = cut_into_pieces(
      F, M, entry, piece_count(M - F, team),
      [&](int64_t p, int64_t floor, AverageState& found) {
        return find_average_seam(p, floor, a, b, found);
      },
      pieces);
  AverageState states[kMaxPieces];
  run_pieces(pieces, count, states, a, team, [=](int64_t i, AverageState& st, Digit& a_above) {
    average_digit(a[i], b[i], a_above, st);
  });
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
