// Reciprocal residual from a long product: digits N..2N-1 of -d y for d of
// 2N digits and y of N digits, keeping the transform of y.
//
// d splits into halves h = d[0..N-1] and l = d[N..2N-1], each multiplied by
// y with one N-point transform: U = h y and V = l y. Coefficient k of d y
// (digit k + 1) is U_k for k < N, U_k + V_(k-N) for N <= k < 2N, V_(k-N)
// beyond. When y is a reciprocal of d good to about N digits, d y = 1 up to
// about 10000^(-N): the digits above z[N - 1] cancel against the 1 and are
// never formed; z[N - 1] (coefficient N - 2) is the fold digit f, the carry
// above it dropped, folded into residual_out[0] as 10000 f. The low end
// (coefficients 2N - 1 on) contributes only its carry, estimated from
// V_(N+1) and V_N; what it misses is below one unit of the last digit.

#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/checked_operation.h"
#include "transform/failure_report.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// One-level back half: work holds h y transformed back, work_second l y.
// Writes residual_out[0 .. n-1].
void one_level_release_long_product_low_negated(int n, DigitArray residual_out,
                                                const ComplexDouble* work,
                                                const ComplexDouble* work_second,
                                                WeightTable weights, FailureReports* reports) {
  // Low-half carry estimate with the minus sign from V_(n+1) and V_n; then
  // coefficient 2n - 1 (V_(n-1)) passes only its carry.
  const int32_t low_carry = low_half_carry(work_second, weights, -1);
  int32_t carry = carry_of(low_carry - unweigh(work_second[n - 1], weights[n - 1]).low);
  // Coefficient n + j = U_(n+j) + V_j into residual_out[j + 1].
  for (int j = n - 2; j >= 0; --j) {
    const Coefficients a = unweigh(work[j], weights[j]);
    const Coefficients b = unweigh(work_second[j], weights[j]);
    const Released r = release_value(carry + (-(a.high + b.low)));
    residual_out[j + 1] = static_cast<Digit>(r.digit);
    carry = r.carry;
  }
  // Coefficient n - 1 (U_(n-1)) into residual_out[0]; coefficient n - 2 is the fold.
  const Released top = release_value(carry + (-unweigh(work[n - 1], weights[n - 1]).low));
  const int32_t f = digit_of(top.carry - unweigh(work[n - 2], weights[n - 2]).low);
  residual_out[0] = fold_checked(top.digit, f, reports, "1is0c", n);
}

// Two-level back half: work and work_second hold the column-stage forms of
// h y and l y; digit m = q + Q i is in digit row i, column q. One carry chain
// per digit row takes both matrices; the chains join by ripples that stop at
// residual_out[1], and whatever would pass it, with row 0's carry, goes into
// the top value stored at residual_out[0], which must fit 16 bits.
void two_level_release_long_product_low_negated(const Level& level, DigitArray residual_out,
                                                ComplexDouble* work, ComplexDouble* work_second) {
  const int P = level.plan.rows;
  const int64_t N = level.operand_digits();
  int64_t top = 0;
  const auto first_block = [&] {
    // U_(N-1) and U_(N-2): the last two columns of the last digit row.
    const LastTwo u = last_two_lows(level, level.column_blocks[0], P - 1);
    const Released first = release_value(-u.last);
    const Digit f = static_cast<Digit>(digit_of(first.carry - u.previous));
    top = first.digit + 10000 * int64_t{f};
  };
  // Coefficient N + m = U_(N+m) + V_m into residual_out[m + 1], up to m = N - 1.
  release_blocks<2, 1>(level, work, work_second, {{residual_out, 0}}, first_block,
                       [=](int, auto m, const auto* v, auto* carry) {
                         release_to(at(residual_out, m + 1), carry[0],
                                    carry[0] + (-(v[1].low + v[0].high)));
                       });

  // Carry of the low end into coefficient 2N - 1, from V_(N+1) and V_N.
  int32_t* const carries = level.row_carries[0];
  carries[P] = low_half_carry(level, level.column_blocks[1], -1);
  top += ripple_rows(level, residual_out, 0, P, 1, carries, 1);
  top += carries[0];
  if (outside_digit_range(top)) report_failure(level.failures, "2is0c", N, top);
  residual_out[0] = static_cast<Digit>(top);
}

}  // namespace

// d (2N digits) and y (N digits) are read completely into work, work_second
// (= work + N one-level, work + P (Q + 4) two-level) and cache before
// residual_out is written; residual_out may follow y in the same array (the
// caller passes recip + N). Writes residual_out[0 .. N-1], and on the
// two-level path residual_out[N] (the digit of coefficient 2N - 1). cache
// ends holding the transform of y, for multiply_cached_high.
void long_product_low_negated(const Level& level, const Digit* d, const Digit* y,
                              DigitArray residual_out) {
  ComplexDouble* const work = level.work;
  ComplexDouble* const cache = level.cache;
  CheckedOperation check(level, "long_product_low_negated");
  const auto ry = check.operand(y, 2);
  check.expect(0, check.operand(d, 0), ry);
  check.expect(1, check.operand(d + level.operand_digits(), 1), ry);
  check.keep(ry);
  switch (level.plan.kind) {
    case PlanKind::one_level: {
      const int n = level.plan.rows;
      ComplexDouble* work_second = work + n;
      forward_pair_product(n, d, y, level.weights, work, cache);
      weigh(n, d + n, level.weights, work_second);
      fft_forward(n, work_second);
      fft_multiply(n, work_second, cache);
      forward_fault_point(level, work);
      fft_inverse(n, work);
      fft_inverse(n, work_second);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      check.one_level_product(level, work_second);
      one_level_release_long_product_low_negated(n, residual_out, work, work_second, level.weights,
                                                 level.failures);
      break;
    }
    case PlanKind::two_level: {
      ComplexDouble* work_second = work + int64_t{level.plan.rows} * level.plan.matrix_pitch;
      columns_forward_triple(level, d, d + level.operand_digits(), y, work, work_second, cache);
      rows_pair_product_keep_third(level, work, work_second, cache);
      two_level_release_long_product_low_negated(level, residual_out, work, work_second);
      break;
    }
    case PlanKind::none:
      break;
  }
  check.verify();
}
