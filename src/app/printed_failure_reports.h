// The run's failure reports as the program shows them: each one's two lines
// on standard output, or on standard error under -q (where nothing goes to
// standard output), on lines of their own: the console clears its status
// line first.
#pragma once

#include <cstdio>
#include <mutex>

#include "app/run.h"
#include "pi/failure_reports.h"

class PrintedFailureReports final : public FailureReports {
 public:
  PrintedFailureReports(std::FILE* stream, RunConsole& console)
      : stream_(stream), console_(console) {}

 protected:
  // One report at a time, both lines in one write, so that reports of two
  // threads neither interleave nor clear the console's line under each other.
  void show(const char* tag, long long first, long long second) override {
    char text[256];
    const int length = format_failure_report(text, sizeof text, tag, first, second);
    const std::lock_guard<std::mutex> one_at_a_time(mutex_);
    console_.failure_report_follows();
    std::fwrite(text, 1, static_cast<size_t>(length), stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
  RunConsole& console_;
  std::mutex mutex_;
};
