// product_high: the high half of x * y into product_out[0..N-1], both
// operands transformed here.
//
// The low half enters only through the estimated carry. Both operands are
// read into work and cache before product_out is written, so product_out may
// be x or y. cache ends holding the transform of y (nobody reads it). The
// two-level path also writes product_out[N], the digit of coefficient N - 1.
#include "ops/fused_ops.h"
#include "transform/checked_operation.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/releases.h"
#include "transform/two_level.h"

void product_high(const Level& level, const Digit* x, const Digit* y, DigitArray product_out) {
  ComplexDouble* const work = level.work;
  ComplexDouble* const cache = level.cache;
  const CheckedOperation check(level, "product_high");
  const int64_t ry = check.residue(y);
  check.expect(0, check.residue(x), ry);
  check.keep(ry);
  switch (level.plan.kind) {
    case PlanKind::one_level:
      forward_pair_product(level.plan.rows, x, y, level.weights, work, cache);
      forward_fault_point(level, work);
      fft_inverse(level.plan.rows, work);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      one_level_release_product_high(level.plan.rows, product_out, work, level.weights);
      break;
    case PlanKind::two_level:
      columns_forward_pair(level, x, y, work, cache);
      rows_product_keep_second(level, work, cache);
      two_level_release_product_high(level, product_out, work);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
