// The data moves of the two-level column passes, for K operands at once:
// the weighted gather of digit rows into a column block, the twiddled moves
// between a column block and the work matrix (layout as in
// transform/two_level.h), and what they share: the block width, the cache
// requests, the streamed stores of the scatter, the staging of digit lines.
//
// Where the vector layer has two or more lanes and the blocks are 8 columns
// wide (every plan's width), the forward half moves vertical blocks
// (transform/vertical_moves.h) and the back half gathers into them
// (gather_untwiddled_vertical below): a vertical block's rows are the
// matrix rows' values split into parts, so no move transposes. The plain
// loops here serve the scalar width (a build without a vector unit) and
// any other block width, column-major blocks one element at a time: the
// weighted digits are the same products as the vertical gather's; the
// vertical moves form the twiddles and twiddle products with fused
// multiply-adds (one rounding fewer, within an ulp of the plain loops'
// values); the rounded coefficients are the same either way. Each weight
// and twiddle comes from memory once for all K operands.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/one_level.h"
#include "transform/simd.h"
#include "transform/tables.h"

namespace column_moves {

inline ComplexDouble mul(ComplexDouble a, ComplexDouble b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline ComplexDouble mul_conj(ComplexDouble a, ComplexDouble b) {
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

// The block width of the vertical moves: 8 digits are one 16-byte line of a
// digit row, and 8 complex values two 64-byte lines of a matrix row.
constexpr int kTileColumns = 8;

// Consecutive digit rows lie Q digits apart and row slots of the matrix Q + 4
// slots apart: strides the hardware prefetchers do not follow, so every row
// would wait for its own cache misses. Each row instead asks for the row
// some rows ahead, and those misses overlap the work in between (measured
// on whole runs: the two gathers lose a third to a half of their time). The twiddles are one sequential stream, but the hardware
// prefetchers fall behind it when the matrix misses compete: they too are
// asked for: the block factors of the twiddles (transform/tables.h); their
// column factors, 8 P values read again for every block, come from the
// second-level cache in sequence, which the prefetchers keep up with
// (without asking for them the run measured a little faster, 0.99). The
// digit rows come from the third-level cache or memory, so they are asked
// for 64 rows ahead: 16 left the AVX2 gather waiting on them (at n = 24
// its time went to 0.89 with 64, the AVX-512 one's stayed as it was).
constexpr int kDigitRowsAhead = 64;
constexpr int kSlotsAhead = 8;
constexpr int kTwiddleSlotsAhead = 64;

// The back half reads a block's 128 bytes of every matrix row: 2 K P lines
// from memory, rows 64 KiB apart, whose misses overlap only as far as the
// core has room for misses in flight. Asked for by the gather itself, a
// pass ahead (the next block lies beside the current one, in the same open
// memory page), the next block's misses took that room while the gather
// ran: at the n = 24 top level the gather of two matrices took 15.5-16.5
// thousand TSC cycles a block, 19-20 thousand without those requests, 9
// thousand when its lines are all in the cache (measured inside whole
// runs). Asking there for the next two or four blocks every second or
// fourth pass (256 or 512 bytes a page opening) did not help (whole runs
// 1.007 and 1.021 of the time), nor did asking during the column
// transforms (1.004-1.010), whose loads come from the second-level cache
// through the same room. So the release asks for the next block
// (back_halves.h, NextBlockLines), the row slots of each group of digit
// rows with that group (8 at the AVX-512 width, 4 at AVX2's), among the
// carry chains' arithmetic, which has few misses of its own: the gather then
// takes about 10.5 thousand cycles, the block's whole pass 39 thousand
// instead of 43 thousand (whole runs 0.978). At the n = 26 top level
// (P = 1024) the gather goes from 44 to 35 thousand cycles, but the pass
// only from 108 to 107 thousand (whole runs 0.995): there the release
// takes the wait. The lines, K P 128 bytes (128 KiB at the n = 24 top
// level, 256 KiB from n = 25 on), now wait in the second-level cache only
// for the rest of the release (before: through the column transforms and
// the release); on a 512 KiB cache some may go on to the third-level
// cache, which the processor fills with what the second level evicts (not
// measured on such a machine). Asking for two or four blocks with every
// second or fourth release was slower (1.019 and 1.020). With columns of
// 2048 points (n = 28 and up on a 1 MiB cache) the next block is 512 KiB,
// and the column blocks and the release's line stage take more than the
// second-level cache already: asked for by the release, whole runs at n = 28
// on two threads took 1.04 of the time (3 pairs), so there (P > 1024) the
// gather asks, 16 slots ahead, as before (0.98 against the release asking).
constexpr int kNextBlockSlotsAhead = 16;
inline bool release_asks_next_block(int rows) { return rows <= 1024; }

// The 8 complex values (128 bytes, two lines when aligned) of a row slot.
[[gnu::always_inline]] inline void prefetch_slot(const ComplexDouble* slot) {
  const char* bytes = reinterpret_cast<const char*>(slot);
#pragma GCC unroll 4
  for (const int offset : {0, 64, 127}) __builtin_prefetch(bytes + offset, 0, 3);
}

// The 8 complex values left of `slot` (the next block's 128 bytes: two
// whole lines, the matrices being aligned to lines with a pitch of Q + 4
// slots), into the second-level cache.
[[gnu::always_inline]] inline void prefetch_next_block_slot(const ComplexDouble* slot) {
  const char* bytes = reinterpret_cast<const char*>(slot - kTileColumns);
  __builtin_prefetch(bytes, 0, 2);
  __builtin_prefetch(bytes + 64, 0, 2);
}

// The lines of block d (128 bytes, two whole lines, the matrices being
// aligned to lines with a pitch of Q + 4 slots) in row slots begin..end-1
// of `count` matrices, into the second-level cache (hint 2: the first-level
// cache stays with the work at hand).
inline void prefetch_block_lines(const ComplexDouble* const* work, int count, int matrix_pitch,
                                 int d, int begin, int end) {
  for (int k = 0; k < count; ++k) {
    const ComplexDouble* slot = work[k] + d + int64_t{matrix_pitch} * begin;
    for (int j = begin; j < end; ++j, slot += matrix_pitch) {
      const char* bytes = reinterpret_cast<const char*>(slot);
      __builtin_prefetch(bytes, 0, 2);
      __builtin_prefetch(bytes + 64, 0, 2);
    }
  }
}

// The twiddle of row slot j, column d + r, as the plain loops form it.
inline ComplexDouble slot_twiddle(BlockTwiddles t, int block_width, int j, int r) {
  return mul(t.columns[int64_t{j} * block_width + r], t.block[j]);
}

// A matrix far larger than the caches is read back from memory anyway: when
// a block's row is two whole aligned lines it is written with streaming
// stores, which neither read the lines first nor push the column blocks out
// of the cache. K matrices that together stay below the third-level cache
// are stored as usual instead, and the row pass finds them there: a
// streamed line goes to memory and comes back from it. The bound is the
// 16 MiB third-level cache of a Zen 2 core complex (half of Zen 5's):
// whole runs at n = 22 took 0.962 of the time with it, 0.934 with 32 MiB
// (which only Zen 5's cache holds), and n = 24 0.979-0.993 (its lower
// levels); storing every size as usual took 1.09 at n = 24.
constexpr int64_t kStreamedScatterBytes = int64_t{16} << 20;

template <int K>
bool can_stream_into(ComplexDouble* const* work, int rows, int matrix_pitch,
                     int64_t streamed_bytes) {
  bool aligned = matrix_pitch % 4 == 0;
  for (int k = 0; k < K; ++k) aligned = aligned && reinterpret_cast<uintptr_t>(work[k]) % 64 == 0;
  const int64_t bytes = int64_t{K} * rows * matrix_pitch * int64_t{sizeof(ComplexDouble)};
  return aligned && bytes >= streamed_bytes;
}

// A digit row of 2^k digits is a power of two bytes long, so the rows of a
// number share a few sets of the second-level cache too, far too few to keep
// a block's lines (one per row) until the next block: each 64-byte line
// holds the digits of four blocks, and the gathers of the four would fetch
// it four times. The forward half instead copies the lines of four blocks
// once into a staging area, row after row (64 bytes a row, contiguous), and
// gathers the four from there: at the n = 24 top level the gathers of a
// forward half of two operands take 1.3 ms instead of 2.5 ms
// (column_moves_bench, when the gather transposed its tiles), whole runs
// 0.97-0.99 of their time. The vertical gather stages at every vector width
// (see columns_forward_vertical_k).
constexpr int kLineDigits = 32;
constexpr int kLineRowsAhead = 32;

// staged[k][kLineDigits * i + c] = x[k][cols * i + line + c] for every digit
// row i and c = 0..31: the lines of the blocks line..line+31 of K operands.
template <int K>
void stage_digit_lines(int rows, int cols, int line, const Digit* const* x, Digit* const* staged) {
  for (int k = 0; k < K; ++k) {
    const Digit* row = x[k] + line;
    Digit* out = staged[k];
    for (int i = 0; i < rows; ++i, row += cols, out += kLineDigits) {
      if (i + kLineRowsAhead < rows) __builtin_prefetch(row + int64_t{cols} * kLineRowsAhead, 0, 2);
      std::memcpy(out, row, kLineDigits * sizeof(Digit));
    }
  }
}

// block[k][r * block_pitch + i] = x[k][cols * i + d + r] * weights[i] for
// every digit row i and r = 0..block_width-1.
template <int K>
void gather_weighted(int rows, int cols, int block_pitch, int block_width, int d,
                     const Digit* const* x, WeightTable weights, ComplexDouble* const* block) {
  for (int i = 0; i < rows; ++i) {
    const ComplexDouble w = weights[i];
    const int64_t base = static_cast<int64_t>(cols) * i + d;
    for (int r = block_width - 1; r >= 0; --r) {
      for (int k = 0; k < K; ++k) {
        const double digit = x[k][base + r];
        block[k][r * block_pitch + i] = {digit * w.re, digit * w.im};
      }
    }
  }
}

// work[k][j * matrix_pitch + q] = block[k][(q - d) * block_pitch + j] * T
// for every row slot j and q = d..d+block_width-1, with T the twiddles of the
// block, formed from their factors t.
template <int K>
void scatter_twiddled(int rows, int block_pitch, int matrix_pitch, int block_width, int d,
                      ComplexDouble* const* block, BlockTwiddles t, ComplexDouble* const* work) {
  for (int j = 0; j < rows; ++j) {
    const int64_t row = static_cast<int64_t>(j) * matrix_pitch;
    for (int q = d + block_width - 1; q >= d; --q) {
      const ComplexDouble twiddle = slot_twiddle(t, block_width, j, q - d);
      for (int k = 0; k < K; ++k) {
        work[k][row + q] = mul(block[k][(q - d) * block_pitch + j], twiddle);
      }
    }
  }
}

// The converse: block[k][(q - d) * block_pitch + j] = work[k][j * matrix_pitch + q] * conj(T).
template <int K>
void gather_untwiddled(int rows, int block_pitch, int matrix_pitch, int block_width, int d,
                       const ComplexDouble* const* work, BlockTwiddles t, ComplexDouble* const* block) {
  for (int j = 0; j < rows; ++j) {
    const int64_t row = static_cast<int64_t>(j) * matrix_pitch;
    for (int q = d + block_width - 1; q >= d; --q) {
      const ComplexDouble twiddle = slot_twiddle(t, block_width, j, q - d);
      for (int k = 0; k < K; ++k) {
        block[k][(q - d) * block_pitch + j] = mul_conj(work[k][row + q], twiddle);
      }
    }
  }
}

// The back half's gather into vertical blocks (transform/vertical_columns.h):
// vertical[k][16 j + r] and vertical[k][16 j + 8 + r] are the real and
// imaginary parts of work[k][j * matrix_pitch + d + r] * conj(T) for every
// row slot j and r = 0..7. No transpose: a slot's 8 values (128 bytes) are
// split into their parts (two permutes of two vectors at the widest width)
// and multiplied by the twiddles in split form. Each twiddle is formed from
// its two factors (transform/tables.h) with one complex product, column
// factor b times block factor a, one fused rounding per part: within about
// two ulps of the exact twiddle, A and B each within half an ulp of theirs.
// The operands go side by side, one twiddle of a slot for both: with no
// tiles to hold, the registers suffice (column_moves_bench at the n = 24
// top level: 0.90 of the time of the operands one after the other, 0.84-0.86
// of the time of a gather that transposed tiles of the matrix rows into
// column-major blocks).
template <class Rows>
[[gnu::always_inline]] inline void load_split_slot_twiddles(BlockTwiddles t, int j, Rows* re,
                                                            Rows* im) {
  constexpr int kParts = kTileColumns / Rows::kRows;
  const Rows a_re = Rows::splat(t.block[j].re), a_im = Rows::splat(t.block[j].im);
#pragma GCC unroll 8
  for (int p = 0; p < kParts; ++p) {
    Rows b_re, b_im;
    Rows::load_split_parts(t.columns + int64_t{j} * kTileColumns + p * Rows::kRows, b_re, b_im);
    re[p] = fmsub(b_re, a_re, b_im * a_im);
    im[p] = fmadd(b_im, a_re, b_re * a_im);
  }
}

// What the vertical gather asks for at row slot j of block d: in each of
// the K matrices the slot kSlotsAhead further on, and the next block's two lines
// kNextBlockSlotsAhead further on while their page is open; the twiddles'
// block factors once a line of them.
template <int K>
[[gnu::always_inline]] inline void prefetch_for_vertical_gather(const ComplexDouble* const* work,
                                                                BlockTwiddles t, int j, int rows,
                                                                int d, int matrix_pitch) {
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k) {
    const ComplexDouble* slot = work[k] + int64_t{j} * matrix_pitch + d;
    if (j + kSlotsAhead < rows) {
      prefetch_slot(slot + int64_t{kSlotsAhead} * matrix_pitch);
    }
    if (d >= kTileColumns && !release_asks_next_block(rows) && j + kNextBlockSlotsAhead < rows) {
      prefetch_next_block_slot(slot + int64_t{kNextBlockSlotsAhead} * matrix_pitch);
    }
  }
  constexpr int kFactorsPerLine = 4;
  if (j % kFactorsPerLine == 0 && j + kTwiddleSlotsAhead + kFactorsPerLine <= rows) {
    const char* bytes = reinterpret_cast<const char*>(t.block + j + kTwiddleSlotsAhead);
    __builtin_prefetch(bytes, 0, 3);
    __builtin_prefetch(bytes + 16 * kFactorsPerLine - 1, 0, 3);
  }
}

template <int K, class Rows = NativeRows>
void gather_untwiddled_vertical(int rows, int matrix_pitch, int d,
                                const ComplexDouble* const* work, BlockTwiddles t,
                                double* const* vertical) {
  constexpr int kParts = kTileColumns / Rows::kRows;
  constexpr int kRow = 2 * kTileColumns;
  for (int j = 0; j < rows; ++j) {
    prefetch_for_vertical_gather<K>(work, t, j, rows, d, matrix_pitch);
    Rows t_re[kParts], t_im[kParts];
    load_split_slot_twiddles(t, j, t_re, t_im);
#pragma GCC unroll 2
    for (int k = 0; k < K; ++k) {
      const ComplexDouble* slot = work[k] + int64_t{j} * matrix_pitch + d;
      double* out = vertical[k] + int64_t{kRow} * j;
#pragma GCC unroll 8
      for (int p = 0; p < kParts; ++p) {
        Rows re, im;
        Rows::load_split_parts(slot + p * Rows::kRows, re, im);
        Rows::store_split(out + p * Rows::kRows, fmadd(re, t_re[p], im * t_im[p]));
        Rows::store_split(out + kTileColumns + p * Rows::kRows, fmsub(im, t_re[p], re * t_im[p]));
      }
    }
  }
}

}  // namespace column_moves
