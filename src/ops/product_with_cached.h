// The front half shared by the two operations that multiply by a kept
// transform: x weighed and transformed, multiplied slot by slot by the
// transform in cache, and brought back to where a back half starts.
#pragma once

#include "digits/digit.h"
#include "transform/fft.h"
#include "transform/level.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

// One-level: work := the product of x (n digits) and the number kept in
// cache, transformed back. cache is only read.
inline void product_with_cached(int n, const Digit* x, WeightTable weights, ComplexDouble* work,
                                const ComplexDouble* cache) {
  weigh(n, x, weights, work);
  fft_forward(n, work);
  fft_multiply(n, work, cache);
  fft_inverse(n, work);
}

// Two-level: work := the same product in its column-stage form, for a back
// half. cache is only read.
inline void product_with_cached(const Level& level, const Digit* x) {
  columns_forward(level, x, level.work);
  rows_multiply_cached(level, level.work, level.cache);
}
