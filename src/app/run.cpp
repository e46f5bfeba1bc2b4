#include "app/run.h"

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "app/checkpoint_saver.h"
#include "app/printable_name.h"
#include "app/printed_failure_reports.h"
#include "app/program_version.h"
#include "output/checkpoint_store.h"
#include "output/digit_check.h"
#include "output/result_file.h"
#include "output/result_target.h"
#include "pi/computation.h"
#include "pi/step_redo.h"
#include "pi/workspace.h"
#include "pi/workspace_checks.h"
#include "platform/clock.h"
#include "platform/memory_check.h"
#include "platform/signals.h"
#include "platform/worker_pool.h"

void RunConsole::planned(const Workspace&, std::time_t) {}
void RunConsole::computed(double, std::time_t) {}
void RunConsole::ending() {}
void RunConsole::failure_report_follows() {}
void RunConsole::finished(const RunOutcome&) {}
void RunConsole::resuming(int, int, const std::string&) {}
void RunConsole::checkpoint_written(int) {}
void RunConsole::repeated_run_ended(int64_t, int64_t, double, bool, long long) {}

namespace {

// The team for the run, made before the workspace, whose pages and tables it
// shares out: its threads start before the clock and end after the file is
// written. Null with `why` set if the threads could not be started.
std::unique_ptr<WorkerPool> make_team(int threads, std::string& why) {
  try {
    return std::make_unique<WorkerPool>(threads);
  } catch (const std::system_error& error) {
    why = std::strerror(error.code().value());
  }
  return nullptr;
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

// The open result target, discarded when the run leaves without a result
// (an error return or an exception): no temporary file outlives the run.
class OpenTarget {
 public:
  OpenTarget() = default;
  OpenTarget(const OpenTarget&) = delete;
  OpenTarget& operator=(const OpenTarget&) = delete;
  ~OpenTarget() {
    if (target.fd >= 0) discard_result_target(target);
  }
  ResultTarget target;
};

void print_cannot_write(const std::string& name, int error) {
  std::fprintf(stderr, "Cannot write %s: %s\n", name.c_str(), result_error_text(error));
}

void print_refused_checkpoint(const CheckpointStore& store, const std::string& why) {
  std::fprintf(stderr, "Cannot resume from %s: %s; remove it or give another directory\n",
               printable_name(store.path()).c_str(), why.c_str());
}

// The errors a run has detected and survived or not: the steps that failed
// a product check or made failure reports, and the reports of steps that
// were not redone (a test's stand-in for a failed operation).
long long errors_detected(const FailureReports& failures, const StepRedo& redo) {
  return redo.counts().errors + failures.count() - redo.counts().cured_reports;
}

void print_hardware_error(const HardwareError& error) {
  std::fprintf(stderr,
               "Hardware error: %s failed its check in %s %d times; the machine is not computing "
               "reliably\n",
               error.what_failed().c_str(), error.stage().c_str(), error.times());
}

// The checkpoint of a run, if it keeps one: the store, the header of the
// checkpoint found at the start (if any) and the schedule's interval.
struct RunCheckpoint {
  CheckpointStore* store = nullptr;
  bool found = false;
  CheckpointHeader header;
};

// Loads the checkpoint found into the workspace. False, with the reason in
// `why`, if it does not fit this run or is damaged.
bool load_checkpoint(const RunCheckpoint& checkpoint, Workspace& ws, std::string& why) {
  const int p = checkpoint.header.passes_done;
  if (p < 1 || p > ws.top_level ||
      checkpoint.header.contents_bytes !=
          agm_state_digits(ws, p, AgmStateReach::whole) * static_cast<int64_t>(sizeof(Digit))) {
    why = "its contents do not fit a run of this N: it is damaged";
    return false;
  }
  CheckpointPart parts[kAgmStateSpans];
  const int count = checkpoint_parts(ws, p, parts);
  return checkpoint.store->load(parts, count, why);
}

// The clocks of the computing time, as functions for the checkpoint schedule.
double processor_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }
double wall_clock_seconds() { return clock_seconds(CLOCK_MONOTONIC); }

// What a run holds from its reservation to its end: the team, the digest of
// the digit check, the failure reports and the run's start and end. The
// workspace lets go of the team and the reports before they end.
struct RunResources {
  RunResources(Workspace& ws, bool quiet, RunConsole& console)
      : ws(ws), failures(quiet ? stderr : stdout, console), redo(redo_state, &failures) {}
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;
  ~RunResources() {
    ws.failures = nullptr;
    ws.pool = nullptr;
    ws.checks = nullptr;
  }
  Workspace& ws;
  // Made before the workspace's buffers are taken, ended after the file is
  // written.
  std::unique_ptr<WorkerPool> team;
  DecimalsDigest digest;
  PrintedFailureReports failures;
  // The product checks: the state a failed step rolls back to (reserved
  // with the workspace) and the checks of every level, with the faults to
  // inject.
  AgmStateCopy redo_state;
  WorkspaceChecks checks;
  StepRedo redo;
  std::time_t start = 0;
  std::time_t end = 0;
};

// Step 1, reserve: shows the plan, checks that the run fits the memory,
// starts the team, readies the digest, allocates the workspace and the
// result buffer and fills the tables. Nothing more is allocated after it.
// Returns 0 when the run can compute, or 1 after saying why it cannot.
int reserve_run(const RunRequest& request, RunConsole& console, Workspace& ws,
                ResultTarget& target, const MemoryReading& memory, RunResources& held) {
  held.start = std::time(nullptr);
  console.planned(ws, held.start);
  // What the run will hold: the workspace and the output buffer, nothing more
  // is allocated until the program exits (the digest is set up with them),
  // and the file if it goes to memory: the reading was taken before it was
  // reserved.
  // The state of a step to redo is kept in memory beside the workspace.
  const int64_t redo_bytes = QUORVEX_PRODUCT_CHECKS ? redo_state_bytes(ws) : 0;
  const int64_t needed =
      run_memory_need(workspace_bytes(ws) + redo_bytes + int64_t{kResultBufferBytes},
                      request.threads) +
      result_memory_bytes(target);
  const MemoryFit fit = fit_memory(needed, memory);
  if (!fit.fits) {
    console.allocation_failed();
    std::fputs(memory_shortfall_line(needed, fit).c_str(), stderr);
    return 1;
  }
  if (request.threads > 1) {
    std::string why;
    held.team = make_team(request.threads, why);
    if (held.team == nullptr) {
      console.ending();
      std::fprintf(stderr, "Cannot start %d threads: %s\n", request.threads, why.c_str());
      return 1;
    }
  }
  DecimalsDigest& digest = held.digest;
  if (request.check && !digest.ready() && !digest.out_of_memory()) {
    console.ending();
    std::fprintf(stderr,
                 "Cannot compute the SHA-256 of the digit check (OpenSSL: %s); --no-check runs "
                 "without the check\n",
                 digest.why_not().c_str());
    return 1;
  }
  const bool allocated =
      allocate_workspace(ws, held.team.get()) && reserve_result_buffer(target) &&
      (!request.check || digest.ready()) &&
      (!QUORVEX_PRODUCT_CHECKS || held.redo_state.reserve(ws, AgmStateReach::products));
  if (!allocated) {
    console.allocation_failed();
    return 1;
  }
  console.stage_begins(RunStage::tables, 0);
  fill_tables(ws, held.team.get());
  ws.pool = held.team.get();
  return 0;
}

// Whether run `run` of a repeated request computed the right decimals: their
// SHA-256 against the known one, or against run 1's where none is known
// (`first_run_sha256` keeps it). Shows the run's line; a wrong run also says
// so on standard error.
bool repeated_run_right(const RunRequest& request, RunConsole& console, const Workspace& ws,
                        const ResultTarget& target, int64_t run, double run_start,
                        long long errors, std::string& first_run_sha256) {
  const char* known = known_decimals_sha256(request.n);
  DecimalsDigest run_digest;
  ResultInputs decimals;
  decimals.count = result_digit_count(request.n);
  decimals.digits = ws.agm_b;
  decimals.digest = &run_digest;
  digest_result_decimals(target, decimals);
  const std::string sha256 = run_digest.finish_hex();
  if (known == nullptr && run == 1) first_run_sha256 = sha256;
  const std::string expected = known != nullptr ? known : first_run_sha256;
  const bool right = !sha256.empty() && sha256 == expected;
  console.repeated_run_ended(run, request.repeat, monotonic_seconds() - run_start, right, errors);
  if (!right) {
    console.ending();
    std::fprintf(stderr,
                 "Run %lld: the decimals are wrong: their SHA-256 is %s, expected %s%s; "
                 "no file written\n",
                 static_cast<long long>(run), sha256.empty() ? "(not computed)" : sha256.c_str(),
                 expected.c_str(), known != nullptr ? "" : " (run 1's)");
  }
  return right;
}

// Step 2, compute: loads the checkpoint found at the start, if any, and
// computes Pi into ws.agm_b, saving checkpoints on the request's schedule; a
// repeated request computes again on the same workspace, checking each
// run's decimals, until its last run or its first wrong one. Sets the
// computing time in `outcome` and the end in `held`. Returns 0 with the
// digits computed, 2 if the checkpoint was refused, 3 if a repeated run was
// wrong.
int compute_result(const RunRequest& request, RunConsole& console, Workspace& ws,
                   const ResultTarget& target, const RunCheckpoint& checkpoint,
                   RunResources& held, RunOutcome& outcome) {
  ws.failures = &held.failures;
  // The faults fall among the large operations of all the runs of a
  // repeated request (of the first, repeated forever).
  if (QUORVEX_PRODUCT_CHECKS) {
    held.checks.prepare_run(ws, InjectedFaults{request.inject_faults, request.fault_seed_given,
                                               request.fault_seed,
                                               request.repeat > 0 ? request.repeat : 1});
  }
  // The computing time is the processor time of the computation alone; a
  // team's processor time adds up every thread's, so with more than one
  // thread it is the computation's wall-clock time.
  const clockid_t clock = request.threads > 1 ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID;

  // A checkpoint found at the start is loaded now, before anything is
  // computed, and refused if it does not fit or is damaged.
  AgmPassPoint from;
  if (checkpoint.found) {
    std::string why;
    if (!load_checkpoint(checkpoint, ws, why)) {
      console.ending();
      print_refused_checkpoint(*checkpoint.store, why);
      return 2;
    }
    from = AgmPassPoint{checkpoint.header.passes_done, checkpoint.header.root_seed};
    console.resuming(from.passes_done, ws.top_level, request.checkpoint);
  }
  std::unique_ptr<CheckpointSaver> saver;
  std::unique_ptr<CheckpointSchedule> schedule;
  if (checkpoint.store != nullptr) {
    saver = std::make_unique<CheckpointSaver>(*checkpoint.store, request.n, kProgramVersion,
                                              console);
    schedule = std::make_unique<CheckpointSchedule>(
        *saver, request.checkpoint_interval,
        request.threads > 1 ? wall_clock_seconds : processor_seconds);
  }

  std::string first_run_sha256;  // what later runs must match without a known value
  long long errors_before = 0;
  for (int64_t run = 1;; ++run) {
    const double run_start = monotonic_seconds();
    if (run > 1) clear_workspace_numbers(ws);
    const double clock_start = clock_seconds(clock);
    try {
      compute_pi(ws, console, schedule.get(), from,
                 QUORVEX_PRODUCT_CHECKS ? &held.redo : nullptr);
    } catch (const HardwareError& error) {
      console.ending();
      if (request.repeat != 0) std::fprintf(stderr, "Run %lld: ", static_cast<long long>(run));
      print_hardware_error(error);
      return kWrongResultStatus;
    }
    outcome.computing_time = clock_seconds(clock) - clock_start;
    held.end = std::time(nullptr);
    if (request.hooks.digits_computed != nullptr) {
      request.hooks.digits_computed(ws.agm_b, result_digit_count(request.n), held.failures);
    }
    if (request.repeat == 0) break;

    const long long errors = errors_detected(held.failures, held.redo) - errors_before;
    errors_before += errors;
    if (!repeated_run_right(request, console, ws, target, run, run_start, errors,
                            first_run_sha256)) {
      return 3;
    }
    if (request.repeat != kRepeatForever && run >= request.repeat) break;
  }
  console.computed(outcome.computing_time, held.end);
  return 0;
}

// Step 3, write and check: writes the result file into the target (sealed,
// not committed), checks the decimals against the known SHA-256 if asked,
// and counts the run's failure reports. Sets `sound` to whether the result
// may replace the destination. Returns 0, or 1 if the file could not be
// written.
int write_and_check(const RunRequest& request, RunConsole& console, const Workspace& ws,
                    ResultTarget& target, RunResources& held, RunOutcome& outcome, bool& sound) {
  const std::string name = printable_name(request.output);
  ResultInputs result;
  result.count = result_digit_count(request.n);
  result.decimals = request.decimals;
  result.digits = ws.agm_b;
  result.top_level = ws.top_level;
  result.memory_kib = ws.memory_kib;
  result.start = held.start;
  result.end = held.end;
  result.computing_time = outcome.computing_time;
  result.format = request.format;
  result.digest = request.check ? &held.digest : nullptr;
  result.chunk_written = request.hooks.result_chunk_written;
  console.stage_begins(RunStage::writing, 0);
  const int error = write_result_contents(target, result, &outcome.file_bytes);
  if (error != 0) {
    console.ending();
    print_cannot_write(name, error);
    return 1;
  }
  sound = true;
  if (request.check) {
    console.stage_begins(RunStage::check, 0);
    console.ending();
    const char* known = known_decimals_sha256(request.n);
    if (known == nullptr) {
      // Nothing to check against: the run says so and gives the digest, but
      // does not fail (the digits may well be right).
      const std::string hex = held.digest.finish_hex();
      outcome.unchecked_sha256 = hex.empty() ? "(not computed)" : hex;
    } else {
      sound = check_decimals(held.digest, known, int64_t{4} * result.count, name.c_str(), stderr,
                             printed_decimals(result));
    }
  } else {
    console.ending();
  }
  // Reports that a redo cured do not count against the digits.
  const long long reports = held.failures.count() - held.redo.counts().cured_reports;
  outcome.errors_detected = errors_detected(held.failures, held.redo);
  outcome.steps_redone = held.redo.counts().redone;
  if (reports > 0) {
    std::fprintf(stderr, "%lld failure report%s during the run: the digits are not to be trusted\n",
                 reports, reports == 1 ? "" : "s");
    sound = false;
  }
  return 0;
}

// Step 4, settle: a sound result replaces the destination (and the
// checkpoint, having served, is removed); a wrong one never does, an
// earlier file there may well be a good one: it is kept beside it. Shows
// the outcome and returns the run's status: 0, 3 for a wrong result, 1 if
// the file could not be put in place.
int settle_result(const RunRequest& request, RunConsole& console, ResultTarget& target,
                  const RunCheckpoint& checkpoint, bool sound, double wall_start,
                  RunOutcome& outcome) {
  const std::string name = printable_name(request.output);
  int error = 0;
  outcome.result_path = request.output;
  if (sound) {
    error = commit_result_target(target);
    if (error == 0 && checkpoint.store != nullptr) checkpoint.store->remove_all();
  } else {
    outcome.status = kWrongResultStatus;
    // Whatever becomes of the file, the result is wrong: the status says so.
    KeptResult kept;
    error = set_aside_result_target(target, kept);
    if (kept.failed_error != 0) print_cannot_write(printable_name(kept.failed_path), kept.failed_error);
    if (!kept.path.empty()) {
      outcome.result_path = kept.path;
      std::fprintf(stderr, "The result is kept in %s; %s is left as it was\n",
                   printable_name(kept.path).c_str(), name.c_str());
    } else if (error != 0) {
      std::fprintf(stderr, "The result could not be kept: %s; %s is left as it was\n",
                   std::strerror(error), name.c_str());
      return outcome.status;
    }
  }
  if (error != 0) {
    print_cannot_write(name, error);
    return 1;
  }
  outcome.wall_seconds = monotonic_seconds() - wall_start;
  console.finished(outcome);
  return outcome.status;
}

// The part of the run after the target is open, in its four steps; throws
// std::bad_alloc if the memory runs out anywhere in it.
int run_with_target(const RunRequest& request, RunConsole& console, Workspace& ws,
                    ResultTarget& target, const MemoryReading& memory,
                    const RunCheckpoint& checkpoint, double wall_start) {
  RunResources held(ws, request.quiet, console);
  if (const int status = reserve_run(request, console, ws, target, memory, held)) return status;
  RunOutcome outcome;
  if (const int status = compute_result(request, console, ws, target, checkpoint, held, outcome)) {
    return status;
  }
  bool sound = false;
  if (const int status = write_and_check(request, console, ws, target, held, outcome, sound)) {
    return status;
  }
  return settle_result(request, console, target, checkpoint, sound, wall_start, outcome);
}

}  // namespace

