#include "transform/one_level.h"

// Release R3: R2 with every coefficient negated and added to the digits of z,
// so z[0..n-1] becomes z minus the high half that R2 would write (the same
// estimated low-half carry, negated). The final carry goes into z[0] as it
// is: z[0] may leave the balanced range. z[n] is not read or written.
void finish_product_high_subtract(int n, DigitArray z, const complex8* work, WeightTable weights) {
  const int32_t c1 = carry_of(0 - unweigh(work[1], weights[1]).high);
  const int32_t c0 = carry_of(c1 - unweigh(work[0], weights[0]).high);
  int32_t carry = carry_of(c0 - unweigh(work[n - 1], weights[n - 1]).low);
  for (int j = n - 2; j >= 0; --j) {
    const int64_t l = unweigh(work[j], weights[j]).low;
    const Released r = release_value(carry + (z[j + 1] - l));
    z[j + 1] = static_cast<Digit>(r.digit);
    carry = r.carry;
  }
  z[0] = static_cast<Digit>(z[0] + carry);
}
