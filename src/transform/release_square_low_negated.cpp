// The negated low half of a square, on both paths: -x^2 modulo
// 10000^(N+1) into z[N..2N-1], the digit at position N - 1 folded in and
// checked.
#include "transform/back_halves.h"
#include "transform/failure_report.h"
#include "transform/one_level.h"
#include "transform/releases.h"

// One-level. The wrapped coefficients H_j = P_(j+n) (j <= n-2) are the low
// half of the square without L_(n-1); negating them in the chain gives digits
// n+1..2n-1 of -x^2. Digit n takes -L_(n-1), and the digit above it, from
// -L_(n-2), is the fold digit d: its own carry is dropped, so the result is
// -x^2 modulo 10000^(n+1), with the part above 10000^n reduced to d in
// -5000..5000. For a Newton iterate of 1/sqrt(2) that part is the leading
// digit of 1/2 - x^2, a few units at most: |d| > 3 means the iterate was not
// accurate to its last digit. A passing |d| = 3 can still push z[n] out of
// 16 bits (3 * 10000 + a digit above 2767 of the same sign); the same report
// covers that case, and z[n] then keeps the low 16 bits of the folded value.
void one_level_release_square_low_negated(int n, DigitArray z, const ComplexDouble* work,
                                          WeightTable weights, FailureReports* reports) {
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
  z[n] = fold_checked(digit_n.digit, fold, reports, "1is0l", n);
}

// Two-level. Digit m of the wrapped half, -H_m = -P_(m+N), goes to
// z[N + m + 1], so digit row i fills z[N + Q*i + 1 .. N + Q*i + Q] and z[2N]
// takes -H_(N-1), 0 in exact arithmetic. The top value z[N] is built from digit row P - 1 of
// the first block: the digit of -L_(N-1) plus 10000 times the fold digit, the
// digit of (its carry - L_(N-2)) with the fold's own carry dropped; that is
// -x^2 modulo 10000^(N+1), as in the one-level release. Row 0's carry and any
// ripple carry that would pass z[N + 1] are added to the top value before it
// is checked: |top| >= 32768 is reported (a sound Newton iterate of
// 1/sqrt(2) leaves a fold of 0 or +-1, a top value within +-15001), and z[N]
// keeps the low 16 bits.
void two_level_release_square_low_negated(const Level& level, DigitArray z, ComplexDouble* work) {
  const int P = level.plan.rows;
  const int64_t N = level.operand_digits();
  long long top = 0;
  const auto fold_top = [&] {
    const LastTwo l = last_two_lows(level, level.column_blocks[0], P - 1);
    const Released a = release_value(-l.last);
    const int32_t fold = digit_of(static_cast<long double>(a.carry) - l.previous);
    top = a.digit + 10000LL * fold;
  };
  release_blocks<1, 1>(level, work, nullptr, {{z, N}}, fold_top,
                       [z, N](int, auto m, const auto* v, auto* carry) {
                         release_to(at(z, N + m + 1), carry[0], carry[0] - v[0].high);
                       });
  const int32_t* carries = level.row_carries[0];
  top += carries[0] + ripple_rows(level, z, N, P - 1, 1, carries, N + 1);
  if (outside_digit_range(top)) report_failure(level.failures, "2is0l", N, top);
  z[N] = static_cast<Digit>(top);
}
