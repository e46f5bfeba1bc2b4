// product_high_and_square: N + 1 digits of x*y and all of y^2, sharing the
// weighting and forward transform of y.
//
// With P_k = sum x[a] y[b] and S_k = sum y[a] y[b] over a + b = k,
// coefficient k goes to digit k + 1 of a destination and digit 0 takes the
// carry out of coefficient 0:
// - product_out[0..N]: P_0..P_(N-1) plus the carry t0 that the low half
//   sends into P_(N-1), estimated from its two leading coefficients alone:
//   t1 = rint(P_(N+1) / 10^4), t0 = rint((P_N + t1) / 10^4). The rest of
//   the low half is never read, so t0 can miss the true carry by one when
//   the neglected tail pushes P_N + P_(N+1)/10^4 across a half.
// - square_out[0..2N]: exactly y^2; square_out[2N] comes from S_(2N-1) = 0.
//
// Digits 1..N (product) and 1..2N (square) come out in -5000..5000; digit 0
// of each holds its top carry unreduced. Both operands are read into work
// and cache before any destination is written, so a destination may be an
// operand (the driver passes product_out == x). No ripple moves past digit
// 0 of its destination: a carry that would leave digit 1 joins digit 0.
#include <algorithm>

#include "ops/fused_ops.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// Two-level back half: work holds the column-stage form of x*y, cache that
// of y^2. Each block of both matrices is untwiddled with one reading of the
// twiddles and released digit row by digit row with three chains per row:
// the product's high half, the square's high half and the square's low
// half. The low-half carry estimate of the product reads H_1 and H_0 left
// in the column block by the last block (digit row 0, where W[0] = (1, 0)
// makes the unweighting the identity). Both matrices are only read.
void release_product_high_and_square(int rows, int cols, int block_pitch, int matrix_pitch,
                                     int block_width, DigitArray product_out,
                                     DigitArray square_out, const complex8* work,
                                     const complex8* cache, WeightTable weights,
                                     TwiddleTable twiddles, int32_t* row_carries_1,
                                     int32_t* row_carries_2, int32_t* row_carries_3,
                                     complex8* column_block_1, complex8* column_block_2) {
  const int64_t N = int64_t{rows} * cols;
  std::fill(row_carries_1, row_carries_1 + rows + 1, 0);
  std::fill(row_carries_2, row_carries_2 + rows + 1, 0);
  std::fill(row_carries_3, row_carries_3 + rows + 1, 0);

  for (int d = cols - block_width; d >= 0; d -= block_width) {
    columns_inverse_pair(rows, cols, block_pitch, matrix_pitch, block_width, d, work, cache,
                         twiddles, column_block_1, column_block_2);
    for (int i = 0; i < rows; ++i) {
      const complex8 w = weights[i];
      int32_t product = row_carries_1[i];
      int32_t square_high = row_carries_2[i];
      int32_t square_low = row_carries_3[i];
      const int64_t first_digit = int64_t{cols} * i + d;
      for (int r = block_width - 1; r >= 0; --r) {
        const int64_t m = first_digit + r;
        const Coefficients a = unweigh(column_block_1[r * block_pitch + i], w);
        const Coefficients b = unweigh(column_block_2[r * block_pitch + i], w);
        const Released p = release_value(a.low + product);
        product_out[m + 1] = static_cast<Digit>(p.digit);
        product = p.carry;
        const Released sh = release_value(b.low + square_high);
        square_out[m + 1] = static_cast<Digit>(sh.digit);
        square_high = sh.carry;
        const Released sl = release_value(b.high + square_low);
        square_out[N + m + 1] = static_cast<Digit>(sl.digit);
        square_low = sl.carry;
      }
      row_carries_1[i] = product;
      row_carries_2[i] = square_high;
      row_carries_3[i] = square_low;
    }
  }

  // Low-half carry estimate from H_1 (block row 1) and H_0 (block row 0).
  const int32_t t1 = carry_of(static_cast<long double>(column_block_1[block_pitch].im));
  row_carries_1[rows] = carry_of(t1 + static_cast<long double>(column_block_1[0].im));

  // Row i's chains end at digit Q*i + 1; their carries enter the last digit
  // of row i - 1 (the estimate, as "row P", enters product_out[N]).
  int32_t product_spill = 0;
  for (int i = rows; i >= 1; --i) {
    product_spill += ripple_carry(product_out, int64_t{cols} * i, 1, row_carries_1[i]);
  }
  int32_t square_spill = 0;
  for (int i = rows - 1; i >= 0; --i) {
    square_spill += ripple_carry(square_out, N + int64_t{cols} * i, 1, row_carries_3[i]);
  }
  for (int i = rows - 1; i >= 1; --i) {
    square_spill += ripple_carry(square_out, int64_t{cols} * i, 1, row_carries_2[i]);
  }
  product_out[0] = static_cast<Digit>(row_carries_1[0] + product_spill);
  square_out[0] = static_cast<Digit>(row_carries_2[0] + square_spill);
}

}  // namespace

