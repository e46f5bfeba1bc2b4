// square_full: every digit of x^2, both halves.
//
// x has N digits, z receives 2N + 1: coefficient S_k = sum x[a] x[b] over
// a + b = k goes to digit k + 1, and z[0] takes the carry out of S_0, so
// z[0..2N] is exactly x^2 (z[2N] comes from S_(2N-1) = 0 and ends as 0).
// After the unweighting, slot m carries S_m in its real part (upper half,
// digits 1..N) and S_(N+m) in its imaginary part (lower half, digits
// N+1..2N); the two halves are released side by side by two carry chains.
//
// Digits 1..2N come out in -5000..5000; z[0] holds the top carry unreduced.
// x is read completely into work before z is written, so z may overlap x.
// No ripple moves past digit 0: a carry that would leave digit 1 is added
// to z[0], which keeps the value exact on both paths.
#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/checked_operation.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// One-level back half: work holds x^2 transformed back. Both halves are
// released side by side, each by its own chain.
void one_level_release_square_full(int n, DigitArray z, const ComplexDouble* work,
                                   WeightTable weights) {
  int32_t upper = 0;  // chain of S_0..S_(n-1) into z[1..n]
  int32_t lower = 0;  // chain of S_n..S_(2n-1) into z[n+1..2n]
  for (int j = n - 1; j >= 0; --j) {
    const Coefficients a = unweigh(work[j], weights[j]);
    const Released hi = release_value(a.low + upper);
    z[j + 1] = static_cast<Digit>(hi.digit);
    upper = hi.carry;
    const Released lo = release_value(a.high + lower);
    z[n + j + 1] = static_cast<Digit>(lo.digit);
    lower = lo.carry;
  }
  // The lower half's last carry enters the upper half at z[n]; it stops
  // at digit 1, and anything left there joins z[0] unreduced.
  z[0] = static_cast<Digit>(upper + ripple_carry(z, n, 1, lower));
}

// Two-level back half of the square: two chains per digit row (upper: L_m
// into z[m + 1]; lower: H_m into z[N + m + 1]), joined at the end by ripples
// from the highest row down; the lower ripple of row 0 crosses into the
// upper half at z[N]. The work matrix is consumed.
void two_level_release_square_full(const Level& level, DigitArray z, ComplexDouble* work) {
  const int64_t N = level.operand_digits();
  release_blocks<1, 2>(level, work, nullptr, {{z, 0}, {z, N}}, no_first_block,
                       [z, N](int, auto m, const auto* v, auto* carry) {
                         release_to(at(z, m + 1), carry[0], v[0].low + carry[0]);
                         release_to(at(z, N + m + 1), carry[1], v[0].high + carry[1]);
                       });
  // Row i's chains end at its column 0 (digit Q*i + 1); their carries enter
  // the last digit of row i - 1. What would pass digit 1 goes to z[0].
  const int P = level.plan.rows;
  int32_t spill = ripple_rows(level, z, N, P - 1, 0, level.row_carries[1], 1);
  spill += ripple_rows(level, z, 0, P - 1, 1, level.row_carries[0], 1);
  z[0] = static_cast<Digit>(level.row_carries[0][0] + spill);
}

}  // namespace

void square_full(const Level& level, const Digit* x, DigitArray z) {
  ComplexDouble* const work = level.work;
  CheckedOperation check(level, "square_full");
  const auto rx = check.operand(x, 0);
  check.expect(0, rx, rx);
  switch (level.plan.kind) {
    case PlanKind::one_level: {
      const int n = level.plan.rows;
      weigh(n, x, level.weights, work);
      fft_forward(n, work);
      fft_multiply(n, work, work);
      forward_fault_point(level, work);
      fft_inverse(n, work);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      one_level_release_square_full(n, z, work, level.weights);
      break;
    }
    case PlanKind::two_level:
      columns_forward(level, x, work);
      rows_square(level, work);
      two_level_release_square_full(level, z, work);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
