// Runs the whole program in-process for one n through its own run core
// (run_request), with a console that counts the AGM passes, and takes the
// decimals from the result file it writes.
#pragma once

#include <string>

struct PiRun {
  int status = -1;       // run_request's exit status
  std::string decimals;  // 4 * result_digit_count(n) decimals of the computed Pi
  std::string console;   // what the run printed: failure reports, if any
  int agm_passes = 0;    // the AGM passes it reported as ended
};

// With threads > 1 the two-level passes run on a team of that many threads.
PiRun run_pi_computation(int n, int threads = 1);

// Index of the first decimal where the two strings differ, or -1.
long first_mismatch(const std::string& computed, const std::string& reference);

// A run of `n` ends with status 0, prints nothing, reports its n - 2 AGM
// passes and writes every decimal of `reference` (which may be longer) right.
void expect_all_decimals_right(int n, const std::string& reference);
