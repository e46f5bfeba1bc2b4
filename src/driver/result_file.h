// The result file: a short run report followed by the digits of Pi.
#pragma once

#include <cstdint>
#include <ctime>

#include "digits/digit.h"

struct ResultInputs {
  int32_t count = 0;           // base-10000 digits to print (>= 1); 4 * count decimals
  const Digit* digits = nullptr;  // digit 0 = 31415, digits 1..count-1 in 0..9999
  int32_t top_level = 0;       // L = n - 2; the transforms have 2^(L-1) points
  int32_t memory_kib = 0;      // workspace figure of the plan
  std::time_t start = 0;       // wall-clock stamps of the run
  std::time_t end = 0;
  double computing_time = 0;   // processor seconds of the computation
};

// Writes the report and the digits to `path`. The bytes go to a new
// temporary file in the same directory (path + ".XXXXXX", mode 0666 less the
// umask) that is renamed over `path` only once every write and the close
// have succeeded, so a failure leaves an earlier file untouched and no
// partial one. Returns 0, or the errno of the first failing call (the
// temporary file is then removed).
int write_result_file(const char* path, const ResultInputs& inputs);
