/*
 * Runs the 1/sqrt(2) and first AGM stage on a workspace of its own and compares the resulting
 * digits with GMP integers. The constructor must plan, allocate and fill tables before computing;
 * the check reads the digits while the run object still holds the workspace.
 */
#include "support/sqrt_half_run.h"

#include <gtest/gtest.h>

#include "pi/stages.h"
#include "support/exact.h"

namespace {

struct StartValues {
  mpz_class b, a, s, den;
};

StartValues exact_start(int64_t D) {
  const mpz_class unit = power_of_10000(D);
  mpz_class x;
  // An integer root of unit^2 / 2 gives unit / sqrt(2) rounded down: for unit = 10000, 50000000
  // gives x = 7071.
  const mpz_class half_square = unit * unit / 2;
  mpz_sqrt(x.get_mpz_t(), half_square.get_mpz_t());
  return {x, (unit + x) / 2, 3 * unit / 16 + 3 * x / 4, 2 * x - unit / 2};
}

}  // namespace

SqrtHalfRun::SqrtHalfRun(int n) {
  plan_workspace(n, ws_);
  allocated_ = allocate_workspace(ws_);
  // Without an allocation no stage runs and console_ stays empty.
  if (!allocated_) return;
  fill_tables(ws_);
  testing::internal::CaptureStdout();
  compute_sqrt_half_and_agm_start(ws_);
  console_ = testing::internal::GetCapturedStdout();
}

SqrtHalfRun::~SqrtHalfRun() { release_workspace(ws_); }

void expect_start_values(int n) {
  SqrtHalfRun run(n);
  ASSERT_TRUE(run.allocated());
  const Workspace& ws = run.ws();
  const int64_t D = run.digits();
  const StartValues exact = exact_start(D);
  const mpz_class b_error = digits_value(ws.agm_b, D) - exact.b;
  EXPECT_LE(abs(b_error), 4) << "n = " << n << ": 1/sqrt(2) off by " << b_error << " units";
  EXPECT_LE(abs(digits_value(ws.agm_a, D) - exact.a), 4) << "n = " << n;
  EXPECT_LE(abs(digits_value(ws.agm_s, D) - exact.s), 8) << "n = " << n;
  EXPECT_LE(abs(digits_value(ws.agm_den, D) - exact.den), 10) << "n = " << n;
  EXPECT_EQ(run.console(), "") << "n = " << n << ": no failure report";
}
