// Thin vector layer for the transform kernels.
//
// A vector holds kLanes complex numbers in the interleaved layout of
// ComplexDouble (re, im, re, im, ...). Every width offers the same operations
// under the same names, so the kernels are written once as templates:
//   load / store (unaligned, ComplexDouble arrays), load_table (64-byte aligned
//   doubles), splat, +, -, *, fmadd, fnmadd, fmaddsub, fmsubadd, addsub,
//   subadd, swap_re_im, dup_re, dup_im,
// and, for kLanes >= 2, the lane moves dup_low_half, dup_high_half,
// dup_even_lanes, dup_odd_lanes, swap_pair_lanes (lanes 2m and 2m + 1
// exchanged) and blend_halves (lanes are complex lanes).
//
// "re slot" and "im slot" mean the even and odd doubles of a vector:
//   fmaddsub(a, b, c) = a*b - c in re slots, a*b + c in im slots;
//   fmsubadd(a, b, c) = a*b + c in re slots, a*b - c in im slots;
//   addsub(a, c) = a - c in re slots, a + c in im slots (a*1 - c, exactly);
//   subadd(a, c) = a + c in re slots, a - c in im slots.
// With w = (wr, wi) duplicated into both slots (dup_re, dup_im),
//   a * w       = fmaddsub(a, wr, swap_re_im(a) * wi),
//   a * conj(w) = fmsubadd(a, wr, swap_re_im(a) * wi).
//
// Generic over the widths: the complex products a * w and a * conj(w) lane
// by lane, with one fused rounding per part where the width has fused
// multiply-adds.
//
// A second family serves the carry chains of the releases: Rows holds one
// double per digit row, kRows rows side by side (the rows of a column block
// are contiguous, so one row per lane), row s in lane lane_of_row(s), an
// order of the width's choosing that every load and store below keeps (so
// only code that reads single lanes sees it). Every width offers:
//   splat, +, -, *, fmadd (a*b + c), fmsub (a*b - c), fnmadd (c - a*b),
//   round_to_nearest (ties to even),
//   load_parts (kRows complex numbers split into real and imaginary parts),
//   load_strided_parts (the same of p[s * stride], s < kRows),
//   load_int32 / store_int32 (kRows contiguous integers), load_digits and
//   load_doubles / store_doubles (kRows contiguous digits or doubles, one
//   per lane), store_parts / stream_parts (the inverse of load_parts; the
//   streamed form to an address aligned to 2 kRows doubles, ended by
//   end_streams), and
//   load_digit_tile / store_digit_tile (kRows x 8 digits, digit r of row s
//   at row[s * stride + r], as 8 Rows: columns[r] holds digit r of each)
//   and load_double_tile (the same of kRows x 8 doubles).
// For lanes that are not digit rows (the columns of a vertical block,
// transform/vertical_columns.h), in memory order, lane s holding element s:
//   load_split_parts (kRows complex numbers split into their parts) and
//   store_split (kRows doubles).
//
// The scalar width (one complex number, plain double arithmetic) is always
// available: it serves lengths shorter than one native vector and machines
// without a vector unit. NativeVec, the width of the fast kernels, is chosen
// here and nowhere else.
#pragma once

#include <cmath>
#include <cstdint>

#include "transform/complex_double.h"

struct ScalarVec {
  static constexpr int kLanes = 1;
  // Points of the largest transform held entirely in registers.
  static constexpr int kRegisterBlock = 8;
  double re, im;

  static ScalarVec load(const ComplexDouble* p) { return {p->re, p->im}; }
  static void store(ComplexDouble* p, ScalarVec v) { *p = {v.re, v.im}; }
  static ScalarVec splat(double x) { return {x, x}; }
  static ScalarVec load_table(const double* p) { return {p[0], p[1]}; }
};

inline ScalarVec operator+(ScalarVec a, ScalarVec b) { return {a.re + b.re, a.im + b.im}; }
inline ScalarVec operator-(ScalarVec a, ScalarVec b) { return {a.re - b.re, a.im - b.im}; }
inline ScalarVec operator*(ScalarVec a, ScalarVec b) { return {a.re * b.re, a.im * b.im}; }
// Without a fused unit these round twice; the kernels only rely on them being
// a*b + c to within an ulp, and use them with exact factors (+-1) or twiddles.
inline ScalarVec fmadd(ScalarVec a, ScalarVec b, ScalarVec c) { return a * b + c; }
inline ScalarVec fnmadd(ScalarVec a, ScalarVec b, ScalarVec c) { return c - a * b; }
inline ScalarVec fmaddsub(ScalarVec a, ScalarVec b, ScalarVec c) {
  return {a.re * b.re - c.re, a.im * b.im + c.im};
}
inline ScalarVec fmsubadd(ScalarVec a, ScalarVec b, ScalarVec c) {
  return {a.re * b.re + c.re, a.im * b.im - c.im};
}
inline ScalarVec addsub(ScalarVec a, ScalarVec c) { return {a.re - c.re, a.im + c.im}; }
inline ScalarVec subadd(ScalarVec a, ScalarVec c) { return {a.re + c.re, a.im - c.im}; }
inline ScalarVec swap_re_im(ScalarVec a) { return {a.im, a.re}; }
inline ScalarVec dup_re(ScalarVec a) { return {a.re, a.re}; }
inline ScalarVec dup_im(ScalarVec a) { return {a.im, a.im}; }

