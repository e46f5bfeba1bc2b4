#include "transform/back_halves.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

// release_product_high with every coefficient negated and added to the digit
// it lands on: z[0..N] becomes z minus the N + 1 digits release_product_high
// would write (the low-half estimate taken with the minus sign). Ripples stop
// before z[0]; the carry that would pass goes into z[0] with row 0's carry,
// unnormalised.
void release_product_high_subtract(int rows, int cols, int block_pitch, int matrix_pitch,
                                   int block_width, DigitArray z, const complex8* work,
                                   WeightTable weights, TwiddleTable twiddles, int32_t* row_carries,
                                   complex8* column_block) {
  for (int i = 0; i <= rows; ++i) row_carries[i] = 0;
  for (int d = cols - block_width; d >= 0; d -= block_width) {
    columns_inverse(rows, cols, block_pitch, matrix_pitch, block_width, d, work, twiddles,
                    column_block);
    for (int i = 0; i < rows; ++i) {
      const complex8 w = weights[i];
      const int64_t first = static_cast<int64_t>(cols) * i + d + 1;
      for (int r = block_width - 1; r >= 0; --r) {
        const long double l = unweigh(column_block[r * block_pitch + i], w).low;
        const Released out =
            release_value(static_cast<long double>(row_carries[i]) + z[first + r] - l);
        z[first + r] = static_cast<Digit>(out.digit);
        row_carries[i] = out.carry;
      }
    }
  }
  const int32_t c1 =
      carry_of(row_carries[rows] - static_cast<long double>(column_block[block_pitch].im));
  row_carries[rows] = carry_of(c1 - static_cast<long double>(column_block[0].im));
  int32_t passed = 0;
  for (int i = rows; i >= 1; --i) {
    passed += ripple_carry(z, static_cast<int64_t>(cols) * i, 1, row_carries[i]);
  }
  z[0] = static_cast<Digit>(z[0] + row_carries[0] + passed);
}
