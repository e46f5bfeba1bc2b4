// The report of an operation whose cancelling digits did not cancel.
#pragma once

#include "digits/digit.h"

#include <cstddef>

// Reports that an operation's cancelling digits did not cancel: counts the
// report and hands it to the sink, by default the two lines of
// format_failure_report on standard output. The operation then completes and
// the run goes on; its result is not to be trusted. Safe from several
// threads at once (the passes of a team).
void report_failure(const char* tag, long long first, long long second);

// Where the reports go instead of the default, set by the program before a
// run (nullptr: the default again). A sink may be called from any thread of
// the team.
using FailureReportSink = void (*)(const char* tag, long long first, long long second);
void set_failure_report_sink(FailureReportSink sink);

// The reports made since the program started, by every thread.
long long failure_report_count();

// "Program fails in <tag>, <first> <second>\n" and "Please report by e-mail
// to <address>\n" into text[0..size), as snprintf does; returns the length.
int format_failure_report(char* text, size_t size, const char* tag, long long first,
                          long long second);

// True if a folded value is too large for a digit: magnitude 32768 or more
// (-32768 is refused too, so the test is symmetric in the sign).
inline bool outside_digit_range(long long value) { return value <= -32768 || value >= 32768; }

// A digit that must nearly cancel passes its check at magnitude 3 or less.
constexpr int32_t kLargestCancellingDigit = 3;

// The one-level fold: the digit just above a residual should cancel, so its
// released value `fold` must be small (0 or +-1 in a sound run, |fold| <= 3
// accepted) and is folded into the residual's first digit as
// digit + 10000 * fold. Reports (tag, length, fold) when |fold| > 3, and also
// when a passing |fold| = 3 beside a large digit of the same sign does not
// fit 16 bits; returns the low 16 bits either way.
inline Digit fold_checked(int32_t digit, int32_t fold, const char* tag, long long length) {
  const long long folded = digit + 10000LL * fold;
  if (fold > kLargestCancellingDigit || fold < -kLargestCancellingDigit ||
      outside_digit_range(folded)) report_failure(tag, length, fold);
  return static_cast<Digit>(folded);
}
