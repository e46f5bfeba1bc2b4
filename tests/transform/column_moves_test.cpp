// The column moves. The vertical moves (transform/vertical_moves.h and the
// back half's gather into vertical blocks) at every width the build
// targets, against the plain loops and the fused formulas the vector layer
// promises: the weighted digits (gathered from the digit rows and from
// their staged lines) bit for bit, the twiddle products (each twiddle
// formed from its block and column factors) bit for bit; the scatter
// streams where it may and stores as usual below its size bound, the same
// values; nothing outside a block's rows or a matrix row's block changes.
// The plain loops, which a build without a vector unit runs, against the
// same formulas to within a few ulps (the compiler may or may not fuse
// their products).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/vector_widths.h"
#include "transform/column_moves.h"
#include "transform/simd.h"
#include "transform/vertical_moves.h"

namespace {

constexpr int kWidth = column_moves::kTileColumns;
constexpr int kOperands = 2;
constexpr double kUntouched = -7.25;

// One case: a block of 8 columns at column d of a rows x cols digit matrix.
struct MoveCase {
  int rows;
  int cols;
  int matrix_extra;  // matrix pitch = cols + matrix_extra
  int d;
};

constexpr MoveCase kCases[] = {{16, 32, 4, 8}, {16, 32, 5, 24}, {6, 16, 4, 0},
                               {7, 16, 4, 8},  {64, 64, 4, 56}};

// 64-byte aligned storage of ComplexDouble, so the streamed stores can be taken.
struct AlignedComplex {
  explicit AlignedComplex(size_t n)
      : data(static_cast<ComplexDouble*>(std::aligned_alloc(64, ((n * 16 + 63) / 64) * 64))), size(n) {
    for (size_t i = 0; i < n; ++i) data[i] = {kUntouched, kUntouched};
  }
  ~AlignedComplex() { std::free(data); }
  AlignedComplex(const AlignedComplex&) = delete;
  AlignedComplex& operator=(const AlignedComplex&) = delete;
  ComplexDouble* data;
  size_t size;
};

ComplexDouble random_complex(std::mt19937_64& rng, double scale) {
  std::uniform_real_distribution<double> u(-scale, scale);
  return {u(rng), u(rng)};
}

// a * w and a * conj(w) as the layer forms them: one fused rounding per part.
ComplexDouble fused_times(ComplexDouble a, ComplexDouble w) {
  return {std::fma(a.re, w.re, -(a.im * w.im)), std::fma(a.im, w.re, a.re * w.im)};
}
ComplexDouble fused_times_conj(ComplexDouble a, ComplexDouble w) {
  return {std::fma(a.re, w.re, a.im * w.im), std::fma(a.im, w.re, -(a.re * w.im))};
}

// Each element within tolerance(i) of the wanted one (0: bit for bit).
template <class Tolerance>
void expect_within(const AlignedComplex& got, const AlignedComplex& want, const char* what,
                   const MoveCase& c, const Tolerance& tolerance) {
  for (size_t i = 0; i < got.size; ++i) {
    const ComplexDouble w = want.data[i];
    ASSERT_LE(std::abs(got.data[i].re - w.re), tolerance(i))
        << what << " element " << i << ", rows " << c.rows << " pitch extra " << c.matrix_extra;
    ASSERT_LE(std::abs(got.data[i].im - w.im), tolerance(i))
        << what << " element " << i << ", rows " << c.rows << " pitch extra " << c.matrix_extra;
  }
}
void expect_same(const AlignedComplex& got, const AlignedComplex& want, const char* what,
                 const MoveCase& c) {
  expect_within(got, want, what, c, [](size_t) { return 0.0; });
}

double norm1(ComplexDouble a) { return std::abs(a.re) + std::abs(a.im); }

// A case's random inputs: the rows' weights, the twiddles' block and column
// factors, and kOperands operands of digits in [-5000, 5000].
struct MoveInputs {
  MoveInputs(const MoveCase& c, std::mt19937_64& rng)
      : weights(c.rows), block_factors(c.rows), column_factors(size_t(c.rows) * kWidth),
        twiddles{block_factors.data(), column_factors.data()},
        digits(kOperands, std::vector<Digit>(size_t(c.rows) * c.cols)) {
    for (ComplexDouble& w : weights) w = random_complex(rng, 1.0);
    for (ComplexDouble& a : block_factors) a = random_complex(rng, 1.0);
    for (ComplexDouble& b : column_factors) b = random_complex(rng, 1.0);
    std::uniform_int_distribution<int> digit(-5000, 5000);
    for (auto& operand : digits) {
      for (Digit& v : operand) v = static_cast<Digit>(digit(rng));
    }
    for (int k = 0; k < kOperands; ++k) x[k] = digits[k].data();
  }
  MoveInputs(const MoveInputs&) = delete;

