// A run from the command line: the options, then the run core with the
// command line's console: a header line, a status line on a terminal, and a
// summary at the end.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/computation.h"
#include "driver/progress_line.h"
#include "driver/run.h"

namespace {

// 2^t as "128", "128 K" or "1 M".
std::string power_of_two_text(int t) {
  // Below 2^10 the number stands alone; from there each unit takes ten off the exponent, so t = 17
  // gives 1 << 7 and "128 K".
  if (t < 10) return std::to_string(1 << t);
  if (t < 20) return std::to_string(1 << (t - 10)) + " K";
  return std::to_string(1 << (t - 20)) + " M";
}

// Quiet mode silences only the header and the summary on standard output; the allocation failure
// still reaches standard error.
class CommandConsole final : public RunConsole {
 public:
  // The options are kept by reference and must outlive the console; a null terminal stands for no
  // status line.
  CommandConsole(const RunOptions& options, std::FILE* terminal)
      : options_(options), line_(options.n, terminal) {}

  void planned(const Workspace& ws, std::time_t) override {
    if (options_.quiet) return;
    const int64_t bytes = workspace_bytes(ws);
    char memory[32];
    if (bytes < (1 << 20)) {
      // Rounded up to whole KiB: 1500 bytes print as 2 KiB.
      std::snprintf(memory, sizeof memory, "%lld KiB", static_cast<long long>((bytes + 1023) / 1024));
    } else {
      std::snprintf(memory, sizeof memory, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    }
    std::printf("Pi to %lld decimals (n = %d): largest FFT %s points, memory %s\n",
                static_cast<long long>(4 * int64_t{result_digit_count(ws.n)}), ws.n,
                power_of_two_text(ws.top_level - 1).c_str(), memory);
    std::fflush(stdout);
  }
  void allocation_failed() override {
    // The status line goes first, so that the message does not land on top of it.
    line_.erase();
    std::fputs("Allocation Failure!\n", stderr);
  }
  void stage_begins(RunStage stage, int pass) override { line_.stage_begins(stage, pass); }
  // run_pi calls this before it reports a write error or checks the decimals, so their messages
  // start on a clear line.
  void ending() override { line_.erase(); }
  void finished(const RunOutcome& outcome) override {
    if (options_.quiet) return;
    // Matches the clock run_pi picks: wall clock for more than one thread, processor time
    // otherwise.
    if (options_.threads > 1) {
      std::printf("Computing time: %.2f s (wall clock, %d threads)\n", outcome.computing_time,
                  options_.threads);
    } else {
      std::printf("Computing time: %.2f s (processor)\n", outcome.computing_time);
    }
    std::printf("Wall time: %.2f s\n", outcome.wall_seconds);
    std::printf("Result: %s (%lld bytes)\n", options_.output.c_str(),
                static_cast<long long>(outcome.file_bytes));
    if (!options_.check) {
      std::printf("Check: skipped (--no-check)\n");
    } else if (outcome.status == 0) {
      // After a mismatch the status is 3 and no check line is printed here; check_decimals was
      // handed stderr for its report.
      std::printf("Check: all %lld decimals match their known SHA-256\n",
                  static_cast<long long>(4 * int64_t{result_digit_count(options_.n)}));
    }
    std::fflush(stdout);
  }

 private:
  const RunOptions& options_;
  ProgressLine line_;
};

}  // namespace

int run_command_line(int argc, const char* const* argv) {
  // Needs argc of at least 1; run_program comes here only with arguments present.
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
      // The same exit status as a refused answer in the dialogue.
      return 2;
    case CommandAction::run:
      break;
  }
  const RunOptions& options = command.options;
  // The status line only where someone watches: never into a pipe or a file.
  std::FILE* terminal = !options.quiet && ::isatty(STDERR_FILENO) ? stderr : nullptr;
  CommandConsole console(options, terminal);
  RunRequest request;
  request.n = options.n;
  // Borrowed from command, which lives until run_pi has returned.
  request.output = options.output.c_str();
  request.format = options.format;
  request.check = options.check;
  request.threads = options.threads;
  return run_pi(request, console);
}
