// A release step on kRows digit rows at once: the same step text as on one
// row, over other types.
//
// A back half's step reads like
//   release_to(at(z, m + 1), carry[0], v[0].low + carry[0]);
// On one row, m is an int64_t digit index, v[k] the Coefficients of the
// digit and carry[c] an int32_t, and the release is the 64-bit integer rule
// (digit.h). On a group of rows, m is the LanePositions of the group (the
// digit of row i + s is m.first + s * Q), v[k] holds the coefficients of
// every row (RowCoefficients), carry[c] the chains of every row (Rows), and
// at(z, ...) is the DigitLanes of those digits: read as one Rows value,
// written by release_to, both through the group's tiles (GroupDigits).
// Every value is an integer held exactly in a double (coefficients, carries
// and digits alike, far below 2^52 in a sound run), so sums, differences
// and small multiples are exact and the two forms give the same integers.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/simd.h"

// The types with one lane per digit row: the Rows of every width.
template <class T>
concept RowLanes = requires { T::kRows; };

// The columns of a column block.
constexpr int kDigitTileColumns = 8;

// The written digits of a back half go out in whole lines, through a line
// stage. A release writes 16 bytes of every digit row per
// column block, rows a page apart, so that each line of the digits was
// fetched before it was written (and, the rows sharing a few cache sets,
// fetched again for each of the four blocks it holds): at n = 24, writing
// the tiles to a small scratch area instead (wrong digits, a measurement)
// took 35 % off the releases' time. Staged, each digit row keeps two
// lines of its chain's digits in the stage (a stage row: 64 digits, 128
// bytes): lines [S, S + 32) and [S + 32, S + 64) of the digits, S the line
// start at or below the first digit of the block's span (SpanPlace), so a
// block's 8 digits of the row go to stage digit column + shift, shift the
// first digit's place in its line. When the span is done, the upper line
// is complete (the span's digits and those of the span above) and goes out
// by streaming stores, which write a line without fetching it; the lower
// one moves up for the next span. The line at the end of a digit row also
// holds the first digits of the next row, which are released only at the
// pass's last block: each row writes its own part of it by plain stores,
// at the row's top span and at its bottom span; so do the pieces of a
// team at their edges (a piece's columns are whole spans). The lines
// streamed lie within a row's own digits, so the chains of other rows,
// other pieces or other arrays are never touched.
constexpr int kDigitLineBytes = 64;
constexpr int kLineDigits = kDigitLineBytes / static_cast<int>(sizeof(Digit));
constexpr int kStageRow = 2 * kLineDigits;
constexpr int kSpanColumns = 4 * kDigitTileColumns;

// A block's place in its span: column blocks d_low + 24, ..., d_low (d_low
// a multiple of 32), released in that order.
struct SpanPlace {
  int column = 0;       // d - d_low
  bool last = false;    // d == d_low: the span is done
  bool top = false;     // the span of the row's (or piece's) last columns
  bool bottom = false;  // the span of its first columns
};

// The line start S at or below a span's first digit, and that digit's
// place in it.
inline Digit* span_line_start(Digit* span_first_digit, int& shift) {
  const auto address = reinterpret_cast<uintptr_t>(span_first_digit);
  shift = static_cast<int>(address % kDigitLineBytes) / static_cast<int>(sizeof(Digit));
  return span_first_digit - shift;
}

// A line from `from` to `to` (both 64-byte aligned) by streaming stores.
// They are weakly ordered: a pass that streams ends with
// finish_streamed_lines before anything else reads its digits.
[[gnu::always_inline]] inline void stream_line(Digit* to, const Digit* from) {
  for (int k = 0; k < 4; ++k) {
    const __m128i part = _mm_load_si128(reinterpret_cast<const __m128i*>(from) + k);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to) + k, part);
  }
}
inline void finish_streamed_lines() { _mm_sfence(); }

