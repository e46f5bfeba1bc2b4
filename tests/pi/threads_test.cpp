// The whole computation on a team of threads: the same decimals (every one
// right) and the same console text for 1, 2 and 3 threads (3 threads on a
// 2-core machine are fine: only the work's split changes, never its result).
#include <gtest/gtest.h>

#include <string>

#include "pi/computation.h"
#include "support/pi_reference.h"
#include "support/pi_run.h"

TEST(Threads, SameDecimalsForEveryTeamSize) {
  // n = 15 has a single two-level level, n = 19 six of them.
  for (int n : {15, 19}) {
    const PiRun alone = run_pi_computation(n, 1);
    const std::string reference = pi_reference_decimals(4L * result_digit_count(n));
    EXPECT_EQ(first_mismatch(alone.decimals, reference), -1) << "n = " << n;
    for (int threads : {2, 3}) {
      const PiRun team = run_pi_computation(n, threads);
      EXPECT_EQ(first_mismatch(team.decimals, alone.decimals), -1)
          << "n = " << n << ", " << threads << " threads";
      EXPECT_EQ(team.console, alone.console) << "n = " << n << ", " << threads << " threads";
    }
  }
}
