// Eight digit pieces side by side, for the lane versions of the
// digit-serial loops: the digits i - 7 .. i of each of eight pieces, one
// 16-byte row per piece, turned into eight columns (column r holds digit
// i - 7 + r of every piece, piece k in 16-bit lane k) and back.
#pragma once

#if defined(__AVX2__)
#define QUORVEX_DIGIT_TILES 1

#include <immintrin.h>

#include "digits/digit.h"

// The 8 x 8 transpose of 16-bit integers by three rounds of interleaving
// (pairs of digits, pairs of pairs, halves); it is its own inverse.
[[gnu::always_inline]] inline void transpose_digit_tile(__m128i* t) {
  const __m128i a0 = _mm_unpacklo_epi16(t[0], t[1]), a1 = _mm_unpackhi_epi16(t[0], t[1]);
  const __m128i a2 = _mm_unpacklo_epi16(t[2], t[3]), a3 = _mm_unpackhi_epi16(t[2], t[3]);
  const __m128i a4 = _mm_unpacklo_epi16(t[4], t[5]), a5 = _mm_unpackhi_epi16(t[4], t[5]);
  const __m128i a6 = _mm_unpacklo_epi16(t[6], t[7]), a7 = _mm_unpackhi_epi16(t[6], t[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  t[0] = _mm_unpacklo_epi64(b0, b4);
  t[1] = _mm_unpackhi_epi64(b0, b4);
  t[2] = _mm_unpacklo_epi64(b1, b5);
  t[3] = _mm_unpackhi_epi64(b1, b5);
  t[4] = _mm_unpacklo_epi64(b2, b6);
  t[5] = _mm_unpackhi_epi64(b2, b6);
  t[6] = _mm_unpacklo_epi64(b3, b7);
  t[7] = _mm_unpackhi_epi64(b3, b7);
}

// columns[r] = (x[first[0] + r], ..., x[first[7] + r]).
[[gnu::always_inline]] inline void load_digit_columns(const Digit* x, const int64_t* first,
                                                      __m128i* columns) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    columns[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + first[k]));
  }
  transpose_digit_tile(columns);
}

// The inverse: x[first[k] + r] = lane k of columns[r] (columns is consumed).
[[gnu::always_inline]] inline void store_digit_columns(DigitArray x, const int64_t* first,
                                                       __m128i* columns) {
  transpose_digit_tile(columns);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + first[k]), columns[k]);
  }
}

#endif
