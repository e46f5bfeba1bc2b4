// The front half shared by the two operations that multiply by a kept
// transform: x weighed and transformed, multiplied slot by slot by the
// transform in cache, and brought back to where a back half starts.
#pragma once

#include "digits/digit.h"
#include "transform/fault_injector.h"
#include "transform/fft.h"
#include "transform/level.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

// One-level: level.work := the product of x (n digits) and the number kept
// in cache, transformed back. cache is only read.
inline void product_with_cached(const Level& level, int n, const Digit* x) {
  weigh(n, x, level.weights, level.work);
  fft_forward(n, level.work);
  fft_multiply(n, level.work, level.cache);
  forward_fault_point(level, level.work);
  fft_inverse(n, level.work);
  inverse_fault_point(level, level.work);
}

// Two-level: work := the same product in its column-stage form, for a back
// half. cache is only read.
inline void product_with_cached(const Level& level, const Digit* x) {
  columns_forward(level, x, level.work);
  rows_multiply_cached(level, level.work, level.cache);
}
