// Subtract the low half of a product: z := z - a b from digit position N - 1
// on, for a and b of N digits, keeping the transform of b.
//
// The caller guarantees that above position N - 1 the digits of z and of the
// upper half of a b agree (z = S, a = the upper half of D and b = q0 ~ S/D
// in the final division), so those are never formed. Released are the lower
// half P_N..P_(2N-2) into z[N+1..2N-1] and the two upper coefficients next
// to it: P_(N-1) into z[N] and P_(N-2) as the fold digit r, the digit of
// z - a b at position N - 1 with the carry above it dropped. r is folded
// into z[N] as 10000 * r; in a sound run it is 0 or +-1.

#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/checked_operation.h"
#include "transform/failure_report.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// One-level back half, n >= 2: work holds a b transformed back.
void one_level_release_product_low_subtract(int n, DigitArray z, const ComplexDouble* work,
                                            WeightTable weights, FailureReports* reports) {
  // z[n + j + 1] -= P_(n+j), j = n-2..0; H_(n-1) = 0 is not read, z[2n] is left.
  int32_t carry = 0;
  for (int j = n - 2; j >= 0; --j) {
    const Released r = release_value(carry + (z[n + j + 1] - unweigh(work[j], weights[j]).high));
    z[n + j + 1] = static_cast<Digit>(r.digit);
    carry = r.carry;
  }
  const Released top = release_value(carry + (z[n] - unweigh(work[n - 1], weights[n - 1]).low));
  z[n] = static_cast<Digit>(top.digit);
  const int32_t r = digit_of(top.carry + (z[n - 1] - unweigh(work[n - 2], weights[n - 2]).low));
  z[n] = fold_checked(z[n], r, reports, "1isl", n);
}

// Two-level back half: work holds the column-stage form of a b; digit m =
// q + Q i is in digit row i, column q. Each digit row keeps its own carry
// chain; the chains join by ripples that stop at z[N + 1], and whatever would
// pass it, with row 0's carry, goes into the top value stored at z[N]. The
// top (digit N, 10000 r and those carries, not normalised) must fit 16 bits.
void two_level_release_product_low_subtract(const Level& level, DigitArray z, ComplexDouble* work) {
  const int P = level.plan.rows;
  const int64_t N = level.operand_digits();
  int64_t top = 0;
  const auto first_block = [&] {
    // P_(N-1) and P_(N-2): the last two columns of the last digit row.
    const LastTwo p = last_two_lows(level, level.column_blocks[0], P - 1);
    const Released first = release_value(z[N] - p.last);
    const int32_t r = digit_of(first.carry + (z[N - 1] - p.previous));
    top = first.digit + 10000 * int64_t{r};
  };
  // z[N + m + 1] -= P_(N+m), for m = N - 1 too (z[2N] against H = 0).
  release_blocks<1, 1>(level, work, nullptr, {{z, N}}, first_block,
                       [=](int, auto m, const auto* v, auto* carry) {
                         const auto k = N + m + 1;
                         release_to(at(z, k), carry[0], carry[0] + (at(z, k) - v[0].high));
                       });

  const int32_t* carries = level.row_carries[0];
  top += ripple_rows(level, z, N, P - 1, 1, carries, N + 1);
  top += carries[0];
  if (outside_digit_range(top)) report_failure(level.failures, "2isl", N, top);
  z[N] = static_cast<Digit>(top);
}

}  // namespace

// a and b (N digits) are read completely into work and cache before z is
// written. Reads z[N - 1 .. 2N]; writes z[N .. 2N - 1] (one-level) or
// z[N .. 2N] (two-level, where z[2N] is released against a zero coefficient
// and changes only if it is exactly +-5000). z[0 .. N - 1] are never written.
// cache ends holding the transform of b, for subtract_cached_product_high.
void subtract_product_low(const Level& level, const Digit* a, const Digit* b, DigitArray z) {
  ComplexDouble* const work = level.work;
  ComplexDouble* const cache = level.cache;
  CheckedOperation check(level, "subtract_product_low");
  const auto rb = check.operand(b, 1);
  check.expect(0, check.operand(a, 0), rb);
  check.keep(rb);
  switch (level.plan.kind) {
    case PlanKind::one_level:
      forward_pair_product(level.plan.rows, a, b, level.weights, work, cache);
      forward_fault_point(level, work);
      fft_inverse(level.plan.rows, work);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      one_level_release_product_low_subtract(level.plan.rows, z, work, level.weights,
                                             level.failures);
      break;
    case PlanKind::two_level:
      columns_forward_pair(level, a, b, work, cache);
      rows_product_keep_second(level, work, cache);
      two_level_release_product_low_subtract(level, z, work);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
