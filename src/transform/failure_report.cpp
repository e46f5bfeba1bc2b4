#include "transform/failure_report.h"

#include <cstdio>

#ifndef QUORVEX_REPORT_EMAIL
#define QUORVEX_REPORT_EMAIL "maintainer@quorvex-pi.invalid"
#endif

void report_failure(const char* tag, long long first, long long second) {
  std::printf("Program fails in %s, %lld %lld\n", tag, first, second);
  std::printf("Please report by e-mail to %s\n", QUORVEX_REPORT_EMAIL);
  std::fflush(stdout);
}
