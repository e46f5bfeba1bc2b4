// AVX-512 width of the vector layer: four complex numbers per register.
// Included by transform/simd.h only; see there for the operations.
// The masked forms below (all lanes enabled) are the plain operations; they
// keep GCC 12 from warning about the unmasked forms' undefined source.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transform/complex_double.h"

struct Avx512Vec {
  static constexpr int kLanes = 4;
  // 32 registers: a block of 16 vectors (64 points) plus temporaries.
  static constexpr int kRegisterBlock = 64;
  __m512d v;

  static Avx512Vec load(const ComplexDouble* p) { return {_mm512_loadu_pd(&p->re)}; }
  static void store(ComplexDouble* p, Avx512Vec a) { _mm512_storeu_pd(&p->re, a.v); }
  static Avx512Vec splat(double x) { return {_mm512_set1_pd(x)}; }
  static Avx512Vec load_table(const double* p) { return {_mm512_load_pd(p)}; }
};

inline Avx512Vec operator+(Avx512Vec a, Avx512Vec b) { return {_mm512_add_pd(a.v, b.v)}; }
inline Avx512Vec operator-(Avx512Vec a, Avx512Vec b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline Avx512Vec operator*(Avx512Vec a, Avx512Vec b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline Avx512Vec fmadd(Avx512Vec a, Avx512Vec b, Avx512Vec c) {
  return {_mm512_fmadd_pd(a.v, b.v, c.v)};
}
inline Avx512Vec fnmadd(Avx512Vec a, Avx512Vec b, Avx512Vec c) {
  return {_mm512_fnmadd_pd(a.v, b.v, c.v)};
}
inline Avx512Vec fmaddsub(Avx512Vec a, Avx512Vec b, Avx512Vec c) {
  return {_mm512_fmaddsub_pd(a.v, b.v, c.v)};
}
inline Avx512Vec fmsubadd(Avx512Vec a, Avx512Vec b, Avx512Vec c) {
  return {_mm512_fmsubadd_pd(a.v, b.v, c.v)};
}
// No 512-bit add-subtract instruction: fused multiply-adds by one (exact).
inline Avx512Vec addsub(Avx512Vec a, Avx512Vec c) {
  return {_mm512_fmaddsub_pd(a.v, _mm512_set1_pd(1.0), c.v)};
}
inline Avx512Vec subadd(Avx512Vec a, Avx512Vec c) {
  return {_mm512_fmsubadd_pd(a.v, _mm512_set1_pd(1.0), c.v)};
}
inline Avx512Vec swap_re_im(Avx512Vec a) { return {_mm512_shuffle_pd(a.v, a.v, 0x55)}; }
inline Avx512Vec dup_re(Avx512Vec a) { return {_mm512_mask_movedup_pd(a.v, 0xFF, a.v)}; }
inline Avx512Vec dup_im(Avx512Vec a) { return {_mm512_shuffle_pd(a.v, a.v, 0xFF)}; }

// Lanes 0, 1 into both halves / lanes 2, 3 into both halves.
inline Avx512Vec dup_low_half(Avx512Vec a) {
  return {_mm512_mask_shuffle_f64x2(a.v, 0xFF, a.v, a.v, 0x44)};
}
inline Avx512Vec dup_high_half(Avx512Vec a) {
  return {_mm512_mask_shuffle_f64x2(a.v, 0xFF, a.v, a.v, 0xEE)};
}
// (l0, l0, l2, l2) / (l1, l1, l3, l3).
inline Avx512Vec dup_even_lanes(Avx512Vec a) {
  return {_mm512_mask_shuffle_f64x2(a.v, 0xFF, a.v, a.v, 0xA0)};
}
inline Avx512Vec dup_odd_lanes(Avx512Vec a) {
  return {_mm512_mask_shuffle_f64x2(a.v, 0xFF, a.v, a.v, 0xF5)};
}
// (l1, l0, l3, l2).
inline Avx512Vec swap_pair_lanes(Avx512Vec a) {
  return {_mm512_mask_shuffle_f64x2(a.v, 0xFF, a.v, a.v, 0xB1)};
}
// Lanes 0, 1 of a and lanes 2, 3 of b.
inline Avx512Vec blend_halves(Avx512Vec a, Avx512Vec b) {
  return {_mm512_mask_blend_pd(0xF0, a.v, b.v)};
}

// Eight digit rows side by side (see ScalarRows in simd.h).
struct Avx512Rows {
  static constexpr int kRows = 8;
  static constexpr int lane_of_row(int s) { return s; }
  __m512d v;

  static Avx512Rows splat(double x) { return {_mm512_set1_pd(x)}; }
  static void load_parts(const ComplexDouble* p, Avx512Rows& re, Avx512Rows& im) {
    const __m512d a = _mm512_loadu_pd(&p[0].re), b = _mm512_loadu_pd(&p[4].re);
    re = {_mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b)};
    im = {_mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b)};
  }
  // Eight 16-byte loads into two vectors of four complex numbers, split as
  // load_parts splits them: cheaper than two eight-element gathers.
  static void load_strided_parts(const ComplexDouble* p, int64_t stride, Avx512Rows& re,
                                 Avx512Rows& im) {
    const auto four_rows = [&](int first) {
      const auto row = [&](int s) { return _mm_loadu_pd(&p[stride * (first + s)].re); };
      const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(row(0)), row(1), 1);
      const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(row(2)), row(3), 1);
      const __m512d wide = _mm512_castpd256_pd512(low);
      return _mm512_mask_insertf64x4(wide, 0xFF, wide, high, 1);
    };
    const __m512d a = four_rows(0), b = four_rows(4);
    re = {_mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b)};
    im = {_mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b)};
  }
  static Avx512Rows load_doubles(const double* p) { return {_mm512_loadu_pd(p)}; }
  static void store_doubles(double* p, Avx512Rows a) { _mm512_storeu_pd(p, a.v); }
  static void store_parts(ComplexDouble* p, Avx512Rows re, Avx512Rows im) {
    __m512d low, high;
    interleave_parts(re, im, low, high);
    _mm512_storeu_pd(&p[0].re, low);
    _mm512_storeu_pd(&p[4].re, high);
  }
  static void stream_parts(ComplexDouble* p, Avx512Rows re, Avx512Rows im) {
    __m512d low, high;
    interleave_parts(re, im, low, high);
    _mm512_stream_pd(&p[0].re, low);
    _mm512_stream_pd(&p[4].re, high);
  }
  static void end_streams() { _mm_sfence(); }
  // Lane s is row s: the memory order.
  static void load_split_parts(const ComplexDouble* p, Avx512Rows& re, Avx512Rows& im) {
    load_parts(p, re, im);
  }
  static void store_split(double* p, Avx512Rows a) { _mm512_storeu_pd(p, a.v); }
  static Avx512Rows load_digits(const int16_t* p) {
    const __m512d any = _mm512_setzero_pd();
    const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256i words = _mm256_cvtepi16_epi32(digits);
    return {_mm512_mask_cvtepi32_pd(any, 0xFF, words)};
  }
  static Avx512Rows load_int32(const int32_t* p) {
    const __m512d any = _mm512_setzero_pd();
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return {_mm512_mask_cvtepi32_pd(any, 0xFF, words)};
  }
  static void store_int32(int32_t* p, Avx512Rows a) {
    const __m256i words = _mm512_mask_cvtpd_epi32(_mm256_setzero_si256(), 0xFF, a.v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), words);
  }
  // A tile of 8 x 8 digits, digit r of row s at row[s * stride + r]:
  // columns[r] holds digit r of every row (one row per lane).
  [[gnu::always_inline]] static void load_digit_tile(const int16_t* row, int64_t stride,
                                                     Avx512Rows* columns) {
    const auto row_of = [&](int s) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride * s));
    };
    const __m512i tile[2] = {four_quarters(row_of(0), row_of(1), row_of(2), row_of(3)),
                             four_quarters(row_of(4), row_of(5), row_of(6), row_of(7))};
    const __m128i none = _mm_setzero_si128();
    const __m512d any = _mm512_setzero_pd();
    for (int h = 0; h < 2; ++h) {
      const __m512i t = _mm512_permutex2var_epi16(tile[0], tile_transpose_index(h), tile[1]);
      const __m128i quarters[4] = {_mm512_mask_extracti32x4_epi32(none, 0xF, t, 0),
                                   _mm512_mask_extracti32x4_epi32(none, 0xF, t, 1),
                                   _mm512_mask_extracti32x4_epi32(none, 0xF, t, 2),
                                   _mm512_mask_extracti32x4_epi32(none, 0xF, t, 3)};
      for (int c = 0; c < 4; ++c) {
        const __m256i words = _mm256_cvtepi16_epi32(quarters[c]);
        columns[4 * h + c] = {_mm512_mask_cvtepi32_pd(any, 0xFF, words)};
      }
    }
  }
  // The inverse: the integers of columns[r] (within 16 bits) into the tile.
  // Each column becomes 64-bit integers, whose low 16 bits are the digit
  // (two's complement, exact for |digit| < 2^15); three rounds of two-source
  // word permutations then gather the 64 digits into the tile's two rows
  // of four: columns in pairs (16 digits of 32 words), pairs in fours (a
  // full vector: rows 0-3 in its low half, 4-7 in its high half), and the
  // two fours into rows 0-3 and rows 4-7 (row s, column r at 8 (s % 4) + r).
  [[gnu::always_inline]] static void store_digit_tile(int16_t* row, int64_t stride,
                                                      const Avx512Rows* columns) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i words[8];
    for (int r = 0; r < 8; ++r) words[r] = _mm512_mask_cvtpd_epi64(zero, 0xFF, columns[r].v);
    __m512i pairs[4];
    for (int k = 0; k < 4; ++k) {
      pairs[k] = _mm512_permutex2var_epi16(words[2 * k], store_tile_index(0), words[2 * k + 1]);
    }
    const __m512i fours[2] = {_mm512_permutex2var_epi16(pairs[0], store_tile_index(1), pairs[1]),
                              _mm512_permutex2var_epi16(pairs[2], store_tile_index(1), pairs[3])};
    const __m128i none = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
      const __m512i t = _mm512_permutex2var_epi16(fours[0], store_tile_index(2 + h), fours[1]);
      const auto row_at = [&](int s) { return reinterpret_cast<__m128i*>(row + stride * s); };
      _mm_storeu_si128(row_at(4 * h + 0), _mm512_mask_extracti32x4_epi32(none, 0xF, t, 0));
      _mm_storeu_si128(row_at(4 * h + 1), _mm512_mask_extracti32x4_epi32(none, 0xF, t, 1));
      _mm_storeu_si128(row_at(4 * h + 2), _mm512_mask_extracti32x4_epi32(none, 0xF, t, 2));
      _mm_storeu_si128(row_at(4 * h + 3), _mm512_mask_extracti32x4_epi32(none, 0xF, t, 3));
    }
  }
  // A tile of 8 x 8 doubles, element r of row s at row[s * stride + r]:
  // columns[r] holds element r of every row. Three rounds of an 8 x 8
  // transpose, the first taken by the loads: rows s and s + 4 share a
  // register (one half each) for elements 0..3 and for 4..7; interleaving
  // rows s and s + 1 pairs their elements; one two-source permute per
  // column then takes its four pairs.
  [[gnu::always_inline]] static void load_double_tile(const double* row, int64_t stride,
                                                      Avx512Rows* columns) {
    const auto halves = [&](int s, int r) {
      const __m512d low = _mm512_castpd256_pd512(_mm256_loadu_pd(row + stride * s + r));
      return _mm512_mask_insertf64x4(low, 0xFF, low, _mm256_loadu_pd(row + stride * (s + 4) + r), 1);
    };
    const __m512i even_pairs = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i odd_pairs = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
#pragma GCC unroll 2
    for (int r = 0; r < 8; r += 4) {
      const __m512d a = halves(0, r), b = halves(1, r), c = halves(2, r), d = halves(3, r);
      // Rows (0, 1) and (2, 3), in each 128-bit lane: element r + 2l of
      // the lane's rows (low), element r + 2l + 1 (high).
      // (Masked forms, all lanes selected: see the head of this file.)
      const __m512d ab_low = _mm512_mask_unpacklo_pd(a, 0xFF, a, b);
      const __m512d ab_high = _mm512_mask_unpackhi_pd(a, 0xFF, a, b);
      const __m512d cd_low = _mm512_mask_unpacklo_pd(c, 0xFF, c, d);
      const __m512d cd_high = _mm512_mask_unpackhi_pd(c, 0xFF, c, d);
      columns[r] = {_mm512_permutex2var_pd(ab_low, even_pairs, cd_low)};
      columns[r + 1] = {_mm512_permutex2var_pd(ab_high, even_pairs, cd_high)};
      columns[r + 2] = {_mm512_permutex2var_pd(ab_low, odd_pairs, cd_low)};
      columns[r + 3] = {_mm512_permutex2var_pd(ab_high, odd_pairs, cd_high)};
    }
  }

 private:
  // The eight complex numbers (re[s], im[s]) in memory order, four a vector.
  static void interleave_parts(Avx512Rows re, Avx512Rows im, __m512d& low, __m512d& high) {
    low = _mm512_permutex2var_pd(re.v, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), im.v);
    high = _mm512_permutex2var_pd(re.v, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), im.v);
  }
  static __m512i four_quarters(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(c), d, 1);
    const __m512i wide = _mm512_castsi256_si512(low);
    return _mm512_mask_inserti64x4(wide, 0xFF, wide, high, 1);
  }
  static __m512i tile_transpose_index(int half);
  static __m512i store_tile_index(int round);
};