struct ScalarRows {
  static constexpr int kRows = 1;
  static constexpr int lane_of_row(int s) { return s; }
  double v;

  static ScalarRows splat(double x) { return {x}; }
  static void load_parts(const ComplexDouble* p, ScalarRows& re, ScalarRows& im) {
    re = {p->re};
    im = {p->im};
  }
  static void load_strided_parts(const ComplexDouble* p, int64_t, ScalarRows& re, ScalarRows& im) {
    load_parts(p, re, im);
  }
  static ScalarRows load_int32(const int32_t* p) { return {static_cast<double>(*p)}; }
  static ScalarRows load_digits(const int16_t* p) { return {static_cast<double>(*p)}; }
  static ScalarRows load_doubles(const double* p) { return {*p}; }
  static void store_doubles(double* p, ScalarRows a) { *p = a.v; }
  static void store_parts(ComplexDouble* p, ScalarRows re, ScalarRows im) { *p = {re.v, im.v}; }
  static void stream_parts(ComplexDouble* p, ScalarRows re, ScalarRows im) {
    store_parts(p, re, im);
  }
  static void end_streams() {}
  static void load_split_parts(const ComplexDouble* p, ScalarRows& re, ScalarRows& im) {
    load_parts(p, re, im);
  }
  static void store_split(double* p, ScalarRows a) { *p = a.v; }
  static void store_int32(int32_t* p, ScalarRows a) { *p = static_cast<int32_t>(a.v); }
  static void load_digit_tile(const int16_t* row, int64_t, ScalarRows* columns) {
    for (int r = 0; r < 8; ++r) columns[r] = {static_cast<double>(row[r])};
  }
  static void store_digit_tile(int16_t* row, int64_t, const ScalarRows* columns) {
    for (int r = 0; r < 8; ++r) row[r] = static_cast<int16_t>(columns[r].v);
  }
  static void load_double_tile(const double* row, int64_t, ScalarRows* columns) {
    for (int r = 0; r < 8; ++r) columns[r] = {row[r]};
  }
};

inline ScalarRows operator+(ScalarRows a, ScalarRows b) { return {a.v + b.v}; }
inline ScalarRows operator-(ScalarRows a, ScalarRows b) { return {a.v - b.v}; }
inline ScalarRows operator*(ScalarRows a, ScalarRows b) { return {a.v * b.v}; }
inline ScalarRows fmadd(ScalarRows a, ScalarRows b, ScalarRows c) {
  return {std::fma(a.v, b.v, c.v)};
}
inline ScalarRows fmsub(ScalarRows a, ScalarRows b, ScalarRows c) {
  return {std::fma(a.v, b.v, -c.v)};
}
inline ScalarRows fnmadd(ScalarRows a, ScalarRows b, ScalarRows c) {
  return {std::fma(-a.v, b.v, c.v)};
}
inline ScalarRows round_to_nearest(ScalarRows a) { return {std::nearbyint(a.v)}; }

template <class Vec>
Vec complex_times(Vec a, Vec w) {
  return fmaddsub(a, dup_re(w), swap_re_im(a) * dup_im(w));
}
template <class Vec>
Vec complex_times_conj(Vec a, Vec w) {
  return fmsubadd(a, dup_re(w), swap_re_im(a) * dup_im(w));
}

// Every width the compiler targets is defined, and named by a macro (tests
// exercise the narrower ones too); the kernels, moves and releases run on the
// widest.
#if defined(__AVX2__) && defined(__FMA__)
#define QUORVEX_SIMD_AVX2 1
#include "transform/simd_avx2.h"
#endif
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512BW__)
#define QUORVEX_SIMD_AVX512 1
#include "transform/simd_avx512.h"
#endif

#if defined(QUORVEX_SIMD_AVX512)
using NativeVec = Avx512Vec;
using NativeRows = Avx512Rows;
#elif defined(QUORVEX_SIMD_AVX2)
using NativeVec = Avx2Vec;
using NativeRows = Avx2Rows;
#else
using NativeVec = ScalarVec;
using NativeRows = ScalarRows;
#endif
