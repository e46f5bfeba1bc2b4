// AVX2 + FMA width of the vector layer: two complex numbers per register.
// Included by transform/simd.h only; see there for the operations.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transform/complex_double.h"

// The short loops over a tile's parts carry unroll pragmas: at -O2 GCC keeps
// them as loops, and their arrays of vectors then live on the stack (the
// gather's tile went through memory at every step).
struct Avx2Vec {
  static constexpr int kLanes = 2;
  // 16 registers: a block of 8 vectors (16 points) plus temporaries.
  static constexpr int kRegisterBlock = 16;
  __m256d v;

  static Avx2Vec load(const ComplexDouble* p) { return {_mm256_loadu_pd(&p->re)}; }
  static void store(ComplexDouble* p, Avx2Vec a) { _mm256_storeu_pd(&p->re, a.v); }
  static Avx2Vec splat(double x) { return {_mm256_set1_pd(x)}; }
  static Avx2Vec load_table(const double* p) { return {_mm256_load_pd(p)}; }
};

inline Avx2Vec operator+(Avx2Vec a, Avx2Vec b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Avx2Vec operator-(Avx2Vec a, Avx2Vec b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Avx2Vec operator*(Avx2Vec a, Avx2Vec b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Avx2Vec fmadd(Avx2Vec a, Avx2Vec b, Avx2Vec c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
inline Avx2Vec fnmadd(Avx2Vec a, Avx2Vec b, Avx2Vec c) { return {_mm256_fnmadd_pd(a.v, b.v, c.v)}; }
inline Avx2Vec fmaddsub(Avx2Vec a, Avx2Vec b, Avx2Vec c) {
  return {_mm256_fmaddsub_pd(a.v, b.v, c.v)};
}
inline Avx2Vec fmsubadd(Avx2Vec a, Avx2Vec b, Avx2Vec c) {
  return {_mm256_fmsubadd_pd(a.v, b.v, c.v)};
}
// addsub has an instruction of the adder; subadd is a fused multiply-add by
// one (exact), so a butterfly's pair of them shares both kinds of unit.
inline Avx2Vec addsub(Avx2Vec a, Avx2Vec c) { return {_mm256_addsub_pd(a.v, c.v)}; }
inline Avx2Vec subadd(Avx2Vec a, Avx2Vec c) {
  return {_mm256_fmsubadd_pd(a.v, _mm256_set1_pd(1.0), c.v)};
}
inline Avx2Vec swap_re_im(Avx2Vec a) { return {_mm256_permute_pd(a.v, 0x5)}; }
inline Avx2Vec dup_re(Avx2Vec a) { return {_mm256_movedup_pd(a.v)}; }
inline Avx2Vec dup_im(Avx2Vec a) { return {_mm256_permute_pd(a.v, 0xF)}; }

// With two lanes a half is one lane, so the half and the even/odd moves agree.
inline Avx2Vec dup_low_half(Avx2Vec a) { return {_mm256_permute2f128_pd(a.v, a.v, 0x00)}; }
inline Avx2Vec dup_high_half(Avx2Vec a) { return {_mm256_permute2f128_pd(a.v, a.v, 0x11)}; }
inline Avx2Vec dup_even_lanes(Avx2Vec a) { return dup_low_half(a); }
inline Avx2Vec dup_odd_lanes(Avx2Vec a) { return dup_high_half(a); }
inline Avx2Vec swap_pair_lanes(Avx2Vec a) { return {_mm256_permute2f128_pd(a.v, a.v, 0x01)}; }
// Lane 0 of a and lane 1 of b.
inline Avx2Vec blend_halves(Avx2Vec a, Avx2Vec b) { return {_mm256_blend_pd(a.v, b.v, 0xC)}; }

// Four digit rows side by side (see ScalarRows in simd.h), rows 0, 2, 1, 3
// in lanes 0..3: the order in which one in-lane interleaving of two loads
// leaves the parts of four consecutive complex numbers. Every load and
// store of the family keeps that order, so the releases split their
// coefficients without a lane-crossing permutation, and the carries and
// digit tiles pay their cheap in-lane swap once per group or for free.
struct Avx2Rows {
  static constexpr int kRows = 4;
  static constexpr int lane_of_row(int s) { return s == 1 ? 2 : s == 2 ? 1 : s; }
  __m256d v;

  static Avx2Rows splat(double x) { return {_mm256_set1_pd(x)}; }
  // (re0, im0, re1, im1), (re2, im2, re3, im3) -> (re0, re2, re1, re3).
  static void load_parts(const ComplexDouble* p, Avx2Rows& re, Avx2Rows& im) {
    const __m256d a = _mm256_loadu_pd(&p[0].re), b = _mm256_loadu_pd(&p[2].re);
    re = {_mm256_unpacklo_pd(a, b)};
    im = {_mm256_unpackhi_pd(a, b)};
  }
  // Four 16-byte loads rather than two gathers (each of those is a dozen or
  // more micro-operations on the AVX2 processors): rows 0 and 1, 2 and 3
  // share a register, and one interleaving splits the parts.
  static void load_strided_parts(const ComplexDouble* p, int64_t stride, Avx2Rows& re, Avx2Rows& im) {
    const auto row = [&](int s) { return _mm_loadu_pd(&p[stride * s].re); };
    const __m256d rows01 = _mm256_insertf128_pd(_mm256_castpd128_pd256(row(0)), row(1), 1);
    const __m256d rows23 = _mm256_insertf128_pd(_mm256_castpd128_pd256(row(2)), row(3), 1);
    re = {_mm256_unpacklo_pd(rows01, rows23)};
    im = {_mm256_unpackhi_pd(rows01, rows23)};
  }
  static Avx2Rows load_doubles(const double* p) {
    return {_mm256_permute4x64_pd(_mm256_loadu_pd(p), kSwapMiddle)};
  }
  static void store_doubles(double* p, Avx2Rows a) {
    _mm256_storeu_pd(p, _mm256_permute4x64_pd(a.v, kSwapMiddle));
  }
  // (re0, re2, re1, re3), (im0, im2, im1, im3) -> (re0, im0, re1, im1),
  // (re2, im2, re3, im3): the in-lane interleaving load_parts undoes.
  static void store_parts(ComplexDouble* p, Avx2Rows re, Avx2Rows im) {
    _mm256_storeu_pd(&p[0].re, _mm256_unpacklo_pd(re.v, im.v));
    _mm256_storeu_pd(&p[2].re, _mm256_unpackhi_pd(re.v, im.v));
  }
  static void stream_parts(ComplexDouble* p, Avx2Rows re, Avx2Rows im) {
    _mm256_stream_pd(&p[0].re, _mm256_unpacklo_pd(re.v, im.v));
    _mm256_stream_pd(&p[2].re, _mm256_unpackhi_pd(re.v, im.v));
  }
  static void end_streams() { _mm_sfence(); }
  // Elements 0 and 2, 1 and 3 share a register, loaded as two 16-byte
  // halves, so that one interleaving splits the parts in memory order (no
  // lane-crossing move; column_moves_bench's vertical gather took 0.95 of
  // the time of load_parts and a reordering store).
  static void load_split_parts(const ComplexDouble* p, Avx2Rows& re, Avx2Rows& im) {
    const auto pair = [&](int s, int t) {
      return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&p[s].re)),
                                  _mm_loadu_pd(&p[t].re), 1);
    };
    const __m256d even = pair(0, 2), odd = pair(1, 3);
    re = {_mm256_unpacklo_pd(even, odd)};
    im = {_mm256_unpackhi_pd(even, odd)};
  }
  static void store_split(double* p, Avx2Rows a) { _mm256_storeu_pd(p, a.v); }
  static Avx2Rows load_digits(const int16_t* p) {
    const __m128i digits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return {_mm256_cvtepi32_pd(_mm_shuffle_epi32(_mm_cvtepi16_epi32(digits), kSwapMiddle))};
  }
  static Avx2Rows load_int32(const int32_t* p) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {_mm256_cvtepi32_pd(_mm_shuffle_epi32(words, kSwapMiddle))};
  }
  static void store_int32(int32_t* p, Avx2Rows a) {
    const __m128i words = _mm_shuffle_epi32(_mm256_cvtpd_epi32(a.v), kSwapMiddle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), words);
  }
  // A tile of 4 x 8 digits, digit r of row s at row[s * stride + r]:
  // columns[r] holds digit r of every row. The four 16-byte rows, taken in
  // lane order, are transposed as 16-bit integers by two rounds of
  // interleaving, which leave columns r and r + 1 (four digits each) in the
  // halves of one register.
  [[gnu::always_inline]] static void load_digit_tile(const int16_t* row, int64_t stride,
                                                     Avx2Rows* columns) {
    const auto row_of = [&](int s) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride * s));
    };
    const __m128i r0 = row_of(0), r1 = row_of(2), r2 = row_of(1), r3 = row_of(3);
    const __m128i low01 = _mm_unpacklo_epi16(r0, r1), high01 = _mm_unpackhi_epi16(r0, r1);
    const __m128i low23 = _mm_unpacklo_epi16(r2, r3), high23 = _mm_unpackhi_epi16(r2, r3);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(low01, low23), _mm_unpackhi_epi32(low01, low23),
                              _mm_unpacklo_epi32(high01, high23),
                              _mm_unpackhi_epi32(high01, high23)};
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      columns[2 * p] = {_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(pairs[p]))};
      columns[2 * p + 1] = {_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_srli_si128(pairs[p], 8)))};
    }
  }
  // The inverse: the integers of columns[r] (within 16 bits, so the packing
  // never saturates) into the tile, by the mirror interleavings.
  [[gnu::always_inline]] static void store_digit_tile(int16_t* row, int64_t stride,
                                                      const Avx2Rows* columns) {
    __m128i pairs[4];  // columns 2p and 2p + 1, four digits each
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      pairs[p] = _mm_packs_epi32(_mm256_cvtpd_epi32(columns[2 * p].v),
                                 _mm256_cvtpd_epi32(columns[2 * p + 1].v));
    }
    // (c0 c2 | c1 c3 | c4 c6 | c5 c7 interleaved by row), then by column pairs.
    const __m128i even_low = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    const __m128i odd_low = _mm_unpackhi_epi16(pairs[0], pairs[1]);
    const __m128i even_high = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    const __m128i odd_high = _mm_unpackhi_epi16(pairs[2], pairs[3]);
    const __m128i rows01_low = _mm_unpacklo_epi16(even_low, odd_low);
    const __m128i rows23_low = _mm_unpackhi_epi16(even_low, odd_low);
    const __m128i rows01_high = _mm_unpacklo_epi16(even_high, odd_high);
    const __m128i rows23_high = _mm_unpackhi_epi16(even_high, odd_high);
    // Lanes 0 and 1 (rows 0 and 2), lanes 2 and 3 (rows 1 and 3).
    const auto row_at = [&](int s) { return reinterpret_cast<__m128i*>(row + stride * s); };
    _mm_storeu_si128(row_at(0), _mm_unpacklo_epi64(rows01_low, rows01_high));
    _mm_storeu_si128(row_at(2), _mm_unpackhi_epi64(rows01_low, rows01_high));
    _mm_storeu_si128(row_at(1), _mm_unpacklo_epi64(rows23_low, rows23_high));
    _mm_storeu_si128(row_at(3), _mm_unpackhi_epi64(rows23_low, rows23_high));
  }
  // A tile of 4 x 8 doubles, element r of row s at row[s * stride + r]:
  // columns[r] holds element r of every row. Elements r and r + 1 of rows
  // 0 and 1 (and of rows 2 and 3) share a register, loaded as two 16-byte
  // halves, and one interleaving of the two registers gives both columns
  // in lane order: no lane-crossing moves.
  [[gnu::always_inline]] static void load_double_tile(const double* row, int64_t stride,
                                                      Avx2Rows* columns) {
    const auto pair = [&](int s, int r) { return _mm_loadu_pd(row + stride * s + r); };
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
      const __m256d rows01 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(0, r)), pair(1, r), 1);
      const __m256d rows23 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(2, r)), pair(3, r), 1);
      columns[r] = {_mm256_unpacklo_pd(rows01, rows23)};
      columns[r + 1] = {_mm256_unpackhi_pd(rows01, rows23)};
    }
  }

 private:
  // Elements (0, 2, 1, 3) of four: the lane order from row order and back.
  static constexpr int kSwapMiddle = 0xD8;
};

inline Avx2Rows operator+(Avx2Rows a, Avx2Rows b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Avx2Rows operator-(Avx2Rows a, Avx2Rows b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Avx2Rows operator*(Avx2Rows a, Avx2Rows b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Avx2Rows fmadd(Avx2Rows a, Avx2Rows b, Avx2Rows c) {
  return {_mm256_fmadd_pd(a.v, b.v, c.v)};
}
inline Avx2Rows fmsub(Avx2Rows a, Avx2Rows b, Avx2Rows c) {
  return {_mm256_fmsub_pd(a.v, b.v, c.v)};
}
inline Avx2Rows fnmadd(Avx2Rows a, Avx2Rows b, Avx2Rows c) {
  return {_mm256_fnmadd_pd(a.v, b.v, c.v)};
}
inline Avx2Rows round_to_nearest(Avx2Rows a) {
  return {_mm256_round_pd(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
