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

#include <cstdint>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/simd.h"

// The types with one lane per digit row: the Rows of every width.
template <class T>
concept RowLanes = requires { T::kRows; };

// The columns of a column block.
constexpr int kDigitTileColumns = 8;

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

  void start_step(int r) {
    column = r;
    reads = 0;
    writes = 0;
  }
  void flush() const {
    for (int n = 0; n < writes; ++n) {
      Rows::store_digit_tile(written[n].row, stride, written[n].columns);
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
    for (int n = 0; n < writes; ++n) {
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
// v / 10000, exact halves away from zero, that is
//   t = sign(v) * floor((|v| + 5000) / 10000),
// and digit = v - 10000 t. The quotient comes from one fused
// |v| * 0.0001 + 0.5 and is exact for |v| < 2^52: with |v| + 5000 =
// 10000 k + j (0 <= j < 10000) the fused value is k + j / 10000 plus
// (|v| / 10000) e, where 0.0001 = 10^-4 (1 + e) and e = 4.8e-17, rounded
// once. At j = 0 it is at least k, so the floor is k; at j = 9999 it is at
// least 10^-4 - k e > 7e-5 below k + 1, more than half an ulp of k + 1 for
// k < 2^39, so it rounds below k + 1; rounding is monotone, so every j
// gives k. The digit is an exact fused difference.
template <RowLanes Rows>
[[gnu::always_inline]] inline void release_lanes(Rows value, Rows& digit, Rows& carry) {
  const Rows quotient =
      round_down(fmadd(magnitude(value), Rows::splat(0.0001), Rows::splat(0.5)));
  carry = with_sign_of(quotient, value);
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
