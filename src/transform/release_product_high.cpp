#include "transform/back_halves.h"

// Digit m = q + Q*i goes to z[m + 1]: digit row i fills z[Q*i + 1 .. Q*i + Q]
// and its chain's last carry belongs at z[Q*i], the last digit of row i - 1,
// from where it ripples. Row P's "chain" is the low-half carry estimate,
// which enters at z[N], the digit of coefficient N - 1. A ripple stops before
// z[0]; whatever would pass it joins row 0's carry there, so the value of
// z[0..N] is exact even if a carry crosses a whole row of +-5000 digits.
void release_product_high(const Level& level, DigitArray z, complex8* work) {
  release_blocks<1, 1>(level, work, nullptr, no_first_block,
                       [z](int, int64_t m, const Coefficients* v, int32_t* carry) {
                         release_to(z[m + 1], carry[0], carry[0] + v[0].low);
                       });
  int32_t* const carries = level.row_carries[0];
  carries[level.rows] = low_half_carry(level, level.column_blocks[0], 1);
  const int32_t passed = ripple_rows(level, z, 0, level.rows, 1, carries, 1);
  z[0] = static_cast<Digit>(carries[0] + passed);
}
