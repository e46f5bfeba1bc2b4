/*
 * Formats each failure report into a local buffer and writes it to standard output, flushed at
 * once; printed_reports hands out one shared object, built on first use.
 */
#include "support/printed_reports.h"

#include <cstdio>

namespace {

class PrintedOnStandardOutput final : public FailureReports {
 protected:
  void show(const char* tag, long long first, long long second) override {
    char text[256];
    const int length = format_failure_report(text, sizeof text, tag, first, second);
    std::fwrite(text, 1, static_cast<size_t>(length), stdout);
    std::fflush(stdout);
  }
};

}  // namespace

FailureReports& printed_reports() {
  static PrintedOnStandardOutput reports;
  return reports;
}
