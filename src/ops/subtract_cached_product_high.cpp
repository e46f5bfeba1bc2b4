// subtract_cached_product_high: z[0..N-1] -= the high half of x * y, y being
// the number whose transform is kept in cache (read only).
//
// The high half is the one multiply_cached_high writes (same estimated
// low-half carry), so the value of z drops by exactly that value; the digits
// may differ by carries. z[0] takes the last carry unnormalised and may leave
// the digit range. The two-level path also rewrites z[N] with its share
// (coefficient N - 1 and the estimated carry); the one-level path leaves it.
#include "ops/fused_ops.h"
#include "transform/checked_operation.h"
#include "ops/product_with_cached.h"
#include "transform/releases.h"

void subtract_cached_product_high(const Level& level, const Digit* x, DigitArray z) {
  const CheckedOperation check(level, "subtract_cached_product_high");
  check.expect(0, check.residue(x), check.kept());
  switch (level.plan.kind) {
    case PlanKind::one_level:
      product_with_cached(level, level.plan.rows, x);
      check.one_level_product(level, level.work);
      one_level_release_product_high_subtract(level.plan.rows, z, level.work, level.weights);
      break;
    case PlanKind::two_level:
      product_with_cached(level, x);
      two_level_release_product_high_subtract(level, z, level.work);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