int run_request(const RunRequest& request, RunConsole& console) {
  // Again for callers that come here without the dialogue (the dialogue sets
  // them first, so that a refused answer is not turned into a SIGPIPE).
  ignore_console_and_size_signals();
  // The transforms' error bounds hold for round-to-nearest with subnormals;
  // whatever the environment the program was started with, the run uses
  // the default one, and the team's threads, made later, inherit it.
  std::fesetenv(FE_DFL_ENV);
  const double wall_start = monotonic_seconds();
  OwnedWorkspace owned;
  Workspace& ws = owned.ws;
  plan_workspace(request.n, ws, request.threads);

  // The memory is read before the file is made: the reading needs a
  // descriptor of its own, which the file and its directory would take
  // under a tight limit on open files.
  const MemoryReading memory = read_memory("");
  // Whether the result can be written is known before anything is computed:
  // the file is made now and stays open until the result is in it.
  OpenTarget open;
  const int64_t bytes =
      result_file_bytes(result_digit_count(request.n), ws.top_level, ws.memory_kib, request.format,
                        request.decimals);
  const int open_error = open_result_target(request.output.c_str(), bytes, open.target);
  if (open_error != 0) {
    print_cannot_write(printable_name(request.output), open_error);
    return 1;
  }
  // A checkpoint directory is settled as early: a checkpoint there of
  // another N or version is refused now, and the room for the next one is
  // reserved.
  CheckpointStore store;
  RunCheckpoint checkpoint;
  if (!request.checkpoint.empty()) {
    CheckpointFound found = CheckpointFound::none;
    std::string why;
    const int error = store.open(request.checkpoint.c_str(), request.n, kProgramVersion, found,
                                 checkpoint.header, why);
    if (error == 0 && found == CheckpointFound::refused) {
      print_refused_checkpoint(store, why);
      return 2;
    }
    const int reserve_error = error != 0 ? error : store.reserve(largest_checkpoint_file_bytes(ws));
    if (reserve_error != 0) {
      print_cannot_write(printable_name(error != 0 ? request.checkpoint : store.path()),
                         reserve_error);
      return 1;
    }
    checkpoint.store = &store;
    checkpoint.found = found == CheckpointFound::found;
  }
  try {
    return run_with_target(request, console, ws, open.target, memory, checkpoint, wall_start);
  } catch (const std::bad_alloc&) {
    console.allocation_failed();
    return 1;
  }
}
