#include "transform/one_level.h"

// Release R2. The low half reaches the high half only through the carry into
// coefficient n-1, estimated from its two leading coefficients
// H_1 = P_(n+1) and H_0 = P_n. The estimate ignores what P_(n+2) and below
// carry into P_(n+1), so it may miss the true carry by a unit; nothing checks
// it. The digit of coefficient n-1 is not stored, only its carry goes on:
// z[0..n-1] is the high half and z[n] is left as it was.
void finish_product_high(int n, DigitArray z, const complex8* work, WeightTable weights) {
  const int32_t c1 = carry_of(unweigh(work[1], weights[1]).high + 0);
  const int32_t c0 = carry_of(unweigh(work[0], weights[0]).high + c1);
  int32_t carry = carry_of(unweigh(work[n - 1], weights[n - 1]).low + c0);
  for (int j = n - 2; j >= 0; --j) {
    const Released r = release_value(unweigh(work[j], weights[j]).low + carry);
    z[j + 1] = static_cast<Digit>(r.digit);
    carry = r.carry;
  }
  z[0] = static_cast<Digit>(carry);
}
