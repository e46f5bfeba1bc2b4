// The reports of operations whose cancelling digits did not cancel, and the
// rules that decide when one is due.
#pragma once

#include "digits/digit.h"

#include <atomic>
#include <cstddef>

// The failure reports of one run. An operation whose cancelling digits did
// not cancel reports (tag, first, second) here, completes, and the run goes
// on; its result is not to be trusted. The reports are counted for the run
// and each is handed to show(), which prints nothing here: the program
// derives the sink that prints them. Safe from several threads at once (the
// passes of a team).
class FailureReports {
 public:
  virtual ~FailureReports() = default;

  void report(const char* tag, long long first, long long second) {
    count_.fetch_add(1, std::memory_order_relaxed);
    show(tag, first, second);
  }
  // The reports made so far, by every thread.
  long long count() const { return count_.load(std::memory_order_relaxed); }

 protected:
  virtual void show(const char* /*tag*/, long long /*first*/, long long /*second*/) {}

 private:
  std::atomic<long long> count_{0};
};

// Reports to `reports`, or nowhere when there is none (a level built by a
// test that does not look at reports).
inline void report_failure(FailureReports* reports, const char* tag, long long first,
                           long long second) {
  if (reports != nullptr) reports->report(tag, first, second);
}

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
inline Digit fold_checked(int32_t digit, int32_t fold, FailureReports* reports, const char* tag,
                          long long length) {
  const long long folded = digit + 10000LL * fold;
  if (fold > kLargestCancellingDigit || fold < -kLargestCancellingDigit ||
      outside_digit_range(folded)) report_failure(reports, tag, length, fold);
  return static_cast<Digit>(folded);
}
