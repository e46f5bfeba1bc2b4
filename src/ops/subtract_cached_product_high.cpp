// subtract_cached_product_high: z[0..N-1] -= the high half of x * y, y being
// the number whose transform is kept in cache (read only).
//
// The high half is the one multiply_cached_high writes (same estimated
// low-half carry), so the value of z drops by exactly that value; the digits
// may differ by carries. z[0] takes the last carry unnormalised and may leave
// the digit range. The two-level path also rewrites z[N] with its share
// (coefficient N - 1 and the estimated carry); the one-level path leaves it.
#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

void subtract_cached_product_high(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                                  int block_width, const Digit* x, DigitArray z, complex8* work,
                                  const complex8* cache, WeightTable weights, TwiddleTable twiddles,
                                  int32_t* row_carries, complex8* column_block) {
  if (type == 1) {
    const int n = rows;
    weigh(n, x, weights, work);
    fft_forward(n, work);
    fft_multiply(n, work, cache);
    fft_inverse(n, work);
    finish_product_high_subtract(n, z, work, weights);
  } else if (type == 2) {
    columns_forward(rows, cols, block_pitch, matrix_pitch, block_width, x, work, weights, twiddles,
                    column_block);
    rows_multiply_cached(rows, cols, block_pitch, matrix_pitch, block_width, work, cache);
    release_product_high_subtract(rows, cols, block_pitch, matrix_pitch, block_width, z, work,
                                  weights, twiddles, row_carries, column_block);
  }
}
