// The run core, shared by the dialogue and the command line: one request from
// the result target opened at the start to the checked file at the end.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "app/run_request.h"
#include "pi/run_progress.h"

struct Workspace;

// How a run that got as far as writing its file ended.
struct RunOutcome {
  int status = 0;             // 0, or 3 if the result was found wrong
  std::string result_path;    // where the file is: the destination, or where a wrong one is kept
  double computing_time = 0;  // seconds of the computation: processor time with one
                              // thread, wall-clock time with more
  double wall_seconds = 0;    // from setup to the end of the check
  int64_t file_bytes = 0;
  // The decimals' SHA-256 when it was computed but no known value exists to
  // check it against (an n beyond the built-in table); empty otherwise.
  std::string unchecked_sha256;
  // Steps that failed a product check or made a failure report, and redoes.
  long long errors_detected = 0;
  long long steps_redone = 0;
};

// What a run shows, step by step: the dialogue's texts or the command line's.
// The run core calls, in order: planned, then allocation_failed (the end) or
// the stages (RunProgress), computed, ending, and finished if the file was
// written. Error lines of the core go to standard error after ending.
class RunConsole : public RunProgress {
 public:
  virtual void planned(const Workspace& ws, std::time_t start);
  virtual void allocation_failed() = 0;
  virtual void computed(double computing_time, std::time_t end);
  // Before the run's last lines, error lines included.
  virtual void ending();
  // Before a failure report is printed, from whichever thread of the run
  // made it (one report at a time): a console that draws a status line
  // clears it, and the next stage draws it again below the report.
  virtual void failure_report_follows();
  virtual void finished(const RunOutcome& outcome);
  // A checkpoint was found whole and loaded: the run goes on after AGM pass
  // `passes_done` of `passes` (passes_done = passes: with the final quotient).
  virtual void resuming(int passes_done, int passes, const std::string& directory);
  // The checkpoint after pass `passes_done` is whole on the disk.
  virtual void checkpoint_written(int passes_done);
  // Run `run` of a repeated request of `runs` (or kRepeatForever) has ended,
  // its decimals checked (`right`) after `wall_seconds`, with `errors`
  // errors detected on the way.
  virtual void repeated_run_ended(int64_t run, int64_t runs, double wall_seconds, bool right,
                                  long long errors);

 protected:
  ~RunConsole() = default;
};

// Runs `request` (its n supported): sets the floating-point environment the
// computation relies on (round to nearest, no flush to zero; a team's
// threads inherit it), opens the result target for the output path (on
// failure "Cannot write <path>: <reason>" on standard error before anything
// is computed), checks the memory and allocates everything the run uses,
// starts the team, fills the tables, computes Pi, writes the result file and
// checks its decimals against the known SHA-256 of 2^n (if asked). Returns
// the exit status: 0 done; 1 after a memory shortfall or an allocation
// failure, a team that could not be started ("Cannot start <k> threads:
// <reason>"), or a result that could not be written ("Cannot write <path>:
// <reason>"), with no file left; 3 if the digit check failed or an operation
// reported a failure: the result does not replace the destination but is
// kept beside it as <path>.failed (or under its temporary name when that
// name would be too long), and standard error says so. Every product is
// checked as it is formed; a step that fails a check (or makes a failure
// report) is redone, at most 3 times: then "Hardware error: ..." on
// standard error, status 3 and no file left. A report that a redo cured
// leaves the status to the digits. A console
// that goes away (SIGPIPE ignored) does not stop the run. Names with control
// characters are quoted in every line (printable_name).
// request.hooks, if set, are called on the way (RunHooks).
int run_request(const RunRequest& request, RunConsole& console);
