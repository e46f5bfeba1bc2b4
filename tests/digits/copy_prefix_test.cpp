/*
 * Checks prefix copying at each length from empty to all six digits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"

namespace {

TEST(CopyPrefix, CopiesExactlyTheFirstMDigits) {
  const std::vector<Digit> from = {8536, -4661, 593, 2737, 1, 2};
  for (int64_t m = 0; m <= 6; ++m) {
    GuardedDigits to({-1, -2, -3, -4, -5, -6});
    copy_prefix(from.data(), to.data(), m);
    for (int64_t i = 0; i < 6; ++i) {
      // Index i starts as -1 - i, so m = 2 must give 8536, -4661, -3, -4, -5, -6.
      EXPECT_EQ(to.data()[i], i < m ? from[static_cast<size_t>(i)] : -1 - i) << "m=" << m << " i=" << i;
    }
    EXPECT_TRUE(to.guards_intact()) << m;
  }
}

}  // namespace
