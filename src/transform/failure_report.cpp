/*
 * Counts failure reports and hands each one to a replaceable sink, sharing two atomics between
 * threads instead of a lock.
 */
#include "transform/failure_report.h"

#include <atomic>
#include <cstdio>

#ifndef QUORVEX_REPORT_EMAIL
#define QUORVEX_REPORT_EMAIL "maintainer@quorvex-pi.invalid"
#endif

namespace {

std::atomic<long long> reports{0};
std::atomic<FailureReportSink> sink{nullptr};

// Both lines in one call, so that reports of two threads do not interleave.
void print_on_standard_output(const char* tag, long long first, long long second) {
  char text[256];
  const int length = format_failure_report(text, sizeof text, tag, first, second);
  std::fwrite(text, 1, static_cast<size_t>(length), stdout);
  std::fflush(stdout);
}

}  // namespace

int format_failure_report(char* text, size_t size, const char* tag, long long first,
                          long long second) {
  const int length = std::snprintf(text, size,
                                   "Program fails in %s, %lld %lld\n"
                                   "Please report by e-mail to %s\n",
                                   tag, first, second, QUORVEX_REPORT_EMAIL);
  // snprintf returns the length it wanted, not what it stored: 300 wanted in 256 bytes gives 255
  // here, so the caller's fwrite stays inside the text. An encoding error gives 0.
  return length < 0 ? 0 : length >= static_cast<int>(size) ? static_cast<int>(size) - 1 : length;
}

void report_failure(const char* tag, long long first, long long second) {
  reports.fetch_add(1, std::memory_order_relaxed);
  // Loaded once, so the null test and the call see the same pointer even if another thread swaps
  // the sink. Acquire pairs with the release store in set_failure_report_sink, making data written
  // before that store visible here.
  const FailureReportSink current = sink.load(std::memory_order_acquire);
  (current != nullptr ? current : print_on_standard_output)(tag, first, second);
}

void set_failure_report_sink(FailureReportSink new_sink) {
  sink.store(new_sink, std::memory_order_release);
}

long long failure_report_count() { return reports.load(std::memory_order_relaxed); }
