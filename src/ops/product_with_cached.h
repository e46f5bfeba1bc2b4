// The front half shared by the two operations that multiply by a kept
// transform: x weighed and transformed, multiplied slot by slot by the
// transform in cache, and brought back to where a release starts.
#pragma once

#include "digits/digit.h"
#include "transform/fft.h"
#include "transform/level.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

// work := the product of x and the number kept in cache: transformed back
// (one-level) or in its column-stage form for a back half (two-level). cache
// is only read. A level of kind none does nothing.
inline void product_with_cached(const Level& level, const Digit* x) {
  if (level.kind == PlanKind::one_level) {
    const int n = level.rows;
    weigh(n, x, level.weights, level.work);
    fft_forward(n, level.work);
    fft_multiply(n, level.work, level.cache);
    fft_inverse(n, level.work);
  } else if (level.kind == PlanKind::two_level) {
    columns_forward(level, x, level.work);
    rows_multiply_cached(level, level.work, level.cache);
  }
}
