// A step that fails its product check, or makes a failure report, is redone
// from its good state, at most three times; a fourth failure is a hardware
// error. And whole computations with faults injected into their large
// operations end with the digits of a computation without any.
#include "pi/step_redo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pi/computation.h"
#include "pi/workspace.h"
#include "pi/workspace_checks.h"
#include "transform/fault_injector.h"

namespace {

class CountedReports final : public FailureReports {};

TEST(StepRedo, FailedAttemptsAreRedoneThreeTimesAtMost) {
  const struct {
    int failures;  // attempts that fail before one passes
    bool by_report;  // a failure report instead of a failed product
    bool hardware_error;
  } cases[] = {{0, false, false}, {1, false, false}, {3, false, false}, {4, false, true},
               {2, true, false},  {4, true, true},   {9, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + (c.by_report ? " by reports" : " by products"));
    AgmStateCopy state;
    CountedReports reports;
    StepRedo redo(state, &reports);
    int attempts = 0, roll_backs = 0;
    const auto attempt = [&] {
      if (attempts++ >= c.failures) return;
      if (c.by_report) {
        reports.report("2is0l", 1, 2);
      } else {
        throw ProductCheckFailed("square_by_halves");
      }
    };
    std::string error;
    try {
      redo.run("AGM pass 7", attempt, [&] { ++roll_backs; });
    } catch (const HardwareError& hardware) {
      error = hardware.what_failed() + " failed its check in " + hardware.stage() + " " +
              std::to_string(hardware.times()) + " times";
    }
    if (c.hardware_error) {
      EXPECT_EQ(error, std::string(c.by_report ? "an operation's cancelling digit"
                                               : "a product of square_by_halves") +
                           " failed its check in AGM pass 7 4 times");
      EXPECT_EQ(attempts, 4);
      EXPECT_EQ(redo.counts().errors, 4);
      EXPECT_EQ(redo.counts().redone, 3);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(attempts, c.failures + 1);
      EXPECT_EQ(redo.counts().errors, c.failures);
      EXPECT_EQ(redo.counts().redone, c.failures);
      EXPECT_EQ(redo.counts().cured_reports, c.by_report ? c.failures : 0);
    }
    EXPECT_EQ(roll_backs, redo.counts().redone);
  }
}

// A workspace of n, with its checks at a fixed point and `faults` (if any).
struct CheckedRun {
  CheckedRun(int n, int64_t faults, uint64_t seed) {
    plan_workspace(n, ws);
    allocated = allocate_workspace(ws) && state.reserve(ws, AgmStateReach::products);
    if (!allocated) return;
    fill_tables(ws);
    if (faults > 0) injector = std::make_unique<FaultInjector>(faults, large_operations(ws), seed);
    checks.prepare(ws, 987654321, injector.get());
    ws.failures = &reports;
  }
  ~CheckedRun() { release_workspace(ws); }
  std::vector<Digit> digits() const { return {ws.agm_b, ws.agm_b + result_digit_count(ws.n)}; }

  Workspace ws;
  bool allocated = false;
  AgmStateCopy state;
  CountedReports reports;
  std::unique_ptr<FaultInjector> injector;
  WorkspaceChecks checks;
};

TEST(StepRedo, ComputationsWithFaultsEndWithTheDigitsOfOneWithout) {
  // n = 12 and 14 have one-level plans only, 16 and 17 a two-level top level.
  const struct {
    int n;
    int64_t faults;
    uint64_t seed;
  } cases[] = {{12, 3, 1}, {14, 5, 2}, {16, 5, 3}, {17, 8, 4}, {16, 1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", " + std::to_string(c.faults) + " faults");
    CheckedRun clean(c.n, 0, 0), faulty(c.n, c.faults, c.seed);
    ASSERT_TRUE(clean.allocated && faulty.allocated);
    RunProgress progress;
    StepRedo clean_redo(clean.state, &clean.reports), faulty_redo(faulty.state, &faulty.reports);
    testing::internal::CaptureStdout();
    compute_pi(clean.ws, progress, nullptr, {}, &clean_redo);
    compute_pi(faulty.ws, progress, nullptr, {}, &faulty_redo);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(clean_redo.counts().errors, 0);
    EXPECT_EQ(clean.injector, nullptr);
    EXPECT_EQ(faulty.injector->injected(), c.faults);
    EXPECT_EQ(faulty_redo.counts().errors, c.faults);
    EXPECT_EQ(faulty_redo.counts().redone, c.faults);
    EXPECT_EQ(faulty.reports.count(), faulty_redo.counts().cured_reports);
    EXPECT_EQ(clean.digits(), faulty.digits());
  }
}

TEST(StepRedo, LargeOperationsAreCountedAsTheInjectorMeetsThem) {
  for (int n : {10, 14, 16}) {
    CheckedRun run(n, 1, 7);
    ASSERT_TRUE(run.allocated);
    // One fault beyond the last operation of a run never comes.
    run.injector = std::make_unique<FaultInjector>(0, 1, 0);
    run.checks.prepare(run.ws, 987654321, run.injector.get());
    RunProgress progress;
    StepRedo redo(run.state, &run.reports);
    compute_pi(run.ws, progress, nullptr, {}, &redo);
    EXPECT_EQ(run.injector->large_operations_seen(), large_operations(run.ws)) << "n = " << n;
  }
}

TEST(StepRedo, AFaultInEveryAttemptIsAHardwareError) {
  CheckedRun run(14, 1000000, 9);
  ASSERT_TRUE(run.allocated);
  RunProgress progress;
  StepRedo redo(run.state, &run.reports);
  testing::internal::CaptureStdout();
  std::string stage;
  int times = 0;
  try {
    compute_pi(run.ws, progress, nullptr, {}, &redo);
  } catch (const HardwareError& error) {
    stage = error.stage();
    times = error.times();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(stage, "the 1/sqrt(2) ladder");
  EXPECT_EQ(times, 4);
  EXPECT_EQ(redo.counts().redone, 3);
}

}  // namespace
