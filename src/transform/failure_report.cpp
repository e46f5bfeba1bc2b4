/*
 * Formats a two-line failure message into the caller's buffer and returns the stored text's
 * length.
 */
#include "transform/failure_report.h"

#include <cstdio>

#ifndef QUORVEX_REPORT_EMAIL
#define QUORVEX_REPORT_EMAIL "maintainer@quorvex-pi.invalid"
#endif

int format_failure_report(char* text, size_t size, const char* tag, long long first,
                          long long second) {
  const int length = std::snprintf(text, size,
                                   "Program fails in %s, %lld %lld\n"
                                   "Please report by e-mail to %s\n",
                                   tag, first, second, QUORVEX_REPORT_EMAIL);
  // snprintf returns the untruncated length: 120 characters for a 100-byte buffer give 99,
  // excluding the terminator.
  return length < 0 ? 0 : length >= static_cast<int>(size) ? static_cast<int>(size) - 1 : length;
}
