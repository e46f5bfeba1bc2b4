// The fused operations of the Newton ladders, the AGM loop and the division.
//
// Every operation takes, in this order: the Level it runs at (plan, weight
// and twiddle tables, and the shared scratch: work, cache, row carries,
// column blocks), its digit arrays (operands, then destinations), and
// trailing scalars; none takes more than 8 arguments. Each operation reads
// all its operands into its transform buffers before writing a destination
// digit, so destinations may be the operand arrays. work and cache are the
// level's; "cache" below is level.cache, the kept transform.
//
// One shape for all ten: ops/<name>.cpp switches on the level's kind.
// - PlanKind::one_level: a front half of one transform of n = rows points
//   per operand (weigh, forward, product, inverse: transform/one_level.h),
//   then the one-level back half one_level_release_<release>(n, ...) on work.
// - PlanKind::two_level: a forward half (columns_forward*), a row pass
//   (rows_*: transform/two_level.h), then the two-level back half
//   two_level_release_<release>(level, ...), N = rows * cols.
// - PlanKind::none: nothing.
// The two back halves of a release are always defined side by side: in the
// operation's own file, or, for the three releases that the transform layer
// shares (the high half of a product, written or subtracted, and the
// negated low half of a square), in src/transform/release_<release>.cpp,
// declared in transform/releases.h.
#pragma once

#include "digits/digit.h"
#include "transform/level.h"

// z[N..2N-1] = -x^2 reduced modulo 10000^(N+1) (for a Newton iterate of
// 1/sqrt(2): the residual 1/2 - x^2), the digit above folded into z[N] and
// checked; two-level also writes z[2N]. cache := transform of x.
void square_low_negated(const Level& level, const Digit* x, DigitArray z);

// z[0..N-1] = high half of x * y, y being the number whose transform is in
// cache (only read); two-level also writes z[N].
void multiply_cached_high(const Level& level, const Digit* x, DigitArray z);

// z[0..N-1] -= high half of x * y (y from cache, only read), z[0] not
// normalised; two-level also rewrites z[N].
void subtract_cached_product_high(const Level& level, const Digit* x, DigitArray z);

// z[0..2N] = x^2, every digit. cache is not used.
void square_full(const Level& level, const Digit* x, DigitArray z);

// One coupled Newton step of the square root: recip[0..N] := 2y - 2 s y^2
// (seam digit checked), root[N..2N] := v - s^2 from position N-1 on (fold
// digit checked), *recip_shift := seam digit + 0.0001 * recip[N/2].
void root_residual_and_recip(const Level& level, const Digit* ysq, const Digit* root_in,
                             DigitArray recip, DigitArray root, Digit root_saved,
                             double* recip_shift);

// z[N..2N-1] := z - a*b from position N-1 on (fold checked); cache := transform of b.
void subtract_product_low(const Level& level, const Digit* a, const Digit* b, DigitArray z);

// product_out[0..N] = high half of x*y and the digit of coefficient N-1;
// square_out[0..2N] = y^2.
void product_high_and_square(const Level& level, const Digit* x, const Digit* y,
                             DigitArray product_out, DigitArray square_out);

// square_out[0..2N] = x^2 for x of 2N digits, with transforms of N points.
void square_by_halves(const Level& level, const Digit* x, DigitArray square_out);

// residual_out[0..N-1] = digits N..2N-1 of -d*y (d of 2N digits), digit N-1
// folded into residual_out[0] and checked; two-level also writes
// residual_out[N]. cache := transform of y. work holds two matrices.
void long_product_low_negated(const Level& level, const Digit* d, const Digit* y,
                              DigitArray residual_out);

// product_out[0..N-1] = high half of x*y; two-level also writes product_out[N].
void product_high(const Level& level, const Digit* x, const Digit* y, DigitArray product_out);
