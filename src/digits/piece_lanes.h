// Eight pieces of a digit-serial loop side by side in vector lanes.
//
// On one thread a carrying loop is bound by the latency of its chains, not
// by its instructions; the pieces of digits/serial_pieces.h are independent
// once their seams are found, so eight of them run in the eight 32-bit
// lanes of a vector, one piece per lane, digit by digit, each lane stepping
// its own piece. A loop supplies its Tile: the vector form of its chains
// and of its step over one tile, the digits i - 7 .. i of every piece
// (digits/digit_tiles.h), which it reads at once and writes once, the digit
// for x above (x[i + 1] at step i) one higher.
//
// A Tile offers
//   void enter(const State* states)   the chains of the eight lanes;
//   void leave(State* states) const   and back;
//   void run(const int64_t* first)    the 8 steps of the tile whose digits
//                                     of piece k start at first[k].
#pragma once

#include "digits/digit_tiles.h"

#if defined(QUORVEX_DIGIT_TILES)
#define QUORVEX_PIECE_LANES 1

#include <algorithm>
#include <cstdint>

#include "digits/serial_pieces.h"

constexpr int kPieceLanes = 8;

// The lanes' pieces would start a power of two bytes apart, in the same
// first-level cache sets, and push each other's lines out: the cuts move
// five lines of digits further apart from one lane to the next
// (cut_into_pieces' stagger).
constexpr int64_t kLanesStagger = 160;

// Each lane's digits some tiles ahead are asked for: with three arrays, 24
// descending streams, more than the hardware prefetchers follow (measured:
// a tenth of the lanes' time).
constexpr int64_t kLanesDigitsAhead = 256;

[[gnu::always_inline]] inline void prefetch_lane_digits(const Digit* x, const int64_t* first) {
  for (int k = 0; k < kPieceLanes; ++k) {
    __builtin_prefetch(x + std::max<int64_t>(first[k] - kLanesDigitsAhead, 0), 0, 2);
  }
}

// int32(int16(x)) lane by lane: the scalar steps' static_cast<Digit>.
[[gnu::always_inline]] inline __m256i wrap16(__m256i x) {
  return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
}

// The low 16 bits of each lane, in order (the truncation of static_cast).
[[gnu::always_inline]] inline __m128i narrow_to_digits(__m256i x) {
  const __m256i low_halves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1,
                                              -1, 0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1,
                                              -1, -1);
  const __m256i packed = _mm256_shuffle_epi8(x, low_halves);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// Eight pieces for every thread, as long as each keeps kSmallestPiece digits.
inline int lane_piece_count(int64_t digits, const PieceTeam* team) {
  const int threads = team == nullptr ? 1 : team->threads();
  const int64_t wanted = std::min(kPieceLanes * threads, kMaxPieces);
  return static_cast<int>(std::clamp<int64_t>(digits / kSmallestPiece, 1, wanted));
}

// Runs pieces[0..7] as run_piece runs each: the first step of every piece
// alone (its digit for x above held back), then the steps all pieces have
// in common, a tile at a time, then each piece's remaining steps alone.
template <class State, class Tile, class Step>
void run_lane_group(const Piece<State>* pieces, State* states, Digit* held, DigitArray x,
                    Tile& tile, const Step& step) {
  State st[kPieceLanes];
  int64_t next[kPieceLanes];  // the digit each piece steps next
  int64_t common = INT64_MAX;
  for (int k = 0; k < kPieceLanes; ++k) {
    st[k] = pieces[k].entry;
    step(pieces[k].hi - 1, st[k], held[k]);
    next[k] = pieces[k].hi - 2;
    common = std::min(common, next[k] - pieces[k].lo + 1);
  }
  const int64_t tiles = std::max<int64_t>(common, 0) / 8;
  if (tiles > 0) {
    tile.enter(st);
    int64_t first[kPieceLanes];
    for (int64_t t = 0; t < tiles; ++t) {
      for (int k = 0; k < kPieceLanes; ++k) first[k] = next[k] - 8 * t - 7;
      tile.run(first);
    }
    tile.leave(st);
  }
  for (int k = 0; k < kPieceLanes; ++k) {
    for (int64_t i = next[k] - 8 * tiles; i >= pieces[k].lo; --i) step(i, st[k], x[i + 1]);
    states[k] = st[k];
  }
}

// run_pieces (serial_pieces.h) with groups of eight pieces in lanes, the
// pieces left over one by one; a team splits the groups and those pieces.
// make_tile() gives a thread its Tile.
template <class State, class MakeTile, class Step>
void run_pieces_in_lanes(const Piece<State>* pieces, int count, State* states, DigitArray x,
                         const PieceTeam* team, const MakeTile& make_tile, const Step& step) {
  Digit held[kMaxPieces];
  const int groups = count / kPieceLanes;
  const int units = groups + count % kPieceLanes;
  const auto run_units = [&](int first, int end) {
    auto tile = make_tile();
    for (int u = first; u < end; ++u) {
      if (u < groups) {
        const int k = kPieceLanes * u;
        run_lane_group(pieces + k, states + k, held + k, x, tile, step);
      } else {
        const int k = kPieceLanes * groups + (u - groups);
        run_piece(pieces[k], states[k], held[k], x, step);
      }
    }
  };
  const int threads = team == nullptr ? 1 : std::min(team->threads(), units);
  if (threads <= 1) {
    run_units(0, units);
  } else {
    team->run([&](int g) {
      if (g < threads) run_units(units * g / threads, units * (g + 1) / threads);
    });
  }
  for (int k = 0; k < count; ++k) x[pieces[k].hi] = held[k];
}

#endif
