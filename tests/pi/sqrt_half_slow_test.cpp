// 1/sqrt(2) to 2^22 digits (n = 24) against the exact value.
#include <gtest/gtest.h>

#include "pi/stages.h"
#include "pi/workspace.h"
#include "support/exact.h"

TEST(SqrtHalfSlow, LadderIsExactToTheLastDigitsUpToN24) {
  for (int n = 21; n <= 24; ++n) {
    Workspace ws;
    plan_workspace(n, ws);
    ASSERT_TRUE(allocate_workspace(ws));
    fill_tables(ws);
    testing::internal::CaptureStdout();
    compute_sqrt_half_and_agm_start(ws);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "n = " << n;
    const int64_t D = int64_t{1} << ws.top_level;
    const mpz_class unit = power_of_10000(D);
    mpz_class x;
    const mpz_class half_square = unit * unit / 2;
    mpz_sqrt(x.get_mpz_t(), half_square.get_mpz_t());
    const mpz_class error = digits_value(ws.agm_b, D) - x;
    EXPECT_LE(abs(error), 4) << "n = " << n << ": 1/sqrt(2) off by " << error << " units";
    release_workspace(ws);
  }
}
