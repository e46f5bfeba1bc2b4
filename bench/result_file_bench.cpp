// Writing speed of the result file in wall-clock time: formatting the digits
// into chunks and writing them, the temporary file and its rename included,
// in both formats, with and without the SHA-256 of the digit check (the
// difference is what the check costs). 2^22 digits is the size of an n = 24
// run, 2^27 of an n = 29 run (a file of about 0.73 GB).
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BENCH=ON
//   cmake --build build/bench --target result_file_bench && build/bench/bench/result_file_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "output/digit_check.h"
#include "output/result_file.h"

namespace {

void BM_ResultFile(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  std::vector<Digit> digits(static_cast<size_t>(count));
  std::mt19937 rng(7);
  for (Digit& d : digits) d = static_cast<Digit>(rng() % 10000);
  digits[0] = 31415;

  std::string directory =
      (std::filesystem::temp_directory_path() / "quorvex_bench_XXXXXX").string();
  if (::mkdtemp(directory.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = directory + "/pi_final";

  ResultInputs in;
  in.count = count;
  in.digits = digits.data();
  in.top_level = 27;
  in.memory_kib = 5246684;
  in.start = 1700000000;
  in.end = 1700003600;
  in.computing_time = 1234.5;
  in.format = state.range(1) == 0 ? ResultFormat::report : ResultFormat::plain;
  const bool digest = state.range(2) != 0;

  for (auto _ : state) {
    DecimalsDigest sha256;
    in.digest = digest ? &sha256 : nullptr;
    if (write_result_file(path.c_str(), in) != 0) {
      state.SkipWithError("write failed");
      break;
    }
    if (digest) benchmark::DoNotOptimize(sha256.finish_hex());
  }
  struct stat info {};
  ::stat(path.c_str(), &info);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * info.st_size);
  state.counters["file_MB"] = static_cast<double>(info.st_size) / 1e6;
  std::filesystem::remove_all(directory);
}
// Arguments: digits, format (0 report, 1 plain), digest (0 off, 1 on).
BENCHMARK(BM_ResultFile)
    ->ArgsProduct({{1 << 20, 1 << 22, 1 << 27}, {0, 1}, {0, 1}})
    ->ArgNames({"digits", "plain", "sha256"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
