// The residues of the product check: an operand's X(r) mod p on both of
// its paths (chunks of 256 digits, and one digit at a time) against exact
// integer arithmetic, for the digits that stretch the bounds.
#include "transform/product_check.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "transform/level_plan.h"
#include "transform/residue_lanes.h"

namespace {

int64_t exact_residue(const std::vector<Digit>& x, int64_t r) {
  int64_t acc = 0;
  for (int64_t m = static_cast<int64_t>(x.size()) - 1; m >= 0; --m) {
    const __int128 next = static_cast<__int128>(acc) * r + x[m];
    int64_t rem = static_cast<int64_t>(next % kResiduePrime);
    acc = rem < 0 ? rem + kResiduePrime : rem;
  }
  return acc;
}

TEST(ProductCheckResidue, OperandResidueIsExactOnBothPaths) {
  std::mt19937_64 rng(5);
  for (int64_t point : {int64_t{2}, int64_t{123456789012345}, kResiduePrime - 2}) {
    ProductCheck check;
    check.prepare(make_level_plan(13, 13), point);
    for (int64_t count : {1, 3, 255, 256, 512, 8192, 8193}) {
      // Random digits, the largest of either sign, and carry-like runs.
      for (int kind = 0; kind < 4; ++kind) {
        std::vector<Digit> x(static_cast<size_t>(count));
        for (auto& digit : x) {
          switch (kind) {
            case 0: digit = static_cast<Digit>(static_cast<int>(rng() % 10001) - 5000); break;
            case 1: digit = 32767; break;
            case 2: digit = -32768; break;
            default: digit = (rng() % 2) ? 9999 : -5000; break;
          }
        }
        EXPECT_EQ(check.residue_of(x.data(), count), exact_residue(x, point))
            << "point " << point << ", " << count << " digits, kind " << kind;
      }
    }
  }
}

TEST(ProductCheckResidue, LanesArithmeticIsExactAtItsBounds) {
  // times_lanes and reduce_lanes against __int128 for the largest values
  // they are given: coefficients near 2^52, factors near p.
  std::mt19937_64 rng(9);
  for (int k = 0; k < 20000; ++k) {
    const int64_t c = static_cast<int64_t>(rng() % (uint64_t{1} << 53)) - (int64_t{1} << 52);
    const int64_t w = static_cast<int64_t>(rng() % static_cast<uint64_t>(kResiduePrime));
    const ScalarRows product = times_lanes(ScalarRows::splat(static_cast<double>(c)),
                                           ScalarRows::splat(static_cast<double>(w)));
    const __int128 exact = static_cast<__int128>(c) * w;
    int64_t expected = static_cast<int64_t>(exact % kResiduePrime);
    if (expected < 0) expected += kResiduePrime;
    ASSERT_EQ(canonical_residue(product.v), expected) << c << " * " << w;
    ASSERT_LT(std::fabs(product.v), 0x1p49 + 0x1p48) << c << " * " << w;
    const ScalarRows reduced = reduce_lanes(ScalarRows::splat(static_cast<double>(c)));
    int64_t expected_c = c % kResiduePrime;
    if (expected_c < 0) expected_c += kResiduePrime;
    ASSERT_EQ(canonical_residue(reduced.v), expected_c) << c;
  }
  // A value that is not an integer's has no residue.
  EXPECT_EQ(canonical_residue(std::nan("")), kResiduePrime);
  EXPECT_EQ(canonical_residue(1e300), kResiduePrime);
}

}  // namespace
