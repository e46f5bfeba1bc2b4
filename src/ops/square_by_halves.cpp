// square_by_halves: 2N + 1 digits of x^2 for x of 2N digits, with transforms
// of N points.
//
// x = h + 10000^-N l with h = x[0..N-1], l = x[N..2N-1], so
//   x^2 = h^2 + 2 * 10000^-N h l + 10000^-2N l^2.
// With S_k = sum h[a] h[b] and X_k = sum l[a] h[b] over a + b = k, digit
// k + 1 of square_out receives S_k for k < N and S_k + 2 X_(k-N) for
// N <= k <= 2N - 1; square_out[0] takes the carry out of S_0. The rest of
// the cross term, 2 X_N .. 2 X_(2N-2), enters only through the carry it
// sends into coefficient 2N - 1, estimated from its two leading
// coefficients: t1 = rint(2 X_(N+1) / 10^4), t0 = rint((2 X_N + t1) / 10^4).
// l^2 lies wholly below the delivered digits and is not formed.
//
// Digits 1..2N come out in -5000..5000 and square_out[0] holds the top carry
// unreduced. x is read completely before square_out is written, so the two
// may overlap. No ripple moves past digit 0: a carry that would leave digit
// 1 joins digit 0.
#include <algorithm>

#include "ops/fused_ops.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// Two-level back half: work holds the column-stage form of h*l, cache that
// of h^2. Each block of both matrices is untwiddled with one reading of the
// twiddles and released digit row by digit row with two chains per row:
// the second half of the result (2 L(hl)_m + H(h^2)_m into
// square_out[N + m + 1]) and the first half (L(h^2)_m into
// square_out[m + 1]). The cross term's carry estimate reads H_1 and H_0 of
// h*l left in column_block_1 by the last block (digit row 0, W[0] = (1, 0)).
// Both matrices are only read.
void release_square_by_halves(int rows, int cols, int block_pitch, int matrix_pitch,
                              int block_width, DigitArray square_out, const complex8* work,
                              const complex8* cache, WeightTable weights, TwiddleTable twiddles,
                              int32_t* row_carries_1, int32_t* row_carries_2,
                              complex8* column_block_1, complex8* column_block_2) {
  const int64_t N = int64_t{rows} * cols;
  std::fill(row_carries_1, row_carries_1 + rows + 1, 0);
  std::fill(row_carries_2, row_carries_2 + rows + 1, 0);

  for (int d = cols - block_width; d >= 0; d -= block_width) {
    columns_inverse_pair(rows, cols, block_pitch, matrix_pitch, block_width, d, work, cache,
                         twiddles, column_block_1, column_block_2);
    for (int i = 0; i < rows; ++i) {
      const complex8 w = weights[i];
      int32_t second = row_carries_1[i];
      int32_t first = row_carries_2[i];
      const int64_t first_digit = int64_t{cols} * i + d;
      for (int r = block_width - 1; r >= 0; --r) {
        const int64_t m = first_digit + r;
        const Coefficients a = unweigh(column_block_1[r * block_pitch + i], w);
        const Coefficients b = unweigh(column_block_2[r * block_pitch + i], w);
        const Released lo = release_value(2 * a.low + b.high + second);
        square_out[N + m + 1] = static_cast<Digit>(lo.digit);
        second = lo.carry;
        const Released hi = release_value(b.low + first);
        square_out[m + 1] = static_cast<Digit>(hi.digit);
        first = hi.carry;
      }
      row_carries_1[i] = second;
      row_carries_2[i] = first;
    }
  }

  // Carry of the doubled cross term's low half: 2 H_1 then 2 H_0.
  const int32_t t1 = carry_of(2 * static_cast<long double>(column_block_1[block_pitch].im));
  row_carries_1[rows] = carry_of(t1 + 2 * static_cast<long double>(column_block_1[0].im));

  // Row i's chains end at digit Q*i + 1 of their half; the estimate, as
  // "row P" of the second half, enters the last digit square_out[2N], and
  // row 0 of the second half hands its carry to the first half at N.
  int32_t spill = 0;
  for (int i = rows; i >= 0; --i) {
    spill += ripple_carry(square_out, N + int64_t{cols} * i, 1, row_carries_1[i]);
  }
  for (int i = rows - 1; i >= 1; --i) {
    spill += ripple_carry(square_out, int64_t{cols} * i, 1, row_carries_2[i]);
  }
  square_out[0] = static_cast<Digit>(row_carries_2[0] + spill);
}

}  // namespace

void square_by_halves(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                      int block_width, const Digit* x, DigitArray square_out, complex8* work,
                      complex8* cache, WeightTable weights, TwiddleTable twiddles,
                      int32_t* row_carries_1, int32_t* row_carries_2, complex8* column_block_1,
                      complex8* column_block_2) {
  if (type == 1) {
    const int n = rows;
    weigh(n, x + n, weights, work);  // l
    weigh(n, x, weights, cache);     // h
    fft_forward(n, work);
    fft_forward(n, cache);
    fft_multiply(n, work, cache);   // h*l, before cache is squared in place
    fft_multiply(n, cache, cache);  // h^2
    fft_inverse(n, work);
    fft_inverse(n, cache);

    // Carry of the doubled cross term's low half: H_1 = X_(n+1), H_0 = X_n.
    const int32_t t1 = carry_of(2 * unweigh(work[1], weights[1]).high);
    const int32_t t0 = carry_of(2 * unweigh(work[0], weights[0]).high + t1);

    int32_t first = 0;    // S_(n-1)..S_0 into square_out[n..1]
    int32_t second = t0;  // S_(2n-1) + 2 X_(n-1) .. S_n + 2 X_0 into square_out[2n..n+1]
    for (int j = n - 1; j >= 0; --j) {
      const Coefficients a = unweigh(work[j], weights[j]);
      const Coefficients b = unweigh(cache[j], weights[j]);
      const Released hi = release_value(b.low + first);
      square_out[j + 1] = static_cast<Digit>(hi.digit);
      first = hi.carry;
      const Released lo = release_value(2 * a.low + b.high + second);
      square_out[n + j + 1] = static_cast<Digit>(lo.digit);
      second = lo.carry;
    }
    // The second half hands its last carry to square_out[n]; it stops at
    // digit 1 and what is left joins square_out[0] unreduced.
    square_out[0] = static_cast<Digit>(first + ripple_carry(square_out, n, 1, second));
  } else if (type == 2) {
    const int64_t N = int64_t{rows} * cols;
    columns_forward_pair(rows, cols, block_pitch, matrix_pitch, block_width, x + N, x, work,
                         cache, weights, twiddles, column_block_1, column_block_2);
    rows_product_and_square(rows, cols, block_pitch, matrix_pitch, block_width, work, cache);
    release_square_by_halves(rows, cols, block_pitch, matrix_pitch, block_width, square_out, work,
                             cache, weights, twiddles, row_carries_1, row_carries_2,
                             column_block_1, column_block_2);
  }
}
