// Whole computations against MPFR's digits of Pi for the larger n of the
// suite: the two-level plans (from n = 15 with the 2048-point limit, from
// n = 22 with the 8192-point limit).
#include <gtest/gtest.h>

#include <string>

#include "support/pi_reference.h"
#include "support/pi_run.h"

TEST(PiDigitsSlow, EveryDecimalRightUpToN22) {
  const std::string reference = pi_reference_decimals(4L << 20);
  for (int n = 17; n <= 22; ++n) expect_all_decimals_right(n, reference);
}
