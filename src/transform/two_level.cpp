#include "transform/two_level.h"

#include <algorithm>

#include "transform/back_block_layout.h"
#include "transform/column_moves.h"
#include "transform/fault_injector.h"
#include "transform/fft.h"
#include "transform/product_check.h"
#include "transform/residue_lanes.h"
#include "transform/row_lanes.h"
#include "transform/vertical_columns.h"
#include "transform/vertical_moves.h"

namespace {

// One vector of a block's columns added to an operand's residue: the sums
// of the even and odd rows' high and low halves joined (below 2^52), the
// high one scaled by 2^24 and reduced, the columns d + c weighted by their
// powers r^(d + c).
inline NativeRows add_block_columns(const ProductCheck& check, int64_t first_column,
                                    NativeRows total, NativeRows high_even, NativeRows high_odd,
                                    NativeRows low_even, NativeRows low_odd) {
  using Rows = NativeRows;
  Rows column_power, unused;
  Rows::load_parts(check.column_powers() + first_column, column_power, unused);
  const Rows block =
      reduce_lanes((high_even + high_odd) * Rows::splat(0x1p24)) + (low_even + low_odd);
  return reduce_lanes(total + times_lanes(block, column_power));
}

// The residues X(r) of the forward half's operands (product_check.h),
// formed from the pairs of digit rows that the vertical gather
// (vertical_moves.h) has in registers, so that the check reads no memory of
// its own: digits[e * kParts + v] holds digits
// d + v kRows.. of row i + e, one column per lane. Each row adds its digits
// times the {high, low} halves of its power r^(Q i) to one sum per column
// and half, even and odd rows apart so that the two chains of fused
// multiply-adds overlap: exact, a product is below 2^39 and a lane adds
// one per two rows, at most P / 2 <= 2^12 of them (below 2^51). Once per
// operand and block (end_operand) each column's sums are joined (below
// 2^52) and added to the operand's residue (add_block_columns).
template <int K>
struct RowResidues {
  using Rows = NativeRows;
  static constexpr int kParts = kVerticalColumns / Rows::kRows;
  const ProductCheck* check;
  int block_start = 0;
  Rows high[2][kParts], low[2][kParts];
  Rows total[K];

