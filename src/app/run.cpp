#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "output/digit_check.h"
#include "output/result_file.h"
#include "output/result_target.h"
#include "pi/computation.h"
#include "pi/workspace.h"
#include "platform/clock.h"
#include "platform/memory_check.h"
#include "platform/signals.h"
#include "platform/worker_pool.h"

void RunConsole::planned(const Workspace&, std::time_t) {}
void RunConsole::computed(double, std::time_t) {}
void RunConsole::ending() {}
void RunConsole::finished(const RunOutcome&) {}

namespace {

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

// The run's workspace, given back when the run ends, before its team.
class OwnedWorkspace {
 public:
  OwnedWorkspace() = default;
  OwnedWorkspace(const OwnedWorkspace&) = delete;
  OwnedWorkspace& operator=(const OwnedWorkspace&) = delete;
  ~OwnedWorkspace() { release_workspace(ws); }
  Workspace ws;
};

}  // namespace

int run_request(const RunRequest& request, RunConsole& console) {
  // Again for callers that come here without the dialogue (the dialogue sets
  // them first, so that a refused answer is not turned into a SIGPIPE).
  ignore_console_and_size_signals();
  const double wall_start = monotonic_seconds();
  const int n = request.n;
  const char* output = request.output.c_str();
  // Declared first, so it outlives the workspace that points at it.
  std::unique_ptr<WorkerPool> team;
  OwnedWorkspace owned;
  Workspace& ws = owned.ws;
  plan_workspace(n, ws, request.threads);

  // Whether the result can be written is known before anything is computed:
  // the file is made now and stays open until the result is in it.
  ResultTarget target;
  const int32_t count = result_digit_count(n);
  const int open_error = open_result_target(
      output, result_file_bytes(count, ws.top_level, ws.memory_kib, request.format), target);
  if (open_error != 0) {
    std::fprintf(stderr, "Cannot write %s: %s\n", output, std::strerror(open_error));
    return 1;
  }

  const std::time_t start = std::time(nullptr);
  console.planned(ws, start);
  // What the run will hold: the workspace and the output buffer, nothing more
  // is allocated until the program exits. The digest is set up with them.
  const int64_t needed = workspace_bytes(ws) + int64_t{kResultBufferBytes};
  const MemoryFit fit = fit_memory(needed, read_memory(""));
  DecimalsDigest digest;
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
    std::fprintf(stderr, "Cannot write %s: %s\n", output, std::strerror(error));
    return 1;
  }
  if (request.check) {
    console.stage_begins(RunStage::check, 0);
    console.ending();
    const char* known = known_decimals_sha256(n);
    if (known == nullptr) {
      // Nothing to check against: the run says so and gives the digest, but
      // does not fail (the digits may well be right).
      const std::string hex = digest.finish_hex();
      outcome.unchecked_sha256 = hex.empty() ? "(not computed)" : hex;
    } else if (!check_decimals(digest, known, int64_t{4} * result.count, output, stderr)) {
      outcome.status = 3;
    }
  } else {
    console.ending();
  }
  outcome.wall_seconds = monotonic_seconds() - wall_start;
  console.finished(outcome);
  return outcome.status;
}
