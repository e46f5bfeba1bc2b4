// Two properties of the run that no single operation can see: the workspace
// starts at zero, and the final quotient does not depend on the spare digit
// behind the half sum of squares.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pi/stages.h"
#include "pi/workspace.h"

namespace {

bool all_zero(const Digit* x, int64_t count) {
  return std::all_of(x, x + count, [](Digit d) { return d == 0; });
}

}  // namespace

// The top root step reads agm_b[2^L] before any stage has written it: with
// leftover memory there the last computed digit would change from run to run.
TEST(AgmMends, EveryDigitBufferStartsAtZero) {
  for (const int n : {10, 22}) {  // calloc'd buffers, and directly mapped ones
    Workspace ws;
    plan_workspace(n, ws);
    ASSERT_TRUE(allocate_workspace(ws));
    for (const Digit* buffer : {ws.agm_b, ws.agm_a, ws.agm_s, ws.agm_den}) {
      EXPECT_TRUE(all_zero(buffer, ws.number_digits)) << "n = " << n;
    }
    EXPECT_TRUE(all_zero(ws.recip, ws.recip_digits)) << "n = " << n;
    release_workspace(ws);
  }
}

// Averaging and the sums update push half units into agm_s[2^L] in every
// pass; the two-level division would read them as a digit of S. With the
// spare digit cleared first, leftovers there change nothing.
TEST(AgmMends, FinalQuotientIgnoresLeftoversInTheSpareDigit) {
  const int n = 16;  // the top level is two-level (limit 11, plan 13)
  Workspace ws;
  plan_workspace(n, ws);
  ASSERT_EQ(plan_of_level(ws, ws.top_level).kind, PlanKind::two_level);
  ASSERT_TRUE(allocate_workspace(ws));
  fill_tables(ws);
  testing::internal::CaptureStdout();
  compute_sqrt_half_and_agm_start(ws);
  RunProgress silent;
  run_agm_loop(ws, silent);
  const int64_t D = int64_t{1} << ws.top_level;
  const std::vector<Digit> s(ws.agm_s, ws.agm_s + D + 1), den(ws.agm_den, ws.agm_den + D + 1);

  std::vector<std::vector<Digit>> results;
  for (const Digit spare : {Digit{0}, Digit{-25000}, Digit{12345}}) {
    std::copy(s.begin(), s.end(), ws.agm_s);
    std::copy(den.begin(), den.end(), ws.agm_den);
    ws.agm_s[D] = spare;
    compute_final_quotient(ws);
    results.emplace_back(ws.agm_b, ws.agm_b + D);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no failure report";
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  EXPECT_EQ(results[0][0], 31415);
  release_workspace(ws);
}
