// Whole computations against MPFR's digits of Pi: every printed decimal.
#include <gtest/gtest.h>

#include <string>

#include "support/pi_reference.h"
#include "support/pi_run.h"

// Small runs cover the one-level plans, the full and resumed AGM starts and
// the smallest guard counts (n = 11 needed the extra guard digit).
TEST(PiDigits, EveryDecimalRightForSmallN) {
  const std::string reference = pi_reference_decimals(4L << 16);
  for (int n = 5; n <= 16; ++n) expect_all_decimals_right(n, reference);
}
