// product_high: the high half of x * y into product_out[0..N-1], both
// operands transformed here.
//
// The low half enters only through the estimated carry. Both operands are
// read into work and cache before product_out is written, so product_out may
// be x or y. cache ends holding the transform of y (nobody reads it). The
// two-level path also writes product_out[N], the digit of coefficient N - 1.
#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

void product_high(const Level& level, const Digit* x, const Digit* y, DigitArray product_out) {
  complex8* const work = level.work;
  complex8* const cache = level.cache;
  if (level.kind == PlanKind::one_level) {
    const int n = level.rows;
    weigh(n, x, level.weights, work);
    weigh(n, y, level.weights, cache);
    fft_forward(n, work);
    fft_forward(n, cache);
    fft_multiply(n, work, cache);
    fft_inverse(n, work);
    finish_product_high(n, product_out, work, level.weights);
  } else if (level.kind == PlanKind::two_level) {
    columns_forward_pair(level, x, y, work, cache);
    rows_product_keep_second(level, work, cache);
    release_product_high(level, product_out, work);
  }
}
