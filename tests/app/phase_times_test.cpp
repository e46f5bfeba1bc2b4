// The phase times of -v/--verbose: the bookkeeping on made-up moments, the
// console that feeds it (every call passed on, in order), and the lines a
// real run prints.
#include "app/phase_times.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pi/workspace.h"
#include "support/program_test_support.h"

namespace {

TEST(PhaseTimes, AddsUpEachPhaseAndKeepsTheSlowestPass) {
  PhaseTimes times;
  times.begin(Phase::memory, {10.0, 1.0});
  times.begin(Phase::tables, {10.5, 1.25});
  times.begin(Phase::sqrt_half, {11.0, 1.5});
  times.begin(Phase::agm, {12.0, 2.5});
  times.pass_begins({12.0, 2.5});
  times.pass_ends(1, {13.0, 3.5});
  times.pass_begins({13.0, 3.5});
  times.pass_ends(2, {16.0, 5.0});  // the slowest by the wall clock
  times.pass_begins({16.0, 5.0});
  times.pass_ends(3, {17.5, 7.0});  // the most processor time, not the slowest
  times.begin(Phase::division, {17.5, 7.0});
  times.end({18.0, 7.5});
  times.end({19.0, 8.0});  // nothing open: no effect
  times.begin(Phase::writing, {19.0, 8.0});
  times.begin(Phase::check, {19.25, 8.25});
  times.end({20.0, 9.0});

  EXPECT_EQ(times.report(),
            "Phase                     wall   processor\n"
            "memory set-up          0.500 s     0.250 s\n"
            "tables                 0.500 s     0.250 s\n"
            "1/sqrt(2)              1.000 s     1.000 s\n"
            "AGM passes (3)         5.500 s     4.500 s\n"
            "slowest AGM pass       3.000 s     1.500 s  (pass 2)\n"
            "final quotient         0.500 s     0.500 s\n"
            "writing                0.250 s     0.250 s\n"
            "digit check            0.750 s     0.750 s\n");

  // Phases that never ran have no line.
  PhaseTimes partial;
  partial.begin(Phase::memory, {0, 0});
  partial.end({2, 1});
  EXPECT_EQ(partial.report(),
            "Phase                     wall   processor\n"
            "memory set-up          2.000 s     1.000 s\n");
}

// Writes down every call it gets.
class RecordingConsole final : public RunConsole {
 public:
  void planned(const Workspace&, std::time_t) override { calls += "planned "; }
  void allocation_failed() override { calls += "failed "; }
  void stage_begins(RunStage stage, int pass) override {
    calls += "stage" + std::to_string(static_cast<int>(stage)) + "." + std::to_string(pass) + " ";
  }
  void agm_pass_ends(int pass) override { calls += "end" + std::to_string(pass) + " "; }
  void computed(double, std::time_t) override { calls += "computed "; }
  void ending() override { calls += "ending "; }
  void finished(const RunOutcome& outcome) override {
    calls += "finished" + std::to_string(outcome.status);
  }
  std::string calls;
};

// The calls of a run in the run core's order, with or without a check.
void play_run(RunConsole& console, bool check) {
  const Workspace ws;
  console.planned(ws, 0);
  console.stage_begins(RunStage::tables, 0);
  console.stage_begins(RunStage::sqrt_half, 0);
  for (int pass = 1; pass <= 2; ++pass) {
    console.stage_begins(RunStage::agm_pass, pass);
    console.agm_pass_ends(pass);
  }
  console.stage_begins(RunStage::division, 0);
  console.computed(0.5, 0);
  console.stage_begins(RunStage::writing, 0);
  if (check) console.stage_begins(RunStage::check, 0);
  console.ending();
  console.finished(RunOutcome{});
}

TEST(PhaseTimingConsole, PassesEveryCallOnAndTimesEachPhase) {
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    RecordingConsole inner;
    PhaseTimingConsole timed(inner, nullptr);
    play_run(timed, check);
    EXPECT_EQ(inner.calls, std::string("planned stage0.0 stage1.0 stage2.1 end1 stage2.2 end2 "
                                       "stage3.0 computed stage4.0 ") +
                               (check ? "stage5.0 " : "") + "ending finished0");
    const PhaseTimes& times = timed.times();
    for (const Phase phase : {Phase::memory, Phase::tables, Phase::sqrt_half, Phase::agm,
                              Phase::division, Phase::writing}) {
      EXPECT_TRUE(times.seen(phase));
      EXPECT_GE(times.of(phase).wall, 0.0);
      EXPECT_GE(times.of(phase).processor, 0.0);
    }
    EXPECT_EQ(times.seen(Phase::check), check);
  }
  // An allocation failure closes the memory set-up; nothing is printed.
  RecordingConsole inner;
  PhaseTimingConsole timed(inner, nullptr);
  const Workspace ws;
  timed.planned(ws, 0);
  timed.allocation_failed();
  EXPECT_EQ(inner.calls, "planned failed ");
  EXPECT_TRUE(timed.times().seen(Phase::memory));
}

// The program with -v: the usual five lines, then the header and one line
// per phase, each with two times, and the product checks' line; with -q
// nothing at all.
TEST(PhaseTimingConsole, VerboseRunPrintsOneLinePerPhase) {
  using test_support::RunResult;
  test_support::ScratchDir dir;
  const RunResult run = test_support::run_program_binary(dir.path(), "", {}, {}, {"-v", "10"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 5u + 1u + 8u + 1u) << run.out;
  EXPECT_EQ(lines[14], "product checks      0 errors detected, 0 steps redone");
  EXPECT_TRUE(lines[0].starts_with("Pi to 1016 decimals (n = 10)")) << lines[0];
  EXPECT_EQ(lines[4], "Check: all 1016 decimals match their known SHA-256");
  EXPECT_EQ(lines[5], "Phase                     wall   processor");
  const char* const names[] = {"memory set-up", "tables",        "1/sqrt(2)",
                               "AGM passes (8)", "slowest AGM pass", "final quotient",
                               "writing",        "digit check"};
  for (int k = 0; k < 8; ++k) {
    const std::string& line = lines[6 + k];
    EXPECT_TRUE(line.starts_with(names[k])) << line;
    // Wall, then processor: "%9.3f s" each; the slowest pass says which.
    const std::string pass = k == 4 ? "  \\(pass [1-8]\\)" : "";
    EXPECT_TRUE(std::regex_match(line, std::regex(".{18}( +[0-9]+\\.[0-9]{3} s){2}" + pass)))
        << line;
  }

  const RunResult quiet = test_support::run_program_binary(dir.path(), "", {}, {}, {"-qv", "10"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
