// subtract_cached_product_high: z[0..N-1] -= the high half of x * y, y being
// the number whose transform is kept in cache (read only).
//
// The high half is the one multiply_cached_high writes (same estimated
// low-half carry), so the value of z drops by exactly that value; the digits
// may differ by carries. z[0] takes the last carry unnormalised and may leave
// the digit range. The two-level path also rewrites z[N] with its share
// (coefficient N - 1 and the estimated carry); the one-level path leaves it.
#include "ops/fused_ops.h"
#include "ops/product_with_cached.h"
#include "transform/back_halves.h"

void subtract_cached_product_high(const Level& level, const Digit* x, DigitArray z) {
  product_with_cached(level, x);
  if (level.kind == PlanKind::one_level) {
    finish_product_high_subtract(level.rows, z, level.work, level.weights);
  } else if (level.kind == PlanKind::two_level) {
    release_product_high_subtract(level, z, level.work);
  }
}
