// The result file: a short run report followed by the digits of Pi.
#pragma once

#include <cstdint>
#include <ctime>

#include "digits/digit.h"
#include "driver/result_target.h"

struct ResultInputs {
  int32_t count = 0;           // base-10000 digits to print (>= 1); 4 * count decimals
  const Digit* digits = nullptr;  // digit 0 = 31415, digits 1..count-1 in 0..9999
  int32_t top_level = 0;       // L = n - 2; the transforms have 2^(L-1) points
  int32_t memory_kib = 0;      // workspace figure of the plan
  std::time_t start = 0;       // wall-clock stamps of the run
  std::time_t end = 0;
  double computing_time = 0;   // processor seconds of the computation
};

// Size of the file for `count` digits, from before the run: the digit part
// and the header exactly, with room for the two time figures, which are known
// only at the end (at most 38 bytes more than the file will have).
int64_t result_file_bytes(int32_t count, int32_t top_level, int32_t memory_kib);

// Writes the report and the digits into the open `target` with its reserved
// buffer, then commits it: renames the temporary file over the destination
// once every write and the close have succeeded, so a failure leaves an
// earlier file untouched and no partial one. Returns 0, or the errno of the
// first failing call (the temporary file is then removed).
int write_result(ResultTarget& target, const ResultInputs& inputs);

// Called, when set, after each full chunk of the file has been written and
// before the next is formatted. The program never sets it; tests do, to
// hold a run in the middle of its write.
extern void (*result_chunk_written)();

// The whole sequence for one file: opens a target for `path` sized by
// result_file_bytes, reserves its buffer and writes the result. Returns 0 or
// the errno of the first failing step (ENOMEM if the buffer is refused).
int write_result_file(const char* path, const ResultInputs& inputs);
