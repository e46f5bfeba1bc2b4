// A run from the command line: the options, then the run core with the
// command line's console: a header line, a status line on a terminal, and a
// summary at the end.
#include "app/command_run.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/phase_times.h"
#include "app/printable_name.h"
#include "app/progress_line.h"
#include "app/run.h"
#include "output/result_file.h"
#include "pi/computation.h"
#include "pi/workspace.h"

namespace {

// Reports a run on both standard streams: the header, the notes between and the summary on
// standard output, the status line and an allocation failure on standard error. With --quiet the
// methods that write to standard output return at once. Notes printed in the middle of a run erase
// the status line first, since both may share one terminal.
class CommandConsole final : public RunConsole {
 public:
  CommandConsole(const RunRequest& request, std::FILE* terminal)
      : request_(request), line_(request.n, terminal) {}

  void planned(const Workspace& ws, std::time_t) override {
    if (request_.quiet) return;
    const int64_t bytes = workspace_bytes(ws);
    char memory[32];
    // Below 1 MiB the size is rounded up to whole KiB, so 1025 bytes show as 2 KiB; from there on
    // it has one decimal, so 1572864 bytes show as 1.5 MiB.
    if (bytes < (1 << 20)) {
      std::snprintf(memory, sizeof memory, "%lld KiB", static_cast<long long>((bytes + 1023) / 1024));
    } else {
      std::snprintf(memory, sizeof memory, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    }
    // Asked for a number of decimals, the run says which n computes them.
    const bool asked = request_.decimals != 0;
    std::printf("Pi to %lld decimals (%sn = %d): largest FFT %s points, memory %s\n",
                static_cast<long long>(asked ? request_.decimals : all_decimals()),
                asked ? "computed as " : "", ws.n, fft_size_text(ws.top_level).c_str(), memory);
    // Into a pipe or a file standard output is buffered in full; without the flush the header
    // would appear only much later.
    std::fflush(stdout);
  }
  void allocation_failed() override {
    line_.erase();
    std::fputs("Allocation Failure!\n", stderr);
  }
  void stage_begins(RunStage stage, int pass) override { line_.stage_begins(stage, pass); }
  void ending() override { line_.erase(); }
  void failure_report_follows() override { line_.erase(); }
  void resuming(int passes_done, int passes, const std::string& directory) override {
    if (request_.quiet) return;
    line_.erase();
    std::printf("Resuming from AGM pass %d of %d (%s)\n", passes_done, passes,
                printable_name(directory).c_str());
    std::fflush(stdout);
  }
  void repeated_run_ended(int64_t run, int64_t runs, double wall_seconds, bool right,
                          long long errors) override {
    if (request_.quiet) return;
    line_.erase();
    // A run repeated forever has no total to show.
    if (runs == kRepeatForever) {
      std::printf("Run %lld: ", static_cast<long long>(run));
    } else {
      std::printf("Run %lld of %lld: ", static_cast<long long>(run), static_cast<long long>(runs));
    }
    std::printf("%.2f s, decimals %s, %lld errors detected\n", wall_seconds,
                right ? "right" : "wrong", errors);
    std::fflush(stdout);
  }
  void finished(const RunOutcome& outcome) override {
    if (request_.quiet) return;
    // The label follows the thread count: wall clock for several threads, processor time for one.
    if (request_.threads > 1) {
      std::printf("Computing time: %.2f s (wall clock, %d threads)\n", outcome.computing_time,
                  request_.threads);
    } else {
      std::printf("Computing time: %.2f s (processor)\n", outcome.computing_time);
    }
    std::printf("Wall time: %.2f s\n", outcome.wall_seconds);
    std::printf("Result: %s (%lld bytes)\n", printable_name(outcome.result_path).c_str(),
                static_cast<long long>(outcome.file_bytes));
    // The order matters: a skipped check comes first, then decimals without a known SHA-256, and
    // only then a match, which needs status 0. With any other status no check line is printed
    // here.
    if (!request_.check) {
      std::printf("Check: skipped (--no-check)\n");
    } else if (!outcome.unchecked_sha256.empty()) {
      std::printf("Check: no known SHA-256 for N = %d; the decimals' SHA-256 is %s\n", request_.n,
                  outcome.unchecked_sha256.c_str());
    } else if (outcome.status == 0 && request_.decimals != 0) {
      std::printf("Check: all %lld decimals computed (%lld written) match their known SHA-256\n",
                  static_cast<long long>(all_decimals()),
                  static_cast<long long>(request_.decimals));
    } else if (outcome.status == 0) {
      std::printf("Check: all %lld decimals match their known SHA-256\n",
                  static_cast<long long>(all_decimals()));
    }
    // A run without errors says nothing of its product checks.
    if (outcome.errors_detected > 0) {
      std::printf("Product checks: %lld errors detected, %lld steps redone\n",
                  outcome.errors_detected, outcome.steps_redone);
    }
    std::fflush(stdout);
  }

 private:
  // The decimals computed for n, which with -d can be more than were asked for. The 64-bit 4 makes
  // the product 64-bit whatever the count's type.
  int64_t all_decimals() const { return int64_t{4} * result_digit_count(request_.n); }

  // A reference, so the request must outlive the console; run_command_line declares it first.
  const RunRequest& request_;
  ProgressLine line_;
};

}  // namespace

int run_command_line(int argc, const char* const* argv, const RunHooks& hooks) {
  // argc must be at least 1, as the program's name is skipped. With no arguments after it the list
  // is empty and the parser reports a missing N.
  const CommandLine command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case CommandAction::help:
      std::fputs(help_text().c_str(), stdout);
      return 0;
    case CommandAction::version:
      std::fputs(version_text().c_str(), stdout);
      return 0;
    case CommandAction::usage_error:
      std::fputs(usage_error_line(command.error).c_str(), stderr);
      return 2;
    case CommandAction::run:
      break;
  }
  RunRequest request = command.request;
  // The parser does not set the hooks, so they are added to a copy of its request.
  request.hooks = hooks;
  // The status line only where someone watches: never into a pipe or a file.
  std::FILE* terminal = !request.quiet && ::isatty(STDERR_FILENO) ? stderr : nullptr;
  CommandConsole console(request, terminal);
  if (!request.verbose) return run_request(request, console);
  // The timing console wraps the plain one and so is declared after it, which also destroys it
  // first. With --quiet it gets no stream for its times.
  PhaseTimingConsole timed(console, request.quiet ? nullptr : stdout);
  return run_request(request, timed);
}
