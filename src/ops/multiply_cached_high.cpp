// multiply_cached_high: the high half of x * y into z[0..N-1], y being the
// number whose transform an earlier operation of the same level kept in
// cache (read only, so it may serve several calls).
//
// The low half enters only through the carry estimated from its two leading
// coefficients. x is read into work before z is written, so z may be x. The
// two-level path also writes z[N], the digit of coefficient N - 1; the
// one-level path leaves z[N] alone.
#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

void multiply_cached_high(const Level& level, const Digit* x, DigitArray z) {
  if (level.type == 1) {
    const int n = level.rows;
    weigh(n, x, level.weights, level.work);
    fft_forward(n, level.work);
    fft_multiply(n, level.work, level.cache);
    fft_inverse(n, level.work);
    finish_product_high(n, z, level.work, level.weights);
  } else if (level.type == 2) {
    columns_forward(level, x, level.work);
    rows_multiply_cached(level, level.work, level.cache);
    release_product_high(level, z, level.work);
  }
}