  // The twiddle of row slot j, column d + r, as the fused moves form it.
  ComplexDouble twiddle(int j, int r) const {
    return fused_times(column_factor(j, r), block_factors[j]);
  }
  ComplexDouble column_factor(int j, int r) const { return column_factors[size_t(j) * kWidth + r]; }

  std::vector<ComplexDouble> weights, block_factors, column_factors;
  BlockTwiddles twiddles;
  std::vector<std::vector<Digit>> digits;
  const Digit* x[kOperands];
};

// The plain loops on a column-major block: the gather's products exact,
// the twiddle products within a few ulps of the fused ones, the rows of the
// block past P and the matrix outside the block's columns untouched.
TEST(ColumnMoves, PlainLoopsMatchTheirFormulas) {
  for (const MoveCase& c : kCases) {
    std::mt19937_64 rng(c.rows * 1000 + c.d + 2);
    const int block_pitch = c.rows + 2, matrix_pitch = c.cols + c.matrix_extra;
    const size_t block_elems = size_t(block_pitch) * kWidth;
    const size_t matrix_elems = size_t(matrix_pitch) * c.rows;
    const MoveInputs inputs(c, rng);
    // The plain products round every product where the fused ones round
    // once per part: a few ulps of the terms, however much they cancel.
    const auto product_tolerance = [&](ComplexDouble value, int j, int r) {
      return 1e-14 * norm1(value) * norm1(inputs.column_factor(j, r)) * norm1(inputs.block_factors[j]);
    };

    AlignedComplex got_block[kOperands] = {AlignedComplex(block_elems), AlignedComplex(block_elems)};
    AlignedComplex want_block[kOperands] = {AlignedComplex(block_elems), AlignedComplex(block_elems)};
    ComplexDouble* got_b[kOperands] = {got_block[0].data, got_block[1].data};
    column_moves::gather_weighted<kOperands>(c.rows, c.cols, block_pitch, kWidth, c.d, inputs.x,
                                             inputs.weights.data(), got_b);
    for (int k = 0; k < kOperands; ++k) {
      for (int i = 0; i < c.rows; ++i) {
        for (int r = 0; r < kWidth; ++r) {
          const double v = inputs.x[k][size_t(i) * c.cols + c.d + r];
          want_block[k].data[r * block_pitch + i] = {v * inputs.weights[i].re, v * inputs.weights[i].im};
        }
      }
      expect_same(got_block[k], want_block[k], "plain gather", c);
    }

    AlignedComplex got_matrix[kOperands] = {AlignedComplex(matrix_elems),
                                            AlignedComplex(matrix_elems)};
    AlignedComplex want_matrix[kOperands] = {AlignedComplex(matrix_elems),
                                             AlignedComplex(matrix_elems)};
    ComplexDouble* got_m[kOperands] = {got_matrix[0].data, got_matrix[1].data};
    column_moves::scatter_twiddled<kOperands>(c.rows, block_pitch, matrix_pitch, kWidth, c.d,
                                              got_b, inputs.twiddles, got_m);
    for (int k = 0; k < kOperands; ++k) {
      for (int j = 0; j < c.rows; ++j) {
        for (int r = 0; r < kWidth; ++r) {
          want_matrix[k].data[size_t(j) * matrix_pitch + c.d + r] =
              fused_times(got_b[k][r * block_pitch + j], inputs.twiddle(j, r));
        }
      }
      expect_within(got_matrix[k], want_matrix[k], "plain scatter", c, [&](size_t i) {
        const int j = static_cast<int>(i / matrix_pitch), r = static_cast<int>(i % matrix_pitch) - c.d;
        if (r < 0 || r >= kWidth) return 0.0;
        return product_tolerance(got_b[k][r * block_pitch + j], j, r);
      });
    }

    AlignedComplex got_back[kOperands] = {AlignedComplex(block_elems), AlignedComplex(block_elems)};
    AlignedComplex want_back[kOperands] = {AlignedComplex(block_elems), AlignedComplex(block_elems)};
    ComplexDouble* back[kOperands] = {got_back[0].data, got_back[1].data};
    const ComplexDouble* matrices[kOperands] = {got_m[0], got_m[1]};
    column_moves::gather_untwiddled<kOperands>(c.rows, block_pitch, matrix_pitch, kWidth, c.d,
                                               matrices, inputs.twiddles, back);
    for (int k = 0; k < kOperands; ++k) {
      for (int j = 0; j < c.rows; ++j) {
        for (int r = 0; r < kWidth; ++r) {
          want_back[k].data[r * block_pitch + j] =
              fused_times_conj(got_m[k][size_t(j) * matrix_pitch + c.d + r], inputs.twiddle(j, r));
        }
      }
      expect_within(got_back[k], want_back[k], "plain gather untwiddled", c, [&](size_t i) {
        const int r = static_cast<int>(i / block_pitch), j = static_cast<int>(i % block_pitch);
        if (j >= c.rows) return 0.0;
        return product_tolerance(got_m[k][size_t(j) * matrix_pitch + c.d + r], j, r);
      });
    }
  }
}

// What the vertical gather shows of the digit rows: each pair as it is
// handed over, in column order (store_doubles undoes the lane order).
template <class Rows>
struct RecordedRows {
  static constexpr int kParts = kWidth / Rows::kRows;
  struct Pair {
    int k, i;
    double digits[2][kWidth];
  };
  std::vector<Pair> pairs;
  std::vector<int> ended;
  void operator()(int k, int i, const Rows* digits) {
    Pair pair{k, i, {}};
    for (int e = 0; e < 2; ++e) {
      for (int v = 0; v < kParts; ++v) {
        Rows::store_doubles(pair.digits[e] + v * Rows::kRows, digits[e * kParts + v]);
      }
    }
    pairs.push_back(pair);
  }
  void end_operand(int k) { ended.push_back(k); }
};

// The vertical moves against the plain loops: the gather's weighted digits
// (from the digit rows and from the staged lines) bit for bit, every pair of
// rows shown once as read; the scatter's twiddle products as the layer
// forms them, streamed or stored; the back half's gather from the
// scattered matrices, untwiddled as the layer forms it, at every row slot
// (row slot j: 8 real parts, then 8 imaginary parts), nothing past the last
// row written. The column blocks start 16 bytes past a
// line, so the vertical block is moved to the next line, and nothing of a
// column block outside its 128 P bytes nor of a matrix's padding changes.
template <class Rows>
void check_vertical_moves_of_width() {
  constexpr int kRowDoubles = kVerticalRowDoubles;
  for (const MoveCase& c : kCases) {
    std::mt19937_64 rng(c.rows * 1000 + c.d + 1);
    const int block_pitch = c.rows + 2, matrix_pitch = c.cols + c.matrix_extra;
    const size_t block_elems = size_t(block_pitch) * kWidth;
    const size_t matrix_elems = size_t(matrix_pitch) * c.rows;
    const auto where = [&](const char* what, int k, size_t at) {
      return testing::Message() << what << ", rows " << c.rows << " cols " << c.cols << " d "
                                << c.d << ", operand " << k << " element " << at;
    };

    const MoveInputs inputs(c, rng);

    // The plain loops' weighted digits, in column order.
    AlignedComplex plain[kOperands] = {AlignedComplex(block_elems), AlignedComplex(block_elems)};
    ComplexDouble* plain_b[kOperands] = {plain[0].data, plain[1].data};
    column_moves::gather_weighted<kOperands>(c.rows, c.cols, block_pitch, kWidth, c.d, inputs.x,
                                             inputs.weights.data(), plain_b);

    AlignedComplex column_blocks[kOperands] = {AlignedComplex(block_elems + 1),
                                               AlignedComplex(block_elems + 1)};
    double* block[kOperands];
    for (int k = 0; k < kOperands; ++k) {
      block[k] = column_moves::vertical_block_in(column_blocks[k].data + 1);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(block[k]) % 64, 0u);
    }
    // Every double of the column block outside the vertical block's rows holds the sentinel.
    const auto outside_untouched = [&](int k, const char* what) {
      const double* all = &column_blocks[k].data[1].re;
      const int64_t first = block[k] - all, last = first + int64_t{kRowDoubles} * c.rows;
      for (int64_t at = 0; at < int64_t(2 * block_elems); ++at) {
        if (at >= first && at < last) continue;
        ASSERT_EQ(all[at], kUntouched) << where(what, k, size_t(at));
      }
    };
    const auto expect_gathered = [&](const char* what) {
      for (int k = 0; k < kOperands; ++k) {
        for (int i = 0; i < c.rows; ++i) {
          for (int r = 0; r < kWidth; ++r) {
            const ComplexDouble want = plain[k].data[r * block_pitch + i];
            const size_t at = size_t(i) * kRowDoubles + r;
            ASSERT_EQ(block[k][at], want.re) << where(what, k, at);
            ASSERT_EQ(block[k][at + kWidth], want.im) << where(what, k, at);
          }
        }
        outside_untouched(k, what);
      }
    };

    RecordedRows<Rows> seen;
    column_moves::gather_weighted_vertical<kOperands, Rows>(c.rows, c.cols, c.d, inputs.x, inputs.weights.data(),
                                                            block, seen);
    expect_gathered("vertical gather");
    ASSERT_EQ(seen.pairs.size(), size_t(kOperands * (c.rows / 2)));
    EXPECT_EQ(seen.ended, (std::vector<int>{0, 1}));
    for (size_t n = 0; n < seen.pairs.size(); ++n) {
      const auto& pair = seen.pairs[n];
      ASSERT_EQ(pair.k, int(n) / (c.rows / 2));
      ASSERT_EQ(pair.i, 2 * (int(n) % (c.rows / 2)));
      for (int e = 0; e < 2; ++e) {
        for (int r = 0; r < kWidth; ++r) {
          ASSERT_EQ(pair.digits[e][r], inputs.x[pair.k][size_t(pair.i + e) * c.cols + c.d + r])
              << where("digit rows shown", pair.k, size_t(pair.i + e) * c.cols + c.d + r);
        }
      }
    }

    if (c.cols % column_moves::kLineDigits == 0) {
      constexpr int kLine = column_moves::kLineDigits;
      std::vector<Digit> staging[kOperands];
      for (auto& lines : staging) lines.assign(size_t(c.rows) * kLine, Digit{-1});
      Digit* lines[kOperands] = {staging[0].data(), staging[1].data()};
      const int line = c.d - c.d % kLine;
      column_moves::stage_digit_lines<kOperands>(c.rows, c.cols, line, inputs.x, lines);
      const Digit* staged[kOperands] = {lines[0], lines[1]};
      for (int k = 0; k < kOperands; ++k) {
        std::fill_n(block[k], size_t(kRowDoubles) * c.rows, kUntouched);
      }
      column_moves::gather_weighted_vertical<kOperands, Rows>(c.rows, kLine, c.d - line, staged,
                                                              inputs.weights.data(), block);
      expect_gathered("vertical gather from staged lines");
    }

    // Scatter: random values in the block (the digits' products are too
    // tame to show a part mixed up), each slot times its twiddle.
    for (int k = 0; k < kOperands; ++k) {
      for (size_t at = 0; at < size_t(kRowDoubles) * c.rows; ++at) {
        block[k][at] = random_complex(rng, 100.0).re;
      }
    }
    const double* in[kOperands] = {block[0], block[1]};
    AlignedComplex streamed[kOperands] = {AlignedComplex(matrix_elems), AlignedComplex(matrix_elems)};
    AlignedComplex stored[kOperands] = {AlignedComplex(matrix_elems), AlignedComplex(matrix_elems)};
    ComplexDouble* streamed_m[kOperands] = {streamed[0].data, streamed[1].data};
    ComplexDouble* stored_m[kOperands] = {stored[0].data, stored[1].data};
    column_moves::scatter_twiddled_vertical<kOperands, Rows>(c.rows, matrix_pitch, c.d, in,
                                                             inputs.twiddles, streamed_m,
                                                             /*streamed_bytes=*/0);
    column_moves::scatter_twiddled_vertical<kOperands, Rows>(c.rows, matrix_pitch, c.d, in,
                                                             inputs.twiddles, stored_m);
    for (int k = 0; k < kOperands; ++k) {
      AlignedComplex want(matrix_elems);
      for (int j = 0; j < c.rows; ++j) {
        for (int r = 0; r < kWidth; ++r) {
          const ComplexDouble value = {block[k][size_t(j) * kRowDoubles + r],
                                       block[k][size_t(j) * kRowDoubles + kWidth + r]};
          const ComplexDouble twiddle = inputs.twiddle(j, r);
          want.data[size_t(j) * matrix_pitch + c.d + r] = fused_times(value, twiddle);
        }
      }
      expect_same(streamed[k], want, "vertical scatter streamed", c);
      expect_same(stored[k], want, "vertical scatter stored", c);
    }

    constexpr int kRow = 2 * kWidth, kPast = 2 * kRow;
    std::vector<double> vertical[kOperands];
    for (auto& v : vertical) v.assign(size_t(c.rows) * kRow + kPast, kUntouched);
    double* vertical_b[kOperands] = {vertical[0].data(), vertical[1].data()};
    const ComplexDouble* matrices[kOperands] = {streamed_m[0], streamed_m[1]};
    column_moves::gather_untwiddled_vertical<kOperands, Rows>(c.rows, matrix_pitch, c.d, matrices,
                                                              inputs.twiddles, vertical_b);
    for (int k = 0; k < kOperands; ++k) {
      for (int j = 0; j < c.rows; ++j) {
        for (int r = 0; r < kWidth; ++r) {
          const ComplexDouble twiddle = inputs.twiddle(j, r);
          const ComplexDouble want =
              fused_times_conj(streamed_m[k][size_t(j) * matrix_pitch + c.d + r], twiddle);
          ASSERT_EQ(vertical[k][size_t(j) * kRow + r], want.re)
              << where("vertical gather untwiddled", k, size_t(j) * kRow + r);
          ASSERT_EQ(vertical[k][size_t(j) * kRow + kWidth + r], want.im)
              << where("vertical gather untwiddled", k, size_t(j) * kRow + kWidth + r);
        }
      }
      for (size_t e = size_t(c.rows) * kRow; e < vertical[k].size(); ++e) {
        ASSERT_EQ(vertical[k][e], kUntouched) << where("vertical gather untwiddled past", k, e);
      }
    }
  }
}

}  // namespace

TEST(ColumnMoves, VerticalMovesOfTheAvx2WidthMatchPlainLoops) {
#ifdef QUORVEX_SIMD_AVX2
  check_vertical_moves_of_width<Avx2Rows>();
#else
  GTEST_SKIP() << kNoAvx2Width;
#endif
}

TEST(ColumnMoves, VerticalMovesOfTheAvx512WidthMatchPlainLoops) {
#ifdef QUORVEX_SIMD_AVX512
  check_vertical_moves_of_width<Avx512Rows>();
#else
  GTEST_SKIP() << kNoAvx512Width;
#endif
}
