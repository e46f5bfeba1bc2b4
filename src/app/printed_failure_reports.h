// The run's failure reports as the program shows them: each one's two lines
// on standard output, or on standard error under -q (where nothing goes to
// standard output).
#pragma once

#include <cstdio>

#include "pi/failure_reports.h"

class PrintedFailureReports final : public FailureReports {
 public:
  explicit PrintedFailureReports(std::FILE* stream) : stream_(stream) {}

 protected:
  // Both lines in one write, so that reports of two threads do not
  // interleave.
  void show(const char* tag, long long first, long long second) override {
    char text[256];
    const int length = format_failure_report(text, sizeof text, tag, first, second);
    std::fwrite(text, 1, static_cast<size_t>(length), stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
};
