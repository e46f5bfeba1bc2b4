#include "transform/back_halves.h"

// release_product_high with every coefficient negated and added to the digit
// it lands on: z[0..N] becomes z minus the N + 1 digits release_product_high
// would write (the low-half estimate taken with the minus sign). Ripples stop
// before z[0]; the carry that would pass goes into z[0] with row 0's carry,
// unnormalised.
void release_product_high_subtract(const Level& level, DigitArray z, complex8* work) {
  release_blocks<1, 1>(level, work, nullptr, no_first_block,
                       [z](int, int64_t m, const Coefficients* v, int32_t* carry) {
                         release_to(z[m + 1], carry[0],
                                    static_cast<long double>(carry[0]) + z[m + 1] - v[0].low);
                       });
  int32_t* const carries = level.row_carries[0];
  carries[level.rows] = low_half_carry(level, level.column_blocks[0], -1);
  const int32_t passed = ripple_rows(level, z, 0, level.rows, 1, carries, 1);
  z[0] = static_cast<Digit>(z[0] + carries[0] + passed);
}
