// AVX-512 width of the vector layer: four complex numbers per register.
// Included by transform/simd.h only; see there for the operations.
// The masked forms below (all lanes enabled) are the plain operations; they
// keep GCC 12 from warning about the unmasked forms' undefined source.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transform/complex8.h"

struct Avx512Vec {
  static constexpr int kLanes = 4;
  // 32 registers: a block of 16 vectors (64 points) plus temporaries.
  static constexpr int kRegisterBlock = 64;
  __m512d v;

  static Avx512Vec load(const complex8* p) { return {_mm512_loadu_pd(&p->re)}; }
  static void store(complex8* p, Avx512Vec a) { _mm512_storeu_pd(&p->re, a.v); }
  static Avx512Vec splat(double x) { return {_mm512_set1_pd(x)}; }
  static Avx512Vec load_table(const double* p) { return {_mm512_load_pd(p)}; }
  static Avx512Vec load_reversed(const complex8* p) {
    const __m512d v = _mm512_loadu_pd(&p->re);
    return {_mm512_mask_shuffle_f64x2(v, 0xFF, v, v, 0x1B)};
  }
  static Avx512Vec broadcast(const complex8* p) {
    const __m512d any = _mm512_setzero_pd();
    return {_mm512_mask_broadcast_f64x2(any, 0xFF, _mm_loadu_pd(&p->re))};
  }
  static void stream(complex8* p, Avx512Vec a) { _mm512_stream_pd(&p->re, a.v); }
  static void end_streams() { _mm_sfence(); }

  // The 4 x 8 digits are widened to 32-bit integers in two vectors (rows 0
  // and 1, rows 2 and 3: row s, column r at 8 s + r of the pair); one
  // two-source permutation picks the four digits of two columns, each twice,
  // and each half is converted to doubles:
  // columns[r] = (d0r, d0r, d1r, d1r, ..., d3r, d3r). (The masked forms,
  // all lanes selected, are the plain instructions without g++ 12's
  // false "may be used uninitialized" of the unmasked intrinsics.)
  [[gnu::always_inline]] static void load_digit_columns(const int16_t* row, int64_t stride, Avx512Vec* columns) {
    const __m512i zero = _mm512_setzero_si512();
    const __m256i zero256 = _mm256_setzero_si256();
    const __m512d any = _mm512_setzero_pd();
    const auto two_rows = [&](int s) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride * s));
      const __m128i second =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride * (s + 1)));
      return _mm512_mask_cvtepi16_epi32(
          zero, 0xFFFF, _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1));
    };
    const __m512i rows01 = two_rows(0), rows23 = two_rows(2);
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
      const __m512i pair = _mm512_permutex2var_epi32(rows01, column_pair_index(r), rows23);
      const __m256i low = _mm512_mask_extracti64x4_epi64(zero256, 0xF, pair, 0);
      const __m256i high = _mm512_mask_extracti64x4_epi64(zero256, 0xF, pair, 1);
      columns[r] = {_mm512_mask_cvtepi32_pd(any, 0xFF, low)};
      columns[r + 1] = {_mm512_mask_cvtepi32_pd(any, 0xFF, high)};
    }
  }


 private:
  static __m512i column_pair_index(int r);
};

// Output position p of the permutation for columns r and r + 1 of a 4 x 8
// tile of digits widened in two vectors (row s, column c at 8 s + c of the
// pair): column r + p / 8, row s = (p % 8) / 2, so each column's four
// digits come twice, ready to meet (re, im) weight pairs.
struct DigitPairsIndex {
  alignas(64) int32_t of_column[4][16];
};
constexpr DigitPairsIndex kDigitPairsIndex = [] {
  DigitPairsIndex index{};
  for (int pair = 0; pair < 4; ++pair) {
    for (int p = 0; p < 16; ++p) index.of_column[pair][p] = (p % 8) / 2 * 8 + 2 * pair + p / 8;
  }
  return index;
}();
inline __m512i Avx512Vec::column_pair_index(int r) {
  return _mm512_load_si512(kDigitPairsIndex.of_column[r / 2]);
}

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
// Lanes 0, 1 of a and lanes 2, 3 of b.
inline Avx512Vec blend_halves(Avx512Vec a, Avx512Vec b) {
  return {_mm512_mask_blend_pd(0xF0, a.v, b.v)};
}

// The complex lanes of a 4 x 4 tile, transposed in place.
[[gnu::always_inline]] inline void transpose_lanes(Avx512Vec* tile) {
  const __m512d a = tile[0].v, b = tile[1].v, c = tile[2].v, d = tile[3].v;
  const __m512d ab_low = _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0x44);
  const __m512d ab_high = _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, 0xEE);
  const __m512d cd_low = _mm512_mask_shuffle_f64x2(c, 0xFF, c, d, 0x44);
  const __m512d cd_high = _mm512_mask_shuffle_f64x2(c, 0xFF, c, d, 0xEE);
  tile[0] = {_mm512_mask_shuffle_f64x2(ab_low, 0xFF, ab_low, cd_low, 0x88)};
  tile[1] = {_mm512_mask_shuffle_f64x2(ab_low, 0xFF, ab_low, cd_low, 0xDD)};
  tile[2] = {_mm512_mask_shuffle_f64x2(ab_high, 0xFF, ab_high, cd_high, 0x88)};
  tile[3] = {_mm512_mask_shuffle_f64x2(ab_high, 0xFF, ab_high, cd_high, 0xDD)};
}
inline Avx512Vec round_to_nearest(Avx512Vec a) {
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  return {_mm512_mask_roundscale_pd(a.v, 0xFF, a.v, kNearest)};
}