// Output position p of half h of an 8 x 8 transpose of 16-bit integers held
// as two vectors of four 8-element quarters (element (a, b) at a * 8 + b,
// quarters 4..7 in the second vector, index + 32): element (4h + p / 8, p % 8)
// of the transposed tile, that is input element (p % 8, 4h + p / 8).
struct TileTransposeIndex {
  alignas(64) int16_t of_half[2][32];
};
constexpr TileTransposeIndex kTileTransposeIndex = [] {
  TileTransposeIndex index{};
  for (int h = 0; h < 2; ++h) {
    for (int p = 0; p < 32; ++p) {
      const int a = p % 8, b = 4 * h + p / 8;
      index.of_half[h][p] = static_cast<int16_t>(a < 4 ? a * 8 + b : 32 + (a - 4) * 8 + b);
    }
  }
  return index;
}();
inline __m512i Avx512Rows::tile_transpose_index(int half) {
  return _mm512_load_si512(kTileTransposeIndex.of_half[half]);
}

// The three rounds of store_digit_tile, as the word each output position
// takes (index + 32: from the second source). Round 0, columns a and a + 1
// (64-bit integers, row s's digit at word 4 s): row s of column a + c at
// 8 c + s, c < 2. Round 1, pairs (a, a + 1) and (a + 2, a + 3): row s of
// column a + c at 16 (s / 4) + 4 (s % 4) + c, c < 4. Round 2 (+ h), the
// fours of columns 0-3 and 4-7: row 4 h + q, column r at 8 q + r.
struct StoreTileIndex {
  alignas(64) int16_t of_round[4][32];
};
constexpr StoreTileIndex kStoreTileIndex = [] {
  StoreTileIndex index{};
  for (int p = 0; p < 32; ++p) {
    const int c0 = p / 8, s0 = p % 8;
    index.of_round[0][p] = static_cast<int16_t>(p < 16 ? 32 * c0 + 4 * s0 : 0);
    const int s1 = 4 * (p / 16) + (p / 4) % 4, c1 = p % 4;  // row and column of output p
    index.of_round[1][p] = static_cast<int16_t>(32 * (c1 / 2) + 8 * (c1 % 2) + s1);
    for (int h = 0; h < 2; ++h) {
      const int q = p / 8, r = p % 8, s = 4 * h + q;
      index.of_round[2 + h][p] = static_cast<int16_t>(32 * (r / 4) + 16 * (s / 4) + 4 * (s % 4) + r % 4);
    }
  }
  return index;
}();
inline __m512i Avx512Rows::store_tile_index(int round) {
  return _mm512_load_si512(kStoreTileIndex.of_round[round]);
}

inline Avx512Rows operator+(Avx512Rows a, Avx512Rows b) { return {_mm512_add_pd(a.v, b.v)}; }
inline Avx512Rows operator-(Avx512Rows a, Avx512Rows b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline Avx512Rows operator*(Avx512Rows a, Avx512Rows b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline Avx512Rows fmadd(Avx512Rows a, Avx512Rows b, Avx512Rows c) {
  return {_mm512_fmadd_pd(a.v, b.v, c.v)};
}
inline Avx512Rows fmsub(Avx512Rows a, Avx512Rows b, Avx512Rows c) {
  return {_mm512_fmsub_pd(a.v, b.v, c.v)};
}
inline Avx512Rows fnmadd(Avx512Rows a, Avx512Rows b, Avx512Rows c) {
  return {_mm512_fnmadd_pd(a.v, b.v, c.v)};
}
inline Avx512Rows round_to_nearest(Avx512Rows a) {
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  return {_mm512_mask_roundscale_pd(a.v, 0xFF, a.v, kNearest)};
}
