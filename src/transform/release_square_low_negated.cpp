#include "transform/back_halves.h"
#include "transform/failure_report.h"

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
void release_square_low_negated(const Level& level, DigitArray z, complex8* work) {
  const int P = level.rows;
  const int64_t N = level.digits();
  long long top = 0;
  const auto fold_top = [&] {
    const LastTwo l = last_two_lows(level, level.column_blocks[0], P - 1);
    const Released a = release_value(-l.last);
    const int32_t fold = digit_of(static_cast<long double>(a.carry) - l.previous);
    top = a.digit + 10000LL * fold;
  };
  release_blocks<1, 1>(level, work, nullptr, fold_top,
                       [z, N](int, int64_t m, const Coefficients* v, int32_t* carry) {
                         release_to(z[N + m + 1], carry[0], carry[0] - v[0].high);
                       });
  const int32_t* carries = level.row_carries[0];
  top += carries[0] + ripple_rows(level, z, N, P - 1, 1, carries, N + 1);
  if (outside_digit_range(top)) report_failure("2is0l", N, top);
  z[N] = static_cast<Digit>(top);
}
