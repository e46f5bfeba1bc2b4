// Thin vector layer for the transform kernels.
//
// A vector holds kLanes complex numbers in the interleaved layout of
// complex8 (re, im, re, im, ...). Every width offers the same operations
// under the same names, so the kernels are written once as templates:
//   load / store (unaligned, complex8 arrays), load_table (64-byte aligned
//   doubles), splat, +, -, *, fmadd, fnmadd, fmaddsub, fmsubadd, swap_re_im,
//   dup_re, dup_im,
// and, for kLanes >= 2, the lane moves dup_low_half, dup_high_half,
// dup_even_lanes, dup_odd_lanes and blend_halves (lanes are complex lanes).
//
// "re slot" and "im slot" mean the even and odd doubles of a vector:
//   fmaddsub(a, b, c) = a*b - c in re slots, a*b + c in im slots;
//   fmsubadd(a, b, c) = a*b + c in re slots, a*b - c in im slots.
// With w = (wr, wi) duplicated into both slots (dup_re, dup_im),
//   a * w       = fmaddsub(a, wr, swap_re_im(a) * wi),
//   a * conj(w) = fmsubadd(a, wr, swap_re_im(a) * wi).
//
// The scalar width (one complex number, plain double arithmetic) is always
// available: it serves lengths shorter than one native vector and machines
// without a vector unit. NativeVec, the width of the fast kernels, is chosen
// here and nowhere else.
#pragma once

#include "transform/complex8.h"

struct ScalarVec {
  static constexpr int kLanes = 1;
  // Points of the largest transform held entirely in registers.
  static constexpr int kRegisterBlock = 8;
  double re, im;

  static ScalarVec load(const complex8* p) { return {p->re, p->im}; }
  static void store(complex8* p, ScalarVec v) { *p = {v.re, v.im}; }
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
inline ScalarVec swap_re_im(ScalarVec a) { return {a.im, a.re}; }
inline ScalarVec dup_re(ScalarVec a) { return {a.re, a.re}; }
inline ScalarVec dup_im(ScalarVec a) { return {a.im, a.im}; }

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include "transform/simd_avx512.h"
using NativeVec = Avx512Vec;
#elif defined(__AVX2__) && defined(__FMA__)
#include "transform/simd_avx2.h"
using NativeVec = Avx2Vec;
#else
using NativeVec = ScalarVec;
#endif
