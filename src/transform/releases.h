// The back halves the transform layer gives to several fused operations:
// the high half of a product (written, or subtracted from the destination)
// and the negated low half of a square. Each comes as a pair, one_level_release_<name>
// on the one-level path (n points; work transformed back) and
// two_level_release_<name> on the two-level path (work in its column-stage form), both
// defined in release_<name>.cpp. The other operations keep their pairs in
// their own files (src/ops/).
#pragma once

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/level.h"
#include "transform/tables.h"

// The negated low half of a square, -x^2 reduced modulo 10000^(N+1), into
// z[N..2N-1], the digit at position N - 1 folded into z[N] and checked.
// One-level (tag 1is0l): the fold digit within +-3 and z[N] within 16 bits;
// z[0..n-1] and z[2n] are not written. Two-level (tag 2is0l): the whole top
// value (with row 0's carry) within 16 bits; z[2N] receives the release of
// H_(N-1), 0 in exact arithmetic. Uses row_carries[0] and column_blocks[0].
// Reports go to `reports` (one-level) or level.failures (two-level).
void one_level_release_square_low_negated(int n, DigitArray z, const ComplexDouble* work,
                                          WeightTable weights, FailureReports* reports);
void two_level_release_square_low_negated(const Level& level, DigitArray z, ComplexDouble* work);

// The high half of a product into z[0..N-1], the low half entering only
// through the low-half carry estimate (one_level.h). The one-level release
// leaves z[N]; the two-level one writes there the digit of coefficient
// N - 1 with the estimated carry. Uses row_carries[0] and column_blocks[0].
void one_level_release_product_high(int n, DigitArray z, const ComplexDouble* work,
                                    WeightTable weights);
void two_level_release_product_high(const Level& level, DigitArray z, ComplexDouble* work);

// The same digits subtracted: z[0..N-1] (two-level: z[0..N]) -= what the
// releases above would write, so z drops by exactly that value; z[0] takes
// the last carry unnormalised.
void one_level_release_product_high_subtract(int n, DigitArray z, const ComplexDouble* work,
                                             WeightTable weights);
void two_level_release_product_high_subtract(const Level& level, DigitArray z, ComplexDouble* work);
