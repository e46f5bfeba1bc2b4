#include "driver/run.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <system_error>

#include "driver/computation.h"
#include "driver/digit_check.h"
#include "driver/memory_check.h"
#include "driver/read_power.h"
#include "driver/result_file.h"
#include "driver/result_target.h"
#include "driver/workspace.h"
#include "transform/worker_pool.h"

void RunConsole::planned(const Workspace&, std::time_t) {}
void RunConsole::computed(double, std::time_t) {}
void RunConsole::ending() {}
void RunConsole::finished(const RunOutcome&) {}

namespace {

constexpr const char* kMenuLines[] = {
    "        *********************************\n",
    "        *                               *\n",
    "        *     Quorvex_pi version 1.0    *\n",
    "        *     by Tessaly Brennwick      *\n",
    "        *                               *\n",
    "        *********************************\n",
    "Computation of Pi using the Gauss-Brent-Salamin AGM algorithm\n",
    "Number of digits is a power of 2\n",
    "Memory needed is roughly 10.375*number of digits\n",
    "Please enter the power of two for which the calculation will be done\n",
    "10 ( 1k digits)     17 (128k digits)     24 ( 16M digits)\n",
    "11 ( 2k digits)     18 (256k digits)     25 ( 32M digits)\n",
    "12 ( 4k digits)     19 (512k digits)     26 ( 64M digits)\n",
    "13 ( 8k digits)     20 (  1M digits)     27 (128M digits)\n",
    "14 (16k digits)     21 (  2M digits)     28 (256M digits)\n",
    "15 (32k digits)     22 (  4M digits)     29 (512M digits)\n",
    "16 (64k digits)     23 (  8M digits) \n",
};

double clock_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Static, so the buffers stay reachable until the exit releases them: the
// run frees nothing, and a leak checker must not take them for lost.
Workspace workspace;

// The team for the run, made before the workspace, whose pages and tables it
// shares out: its threads start before the clock and end after the file is
// written.
std::unique_ptr<WorkerPool> make_team(int threads) {
  if (threads <= 1) return nullptr;
  try {
    return std::make_unique<WorkerPool>(threads);
  } catch (const std::system_error&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The dialogue's texts: the start and end stamps, one "." per AGM pass, the
// computing time and the notice before the file is written.
class DialogueConsole final : public RunConsole {
 public:
  void planned(const Workspace&, std::time_t start) override {
    std::printf("Calculation starts %s", std::ctime(&start));
  }
  void allocation_failed() override {
    std::fputs("Allocation Failure!\n", stdout);
    std::fflush(stdout);
  }
  void agm_pass_ends(int pass) override { agm_dots().agm_pass_ends(pass); }
  void computed(double computing_time, std::time_t end) override {
    std::printf("\nTotal computing time = %f\n", computing_time);
    std::printf("Calculation ends %s", std::ctime(&end));
    std::fputs("Now printing final result...\n", stdout);
    std::fflush(stdout);
  }
};

}  // namespace

int run_pi(const RunRequest& request, RunConsole& console) {
  // Again for callers that come here without the dialogue (the dialogue sets
  // them first, so that a refused answer is not turned into a SIGPIPE).
  ignore_console_and_size_signals();
  const double wall_start = clock_seconds(CLOCK_MONOTONIC);
  const int n = request.n;
  Workspace& ws = workspace;
  plan_workspace(n, ws, request.threads);

  // Whether the result can be written is known before anything is computed:
  // the file is made now and stays open until the result is in it.
  ResultTarget target;
  const int32_t count = result_digit_count(n);
  const int open_error = open_result_target(
      request.output, result_file_bytes(count, ws.top_level, ws.memory_kib, request.format),
      target);
  if (open_error != 0) {
    std::fprintf(stderr, "Cannot write %s: %s\n", request.output, std::strerror(open_error));
    return 1;
  }

  const std::time_t start = std::time(nullptr);
  console.planned(ws, start);
  // What the run will hold: the workspace and the output buffer, nothing more
  // is allocated until the program exits. The digest is set up with them.
  const int64_t needed = workspace_bytes(ws) + int64_t{kResultBufferBytes};
  const MemoryFit fit = fit_memory(needed, read_memory(""));
  DecimalsDigest digest;
  std::unique_ptr<WorkerPool> team;
  const bool allocated = fit.fits &&
                         (request.threads <= 1 || (team = make_team(request.threads)) != nullptr) &&
                         allocate_workspace(ws, team.get()) && reserve_result_buffer(target) &&
                         (!request.check || digest.ready());
  if (!allocated) {
    console.allocation_failed();
    if (!fit.fits) std::fputs(memory_shortfall_line(needed, fit).c_str(), stderr);
    discard_result_target(target);
    return 1;
  }
  console.stage_begins(RunStage::tables, 0);
  fill_tables(ws, team.get());
  ws.pool = team.get();

  // The computing time is the processor time of the computation alone; a
  // team's processor time adds up every thread's, so with more than one
  // thread it is the computation's wall-clock time.
  const clockid_t clock = request.threads > 1 ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID;
  const double clock_start = clock_seconds(clock);
  compute_pi(ws, console);
  RunOutcome outcome;
  outcome.computing_time = clock_seconds(clock) - clock_start;
  const std::time_t end = std::time(nullptr);
  console.computed(outcome.computing_time, end);

  ResultInputs result;
  result.count = count;
  result.digits = ws.agm_b;
  result.top_level = ws.top_level;
  result.memory_kib = ws.memory_kib;
  result.start = start;
  result.end = end;
  result.computing_time = outcome.computing_time;
  result.format = request.format;
  result.digest = request.check ? &digest : nullptr;
  console.stage_begins(RunStage::writing, 0);
  const int error = write_result(target, result, &outcome.file_bytes);
  if (error != 0) {
    console.ending();
    std::fprintf(stderr, "Cannot write %s: %s\n", request.output, std::strerror(error));
    return 1;
  }
  if (request.check) {
    console.stage_begins(RunStage::check, 0);
    console.ending();
    if (!check_decimals(digest, known_decimals_sha256(n), int64_t{4} * result.count,
                        request.output, stderr)) {
      outcome.status = 3;
    }
  } else {
    console.ending();
  }
  outcome.wall_seconds = clock_seconds(CLOCK_MONOTONIC) - wall_start;
  console.finished(outcome);
  return outcome.status;
}

int run_dialogue() {
  ignore_console_and_size_signals();
  for (const char* line : kMenuLines) std::fputs(line, stdout);

  const std::optional<int> power = read_power(stdin);
  if (!power) {
    std::fputs("Invalid choice: enter a whole number from 5 to 29\n", stderr);
    return 2;
  }
  // The dialogue checks the decimals too but says nothing when they match:
  // its console text stays what it always was.
  RunRequest request;
  request.n = *power;
  DialogueConsole console;
  return run_pi(request, console);
}

int run_program(int argc, const char* const* argv) {
  return argc <= 1 ? run_dialogue() : run_command_line(argc, argv);
}
