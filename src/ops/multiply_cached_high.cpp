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

void multiply_cached_high(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                          int block_width, const Digit* x, DigitArray z, complex8* work,
                          const complex8* cache, WeightTable weights, TwiddleTable twiddles,
                          int32_t* row_carries, complex8* column_block) {
  if (type == 1) {
    const int n = rows;
    weigh(n, x, weights, work);
    fft_forward(n, work);
    fft_multiply(n, work, cache);
    fft_inverse(n, work);
    finish_product_high(n, z, work, weights);
  } else if (type == 2) {
    columns_forward(rows, cols, block_pitch, matrix_pitch, block_width, x, work, weights, twiddles,
                    column_block);
    rows_multiply_cached(rows, cols, block_pitch, matrix_pitch, block_width, work, cache);
    release_product_high(rows, cols, block_pitch, matrix_pitch, block_width, z, work, weights,
                         twiddles, row_carries, column_block);
  }
}
