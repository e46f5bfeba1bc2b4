// The data moves of the two-level forward half in vertical column blocks
// (transform/vertical_columns.h), for K operands at once: the weighted
// gather of digit rows into a vertical block, and the twiddled scatter from
// it into the work matrices (layout as in transform/two_level.h).
//
// In this layout the forward half needs no transposes. A digit row's 8
// digits of the block, widened to doubles, are already that row's 8 columns
// side by side: times the row's weight (one complex number, its parts
// broadcast) they are the row's real and imaginary parts, stored as they
// are. After the column transforms, row slot j of the block holds the 8
// values of matrix row j, split into parts: each is multiplied by its
// twiddle, formed in split form from its two factors (transform/tables.h),
// and the parts are interleaved into the matrix row's 128 bytes. The
// weighted digits are the products of the plain loops of column_moves.h;
// the twiddles and twiddle products are formed with fused multiply-adds,
// one rounding per part, as the back half's gather forms its twiddles.
//
// The moves are written against the Rows family of the vector layer
// (transform/simd.h): 8 columns are kVerticalColumns / kRows vectors of
// doubles, in the width's lane order in registers and in column order in
// the block. They serve widths of two or more rows and blocks of 8 columns;
// a build without a vector unit takes the plain loops of column_moves.h.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/column_moves.h"
#include "transform/complex_double.h"
#include "transform/one_level.h"
#include "transform/simd.h"
#include "transform/tables.h"
#include "transform/vertical_columns.h"

namespace column_moves {

template <class Rows>
constexpr bool uses_vertical_moves(int block_width) {
  return Rows::kRows >= 2 && kVerticalColumns % Rows::kRows == 0 &&
         block_width == kVerticalColumns;
}

// The vertical block inside a column block: from its first 64-byte
// boundary on, so that each row's real and imaginary parts are one cache
// line each. A column block of P rows has room to spare: 8 (P + 2) complex
// values, 128 P bytes and 256 more.
inline double* vertical_block_in(ComplexDouble* column_block) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(column_block);
  return reinterpret_cast<double*>((at + 63) & ~uintptr_t{63});
}

// What the vertical gather shows of the digits it reads: nothing (see
// gather_weighted_vertical).
struct NoDigitRows {
  template <class Rows>
  void operator()(int, int, const Rows*) const {}
  void end_operand(int) const {}
};

// One row of the vertical block: the 8 digits in `digits` times the row's
// weight, real parts then imaginary parts.
template <class Rows>
[[gnu::always_inline]] inline void store_weighted_row(double* out, const Rows* digits,
                                                      ComplexDouble weight) {
  constexpr int kParts = kVerticalColumns / Rows::kRows;
  const Rows w_re = Rows::splat(weight.re), w_im = Rows::splat(weight.im);
#pragma GCC unroll 8
  for (int v = 0; v < kParts; ++v) {
    Rows::store_doubles(out + v * Rows::kRows, digits[v] * w_re);
    Rows::store_doubles(out + kVerticalColumns + v * Rows::kRows, digits[v] * w_im);
  }
}

// block[k][kVerticalRowDoubles * i + r] = x[k][cols * i + d + r] * weights[i].re
// and block[k][kVerticalRowDoubles * i + 8 + r] = the same * weights[i].im for
// every digit row i and r = 0..7: the products gather_weighted forms. The
// rows are read two at a time, and each pair of digit rows read is also
// handed to rows_seen(k, i, digits): digits[e * kParts + v] holds digits
// d + v kRows .. d + v kRows + kRows - 1 of row i + e (Rows::load_digits's
// lane order, kParts = 8 / kRows); rows_seen.end_operand(k) follows operand
// k's last pair. The product check forms its residues there, from digits
// already in registers. An odd last row is moved but not shown (the
// two-level plans have an even number of rows).
template <int K, class Rows = NativeRows, class RowsSeen = NoDigitRows>
void gather_weighted_vertical(int rows, int cols, int d, const Digit* const* x,
                              WeightTable weights, double* const* block,
                              RowsSeen&& rows_seen = {}) {
  constexpr int kParts = kVerticalColumns / Rows::kRows;
  for (int k = 0; k < K; ++k) {
    const Digit* row = x[k] + d;
    double* out = block[k];
    int i = 0;
    for (; i + 2 <= rows; i += 2, row += int64_t{cols} * 2, out += 2 * kVerticalRowDoubles) {
      Rows digits[2 * kParts];
#pragma GCC unroll 2
      for (int e = 0; e < 2; ++e) {
        const Digit* digit_row = row + int64_t{cols} * e;
        if (i + e + kDigitRowsAhead < rows) {
          __builtin_prefetch(digit_row + int64_t{cols} * kDigitRowsAhead, 0, 2);
        }
#pragma GCC unroll 8
        for (int v = 0; v < kParts; ++v) {
          digits[e * kParts + v] = Rows::load_digits(digit_row + v * Rows::kRows);
        }
      }
      rows_seen(k, i, static_cast<const Rows*>(digits));
      store_weighted_row(out, digits, weights[i]);
      store_weighted_row(out + kVerticalRowDoubles, digits + kParts, weights[i + 1]);
    }
    if (i < rows) {
      Rows digits[kParts];
      for (int v = 0; v < kParts; ++v) digits[v] = Rows::load_digits(row + v * Rows::kRows);
      store_weighted_row(out, digits, weights[i]);
    }
    rows_seen.end_operand(k);
  }
}

