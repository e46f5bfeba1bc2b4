// The data moves of the two-level column passes, for K operands at once:
// the weighted gather of digit rows into a column block, the twiddled
// transposes between a column block and the work matrix (layout as in
// transform/two_level.h), and for a team's back halves the transpose of the
// rounded coefficients into the matrix. Each weight and twiddle is read once
// and applied to all K operands.
//
// With AVX-512 and blocks of 8 columns the moves go 4 digit rows (or 4 row
// slots) at a time: the 4 x 8 digits are transposed as 16-bit integers,
// widened to doubles and multiplied by 4 weights at once; a 4 x 8 tile of
// complex values is transposed by 128-bit lane shuffles and multiplied by 8
// twiddles in two vectors. The weighted digits are the same products as the
// plain loops give; the twiddle products use fused multiply-adds (one
// rounding fewer, within an ulp of the plain loops' values).
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/complex8.h"
#include "transform/one_level.h"
#include "transform/tables.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__)
#include <immintrin.h>
// The masked forms below (all lanes enabled) are the plain operations; they
// keep GCC 12 from warning about the unmasked forms' undefined source.
#define QUORVEX_COLUMN_MOVES_AVX512 1
#endif

namespace column_moves {

inline complex8 mul(complex8 a, complex8 b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline complex8 mul_conj(complex8 a, complex8 b) {
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

#ifdef QUORVEX_COLUMN_MOVES_AVX512
// The 128-bit lanes (complex values) of a 4 x 4 tile, transposed in place.
inline void transpose4(__m512d& a, __m512d& b, __m512d& c, __m512d& d) {
  const __m512d ab_low = _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0x44), ab_high = _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0xEE);
  const __m512d cd_low = _mm512_mask_shuffle_f64x2(c, 0xFF, c, d, 0x44), cd_high = _mm512_mask_shuffle_f64x2(c, 0xFF, c, d, 0xEE);
  a = _mm512_mask_shuffle_f64x2(ab_low, 0xFF, ab_low, cd_low, 0x88);
  b = _mm512_mask_shuffle_f64x2(ab_low, 0xFF, ab_low, cd_low, 0xDD);
  c = _mm512_mask_shuffle_f64x2(ab_high, 0xFF, ab_high, cd_high, 0x88);
  d = _mm512_mask_shuffle_f64x2(ab_high, 0xFF, ab_high, cd_high, 0xDD);
}

// A tile of 8 columns by 4 slots (v[r] = column r) to 4 slots by 8 columns
// (v[s] = columns 0..3 of slot s, v[4 + s] = its columns 4..7), or back.
inline void transpose_tile(__m512d* v) {
  transpose4(v[0], v[1], v[2], v[3]);
  transpose4(v[4], v[5], v[6], v[7]);
}

// Consecutive digit rows lie Q digits apart and row slots of the matrix Q + 4
// slots apart: strides the hardware prefetchers do not follow, so every tile
// of 4 rows would wait for its own cache misses. Each tile instead asks for
// the rows of a tile some rows ahead, and those misses overlap the work in
// between (measured on whole runs: the two gathers lose a third to a half of
// their time). The twiddles are one sequential stream, but the hardware
// prefetchers fall behind it when the matrix misses compete: they too are
// asked for.
constexpr int kDigitRowsAhead = 16;
constexpr int kSlotsAhead = 8;
constexpr int kTwiddleSlotsAhead = 64;

// The 8 digits of a block (16 bytes, one line) in each of 4 digit rows.
inline void prefetch_digit_tile(const Digit* row, int cols) {
  for (int s = 0; s < 4; ++s) {
    __builtin_prefetch(row + int64_t{cols} * s, 0, 3);
  }
}

// The 8 complex values (128 bytes, two lines when aligned) of 4 row slots.
inline void prefetch_slot_tile(const complex8* slot, int matrix_pitch) {
  for (int s = 0; s < 4; ++s) {
    const char* bytes = reinterpret_cast<const char*>(slot + int64_t{matrix_pitch} * s);
    for (const int offset : {0, 64, 127}) __builtin_prefetch(bytes + offset, 0, 3);
  }
}

// The twiddles of 4 row slots of a block of 8 columns (512 bytes).
inline void prefetch_slot_twiddles(const complex8* t) {
  const char* bytes = reinterpret_cast<const char*>(t);
  for (int line = 0; line < 8; ++line) __builtin_prefetch(bytes + 64 * line, 0, 3);
}

// Four twiddles of the table's descending column order, in ascending order.
inline __m512d load_reversed(const complex8* t) {
  const __m512d v = _mm512_loadu_pd(&t->re);
  return _mm512_mask_shuffle_f64x2(v, 0xFF, v, v, 0x1B);
}

// The twiddles of row slots j..j+3 of a block of 8 columns (block twiddles
// t), columns ascending: low[s] for columns d..d+3 and high[s] for d+4..d+7
// of slot j + s. The twiddles some slots further on are asked for meanwhile.
inline void load_slot_twiddles(const complex8* t, int j, int rows, __m512d* low, __m512d* high) {
  if (j + kTwiddleSlotsAhead + 4 <= rows) {
    prefetch_slot_twiddles(t + (j + kTwiddleSlotsAhead) * 8);
  }
  const complex8* slots = t + j * 8;
  for (int s = 0; s < 4; ++s) {
    low[s] = load_reversed(slots + s * 8 + 4);
    high[s] = load_reversed(slots + s * 8);
  }
}

// The 4 x 8 tile of a column block at row slots (or digit rows) j..j+3,
// at = block + j, transposed: v[s] = columns 0..3 of slot j + s,
// v[4 + s] = its columns 4..7.
inline void load_block_tile(const complex8* at, int block_pitch, __m512d* v) {
  for (int r = 0; r < 8; ++r) v[r] = _mm512_loadu_pd(&at[r * block_pitch].re);
  transpose_tile(v);
}

// a * t and a * conj(t), four complex values at once.
inline __m512d mul4(__m512d a, __m512d t) {
  const __m512d swapped = _mm512_mask_permute_pd(a, 0xFF, a, 0x55);
  return _mm512_fmaddsub_pd(a, _mm512_mask_movedup_pd(t, 0xFF, t), swapped * _mm512_mask_permute_pd(t, 0xFF, t, 0xFF));
}
inline __m512d mul_conj4(__m512d a, __m512d t) {
  const __m512d swapped = _mm512_mask_permute_pd(a, 0xFF, a, 0x55);
  return _mm512_fmsubadd_pd(a, _mm512_mask_movedup_pd(t, 0xFF, t), swapped * _mm512_mask_permute_pd(t, 0xFF, t, 0xFF));
}

// The matrix is far larger than the caches, and it is read back from memory
// anyway: when a block's row is two whole aligned lines it is written with
// streaming stores, which neither read the lines first nor push the column
// blocks out of the cache.
template <int K>
bool can_stream_into(complex8* const* work, int matrix_pitch) {
  bool aligned = matrix_pitch % 4 == 0;
  for (int k = 0; k < K; ++k) aligned = aligned && reinterpret_cast<uintptr_t>(work[k]) % 64 == 0;
  return aligned;
}

// The 8 values of one row slot of a block: its first and last four columns.
inline void store_slot(double* out, __m512d first_four, __m512d last_four, bool streaming) {
  if (streaming) {
    _mm512_stream_pd(out, first_four);
    _mm512_stream_pd(out + 8, last_four);
  } else {
    _mm512_storeu_pd(out, first_four);
    _mm512_storeu_pd(out + 8, last_four);
  }
}

// Output position p of a 4 x 8 tile of 16-bit digits (row s, column r at
// s * 8 + r) holding column r = first + p / 8, row s = (p % 8) / 2: each
// column's four digits, each twice, ready to meet (re, im) weight pairs.
inline __m512i column_pairs_index(int first) {
  alignas(64) int16_t index[32];
  for (int p = 0; p < 32; ++p) index[p] = static_cast<int16_t>((p % 8) / 2 * 8 + first + p / 8);
  return _mm512_load_si512(index);
}

// The 4 x 8 digits row[s * cols + r], s < 4, r < 8, as one vector of 16-bit integers.
inline __m512i load_digit_tile(const Digit* row, int cols) {
  const auto row_of = [&](int s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + int64_t{cols} * s));
  };
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(row_of(0)), row_of(1), 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(row_of(2)), row_of(3), 1);
  const __m512i wide = _mm512_castsi256_si512(low);
  return _mm512_mask_inserti64x4(wide, 0xFF, wide, high, 1);
}

