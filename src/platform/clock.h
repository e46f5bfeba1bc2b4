// The two clocks a run reads: wall-clock time since an arbitrary start, and
// the processor time of the whole process (every thread's added up).
#pragma once

#include <time.h>

inline double clock_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double monotonic_seconds() { return clock_seconds(CLOCK_MONOTONIC); }
inline double process_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }
