// square_full: every digit of x^2, both halves.
//
// x has N digits, z receives 2N + 1: coefficient S_k = sum x[a] x[b] over
// a + b = k goes to digit k + 1, and z[0] takes the carry out of S_0, so
// z[0..2N] is exactly x^2 (z[2N] comes from S_(2N-1) = 0 and ends as 0).
// After the unweighting, slot m carries S_m in its real part (upper half,
// digits 1..N) and S_(N+m) in its imaginary part (lower half, digits
// N+1..2N); the two halves are released side by side by two carry chains.
//
// Digits 1..2N come out in -5000..5000; z[0] holds the top carry unreduced.
// x is read completely into work before z is written, so z may overlap x.
// No ripple moves past digit 0: a carry that would leave digit 1 is added
// to z[0], which keeps the value exact on both paths.
#include <algorithm>

#include "ops/fused_ops.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// Two-level back half of the square: for each column block, untwiddle and
// run the inverse column transforms, then release the block digit row by
// digit row with two chains per row (upper: L_m into z[m + 1]; lower: H_m
// into z[N + m + 1]). The rows are joined at the end by ripples from the
// highest row down; the lower ripple of row 0 crosses into the upper half
// at z[N]. The work matrix is only read.
void release_square_full(int rows, int cols, int block_pitch, int matrix_pitch, int block_width,
                         DigitArray z, const complex8* work, WeightTable weights,
                         TwiddleTable twiddles, int32_t* row_carries_1, int32_t* row_carries_2,
                         complex8* column_block_1) {
  const int64_t N = int64_t{rows} * cols;
  std::fill(row_carries_1, row_carries_1 + rows + 1, 0);
  std::fill(row_carries_2, row_carries_2 + rows + 1, 0);

  for (int d = cols - block_width; d >= 0; d -= block_width) {
    columns_inverse(rows, cols, block_pitch, matrix_pitch, block_width, d, work, twiddles,
                    column_block_1);
    for (int i = 0; i < rows; ++i) {
      const complex8 w = weights[i];
      int32_t upper = row_carries_1[i];
      int32_t lower = row_carries_2[i];
      const int64_t first_digit = int64_t{cols} * i + d;
      for (int r = block_width - 1; r >= 0; --r) {
        const int64_t m = first_digit + r;
        const Coefficients a = unweigh(column_block_1[r * block_pitch + i], w);
        const Released hi = release_value(a.low + upper);
        z[m + 1] = static_cast<Digit>(hi.digit);
        upper = hi.carry;
        const Released lo = release_value(a.high + lower);
        z[N + m + 1] = static_cast<Digit>(lo.digit);
        lower = lo.carry;
      }
      row_carries_1[i] = upper;
      row_carries_2[i] = lower;
    }
  }

  // Row i's chains end at its column 0 (digit Q*i + 1); their carries enter
  // the last digit of row i - 1. What would pass digit 1 goes to z[0].
  int32_t spill = 0;
  for (int i = rows - 1; i >= 0; --i) {
    spill += ripple_carry(z, N + int64_t{cols} * i, 1, row_carries_2[i]);
  }
  for (int i = rows - 1; i >= 1; --i) {
    spill += ripple_carry(z, int64_t{cols} * i, 1, row_carries_1[i]);
  }
  z[0] = static_cast<Digit>(row_carries_1[0] + spill);
}

}  // namespace

void square_full(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                 int block_width, const Digit* x, DigitArray z, complex8* work,
                 WeightTable weights, TwiddleTable twiddles, int32_t* row_carries_1,
                 int32_t* row_carries_2, complex8* column_block_1) {
  if (type == 1) {
    const int n = rows;
    weigh(n, x, weights, work);
    fft_forward(n, work);
    fft_multiply(n, work, work);
    fft_inverse(n, work);

    int32_t upper = 0;  // chain of S_0..S_(n-1) into z[1..n]
    int32_t lower = 0;  // chain of S_n..S_(2n-1) into z[n+1..2n]
    for (int j = n - 1; j >= 0; --j) {
      const Coefficients a = unweigh(work[j], weights[j]);
      const Released hi = release_value(a.low + upper);
      z[j + 1] = static_cast<Digit>(hi.digit);
      upper = hi.carry;
      const Released lo = release_value(a.high + lower);
      z[n + j + 1] = static_cast<Digit>(lo.digit);
      lower = lo.carry;
    }
    // The lower half's last carry enters the upper half at z[n]; it stops
    // at digit 1, and anything left there joins z[0] unreduced.
    z[0] = static_cast<Digit>(upper + ripple_carry(z, n, 1, lower));
  } else if (type == 2) {
    columns_forward(rows, cols, block_pitch, matrix_pitch, block_width, x, work, weights,
                    twiddles, column_block_1);
    rows_square(rows, cols, block_pitch, matrix_pitch, block_width, work);
    release_square_full(rows, cols, block_pitch, matrix_pitch, block_width, z, work, weights,
                        twiddles, row_carries_1, row_carries_2, column_block_1);
  }
}
