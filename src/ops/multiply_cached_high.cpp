// multiply_cached_high: the high half of x * y into z[0..N-1], y being the
// number whose transform an earlier operation of the same level kept in
// cache (read only, so it may serve several calls).
//
// The low half enters only through the carry estimated from its two leading
// coefficients. x is read into work before z is written, so z may be x. The
// two-level path also writes z[N], the digit of coefficient N - 1; the
// one-level path leaves z[N] alone.
#include "ops/fused_ops.h"
#include "transform/checked_operation.h"
#include "ops/product_with_cached.h"
#include "transform/releases.h"

void multiply_cached_high(const Level& level, const Digit* x, DigitArray z) {
  const CheckedOperation check(level, "multiply_cached_high");
  check.expect(0, check.residue(x), check.kept());
  switch (level.plan.kind) {
    case PlanKind::one_level:
      product_with_cached(level, level.plan.rows, x);
      check.one_level_product(level, level.work);
      one_level_release_product_high(level.plan.rows, z, level.work, level.weights);
      break;
    case PlanKind::two_level:
      product_with_cached(level, x);
      two_level_release_product_high(level, z, level.work);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
