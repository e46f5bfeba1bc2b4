// Whole computations against MPFR's digits of Pi for the larger n of the
// suite: the two-level plans (from n = 15 with the 2048-point limit, from
// n = 22 with the 8192-point limit).
#include <gtest/gtest.h>

#include <string>

#include "pi/computation.h"
#include "support/pi_reference.h"
#include "support/pi_run.h"

TEST(PiDigitsSlow, EveryDecimalRightUpToN22) {
  const std::string reference = pi_reference_decimals(4L << 20);
  for (int n = 17; n <= 22; ++n) {
    const PiRun run = run_pi_computation(n);
    const long decimals = 4L * result_digit_count(n);
    ASSERT_EQ(static_cast<long>(run.decimals.size()), decimals) << "n = " << n;
    EXPECT_EQ(first_mismatch(run.decimals, reference.substr(0, decimals)), -1) << "n = " << n;
    EXPECT_EQ(run.console, "") << "n = " << n << ": no failure report";
    EXPECT_EQ(run.agm_passes, n - 2) << "n = " << n;
  }
}
