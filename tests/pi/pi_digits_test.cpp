// Whole computations against MPFR's digits of Pi: every printed decimal.
#include <gtest/gtest.h>

#include <string>

#include "pi/computation.h"
#include "support/pi_reference.h"
#include "support/pi_run.h"

namespace {

void expect_all_decimals_right(int n, const std::string& reference) {
  const PiRun run = run_pi_computation(n);
  const long decimals = 4L * result_digit_count(n);
  ASSERT_EQ(static_cast<long>(run.decimals.size()), decimals) << "n = " << n;
  EXPECT_EQ(first_mismatch(run.decimals, reference.substr(0, decimals)), -1) << "n = " << n;
  EXPECT_EQ(run.console, "") << "n = " << n << ": no failure report";
  EXPECT_EQ(run.agm_passes, n - 2) << "n = " << n;
}

}  // namespace

// Small runs cover the one-level plans, the full and resumed AGM starts and
// the smallest guard counts (n = 11 needed the extra guard digit).
TEST(PiDigits, EveryDecimalRightForSmallN) {
  const std::string reference = pi_reference_decimals(4L << 16);
  for (int n = 5; n <= 16; ++n) expect_all_decimals_right(n, reference);
}
