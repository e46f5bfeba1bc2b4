#include "transform/failure_report.h"
#include "transform/one_level.h"

// Release R1. The wrapped coefficients H_j = P_(j+n) (j <= n-2) are the low
// half of the square without L_(n-1); negating them in the chain gives digits
// n+1..2n-1 of -x^2. Digit n takes -L_(n-1), and the digit above it, from
// -L_(n-2), is the fold digit d: its own carry is dropped, so the result is
// -x^2 modulo 10000^(n+1), with the part above 10000^n reduced to d in
// -5000..5000. For a Newton iterate of 1/sqrt(2) that part is the leading
// digit of 1/2 - x^2, a few units at most: |d| > 3 means the iterate was not
// accurate to its last digit. A passing |d| = 3 can still push z[n] out of
// 16 bits (3 * 10000 + a digit above 2767 of the same sign); the same report
// covers that case, and z[n] then keeps the low 16 bits of the folded value.
void finish_square_low_negated(int n, DigitArray z, const complex8* work, WeightTable weights) {
  int32_t carry = 0;
  for (int j = n - 2; j >= 0; --j) {
    const int64_t h = unweigh(work[j], weights[j]).high;
    const Released r = release_value(carry - h);
    z[n + j + 1] = static_cast<Digit>(r.digit);
    carry = r.carry;
  }
  const long double l_last = unweigh(work[n - 1], weights[n - 1]).low;
  const Released digit_n = release_value(static_cast<long double>(carry) - l_last);
  const long double l_prev = unweigh(work[n - 2], weights[n - 2]).low;
  const int32_t fold = digit_of(static_cast<long double>(digit_n.carry) - l_prev);
  z[n] = fold_checked(digit_n.digit, fold, "1is0l", n);
}
