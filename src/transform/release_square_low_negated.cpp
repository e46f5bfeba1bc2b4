#include "transform/back_halves.h"
#include "transform/failure_report.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

// Digit m of the wrapped half, -H_m = -P_(m+N), goes to z[N + m + 1], so
// digit row i fills z[N + Q*i + 1 .. N + Q*i + Q] and z[2N] takes -H_(N-1),
// 0 in exact arithmetic. The top value z[N] is built from digit row P - 1 of
// the first block: the digit of -L_(N-1) plus 10000 times the fold digit, the
// digit of (its carry - L_(N-2)) with the fold's own carry dropped; that is
// -x^2 modulo 10000^(N+1), as in the one-level release. Row 0's carry and any
// ripple carry that would pass z[N + 1] are added to the top value before it
// is checked: |top| >= 32768 is reported (a Newton iterate of 1/sqrt(2)
// leaves a fold of a few units, a top value below 35000), and z[N] keeps the
// low 16 bits.
void release_square_low_negated(int rows, int cols, int block_pitch, int matrix_pitch,
                                int block_width, DigitArray z, const complex8* work,
                                WeightTable weights, TwiddleTable twiddles, int32_t* row_carries,
                                complex8* column_block) {
  const int64_t N = static_cast<int64_t>(rows) * cols;
  for (int i = 0; i <= rows; ++i) row_carries[i] = 0;
  long long top = 0;
  for (int d = cols - block_width; d >= 0; d -= block_width) {
    columns_inverse(rows, cols, block_pitch, matrix_pitch, block_width, d, work, twiddles,
                    column_block);
    if (d == cols - block_width) {
      const complex8 w = weights[rows - 1];
      const long double l_last =
          unweigh(column_block[(block_width - 1) * block_pitch + rows - 1], w).low;
      const long double l_prev =
          unweigh(column_block[(block_width - 2) * block_pitch + rows - 1], w).low;
      const Released a = release_value(-l_last);
      const int32_t fold = digit_of(static_cast<long double>(a.carry) - l_prev);
      top = a.digit + 10000LL * fold;
    }
    for (int i = 0; i < rows; ++i) {
      const complex8 w = weights[i];
      const int64_t first = N + static_cast<int64_t>(cols) * i + d + 1;
      for (int r = block_width - 1; r >= 0; --r) {
        const long double h = unweigh(column_block[r * block_pitch + i], w).high;
        const Released out = release_value(row_carries[i] - h);
        z[first + r] = static_cast<Digit>(out.digit);
        row_carries[i] = out.carry;
      }
    }
  }
  int32_t passed = 0;
  for (int i = rows - 1; i >= 1; --i) {
    passed += ripple_carry(z, N + static_cast<int64_t>(cols) * i, N + 1, row_carries[i]);
  }
  top += row_carries[0] + passed;
  if (outside_digit_range(top)) report_failure("2is0l", N, top);
  z[N] = static_cast<Digit>(top);
}
