#include "transform/back_halves.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

// Digit m = q + Q*i goes to z[m + 1]: digit row i fills z[Q*i + 1 .. Q*i + Q]
// and its chain's last carry belongs at z[Q*i], the last digit of row i - 1,
// from where it ripples. Row P's "chain" is the low-half carry estimate,
// which enters at z[N], the digit of coefficient N - 1. A ripple stops before
// z[0]; whatever would pass it joins row 0's carry there, so the value of
// z[0..N] is exact even if a carry crosses a whole row of +-5000 digits.
void release_product_high(int rows, int cols, int block_pitch, int matrix_pitch, int block_width,
                          DigitArray z, const complex8* work, WeightTable weights,
                          TwiddleTable twiddles, int32_t* row_carries, complex8* column_block) {
  for (int i = 0; i <= rows; ++i) row_carries[i] = 0;
  for (int d = cols - block_width; d >= 0; d -= block_width) {
    columns_inverse(rows, cols, block_pitch, matrix_pitch, block_width, d, work, twiddles,
                    column_block);
    for (int i = 0; i < rows; ++i) {
      const complex8 w = weights[i];
      const int64_t first = static_cast<int64_t>(cols) * i + d + 1;
      for (int r = block_width - 1; r >= 0; --r) {
        const long double l = unweigh(column_block[r * block_pitch + i], w).low;
        const Released out = release_value(row_carries[i] + l);
        z[first + r] = static_cast<Digit>(out.digit);
        row_carries[i] = out.carry;
      }
    }
  }
  // H_1 and H_0 sit in digit row 0 of the last block (d = 0), where
  // W[0] = (1, 0) makes the imaginary part the unweighted value.
  const int32_t c1 =
      carry_of(row_carries[rows] + static_cast<long double>(column_block[block_pitch].im));
  row_carries[rows] = carry_of(c1 + static_cast<long double>(column_block[0].im));
  int32_t passed = 0;
  for (int i = rows; i >= 1; --i) {
    passed += ripple_carry(z, static_cast<int64_t>(cols) * i, 1, row_carries[i]);
  }
  z[0] = static_cast<Digit>(row_carries[0] + passed);
}
