// square_low_negated: -x^2 modulo 10000^(N+1) into z[N..2N-1], checked, and
// the transform of x kept in cache.
//
// For a Newton iterate x of 1/sqrt(2) (N digits), 10000^(2N)/2 is a multiple
// of 10000^(N+1), so the digits are the residual 1/2 - x^2 at the weights of
// digits N..2N-1 of x, and the digit above them (the fold, folded into z[N])
// is a few units at most. x is read into work before z is written and
// z[0..N-1] is not touched, so z may be x itself; the two-level path also
// writes z[2N] (0 in exact arithmetic).
#include <algorithm>

#include "ops/fused_ops.h"
#include "transform/checked_operation.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/releases.h"
#include "transform/two_level.h"

void square_low_negated(const Level& level, const Digit* x, DigitArray z) {
  ComplexDouble* const work = level.work;
  const CheckedOperation check(level, "square_low_negated");
  const int64_t rx = check.residue(x);
  check.expect(0, rx, rx);
  check.keep(rx);
  switch (level.plan.kind) {
    case PlanKind::one_level: {
      const int n = level.plan.rows;
      weigh(n, x, level.weights, work);
      fft_forward(n, work);
      std::copy(work, work + n, level.cache);
      fft_multiply(n, work, work);
      forward_fault_point(level, work);
      fft_inverse(n, work);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      one_level_release_square_low_negated(n, z, work, level.weights, level.failures);
      break;
    }
    case PlanKind::two_level:
      columns_forward(level, x, work);
      rows_square_keep(level, work, level.cache);
      two_level_release_square_low_negated(level, z, work);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
