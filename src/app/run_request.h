// What one run is asked to do, by the dialogue or by the command line.
#pragma once

#include <cstdint>
#include <string>

#include "digits/digit.h"
#include "output/result_file.h"

class FailureReports;

// What a test puts into a run to stand for what the program cannot bring
// about on demand: a computation gone wrong, an operation that reports a
// failure, a run held in the middle of its write. The program sets none.
struct RunHooks {
  // With the digits of Pi once computed, before they are checked or written;
  // `failures` are the run's reports.
  void (*digits_computed)(Digit* digits, int32_t count, FailureReports& failures) = nullptr;
  // After each full chunk of the result file is written (ResultInputs).
  void (*result_chunk_written)() = nullptr;
};

struct RunRequest {
  int n = 0;                        // 2^n decimals, kSmallestPower..kLargestPower
  // The decimals to write, the first of n's, truncated; 0 for all of n's.
  // Set by -d/--digits, which also chooses n (power_for_decimals).
  int64_t decimals = 0;
  std::string output = "pi_final";  // the result file, as given
  ResultFormat format = ResultFormat::report;
  bool check = true;                // compare the decimals with their known SHA-256
  bool quiet = false;               // nothing on standard output
  bool verbose = false;             // the time of each phase after the run
  int threads = 1;                  // the team of the two-level passes
  std::string checkpoint;           // the checkpoint's directory; "" for none
  double checkpoint_interval = 30;  // seconds of computing between two checkpoints
  int64_t repeat = 0;               // --repeat K: K checked computations in one process,
                                    // kRepeatForever, or 0 for one plain run
  // --inject-faults K[:SEED]: K faults injected into the transforms' data
  // (0: none), from SEED, or from the clock when no seed is given.
  int64_t inject_faults = 0;
  bool fault_seed_given = false;
  uint64_t fault_seed = 0;
  RunHooks hooks;
};

constexpr int64_t kRepeatForever = -1;
