// The high half of a product, written into z or subtracted from it, on both
// paths. One rule serves the four releases: every coefficient is taken with
// the sign of the operation (subtracting negates it and adds the digit it
// lands on), so the subtracting releases lower z by exactly the value that
// the writing ones deliver, the same estimated low-half carry included.
#include "transform/back_halves.h"
#include "transform/one_level.h"
#include "transform/releases.h"

namespace {

// One-level. The digit of coefficient n-1 is not stored, only its carry
// goes on: z[0..n-1] is the high half (z[0] the final carry, added to the
// old z[0] unnormalised when subtracting) and z[n] is left as it was.
template <bool kSubtract>
void one_level_release_high_half(int n, DigitArray z, const ComplexDouble* work,
                                 WeightTable weights) {
  constexpr int kSign = kSubtract ? -1 : 1;
  const int32_t low_carry = low_half_carry(work, weights, kSign);
  int32_t carry = carry_of(low_carry + kSign * unweigh(work[n - 1], weights[n - 1]).low);
  for (int j = n - 2; j >= 0; --j) {
    const int64_t here = kSubtract ? z[j + 1] : 0;
    const Released r = release_value(carry + kSign * unweigh(work[j], weights[j]).low + here);
    z[j + 1] = static_cast<Digit>(r.digit);
    carry = r.carry;
  }
  z[0] = static_cast<Digit>((kSubtract ? z[0] : 0) + carry);
}

// Two-level. Digit m = q + Q*i goes to z[m + 1]: digit row i fills
// z[Q*i + 1 .. Q*i + Q] and its chain's last carry belongs at z[Q*i], the
// last digit of row i - 1, from where it ripples. Row P's "chain" is the
// low-half carry estimate, which enters at z[N], the digit of coefficient
// N - 1. A ripple stops before z[0]; whatever would pass it joins row 0's
// carry there, so the value of z[0..N] is exact even if a carry crosses a
// whole row of +-5000 digits.
template <bool kSubtract>
void two_level_release_high_half(const Level& level, DigitArray z, ComplexDouble* work) {
  constexpr int kSign = kSubtract ? -1 : 1;
  release_blocks<1, 1>(level, work, nullptr, {{z, 0}}, no_first_block,
                       [z](int, auto m, const auto* v, auto* carry) {
                         if constexpr (kSubtract) {
                           release_to(at(z, m + 1), carry[0], carry[0] - v[0].low + at(z, m + 1));
                         } else {
                           release_to(at(z, m + 1), carry[0], carry[0] + v[0].low);
                         }
                       });
  int32_t* const carries = level.row_carries[0];
  carries[level.plan.rows] = low_half_carry(level, level.column_blocks[0], kSign);
  const int32_t passed = ripple_rows(level, z, 0, level.plan.rows, 1, carries, 1);
  z[0] = static_cast<Digit>((kSubtract ? z[0] : 0) + carries[0] + passed);
}

}  // namespace

void one_level_release_product_high(int n, DigitArray z, const ComplexDouble* work,
                                    WeightTable weights) {
  one_level_release_high_half<false>(n, z, work, weights);
}

void one_level_release_product_high_subtract(int n, DigitArray z, const ComplexDouble* work,
                                             WeightTable weights) {
  one_level_release_high_half<true>(n, z, work, weights);
}

void two_level_release_product_high(const Level& level, DigitArray z, ComplexDouble* work) {
  two_level_release_high_half<false>(level, z, work);
}

void two_level_release_product_high_subtract(const Level& level, DigitArray z,
                                             ComplexDouble* work) {
  two_level_release_high_half<true>(level, z, work);
}