  explicit RowResidues(const ProductCheck* c) : check(c) {
    for (Rows& t : total) t = Rows::splat(0);
    clear_sums();
  }
  void clear_sums() {
    for (int e = 0; e < 2; ++e) {
      for (int v = 0; v < kParts; ++v) high[e][v] = low[e][v] = Rows::splat(0);
    }
  }
  void start_block(int d) { block_start = d; }
  [[gnu::always_inline]] void operator()(int, int i, const Rows* digits) {
    const ComplexDouble* halves = check->row_halves() + i;
#pragma GCC unroll 2
    for (int e = 0; e < 2; ++e) {
      const Rows row_high = Rows::splat(halves[e].re), row_low = Rows::splat(halves[e].im);
#pragma GCC unroll 8
      for (int v = 0; v < kParts; ++v) {
        high[e][v] = fmadd(digits[e * kParts + v], row_high, high[e][v]);
        low[e][v] = fmadd(digits[e * kParts + v], row_low, low[e][v]);
      }
    }
  }
  void end_operand(int k) {
    for (int v = 0; v < kParts; ++v) {
      total[k] = add_block_columns(*check, block_start + v * Rows::kRows, total[k], high[0][v],
                                   high[1][v], low[0][v], low[1][v]);
    }
    clear_sums();
  }
};

// The same where the blocks are column-major (no vector unit), from the
// digits of the block just gathered, still in the caches: lane c of a row's
// vectors holds column d + c. The rows are summed with their powers r^(Q i)
// in two 24-bit halves, each product and the sum over P <= 2^13 rows exact
// (|digit| < 2^15: below 2^52), even and odd rows apart so that the sums
// overlap; then the block's columns are weighted by r^(d + c).
template <int K>
void add_block_residues(const Level& level, const Digit* const* x, int d, NativeRows* total) {
  using Rows = NativeRows;
  constexpr int kVectors = kDigitTileColumns / Rows::kRows;
  const ProductCheck& check = *level.check;
  const int64_t Q = level.plan.cols;
  const ComplexDouble* halves = check.row_halves();
  Rows high[2][K][kVectors], low[2][K][kVectors];
  for (int e = 0; e < 2; ++e) {
    for (int k = 0; k < K; ++k) {
      for (int v = 0; v < kVectors; ++v) high[e][k][v] = low[e][k][v] = Rows::splat(0);
    }
  }
  for (int i = 0; i < level.plan.rows; i += 2) {
    for (int e = 0; e < 2; ++e) {
      const Rows row_high = Rows::splat(halves[i + e].re);
      const Rows row_low = Rows::splat(halves[i + e].im);
      for (int k = 0; k < K; ++k) {
        for (int v = 0; v < kVectors; ++v) {
          const Rows digits = Rows::load_digits(x[k] + Q * (i + e) + d + v * Rows::kRows);
          high[e][k][v] = fmadd(digits, row_high, high[e][k][v]);
          low[e][k][v] = fmadd(digits, row_low, low[e][k][v]);
        }
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    for (int v = 0; v < kVectors; ++v) {
      total[k] = add_block_columns(check, d + v * Rows::kRows, total[k], high[0][k][v],
                                   high[1][k][v], low[0][k][v], low[1][k][v]);
    }
  }
}

// The twiddle factors of the block starting at column d.
inline BlockTwiddles block_twiddles(const Level& level, int d) {
  const LevelPlan& plan = level.plan;
  return block_twiddles(level.twiddles, plan.rows, plan.cols, plan.block_width, d);
}

// Forward half of K operands at once in vertical column blocks
// (vertical_moves.h): gathered weighted (the check's residues formed from
// the digit rows in registers), transformed by vertical_forward, scattered
// twiddled. The digit lines of four blocks are staged (column_moves.h) in
// the column block no operand uses (K x P lines of 64 bytes fit the
// 128 (P + 2) bytes of one for K <= 2), at the AVX2 width too: its vertical
// gather is cheap enough to wait on the rows' cache misses (whole runs at
// n = 24 with the staging: 0.97-1.00 of the time without, -march=haswell).
// The vertical blocks lie in the column blocks 0..K-1.
template <int K>
void columns_forward_vertical_k(const Level& level, const Digit* const* x,
                                ComplexDouble* const* work) {
  const int rows = level.plan.rows, cols = level.plan.cols, block_width = level.plan.block_width;
  const int matrix_pitch = level.plan.matrix_pitch;
  ProductCheck* const check = QUORVEX_PRODUCT_CHECKS ? level.check : nullptr;
  constexpr int kLine = column_moves::kLineDigits;
  const bool staged = K < kScratchSets && cols % kLine == 0;
  level.for_each_range(cols / block_width, [&](int64_t begin, int64_t end, int thread) {
    double* block[K];
    for (int k = 0; k < K; ++k) {
      block[k] = column_moves::vertical_block_in(level.column_block(thread, k));
    }
    Digit* lines[K];
    for (int k = 0; k < K; ++k) {
      lines[k] = reinterpret_cast<Digit*>(level.column_block(thread, kScratchSets - 1)) +
                 int64_t{k} * rows * kLine;
    }
    RowResidues<K> residues(check);
    for (int64_t b = begin; b < end; ++b) {
      const int d = cols - block_width - static_cast<int>(b) * block_width;
      const Digit* const* source = x;
      int source_cols = cols, source_d = d;
      if (staged) {
        const int line = d - d % kLine;
        if (b == begin || d % kLine == kLine - block_width) {
          column_moves::stage_digit_lines<K>(rows, cols, line, x, lines);
        }
        source = lines;
        source_cols = kLine;
        source_d = d - line;
      }
      if (check == nullptr) {
        column_moves::gather_weighted_vertical<K>(rows, source_cols, source_d, source,
                                                  level.weights, block);
      } else {
        residues.start_block(d);
        column_moves::gather_weighted_vertical<K>(rows, source_cols, source_d, source,
                                                  level.weights, block, residues);
      }
      for (int k = 0; k < K; ++k) vertical_forward(rows, block[k]);
      column_moves::scatter_twiddled_vertical<K>(rows, matrix_pitch, d, block,
                                                 block_twiddles(level, d), work);
    }
    if (check != nullptr) {
      for (int k = 0; k < K; ++k) check->add_forward(k, lanes_residue(residues.total[k]));
    }
  });
  forward_fault_point(level, work[0]);
}

// Forward half of K operands at once: each weight and twiddle comes from
// memory once for all of them. The column blocks are independent: a team
// splits them into ranges, each thread through its own column blocks.
// Where the vector layer has rows of doubles, in vertical column blocks;
// elsewhere column-major, by the plain loops of column_moves.h.
template <int K>
void columns_forward_k(const Level& level, const Digit* const* x, ComplexDouble* const* work) {
  if (column_moves::uses_vertical_moves<NativeRows>(level.plan.block_width)) {
    columns_forward_vertical_k<K>(level, x, work);
    return;
  }
  const int rows = level.plan.rows, cols = level.plan.cols, block_width = level.plan.block_width;
  const int block_pitch = level.plan.block_pitch, matrix_pitch = level.plan.matrix_pitch;
  ProductCheck* const check = QUORVEX_PRODUCT_CHECKS ? level.check : nullptr;
  level.for_each_range(cols / block_width, [&](int64_t begin, int64_t end, int thread) {
    ComplexDouble* const block[3] = {level.column_block(thread, 0), level.column_block(thread, 1),
                                level.column_block(thread, 2)};
    NativeRows residues[K];
    for (NativeRows& residue : residues) residue = NativeRows::splat(0);
    for (int64_t b = begin; b < end; ++b) {
      const int d = cols - block_width - static_cast<int>(b) * block_width;
      column_moves::gather_weighted<K>(rows, cols, block_pitch, block_width, d, x, level.weights,
                                       block);
      if (check != nullptr) add_block_residues<K>(level, x, d, residues);
      for (int r = 0; r < block_width; ++r) {
        for (int k = 0; k < K; ++k) fft_forward(rows, block[k] + r * block_pitch);
      }
      column_moves::scatter_twiddled<K>(rows, block_pitch, matrix_pitch, block_width, d, block,
                                        block_twiddles(level, d), work);
    }
    if (check != nullptr) {
      for (int k = 0; k < K; ++k) check->add_forward(k, lanes_residue(residues[k]));
    }
  });
  forward_fault_point(level, work[0]);
}

template <int K>
void columns_inverse_k(const Level& level, int thread, int d, const ComplexDouble* const* work) {
  const int rows = level.plan.rows, block_width = level.plan.block_width;
  const int block_pitch = level.plan.block_pitch, matrix_pitch = level.plan.matrix_pitch;
  ComplexDouble* const block[2] = {level.column_block(thread, 0), level.column_block(thread, 1)};
  if (back_blocks_are_vertical(level.plan)) {
    double* const vertical[2] = {vertical_rows(block[0]), vertical_rows(block[1])};
    column_moves::gather_untwiddled_vertical<K>(rows, matrix_pitch, d, work,
                                                block_twiddles(level, d), vertical);
    for (int k = 0; k < K; ++k) vertical_inverse(rows, vertical[k]);
    return;
  }
  column_moves::gather_untwiddled<K>(rows, block_pitch, matrix_pitch, block_width, d, work,
                                     block_twiddles(level, d), block);
  for (int r = 0; r < block_width; ++r) {
    for (int k = 0; k < K; ++k) fft_inverse(rows, block[k] + r * block_pitch);
  }
}

// The row passes: steps(Q, row of each matrix...) for every row slot j, the
// rows split among the team. Each row is finished (forward, product,
// inverse) before the next starts, and only the Q used elements of a row are
// touched.
template <class Steps, class... Matrix>
void each_row(const Level& level, const Steps& steps, Matrix*... matrices) {
  const int cols = level.plan.cols;
  const int64_t pitch = level.plan.matrix_pitch;
  level.for_each_range(level.plan.rows, [&](int64_t begin, int64_t end, int) {
    for (int64_t j = begin; j < end; ++j) steps(cols, (matrices + j * pitch)...);
  });
}

}  // namespace

void columns_forward(const Level& level, const Digit* x, ComplexDouble* work) {
  const Digit* xs[1] = {x};
  ComplexDouble* works[1] = {work};
  columns_forward_k<1>(level, xs, works);
}

void columns_forward_pair(const Level& level, const Digit* x, const Digit* y, ComplexDouble* work,
                          ComplexDouble* work2) {
  const Digit* xs[2] = {x, y};
  ComplexDouble* works[2] = {work, work2};
  columns_forward_k<2>(level, xs, works);
}

void columns_forward_triple(const Level& level, const Digit* x, const Digit* y, const Digit* z,
                            ComplexDouble* work, ComplexDouble* work2, ComplexDouble* work3) {
  const Digit* xs[3] = {x, y, z};
  ComplexDouble* works[3] = {work, work2, work3};
  columns_forward_k<3>(level, xs, works);
}

void rows_square_keep(const Level& level, ComplexDouble* work, ComplexDouble* cache) {
  each_row(level, [](int Q, ComplexDouble* row, ComplexDouble* kept) {
    fft_forward(Q, row);
    std::copy_n(row, Q, kept);
    fft_multiply(Q, row, row);
    fft_inverse(Q, row);
  }, work, cache);
}

void rows_multiply_cached(const Level& level, ComplexDouble* work, const ComplexDouble* cache) {
  each_row(level, [](int Q, ComplexDouble* row, const ComplexDouble* kept) {
    fft_forward(Q, row);
    fft_multiply(Q, row, kept);
    fft_inverse(Q, row);
  }, work, cache);
}

void rows_product_and_square(const Level& level, ComplexDouble* work, ComplexDouble* work2) {
  each_row(level, [](int Q, ComplexDouble* row, ComplexDouble* row2) {
    fft_forward(Q, row);
    fft_forward(Q, row2);
    fft_multiply(Q, row, row2);
    fft_multiply(Q, row2, row2);
    fft_inverse(Q, row);
    fft_inverse(Q, row2);
  }, work, work2);
}

void rows_product_keep_second(const Level& level, ComplexDouble* work, ComplexDouble* work2) {
  each_row(level, [](int Q, ComplexDouble* row, ComplexDouble* row2) {
    fft_forward(Q, row);
    fft_forward(Q, row2);
    fft_multiply(Q, row, row2);
    fft_inverse(Q, row);
  }, work, work2);
}

void rows_square(const Level& level, ComplexDouble* work) {
  each_row(level, [](int Q, ComplexDouble* row) {
    fft_forward(Q, row);
    fft_multiply(Q, row, row);
    fft_inverse(Q, row);
  }, work);
}

void rows_pair_product_keep_third(const Level& level, ComplexDouble* work, ComplexDouble* work2,
                                  ComplexDouble* cache) {
  each_row(level, [](int Q, ComplexDouble* row, ComplexDouble* row2, ComplexDouble* kept) {
    fft_forward(Q, row);
    fft_forward(Q, row2);
    fft_forward(Q, kept);
    fft_multiply(Q, row, kept);
    fft_multiply(Q, row2, kept);
    fft_inverse(Q, row);
    fft_inverse(Q, row2);
  }, work, work2, cache);
}

void columns_inverse(const Level& level, int d, const ComplexDouble* work) {
  const ComplexDouble* works[1] = {work};
  columns_inverse_k<1>(level, 0, d, works);
}

void columns_inverse_pair(const Level& level, int d, const ComplexDouble* work, const ComplexDouble* work2) {
  const ComplexDouble* works[2] = {work, work2};
  columns_inverse_k<2>(level, 0, d, works);
}

void columns_inverse_of_thread(const Level& level, int thread, int d, const ComplexDouble* work,
                               const ComplexDouble* work2) {
  const ComplexDouble* works[2] = {work, work2};
  if (work2 == nullptr) {
    columns_inverse_k<1>(level, thread, d, works);
  } else {
    columns_inverse_k<2>(level, thread, d, works);
  }
}
