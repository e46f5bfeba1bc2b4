// AVX-512 width of the vector layer: four complex numbers per register.
// Included by transform/simd.h only; see there for the operations.
#pragma once

#include <immintrin.h>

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
