// The result file: a short run report followed by the digits of Pi, or the
// digits alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "digits/digit.h"
#include "output/result_target.h"

class DecimalsDigest;

// report: the run report, then the decimals in blocks of ten, lines of fifty
// with a running count and paragraphs of ten lines. plain: "3.", every
// decimal and a newline, nothing else (what other tools read).
enum class ResultFormat { report, plain };

struct ResultInputs {
  int32_t count = 0;           // base-10000 digits computed (>= 1): 4 * count decimals
  const Digit* digits = nullptr;  // digit 0 = 31415, digits 1..count-1 in 0..9999
  // Decimals to print, the first of the 4 * count, truncated: from 4 to
  // 4 * count, or 0 for all of them. The header, the counts and the blocks
  // end at this number; the digest still receives all 4 * count decimals.
  int64_t decimals = 0;
  int32_t top_level = 0;       // L = n - 2; the transforms have 2^(L-1) points
  int32_t memory_kib = 0;      // workspace figure of the plan
  std::time_t start = 0;       // wall-clock stamps of the run
  std::time_t end = 0;
  double computing_time = 0;   // processor seconds of the computation
  ResultFormat format = ResultFormat::report;
  // If set, receives the computed decimals (the digits after "3.", in order,
  // nothing else) while they are written, the unprinted ones behind them: the
  // check proves every decimal of the file, whatever `decimals` cuts off. A
  // digit outside 0..9999 goes in as its "%04ld" text, so it can never pass
  // for a right one.
  DecimalsDigest* digest = nullptr;
  // If set, called after each full chunk of the file has been written and
  // before the next is formatted: a test holds a run in the middle of its
  // write with it. The program sets none.
  void (*chunk_written)() = nullptr;
};

// The size of the largest transform of a run with numbers of 2^top_level
// digits, 2^(top_level - 1) points, as "512", "128 K" or "64 M": as the
// report's "Size of FFT" line and the command line's header give it.
std::string fft_size_text(int32_t top_level);

// The decimals `inputs` asks to print: inputs.decimals, or 4 * inputs.count
// if that is 0.
int64_t printed_decimals(const ResultInputs& inputs);

// Bytes `decimals` decimals take in the file with every digit in 0..9999: in
// the report format what follows "Pi = 3.\n" (blanks, counts, empty lines and
// the final newline included); in the plain format the whole file.
int64_t result_decimal_text_bytes(int64_t decimals, ResultFormat format);
// The same for all the decimals of `count` digits.
int64_t result_digit_text_bytes(int32_t count, ResultFormat format);

// Size of the file for `count` digits in `format`, from before the run: the
// plain file exactly; the report's digit part and header exactly, with room
// for the two time figures, which are known only at the end (at most 38
// bytes more than the file will have). `decimals` as in ResultInputs: the
// first ones of the 4 * count, or 0 for all.
int64_t result_file_bytes(int32_t count, int32_t top_level, int32_t memory_kib,
                          ResultFormat format = ResultFormat::report, int64_t decimals = 0);

// Writes the file in `inputs.format` into the open `target` with its
// reserved buffer and seals it (seal_result_target), without committing it:
// the caller checks the result first. Returns 0, or the error code of the
// first failing call (the target is then discarded). Stores the file's size
// in `*file_bytes` if given.
int write_result_contents(ResultTarget& target, const ResultInputs& inputs,
                          int64_t* file_bytes = nullptr);

// Adds the decimals that write_result_contents would write to
// inputs.digest, writing nothing: the target's reserved buffer holds them on
// the way. For runs whose file is not written (all but the last of a
// repeated run).
void digest_result_decimals(const ResultTarget& target, const ResultInputs& inputs);

// write_result_contents, then commit_result_target: the temporary file is
// renamed over the destination once every write, the sync and the close
// have succeeded, so a failure leaves an earlier file untouched and no
// partial one. Returns 0, or the error code of the first failing call.
int write_result(ResultTarget& target, const ResultInputs& inputs, int64_t* file_bytes = nullptr);

// The whole sequence for one file: opens a target for `path` sized by
// result_file_bytes, reserves its buffer and writes the result. Returns 0 or
// the error code of the first failing step (ENOMEM if the buffer is refused).
int write_result_file(const char* path, const ResultInputs& inputs,
                      int64_t* file_bytes = nullptr);
