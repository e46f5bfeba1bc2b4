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

void product_high(int type, int rows, int cols, int block_pitch, int matrix_pitch, int block_width,
                  const Digit* x, const Digit* y, DigitArray product_out, complex8* work,
                  complex8* cache, WeightTable weights, TwiddleTable twiddles,
                  int32_t* row_carries_1, complex8* column_block_1, complex8* column_block_2) {
  if (type == 1) {
    const int n = rows;
    weigh(n, x, weights, work);
    weigh(n, y, weights, cache);
    fft_forward(n, work);
    fft_forward(n, cache);
    fft_multiply(n, work, cache);
    fft_inverse(n, work);
    finish_product_high(n, product_out, work, weights);
  } else if (type == 2) {
    columns_forward_pair(rows, cols, block_pitch, matrix_pitch, block_width, x, y, work, cache,
                         weights, twiddles, column_block_1, column_block_2);
    rows_product_keep_second(rows, cols, block_pitch, matrix_pitch, block_width, work, cache);
    release_product_high(rows, cols, block_pitch, matrix_pitch, block_width, product_out, work,
                         weights, twiddles, row_carries_1, column_block_1);
  }
}
