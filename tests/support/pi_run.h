// Runs the whole computation in-process for one n, as the program does
// between its two clock readings.
#pragma once

#include <string>

struct PiRun {
  std::string decimals;  // 4 * result_digit_count(n) decimals of the computed Pi
  std::string console;   // what the computation printed: failure reports, if any
  int agm_passes = 0;    // the AGM passes it reported as ended
};

// With threads > 1 the two-level passes run on a team of that many threads.
PiRun run_pi_computation(int n, int threads = 1);

// Index of the first decimal where the two strings differ, or -1.
long first_mismatch(const std::string& computed, const std::string& reference);