// The digits that the steps of one group of rows read and write in one
// column block, by tiles of kRows x 8 digits: a digit row's 8 digits of a
// block are contiguous, while the group's rows lie a whole digit row apart,
// one cache set for all of them, so the digits go in and out 16 bytes to a
// row, once per block, instead of one digit at a time. A step names its
// digits by the order of its calls: its n-th read is tile read[n], loaded
// at the block's first step, and its n-th release is tile written[n],
// stored when the block is done (flush). So a step must make the same
// calls at every column (the row condition of a step holds for the whole
// group), and may read only digits that no step of the block writes before
// (each step reads the digit it then releases into, if any).
template <class Rows>
struct GroupDigits {
  static constexpr int kMaxTiles = 3;
  struct Tile {
    Digit* row;  // column 0 of the tile's first row
    Rows columns[kDigitTileColumns];
  };
  int column = 0;  // r of the running step
  int reads = 0;   // calls of the running step so far
  int writes = 0;
  int64_t stride = 0;
  Tile read[kMaxTiles];
  Tile written[kMaxTiles];
  // Where the written tiles go: in place, or (stage != nullptr) into a line
  // stage, tile n's rows from stage + n * stage_pitch.
  Digit* stage = nullptr;  // the group's first row in tile 0's stage
  int64_t stage_pitch = 0;
  SpanPlace place{};

  // A written tile into its stage rows (the line stage above), and at the
  // span's last block the finished lines out.
  [[gnu::always_inline]] void stage_tile(const Tile& tile, Digit* rows) const {
    int shift = 0;
    Digit* const line = span_line_start(tile.row - place.column, shift);
    Rows::store_digit_tile(rows + place.column + shift, kStageRow, tile.columns);
    if (!place.last) return;
    constexpr int kLine = kLineDigits;
#pragma GCC unroll 8
    for (int s = 0; s < Rows::kRows; ++s) {
      Digit* const row = rows + kStageRow * s;
      Digit* const digits = line + stride * s;
      if (place.top) {
        std::memcpy(digits + kLine, row + kLine, sizeof(Digit) * shift);
      } else {
        stream_line(digits + kLine, row + kLine);
      }
      if (place.bottom) {
        std::memcpy(digits + shift, row + shift, sizeof(Digit) * (kLine - shift));
      } else {
        std::memcpy(row + kLine, row, kDigitLineBytes);
      }
    }
  }

  void start_step(int r) {
    column = r;
    reads = 0;
    writes = 0;
  }

  void flush() const {
    for (int n = 0; n < writes; ++n) {
      if (stage == nullptr) {
        Rows::store_digit_tile(written[n].row, stride, written[n].columns);
      } else {
        stage_tile(written[n], stage + n * stage_pitch);
      }
    }
  }
  // The same tiles `rows_ahead` digit rows further on, asked for: the
  // group that will read and write them there.
  void prefetch_rows_ahead(int64_t rows_ahead) const {
    for (int n = 0; n < reads; ++n) {
#pragma GCC unroll 8
      for (int s = 0; s < Rows::kRows; ++s) {
        __builtin_prefetch(read[n].row + stride * (rows_ahead + s), 0, 3);
      }
    }
    for (int n = 0; n < writes && stage == nullptr; ++n) {
#pragma GCC unroll 8
      for (int s = 0; s < Rows::kRows; ++s) {
        __builtin_prefetch(written[n].row + stride * (rows_ahead + s), 1, 3);
      }
    }
  }
};

// The digit index of the step in each lane: first + s * Q in lane s (Q,
// the digit row's length, is the stride of the group's tiles).
template <RowLanes Rows>
struct LanePositions {
  int64_t first;
  GroupDigits<Rows>* digits;
};
template <RowLanes Rows>
LanePositions<Rows> operator+(LanePositions<Rows> m, int64_t k) {
  return {m.first + k, m.digits};
}
template <RowLanes Rows>
LanePositions<Rows> operator+(int64_t k, LanePositions<Rows> m) {
  return m + k;
}

// The digits z[m.first + s * Q], s < kRows, of one step: a place to
// release into, or an operand.
template <RowLanes Rows>
struct DigitLanes {
  Digit* first;
  GroupDigits<Rows>* digits;
};

