// The computation stages of a run, between the two readings of the clock.
#pragma once

#include <cstdint>

#include "pi/agm_state.h"
#include "pi/checkpoint_schedule.h"
#include "pi/power_range.h"
#include "pi/run_progress.h"
#include "pi/workspace.h"

// Base-10000 digits handed to the result file: 2^L minus the guard digits.
// The last n/12 + 2 digits are computed but never printed: the AGM
// denominator drifts by about 2^n units of its last digit, so n/12 + 1 guard
// digits are not always enough (n = 11 would print a wrong last decimal).
constexpr int32_t result_digit_count(int n) { return (int32_t{1} << (n - 2)) - n / 12 - 2; }

// A run asked for a number of decimals rather than a power of two computes
// the smallest n whose printed decimals cover them and writes the first ones.
// The fewest that may be asked for (the report's first block of ten) and the
// most, all the decimals of the largest n, 1073741808.
constexpr int64_t kFewestAskedDecimals = 10;
constexpr int64_t kMostAskedDecimals = int64_t{4} * result_digit_count(kLargestPower);

// The smallest n from kSmallestPower to kLargestPower with
// 4 * result_digit_count(n) >= decimals; 0 if even the largest falls short.
constexpr int power_for_decimals(int64_t decimals) {
  for (int n = kSmallestPower; n <= kLargestPower; ++n) {
    if (int64_t{4} * result_digit_count(n) >= decimals) return n;
  }
  return 0;
}

// Computes Pi on a planned, allocated, table-filled workspace: 1/sqrt(2) and
// the first AGM step, the AGM loop, the final quotient, each announced to
// `progress`, with the loop's state saved as `checkpoints` (if any)
// decides. Leaves Pi in ordinary form in ws.agm_b: digit 0 = 31415, digits
// 1.. in 0..9999. From a point after pass p >= 1, ws holding the whole
// state there (AgmStateReach::whole), the run goes on with pass p + 1 and
// ends with the digits of a run from the start.
// With `redo`, a step whose product fails its check is redone (and
// HardwareError thrown after the last redo allowed).
class StepRedo;
void compute_pi(Workspace& ws, RunProgress& progress, CheckpointSchedule* checkpoints = nullptr,
                const AgmPassPoint& from = {}, StepRedo* redo = nullptr);