// The twiddles of row slot j of a block of 8 columns in split form, formed
// from their factors (transform/tables.h) with one complex product each:
// column factor b times block factor a, one fused rounding per part, as
// the back half's gather forms them (load_split_slot_twiddles).
template <class Rows>
[[gnu::always_inline]] inline void load_split_twiddles(BlockTwiddles t, int j, Rows* tw_re,
                                                       Rows* tw_im) {
  constexpr int kParts = kVerticalColumns / Rows::kRows;
  const Rows a_re = Rows::splat(t.block[j].re), a_im = Rows::splat(t.block[j].im);
  const ComplexDouble* columns = t.columns + int64_t{j} * kVerticalColumns;
#pragma GCC unroll 8
  for (int v = 0; v < kParts; ++v) {
    Rows b_re, b_im;
    Rows::load_parts(columns + v * Rows::kRows, b_re, b_im);
    tw_re[v] = fmsub(b_re, a_re, b_im * a_im);
    tw_im[v] = fmadd(b_im, a_re, b_re * a_im);
  }
}

// work[k][j * matrix_pitch + d + r] = (block[k][kVerticalRowDoubles * j + r] +
// i block[k][kVerticalRowDoubles * j + 8 + r]) * T for every row slot j and
// r = 0..7, with T the twiddles of the block, formed from their factors t
// (scatter_twiddled's products, fused). K matrices of at least
// streamed_bytes are streamed (can_stream_into).
template <int K, class Rows = NativeRows>
void scatter_twiddled_vertical(int rows, int matrix_pitch, int d, const double* const* block,
                               BlockTwiddles t, ComplexDouble* const* work,
                               int64_t streamed_bytes = kStreamedScatterBytes) {
  constexpr int kParts = kVerticalColumns / Rows::kRows;
  // The block factors of four slots are one 64-byte piece of their stream.
  constexpr int kFactorsAPiece = 4;
  const bool streaming = can_stream_into<K>(work, rows, matrix_pitch, streamed_bytes);
  for (int j = 0; j < rows; ++j) {
    if (j % kFactorsAPiece == 0 && j + kTwiddleSlotsAhead + kFactorsAPiece <= rows) {
      const char* bytes = reinterpret_cast<const char*>(t.block + j + kTwiddleSlotsAhead);
      __builtin_prefetch(bytes, 0, 3);
      __builtin_prefetch(bytes + 16 * kFactorsAPiece - 1, 0, 3);
    }
    Rows tw_re[kParts], tw_im[kParts];
    load_split_twiddles(t, j, tw_re, tw_im);
    for (int k = 0; k < K; ++k) {
      const double* in = block[k] + int64_t{j} * kVerticalRowDoubles;
      ComplexDouble* out = work[k] + int64_t{j} * matrix_pitch + d;
#pragma GCC unroll 8
      for (int v = 0; v < kParts; ++v) {
        const Rows x_re = Rows::load_doubles(in + v * Rows::kRows);
        const Rows x_im = Rows::load_doubles(in + kVerticalColumns + v * Rows::kRows);
        const Rows y_re = fmsub(x_re, tw_re[v], x_im * tw_im[v]);
        const Rows y_im = fmadd(x_im, tw_re[v], x_re * tw_im[v]);
        if (streaming) {
          Rows::stream_parts(out + v * Rows::kRows, y_re, y_im);
        } else {
          Rows::store_parts(out + v * Rows::kRows, y_re, y_im);
        }
      }
    }
  }
  if (streaming) Rows::end_streams();
}

}  // namespace column_moves
