// product_high_and_square: N + 1 digits of x*y and all of y^2, sharing the
// weighting and forward transform of y.
//
// With P_k = sum x[a] y[b] and S_k = sum y[a] y[b] over a + b = k,
// coefficient k goes to digit k + 1 of a destination and digit 0 takes the
// carry out of coefficient 0:
// - product_out[0..N]: P_0..P_(N-1) plus the carry t0 that the low half
//   sends into P_(N-1), estimated from its two leading coefficients alone:
//   t1 = rint(P_(N+1) / 10^4), t0 = rint((P_N + t1) / 10^4). The rest of
//   the low half is never read, so t0 can miss the true carry by one when
//   the neglected tail pushes P_N + P_(N+1)/10^4 across a half.
// - square_out[0..2N]: exactly y^2; square_out[2N] comes from S_(2N-1) = 0.
//
// Digits 1..N (product) and 1..2N (square) come out in -5000..5000; digit 0
// of each holds its top carry unreduced. Both operands are read into work
// and cache before any destination is written, so a destination may be an
// operand (the caller passes product_out == x). No ripple moves past digit
// 0 of its destination: a carry that would leave digit 1 joins digit 0.
#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/checked_operation.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// One-level back half: work holds x*y transformed back, cache y^2. Three
// chains side by side: the product's high half (started by the low-half
// carry estimate), the square's high half and the square's low half.
void one_level_release_product_high_and_square(int n, DigitArray product_out, DigitArray square_out,
                                               const ComplexDouble* work,
                                               const ComplexDouble* cache, WeightTable weights) {
  int32_t product = low_half_carry(work, weights, 1);  // P_(n-1)..P_0 into product_out[n..1]
  int32_t square_high = 0;  // S_(n-1)..S_0 into square_out[n..1]
  int32_t square_low = 0;   // S_(2n-1)..S_n into square_out[2n..n+1]
  for (int j = n - 1; j >= 0; --j) {
    const Coefficients a = unweigh(work[j], weights[j]);
    const Coefficients b = unweigh(cache[j], weights[j]);
    const Released p = release_value(a.low + product);
    product_out[j + 1] = static_cast<Digit>(p.digit);
    product = p.carry;
    const Released sh = release_value(b.low + square_high);
    square_out[j + 1] = static_cast<Digit>(sh.digit);
    square_high = sh.carry;
    const Released sl = release_value(b.high + square_low);
    square_out[n + j + 1] = static_cast<Digit>(sl.digit);
    square_low = sl.carry;
  }
  product_out[0] = static_cast<Digit>(product);
  // The square's low half hands its last carry to square_out[n]; it stops
  // at digit 1 and what is left joins square_out[0] unreduced.
  square_out[0] = static_cast<Digit>(square_high + ripple_carry(square_out, n, 1, square_low));
}

// Two-level back half: work holds the column-stage form of x*y, cache that
// of y^2. Each block of both matrices is untwiddled with one reading of the
// twiddles and released with three chains per digit row: the product's high
// half, the square's high half and the square's low half. The low-half carry
// estimate of the product reads H_1 and H_0 of the last block. Both matrices
// are consumed (see release_blocks).
void two_level_release_product_high_and_square(const Level& level, DigitArray product_out,
                                               DigitArray square_out, ComplexDouble* work,
                                               ComplexDouble* cache) {
  const int64_t N = level.operand_digits();
  release_blocks<2, 3>(level, work, cache,
                       {{product_out, 0}, {square_out, 0}, {square_out, N}}, no_first_block,
                       [=](int, auto m, const auto* v, auto* carry) {
                         release_to(at(product_out, m + 1), carry[0], v[0].low + carry[0]);
                         release_to(at(square_out, m + 1), carry[1], v[1].low + carry[1]);
                         release_to(at(square_out, N + m + 1), carry[2], v[1].high + carry[2]);
                       });
  const int P = level.plan.rows;
  int32_t* const product = level.row_carries[0];
  const int32_t* square_high = level.row_carries[1];
  const int32_t* square_low = level.row_carries[2];
  product[P] = low_half_carry(level, level.column_blocks[0], 1);

  // Row i's chains end at digit Q*i + 1; their carries enter the last digit
  // of row i - 1 (the estimate, as "row P", enters product_out[N]).
  const int32_t product_spill = ripple_rows(level, product_out, 0, P, 1, product, 1);
  int32_t square_spill = ripple_rows(level, square_out, N, P - 1, 0, square_low, 1);
  square_spill += ripple_rows(level, square_out, 0, P - 1, 1, square_high, 1);
  product_out[0] = static_cast<Digit>(product[0] + product_spill);
  square_out[0] = static_cast<Digit>(square_high[0] + square_spill);
}

}  // namespace

void product_high_and_square(const Level& level, const Digit* x, const Digit* y,
                             DigitArray product_out, DigitArray square_out) {
  ComplexDouble* const work = level.work;
  ComplexDouble* const cache = level.cache;
  CheckedOperation check(level, "product_high_and_square");
  const auto ry = check.operand(y, 1);
  check.expect(0, check.operand(x, 0), ry);
  check.expect(1, ry, ry);
  switch (level.plan.kind) {
    case PlanKind::one_level: {
      const int n = level.plan.rows;
      // x*y into work, before cache (y) is squared in place.
      forward_pair_product(n, x, y, level.weights, work, cache);
      fft_multiply(n, cache, cache);  // y^2
      forward_fault_point(level, work);
      fft_inverse(n, work);
      fft_inverse(n, cache);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      check.one_level_product(level, cache);
      one_level_release_product_high_and_square(n, product_out, square_out, work, cache,
                                                level.weights);
      break;
    }
    case PlanKind::two_level:
      columns_forward_pair(level, x, y, work, cache);
      rows_product_and_square(level, work, cache);
      two_level_release_product_high_and_square(level, product_out, square_out, work, cache);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
