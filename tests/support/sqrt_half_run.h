// 1/sqrt(2) by the Newton ladder and the first AGM step on a workspace of
// its own, and their check against the exact values: shared by the fast
// tests and the slow ones at larger n.
#pragma once

#include <cstdint>
#include <string>

#include "pi/workspace.h"

// Plans and allocates a workspace for n, fills its tables and runs
// compute_sqrt_half_and_agm_start, keeping what it printed.
class SqrtHalfRun {
 public:
  explicit SqrtHalfRun(int n);
  ~SqrtHalfRun();
  SqrtHalfRun(const SqrtHalfRun&) = delete;
  SqrtHalfRun& operator=(const SqrtHalfRun&) = delete;

  bool allocated() const { return allocated_; }
  const Workspace& ws() const { return ws_; }
  const std::string& console() const { return console_; }
  int64_t digits() const { return int64_t{1} << ws_.top_level; }

 private:
  Workspace ws_;
  bool allocated_ = false;
  std::string console_;
};

// The ladder leaves 1/sqrt(2) good to a few units of its last digit; the
// first AGM step is exact digit-serial arithmetic on it (halving truncates).
// With D = 2^L digits and X = 10000^D / sqrt(2), all scaled by 10000^D:
//   agm_b = X, agm_a = (10000^D + X) / 2, agm_s = 3 * 10000^D / 16 + 3 X / 4,
//   agm_den = 2 X - 10000^D / 2; and no failure report.
void expect_start_values(int n);
