// One-level weighted convolution: one transform of n points per operand.
//
// With weights W[j] = n^(-1/3) exp(i j pi / (2n)) the cyclic convolution of
// two weighted digit vectors returns every coefficient that wraps past n
// multiplied by i. After the inverse transform, work[j] * conj(W[j]) has
//   real part L_j = P_j        (coefficients 0..n-1 of the product),
//   imag part H_j = P_(j+n)    (coefficients n..2n-2; H_(n-1) = 0),
// where P_k = sum x[a] y[b] over a + b = k belongs to digit k + 1 of the
// 2n-digit product. The scale n^(-1/3) enters twice on the way in and once on
// the way back, which cancels the unscaled inverse transform.
#pragma once

#include <cmath>
#include <cstdint>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/tables.h"

// work[j] = x[j] * W[j] for j < n.
void weigh(int n, const Digit* x, WeightTable weights, ComplexDouble* work);

// The unweighted values of one slot, c * conj(w), in double with fused
// multiply-adds: each part is rounded once after one exactly formed product,
// so it lies within 2^-52 (|c.re w.re| + |c.im w.im|) <= 2^-51 |c| |w| of the
// exact value. With |c| |w| about the size of the coefficients (below 2^40
// for random digits at 2^26 points) that is under 2^-11, added to the
// transform's own distance from the integer (measured below 2e-3).
struct UnweighedValues {
  double low;   // real part of c * conj(w)
  double high;  // imaginary part
};

inline UnweighedValues unweigh_values(const ComplexDouble& c, const ComplexDouble& w) {
  return {std::fma(c.re, w.re, c.im * w.im), std::fma(c.im, w.re, -(c.re * w.im))};
}

// The coefficient pair of one slot: the integers nearest to the unweighed
// values, L = P_j and H = P_(j+n). Rounding here, away from the carry chains,
// leaves the releases pure integer arithmetic; since a carry is an integer,
// rounding (carry + digits - H) and subtracting the rounded H agree except
// on exact halves, which a sound run never meets.
struct Coefficients {
  int64_t low;   // L: real part of c * conj(w), rounded
  int64_t high;  // H: imaginary part of c * conj(w), rounded
};

inline Coefficients unweigh(const ComplexDouble& c, const ComplexDouble& w) {
  const UnweighedValues v = unweigh_values(c, w);
  return {static_cast<int64_t>(std::nearbyint(v.low)), static_cast<int64_t>(std::nearbyint(v.high))};
}

// The front pair of a product: x weighed into work and y into second, both
// transformed forward, and work multiplied slot by slot by second. work then
// holds the transform of x * y (to be transformed back), second the
// transform of y, usable as a kept transform.
void forward_pair_product(int n, const Digit* x, const Digit* y, WeightTable weights,
                          ComplexDouble* work, ComplexDouble* second);

// The low-half carry estimate. A release that delivers the high half of
// factor * (a product) needs the carry that the low half sends into
// coefficient N - 1; it is estimated from the low half's two leading
// coefficients H_1 = P_(N+1) and H_0 = P_N alone: t1 = rint carry of
// factor H_1, then the rint carry of t1 + factor H_0. What P_(N+2) and below
// would carry into P_(N+1) is ignored, so the estimate may miss the true
// carry by a unit; nothing checks it. The values are the rounded
// coefficients (one-level) or the raw unweighted doubles (two-level, where
// weight W[0] = (1, 0) makes them the column block's imaginary parts);
// factor is +-1 or +-2, so every product and sum here is exact.
template <class Value>
inline int32_t low_half_carry_of(Value h1, Value h0, long double factor) {
  const int32_t t1 = carry_of(factor * static_cast<long double>(h1));
  return carry_of(t1 + factor * static_cast<long double>(h0));
}

// The one-level estimate: H_1 and H_0 are the imaginary parts of slots 1
// and 0 after the inverse transform.
inline int32_t low_half_carry(const ComplexDouble* work, WeightTable weights, long double factor) {
  return low_half_carry_of(unweigh(work[1], weights[1]).high, unweigh(work[0], weights[0]).high,
                           factor);
}