// Four columns of paired digits (128-bit lane c holds column c) widened to
// doubles and weighed: out[c * block_pitch + s] = digit(s, c) * w[s].
inline void store_weighted_columns(__m512i pairs, __m512d w, complex8* out, int block_pitch) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm512_mask_extracti64x4_epi64(zero, 0xF, pairs, 0);
  const __m256i high = _mm512_mask_extracti64x4_epi64(zero, 0xF, pairs, 1);
  const __m128i columns[4] = {_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1),
                              _mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)};
  for (int c = 0; c < 4; ++c) {
    const __m512d values = _mm512_mask_cvtepi32_pd(w, 0xFF, _mm256_cvtepi16_epi32(columns[c]));
    _mm512_storeu_pd(&out[c * block_pitch].re, _mm512_mul_pd(values, w));
  }
}
#endif

// block[k][r * block_pitch + i] = x[k][cols * i + d + r] * weights[i] for
// every digit row i and r = 0..block_width-1.
template <int K>
void gather_weighted(int rows, int cols, int block_pitch, int block_width, int d,
                     const Digit* const* x, WeightTable weights, complex8* const* block) {
  int i = 0;
#ifdef QUORVEX_COLUMN_MOVES_AVX512
  if (block_width == 8) {
    const __m512i first_half = column_pairs_index(0), second_half = column_pairs_index(4);
    for (; i + 4 <= rows; i += 4) {
      const __m512d w = _mm512_loadu_pd(&weights[i].re);
      for (int k = 0; k < K; ++k) {
        const Digit* row = x[k] + static_cast<int64_t>(cols) * i + d;
        if (i + kDigitRowsAhead + 4 <= rows) {
          prefetch_digit_tile(row + int64_t{cols} * kDigitRowsAhead, cols);
        }
        const __m512i tile = load_digit_tile(row, cols);
        complex8* out = block[k] + i;
        store_weighted_columns(_mm512_permutexvar_epi16(first_half, tile), w, out, block_pitch);
        store_weighted_columns(_mm512_permutexvar_epi16(second_half, tile), w,
                               out + 4 * block_pitch, block_pitch);
      }
    }
  }
#endif
  for (; i < rows; ++i) {
    const complex8 w = weights[i];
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
// block starting at t (slot after slot, columns descending inside a slot).
template <int K>
void scatter_twiddled(int rows, int block_pitch, int matrix_pitch, int block_width, int d,
                      complex8* const* block, const complex8* t, complex8* const* work) {
  int j = 0;
#ifdef QUORVEX_COLUMN_MOVES_AVX512
  if (block_width == 8) {
    const bool streaming = can_stream_into<K>(work, matrix_pitch);
    for (; j + 4 <= rows; j += 4) {
      __m512d t_low[4], t_high[4];
      load_slot_twiddles(t, j, rows, t_low, t_high);
      for (int k = 0; k < K; ++k) {
        __m512d v[8];
        load_block_tile(block[k] + j, block_pitch, v);
        for (int s = 0; s < 4; ++s) {
          store_slot(&work[k][static_cast<int64_t>(j + s) * matrix_pitch + d].re,
                     mul4(v[s], t_low[s]), mul4(v[4 + s], t_high[s]), streaming);
        }
      }
    }
    if (streaming) _mm_sfence();
  }
#endif
  for (; j < rows; ++j) {
    const int64_t row = static_cast<int64_t>(j) * matrix_pitch;
    const complex8* slot = t + static_cast<int64_t>(j) * block_width;
    for (int q = d + block_width - 1; q >= d; --q, ++slot) {
      for (int k = 0; k < K; ++k) work[k][row + q] = mul(block[k][(q - d) * block_pitch + j], *slot);
    }
  }
}

// For a team's back halves: work[k][i * matrix_pitch + q] = the coefficient
// pair of block[k][(q - d) * block_pitch + i], i.e. that value times
// conj(weights[i]), each part rounded to the nearest integer, for every digit
// row i and q = d..d+block_width-1. The same products and roundings as
// unweigh (fused multiply-add, ties to even), kept as doubles.
template <int K>
void scatter_rounded(int rows, int block_pitch, int matrix_pitch, int block_width, int d,
                     WeightTable weights, complex8* const* block, complex8* const* work) {
  int i = 0;
#ifdef QUORVEX_COLUMN_MOVES_AVX512
  if (block_width == 8) {
    const bool streaming = can_stream_into<K>(work, matrix_pitch);
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    for (; i + 4 <= rows; i += 4) {
      for (int k = 0; k < K; ++k) {
        __m512d v[8];
        load_block_tile(block[k] + i, block_pitch, v);
        for (int s = 0; s < 4; ++s) {
          const __m512d w =
              _mm512_mask_broadcast_f64x2(v[s], 0xFF, _mm_loadu_pd(&weights[i + s].re));
          const __m512d low_columns = mul_conj4(v[s], w), high_columns = mul_conj4(v[4 + s], w);
          store_slot(&work[k][static_cast<int64_t>(i + s) * matrix_pitch + d].re,
                     _mm512_mask_roundscale_pd(low_columns, 0xFF, low_columns, kNearest),
                     _mm512_mask_roundscale_pd(high_columns, 0xFF, high_columns, kNearest),
                     streaming);
        }
      }
    }
    if (streaming) _mm_sfence();
  }
#endif
  for (; i < rows; ++i) {
    const int64_t row = static_cast<int64_t>(i) * matrix_pitch;
    for (int q = d; q < d + block_width; ++q) {
      for (int k = 0; k < K; ++k) {
        const UnweighedValues v = unweigh_values(block[k][(q - d) * block_pitch + i], weights[i]);
        work[k][row + q] = {std::nearbyint(v.low), std::nearbyint(v.high)};
      }
    }
  }
}

// The converse: block[k][(q - d) * block_pitch + j] = work[k][j * matrix_pitch + q] * conj(T).
template <int K>
void gather_untwiddled(int rows, int block_pitch, int matrix_pitch, int block_width, int d,
                       const complex8* const* work, const complex8* t, complex8* const* block) {
  int j = 0;
#ifdef QUORVEX_COLUMN_MOVES_AVX512
  if (block_width == 8) {
    for (; j + 4 <= rows; j += 4) {
      __m512d t_low[4], t_high[4];
      load_slot_twiddles(t, j, rows, t_low, t_high);
      for (int k = 0; k < K; ++k) {
        __m512d v[8];
        if (j + kSlotsAhead + 4 <= rows) {
          prefetch_slot_tile(work[k] + static_cast<int64_t>(j + kSlotsAhead) * matrix_pitch + d,
                                    matrix_pitch);
        }
        for (int s = 0; s < 4; ++s) {
          const double* in = &work[k][static_cast<int64_t>(j + s) * matrix_pitch + d].re;
          v[s] = mul_conj4(_mm512_loadu_pd(in), t_low[s]);
          v[4 + s] = mul_conj4(_mm512_loadu_pd(in + 8), t_high[s]);
        }
        transpose_tile(v);
        for (int r = 0; r < 8; ++r) _mm512_storeu_pd(&block[k][r * block_pitch + j].re, v[r]);
      }
    }
  }
#endif
  for (; j < rows; ++j) {
    const int64_t row = static_cast<int64_t>(j) * matrix_pitch;
    const complex8* slot = t + static_cast<int64_t>(j) * block_width;
    for (int q = d + block_width - 1; q >= d; --q, ++slot) {
      for (int k = 0; k < K; ++k) {
        block[k][(q - d) * block_pitch + j] = mul_conj(work[k][row + q], *slot);
      }
    }
  }
}

}  // namespace column_moves
