// square_by_halves: 2N + 1 digits of x^2 for x of 2N digits, with transforms
// of N points.
//
// x = h + 10000^-N l with h = x[0..N-1], l = x[N..2N-1], so
//   x^2 = h^2 + 2 * 10000^-N h l + 10000^-2N l^2.
// With S_k = sum h[a] h[b] and X_k = sum l[a] h[b] over a + b = k, digit
// k + 1 of square_out receives S_k for k < N and S_k + 2 X_(k-N) for
// N <= k <= 2N - 1; square_out[0] takes the carry out of S_0. The rest of
// the cross term, 2 X_N .. 2 X_(2N-2), enters only through the carry it
// sends into coefficient 2N - 1, estimated from its two leading
// coefficients: t1 = rint(2 X_(N+1) / 10^4), t0 = rint((2 X_N + t1) / 10^4).
// l^2 lies wholly below the delivered digits and is not formed.
//
// Digits 1..2N come out in -5000..5000 and square_out[0] holds the top carry
// unreduced. x is read completely before square_out is written, so the two
// may overlap. No ripple moves past digit 0: a carry that would leave digit
// 1 joins digit 0.
#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/checked_operation.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// One-level back half: work holds h*l transformed back, cache h^2. Two
// chains side by side: the second half (2 X + S, started by the estimated
// carry of the doubled cross term's low half) and the first half (S).
void one_level_release_square_by_halves(int n, DigitArray square_out, const ComplexDouble* work,
                                        const ComplexDouble* cache, WeightTable weights) {
  int32_t first = 0;  // S_(n-1)..S_0 into square_out[n..1]
  // S_(2n-1) + 2 X_(n-1) .. S_n + 2 X_0 into square_out[2n..n+1]
  int32_t second = low_half_carry(work, weights, 2);
  for (int j = n - 1; j >= 0; --j) {
    const Coefficients a = unweigh(work[j], weights[j]);
    const Coefficients b = unweigh(cache[j], weights[j]);
    const Released hi = release_value(b.low + first);
    square_out[j + 1] = static_cast<Digit>(hi.digit);
    first = hi.carry;
    const Released lo = release_value(2 * a.low + b.high + second);
    square_out[n + j + 1] = static_cast<Digit>(lo.digit);
    second = lo.carry;
  }
  // The second half hands its last carry to square_out[n]; it stops at
  // digit 1 and what is left joins square_out[0] unreduced.
  square_out[0] = static_cast<Digit>(first + ripple_carry(square_out, n, 1, second));
}

// Two-level back half: work holds the column-stage form of h*l, cache that
// of h^2. Each block of both matrices is untwiddled with one reading of the
// twiddles and released with two chains per digit row: the second half of
// the result (2 L(hl)_m + H(h^2)_m into square_out[N + m + 1]) and the first
// half (L(h^2)_m into square_out[m + 1]). The cross term's carry estimate
// reads H_1 and H_0 of h*l in the last block. Both matrices are consumed.
void two_level_release_square_by_halves(const Level& level, DigitArray square_out,
                                        ComplexDouble* work, ComplexDouble* cache) {
  const int64_t N = level.operand_digits();
  release_blocks<2, 2>(level, work, cache, {{square_out, N}, {square_out, 0}}, no_first_block,
                       [=](int, auto m, const auto* v, auto* carry) {
                         release_to(at(square_out, N + m + 1), carry[0],
                                    2 * v[0].low + v[1].high + carry[0]);
                         release_to(at(square_out, m + 1), carry[1], v[1].low + carry[1]);
                       });
  const int P = level.plan.rows;
  int32_t* const second = level.row_carries[0];
  const int32_t* first = level.row_carries[1];
  // Carry of the doubled cross term's low half: 2 H_1 then 2 H_0.
  second[P] = low_half_carry(level, level.column_blocks[0], 2);

  // Row i's chains end at digit Q*i + 1 of their half; the estimate, as
  // "row P" of the second half, enters the last digit square_out[2N], and
  // row 0 of the second half hands its carry to the first half at N.
  int32_t spill = ripple_rows(level, square_out, N, P, 0, second, 1);
  spill += ripple_rows(level, square_out, 0, P - 1, 1, first, 1);
  square_out[0] = static_cast<Digit>(first[0] + spill);
}

}  // namespace

void square_by_halves(const Level& level, const Digit* x, DigitArray square_out) {
  ComplexDouble* const work = level.work;
  ComplexDouble* const cache = level.cache;
  CheckedOperation check(level, "square_by_halves");
  const auto rh = check.operand(x, 1);
  check.expect(0, check.operand(x + level.operand_digits(), 0), rh);
  check.expect(1, rh, rh);
  switch (level.plan.kind) {
    case PlanKind::one_level: {
      const int n = level.plan.rows;
      // l*h into work, before cache (h) is squared in place.
      forward_pair_product(n, x + n, x, level.weights, work, cache);
      fft_multiply(n, cache, cache);  // h^2
      forward_fault_point(level, work);
      fft_inverse(n, work);
      fft_inverse(n, cache);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      check.one_level_product(level, cache);
      one_level_release_square_by_halves(n, square_out, work, cache, level.weights);
      break;
    }
    case PlanKind::two_level:
      columns_forward_pair(level, x + level.operand_digits(), x, work, cache);
      rows_product_and_square(level, work, cache);
      two_level_release_square_by_halves(level, square_out, work, cache);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
