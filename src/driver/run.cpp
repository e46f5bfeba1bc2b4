#include "driver/run.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/computation.h"
#include "driver/memory_check.h"
#include "driver/read_power.h"
#include "driver/result_file.h"
#include "driver/result_target.h"
#include "driver/workspace.h"

namespace {

constexpr const char* kMenuLines[] = {
    "        *********************************\n",
    "        *                               *\n",
    "        *     Quorvex_pi version 1.0    *\n",
    "        *     by Tessaly Brennwick      *\n",
    "        *                               *\n",
    "        *********************************\n",
    "Computation of Pi using the Gauss-Brent-Salamin AGM algorithm\n",
    "Number of digits is a power of 2\n",
    "Memory needed is roughly 10.375*number of digits\n",
    "Please enter the power of two for which the calculation will be done\n",
    "10 ( 1k digits)     17 (128k digits)     24 ( 16M digits)\n",
    "11 ( 2k digits)     18 (256k digits)     25 ( 32M digits)\n",
    "12 ( 4k digits)     19 (512k digits)     26 ( 64M digits)\n",
    "13 ( 8k digits)     20 (  1M digits)     27 (128M digits)\n",
    "14 (16k digits)     21 (  2M digits)     28 (256M digits)\n",
    "15 (32k digits)     22 (  4M digits)     29 (512M digits)\n",
    "16 (64k digits)     23 (  8M digits) \n",
};

// Processor time of the process in microseconds.
double processor_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Static, so the buffers stay reachable until the exit releases them: the
// run frees nothing, and a leak checker must not take them for lost.
Workspace workspace;

}  // namespace

int run_program() {
  ignore_console_and_size_signals();
  for (const char* line : kMenuLines) std::fputs(line, stdout);

  const std::optional<int> power = read_power(stdin);
  if (!power) {
    std::fputs("Invalid choice: enter a whole number from 5 to 29\n", stderr);
    return 2;
  }
  return compute_and_write(*power, "pi_final");
}

int compute_and_write(int n, const char* path) {
  // Again for callers that come here without the dialogue (the dialogue sets
  // them first, so that a refused answer is not turned into a SIGPIPE).
  ignore_console_and_size_signals();
  Workspace& ws = workspace;
  plan_workspace(n, ws);

  // Whether the result can be written is known before anything is computed:
  // the file is made now and stays open until the result is in it.
  ResultTarget target;
  const int32_t count = result_digit_count(n);
  int error = open_result_target(path, result_file_bytes(count, ws.top_level, ws.memory_kib), target);
  if (error != 0) {
    std::fprintf(stderr, "Cannot write %s: %s\n", path, std::strerror(error));
    return 1;
  }

  const std::time_t start = std::time(nullptr);
  std::printf("Calculation starts %s", std::ctime(&start));

  // What the run will hold: the workspace and the output buffer, nothing more
  // is allocated until the program exits.
  const int64_t needed = workspace_bytes(ws) + int64_t{kResultBufferBytes};
  const MemoryFit fit = fit_memory(needed, read_memory(""));
  const bool allocated = fit.fits && allocate_workspace(ws) && reserve_result_buffer(target);
  if (!allocated) {
    std::fputs("Allocation Failure!\n", stdout);
    std::fflush(stdout);
    if (!fit.fits) std::fputs(memory_shortfall_line(needed, fit).c_str(), stderr);
    discard_result_target(target);
    return 1;
  }
  fill_tables(ws);

  const double clock_start = processor_microseconds();
  compute_pi(ws);
  const double clock_end = processor_microseconds();
  const double computing_time = (clock_end - clock_start) * 1e-06;
  std::printf("\nTotal computing time = %f\n", computing_time);

  const std::time_t end = std::time(nullptr);
  std::printf("Calculation ends %s", std::ctime(&end));
  std::fputs("Now printing final result...\n", stdout);
  std::fflush(stdout);

  ResultInputs result;
  result.count = count;
  result.digits = ws.agm_b;
  result.top_level = ws.top_level;
  result.memory_kib = ws.memory_kib;
  result.start = start;
  result.end = end;
  result.computing_time = computing_time;
  error = write_result(target, result);
  if (error != 0) {
    std::fprintf(stderr, "Cannot write %s: %s\n", path, std::strerror(error));
    return 1;
  }
  return 0;
}
