// The status line of a command-line run: one line on standard error that
// rewrites itself at every stage, as
//   "AGM pass 7 of 22, 34% done, 0:09 elapsed"
// and is erased when the run ends. Shown only on a terminal.
#pragma once

#include <cstdio>
#include <string>

#include "pi/run_progress.h"
#include "platform/clock.h"

class ProgressLine final : public RunProgress {
 public:
  // A line for a run of 2^n decimals on `terminal` (nullptr: show nothing).
  // The elapsed time counts from this call, in seconds of `clock` (a test
  // gives one of its own).
  ProgressLine(int n, std::FILE* terminal, double (*clock)() = monotonic_seconds);

  void stage_begins(RunStage stage, int pass) override;
  // Blanks the line and puts the cursor back at its start; a later stage
  // draws it again.
  void erase();

  // The line's text for a stage: what runs, the share of the expected work
  // done before it (whole percent) and the time since the start (m:ss, or
  // h:mm:ss from an hour on).
  static std::string text(int n, RunStage stage, int pass, double elapsed_seconds);

 private:
  int n_;
  std::FILE* terminal_;
  double (*clock_)();
  double start_;
  size_t shown_ = 0;  // characters of the line now on the terminal
};