// The digit m of z: on one row the digit itself, on a group its lanes.
inline Digit& at(DigitArray z, int64_t m) { return z[m]; }
template <RowLanes Rows>
DigitLanes<Rows> at(DigitArray z, LanePositions<Rows> m) {
  return {z + m.first, m.digits};
}

// The digits' values, from the step's next read tile (loaded at the block's
// first step, column 7, which is where release_row_lanes starts).
template <RowLanes Rows>
[[gnu::always_inline]] inline Rows value_of(DigitLanes<Rows> d) {
  GroupDigits<Rows>& g = *d.digits;
  typename GroupDigits<Rows>::Tile& tile = g.read[g.reads++];
  if (g.column == kDigitTileColumns - 1) {
    tile.row = d.first - g.column;
    Rows::load_digit_tile(tile.row, g.stride, tile.columns);
  }
  return tile.columns[g.column];
}

// The pair of coefficients of every lane (Coefficients on one row).
template <RowLanes Rows>
struct RowCoefficients {
  Rows low;
  Rows high;
};

// unweigh (one_level.h) lane by lane: the same fused products and the same
// rounding, so the same integers.
template <RowLanes Rows>
RowCoefficients<Rows> unweigh_lanes(Rows re, Rows im, Rows weight_re, Rows weight_im) {
  return {round_to_nearest(fmadd(re, weight_re, im * weight_im)),
          round_to_nearest(fmsub(im, weight_re, re * weight_im))};
}

// The arithmetic a step writes: small integer multiples, negation, and the
// digits as operands.
template <RowLanes Rows>
Rows operator*(int k, Rows a) {
  return Rows::splat(k) * a;
}
template <RowLanes Rows>
Rows operator-(Rows a) {
  return Rows::splat(0) - a;
}
template <RowLanes Rows>
Rows operator+(Rows a, DigitLanes<Rows> d) {
  return a + value_of(d);
}
template <RowLanes Rows>
Rows operator-(DigitLanes<Rows> d, Rows a) {
  return value_of(d) - a;
}

// The carry rule of rint_carry (digit.h) lane by lane: t = nearest integer to
// v / 10000, exact halves away from zero, and digit = v - 10000 t, for every
// integer |v| < 2^52. One fused v * 0.0001 + M, M = 1.5 * 2^52, rounds the
// exact v * 0.0001 + M once onto the doubles of [2^52, 2^53), which are the
// integers (|v * 0.0001| < 2^39 keeps it there), so shifted = M + the
// nearest integer to v * 0.0001, and that rounding is the rule's: with
// 0.0001 = 10^-4 (1 + e), e = +4.8e-17, an exact half v = +-(10000 k + 5000)
// gives +-(k + 1/2)(1 + e), beyond the half by (k + 1/2) e > 0, so it goes
// away from zero and no tie is ever broken by evenness; any other v / 10000
// lies at least 10^-4 from a half, and the product moves it by
// |v| 10^-4 e < 2.2e-5, so the nearest integer is that of v / 10000.
// carry = shifted - M is exact (an integer below 2^39), and so is the digit,
// one fused difference whose value, at most 5000, is a double. On the
// carried chain this is one fused product and one subtraction; the digit
// leaves it.
template <RowLanes Rows>
[[gnu::always_inline]] inline void release_lanes(Rows value, Rows& digit, Rows& carry) {
  const Rows shifted = fmadd(value, Rows::splat(0.0001), Rows::splat(0x1.8p52));
  carry = shifted - Rows::splat(0x1.8p52);
  digit = fnmadd(carry, Rows::splat(10000), value);
}

// One step of every lane's chain: the digits := the digits of value, carry
// := their carries.
template <RowLanes Rows>
[[gnu::always_inline]] inline void release_to(DigitLanes<Rows> digits, Rows& carry, Rows value) {
  GroupDigits<Rows>& g = *digits.digits;
  typename GroupDigits<Rows>::Tile& tile = g.written[g.writes++];
  tile.row = digits.first - g.column;
  release_lanes(value, tile.columns[g.column], carry);
}
