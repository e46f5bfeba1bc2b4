// Where the time of a run goes, for -v/--verbose: the wall-clock and
// processor time of each phase, printed after the run as one line a phase.
#pragma once

#include <cstdio>
#include <string>

#include "app/run.h"

// The phases of a run in their order. The AGM passes are one phase; the
// slowest pass (by the wall clock) is kept beside it.
enum class Phase { memory, tables, sqrt_half, agm, division, writing, check, count };

// Both clocks at one instant: wall-clock seconds since an arbitrary start
// and the processor seconds of the whole process (every thread's added up).
struct Moment {
  double wall = 0;
  double processor = 0;
};
Moment moment_now();

// A span of both clocks.
struct Duration {
  double wall = 0;
  double processor = 0;
};

// The bookkeeping, fed with the moments at which phases begin and end (the
// caller reads the clocks, so that tests can give made-up moments).
class PhaseTimes {
 public:
  // Ends the open phase, if any, and opens `phase` (a phase opened twice
  // adds up).
  void begin(Phase phase, Moment now);
  // Ends the open phase, if any.
  void end(Moment now);
  void pass_begins(Moment now);
  void pass_ends(int pass, Moment now);

  bool seen(Phase phase) const { return seen_[static_cast<int>(phase)]; }
  Duration of(Phase phase) const { return spent_[static_cast<int>(phase)]; }

  // One line per phase that ran, in order, after a header line, as
  //   "memory set-up       0.412 s     0.380 s"
  // (wall, then processor), the AGM line with the number of passes and a
  // line for the slowest pass after it.
  std::string report() const;

 private:
  static constexpr int kPhases = static_cast<int>(Phase::count);
  Duration spent_[kPhases] = {};
  bool seen_[kPhases] = {};
  int open_ = -1;
  Moment opened_;
  Moment pass_start_;
  int passes_ = 0;
  int slowest_pass_ = 0;
  Duration slowest_;
};

// A console that times the phases of a run for another console: every call
// goes on to `inner`, and after inner's finished() the phases' lines are
// printed on `out` (nullptr: nothing printed, as for --quiet).
//   planned .. tables: memory set-up (the memory check, allocating and
//   populating the workspace); tables .. 1/sqrt(2) .. AGM pass 1 .. division
//   .. computed; writing .. check (or ending, without a check); check ..
//   finished (the digit check runs after ending).
class PhaseTimingConsole final : public RunConsole {
 public:
  PhaseTimingConsole(RunConsole& inner, std::FILE* out) : inner_(inner), out_(out) {}

  void planned(const Workspace& ws, std::time_t start) override;
  void allocation_failed() override;
  void stage_begins(RunStage stage, int pass) override;
  void agm_pass_ends(int pass) override;
  void computed(double computing_time, std::time_t end) override;
  void ending() override;
  void finished(const RunOutcome& outcome) override;
  void resuming(int passes_done, int passes, const std::string& directory) override {
    inner_.resuming(passes_done, passes, directory);
  }
  void checkpoint_written(int passes_done) override { inner_.checkpoint_written(passes_done); }
  void failure_report_follows() override { inner_.failure_report_follows(); }
  void repeated_run_ended(int64_t run, int64_t runs, double wall_seconds, bool right,
                          long long errors) override {
    inner_.repeated_run_ended(run, runs, wall_seconds, right, errors);
  }

  const PhaseTimes& times() const { return times_; }

 private:
  RunConsole& inner_;
  std::FILE* out_;
  PhaseTimes times_;
};