void product_high_and_square(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                             int block_width, const Digit* x, const Digit* y,
                             DigitArray product_out, DigitArray square_out, complex8* work,
                             complex8* cache, WeightTable weights, TwiddleTable twiddles,
                             int32_t* row_carries_1, int32_t* row_carries_2,
                             int32_t* row_carries_3, complex8* column_block_1,
                             complex8* column_block_2) {
  if (type == 1) {
    const int n = rows;
    weigh(n, x, weights, work);
    weigh(n, y, weights, cache);
    fft_forward(n, work);
    fft_forward(n, cache);
    fft_multiply(n, work, cache);   // x*y, before cache is squared in place
    fft_multiply(n, cache, cache);  // y^2
    fft_inverse(n, work);
    fft_inverse(n, cache);

    // Low-half carry estimate: H_1 = P_(n+1), H_0 = P_n.
    const int32_t t1 = carry_of(unweigh(work[1], weights[1]).high);
    const int32_t t0 = carry_of(t1 + unweigh(work[0], weights[0]).high);

    int32_t product = t0;      // P_(n-1)..P_0 into product_out[n..1]
    int32_t square_high = 0;   // S_(n-1)..S_0 into square_out[n..1]
    int32_t square_low = 0;    // S_(2n-1)..S_n into square_out[2n..n+1]
    for (int j = n - 1; j >= 0; --j) {
      const Coefficients a = unweigh(work[j], weights[j]);
      const Coefficients b = unweigh(cache[j], weights[j]);
      const Released p = release_value(a.low + product);
      product_out[j + 1] = static_cast<Digit>(p.digit);
      product = p.carry;
      const Released sh = release_value(b.low + square_high);
      square_out[j + 1] = static_cast<Digit>(sh.digit);
      square_high = sh.carry;
      const Released sl = release_value(b.high + square_low);
      square_out[n + j + 1] = static_cast<Digit>(sl.digit);
      square_low = sl.carry;
    }
    product_out[0] = static_cast<Digit>(product);
    // The square's low half hands its last carry to square_out[n]; it stops
    // at digit 1 and what is left joins square_out[0] unreduced.
    square_out[0] = static_cast<Digit>(square_high + ripple_carry(square_out, n, 1, square_low));
  } else if (type == 2) {
    columns_forward_pair(rows, cols, block_pitch, matrix_pitch, block_width, x, y, work, cache,
                         weights, twiddles, column_block_1, column_block_2);
    rows_product_and_square(rows, cols, block_pitch, matrix_pitch, block_width, work, cache);
    release_product_high_and_square(rows, cols, block_pitch, matrix_pitch, block_width,
                                    product_out, square_out, work, cache, weights, twiddles,
                                    row_carries_1, row_carries_2, row_carries_3, column_block_1,
                                    column_block_2);
  }
}
