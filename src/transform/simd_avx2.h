// AVX2 + FMA width of the vector layer: two complex numbers per register.
// Included by transform/simd.h only; see there for the operations.
#pragma once

#include <immintrin.h>

#include "transform/complex8.h"

struct Avx2Vec {
  static constexpr int kLanes = 2;
  // 16 registers: a block of 8 vectors (16 points) plus temporaries.
  static constexpr int kRegisterBlock = 16;
  __m256d v;

  static Avx2Vec load(const complex8* p) { return {_mm256_loadu_pd(&p->re)}; }
  static void store(complex8* p, Avx2Vec a) { _mm256_storeu_pd(&p->re, a.v); }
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
inline Avx2Vec swap_re_im(Avx2Vec a) { return {_mm256_permute_pd(a.v, 0x5)}; }
inline Avx2Vec dup_re(Avx2Vec a) { return {_mm256_movedup_pd(a.v)}; }
inline Avx2Vec dup_im(Avx2Vec a) { return {_mm256_permute_pd(a.v, 0xF)}; }

// With two lanes a half is one lane, so the half and the even/odd moves agree.
inline Avx2Vec dup_low_half(Avx2Vec a) { return {_mm256_permute2f128_pd(a.v, a.v, 0x00)}; }
inline Avx2Vec dup_high_half(Avx2Vec a) { return {_mm256_permute2f128_pd(a.v, a.v, 0x11)}; }
inline Avx2Vec dup_even_lanes(Avx2Vec a) { return dup_low_half(a); }
inline Avx2Vec dup_odd_lanes(Avx2Vec a) { return dup_high_half(a); }
// Lane 0 of a and lane 1 of b.
inline Avx2Vec blend_halves(Avx2Vec a, Avx2Vec b) { return {_mm256_blend_pd(a.v, b.v, 0xC)}; }
