// Speed of the kernels against FFTW: a forward + inverse pair per length, in
// place, on the same 64-byte aligned buffer (FFTW: in-place FFTW_MEASURE
// plans, forward then backward); and the slot-by-slot product. OursPairOffset
// runs ours on a buffer 16 bytes off alignment. And the column transforms of
// one column block: a vertical block of P rows (vertical_forward /
// vertical_inverse) against the eight one-column transforms of the same
// values held column by column (fft_forward / fft_inverse), each direction
// on its own.
//
// Usage: fft_bench [--rounds=K] [Google Benchmark flags]; a summary table of
// the fastest CPU times closes the output.
#include <benchmark/benchmark.h>

#include "interleaved_rounds.h"
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "transform/fft.h"
#include "transform/fft_kernels.h"
#include "transform/vertical_columns.h"

namespace {

// Every length of the dispatch, 2 up to the largest kernel.
constexpr int kLargestLength = split_radix::kLargestLength;

// A buffer of n complex values (plus one spare for the offset run), random
// in [-1, 1).
struct Buffer {
  explicit Buffer(int n) : n(n) {
    raw = static_cast<ComplexDouble*>(fftw_malloc(sizeof(ComplexDouble) * (n + 1)));
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j <= n; ++j) raw[j] = {u(rng), u(rng)};
  }
  ~Buffer() { fftw_free(raw); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  int n;
  ComplexDouble* raw;
};

// Forward then inverse multiplies by n. Every 16 pairs the data is scaled
// back by n^-16, a power of two, so it never overflows; the scaling costs
// n multiplications per 16 pairs for both contenders alike.
constexpr int kPairsPerRescale = 16;

void rescale(ComplexDouble* a, int n) {
  const double factor = std::ldexp(1.0, -kPairsPerRescale * static_cast<int>(std::log2(n)));
  for (int j = 0; j < n; ++j) {
    a[j].re *= factor;
    a[j].im *= factor;
  }
}

void run_ours(benchmark::State& state, int offset) {
  const int n = static_cast<int>(state.range(0));
  Buffer buffer(n);
  ComplexDouble* a = buffer.raw + offset;
  int pairs = 0;
  for (auto _ : state) {
    fft_forward(n, a);
    fft_inverse(n, a);
    if (++pairs == kPairsPerRescale) {
      rescale(a, n);
      pairs = 0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OursPair(benchmark::State& state) { run_ours(state, 0); }
void BM_OursPairOffset(benchmark::State& state) { run_ours(state, 1); }

void BM_FftwPair(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Buffer buffer(n);
  auto* a = reinterpret_cast<fftw_complex*>(buffer.raw);
  std::vector<ComplexDouble> saved(buffer.raw, buffer.raw + n);
  // FFTW_MEASURE overwrites the array while planning.
  fftw_plan forward = fftw_plan_dft_1d(n, a, a, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan backward = fftw_plan_dft_1d(n, a, a, FFTW_BACKWARD, FFTW_MEASURE);
  std::memcpy(buffer.raw, saved.data(), sizeof(ComplexDouble) * n);
  int pairs = 0;
  for (auto _ : state) {
    fftw_execute(forward);
    fftw_execute(backward);
    if (++pairs == kPairsPerRescale) {
      rescale(buffer.raw, n);
      pairs = 0;
    }
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  state.SetItemsProcessed(state.iterations());
}

void BM_OursMultiply(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Buffer a(n), b(n);
  // |b| stays near 1 in every slot so repeated products neither overflow nor
  // underflow within the run.
  for (int j = 0; j < n; ++j) {
    const double angle = 0.1 * j;
    b.raw[j] = {std::cos(angle), std::sin(angle)};
  }
  for (auto _ : state) {
    fft_multiply(n, a.raw, b.raw);
    benchmark::ClobberMemory();
  }
}

// Column blocks of P rows. A transform multiplies the squared norm of a
// column by P exactly (Parseval), so after 16 transforms in one direction a
// scaling by 2^(-8 log2 P) brings the norm back: the values neither overflow
// nor underflow however long the run. The scaling costs both contenders alike.
void rescale_doubles(double* a, int64_t count, int rows) {
  const double factor = std::ldexp(1.0, -8 * static_cast<int>(std::log2(rows)));
  for (int64_t j = 0; j < count; ++j) a[j] *= factor;
}

// The values of a block of P rows of kVerticalColumns columns, random in
// [-1, 1), 64-byte aligned as the plans' blocks are (fftw_malloc may give
// 32 bytes only, and a vector load across two cache lines costs the vertical
// kernels up to 1.6 times the time): laid out by rows (vertical) or by
// columns.
struct ColumnBlock {
  explicit ColumnBlock(int rows) : rows(rows), count(int64_t{rows} * kVerticalRowDoubles) {
    values = static_cast<double*>(std::aligned_alloc(64, sizeof(double) * count));
    std::mt19937_64 rng(rows);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int64_t j = 0; j < count; ++j) values[j] = u(rng);
  }
  ~ColumnBlock() { std::free(values); }
  ColumnBlock(const ColumnBlock&) = delete;
  ColumnBlock& operator=(const ColumnBlock&) = delete;
  int rows;
  int64_t count;
  double* values;
};

template <bool kForward>
void BM_VerticalBlock(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ColumnBlock block(rows);
  int runs = 0;
  for (auto _ : state) {
    (kForward ? vertical_forward : vertical_inverse)(rows, block.values);
    if (++runs == kPairsPerRescale) {
      rescale_doubles(block.values, block.count, rows);
      runs = 0;
    }
    benchmark::ClobberMemory();
  }
}

template <bool kForward>
void BM_OneColumnBlock(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ColumnBlock block(rows);
  auto* columns = reinterpret_cast<ComplexDouble*>(block.values);
  int runs = 0;
  for (auto _ : state) {
    for (int c = 0; c < kVerticalColumns; ++c) {
      (kForward ? fft_forward : fft_inverse)(rows, columns + int64_t{c} * rows);
    }
    if (++runs == kPairsPerRescale) {
      rescale_doubles(block.values, block.count, rows);
      runs = 0;
    }
    benchmark::ClobberMemory();
  }
}

// The lengths of the column blocks' bench: the plans' column lengths.
constexpr int kShortestBlock = 64;

// Keeps the fastest CPU time of every benchmark name over all rounds and
// repetitions, for the summary table at the end (CPU time, since the machine
// may be shared: wall time also counts the time others hold the core).
class MinimumReporter : public benchmark::ConsoleReporter {
 public:
  MinimumReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double ns = run.GetAdjustedCPUTime() *
                        benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [slot, inserted] = fastest_.try_emplace(run.benchmark_name(), ns);
      if (!inserted) slot->second = std::min(slot->second, ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Length, ours, FFTW, ratio, ours off alignment and its ratio to FFTW.
  void print_summary() const {
    std::printf("\nfastest CPU time per forward + inverse pair\n");
    std::printf("%6s %12s %12s %7s %14s %7s\n", "length", "ours ns", "fftw ns", "ratio",
                "ours+16B ns", "ratio");
    for (int n = 2; n <= kLargestLength; n *= 2) {
      const double ours = find("OursPair/" + std::to_string(n));
      const double fftw = find("FftwPair/" + std::to_string(n));
      const double offset = find("OursPairOffset/" + std::to_string(n));
      if (ours <= 0 || fftw <= 0) continue;
      std::printf("%6d %12.1f %12.1f %7.2f", n, ours, fftw, ours / fftw);
      if (offset > 0) std::printf(" %14.1f %7.2f", offset, offset / fftw);
      std::printf("\n");
    }
    std::printf("\nfastest CPU time of fft_multiply\n%6s %12s\n", "length", "ours ns");
    for (int n = 2; n <= kLargestLength; n *= 4) {
      const double ours = find("OursMultiply/" + std::to_string(n));
      if (ours > 0) std::printf("%6d %12.1f\n", n, ours);
    }
    std::printf("\nfastest CPU time per column block of %d columns (vertical block, "
                "one-column transforms of a block by columns)\n",
                kVerticalColumns);
    std::printf("%6s %14s %14s %7s %14s %14s %7s\n", "rows", "vertical fwd", "columns fwd",
                "ratio", "vertical inv", "columns inv", "ratio");
    for (int n = kShortestBlock; n <= kLargestLength; n *= 2) {
      const double vf = find("VerticalForward/" + std::to_string(n));
      const double cf = find("ColumnsForward/" + std::to_string(n));
      const double vi = find("VerticalInverse/" + std::to_string(n));
      const double ci = find("ColumnsInverse/" + std::to_string(n));
      if (vf <= 0 || cf <= 0 || vi <= 0 || ci <= 0) continue;
      std::printf("%6d %14.1f %14.1f %7.2f %14.1f %14.1f %7.2f\n", n, vf, cf, vf / cf, vi, ci,
                  vi / ci);
    }
  }

 private:
  double find(const std::string& name) const {
    const auto it = fastest_.find(name);
    return it == fastest_.end() ? 0 : it->second;
  }
  std::map<std::string, double> fastest_;
};

}  // namespace

// Ours and FFTW are registered side by side for every length, so that load
// from other processes hits both alike. "--rounds=K" registers the whole set
// K times over, interleaved; the summary at the end gives the minima.
int main(int argc, char** argv) {
  std::vector<char*> args;
  const int rounds = take_rounds_flag(argc, argv, args);
  for (int round = 0; round < rounds; ++round) {
    for (int n = 2; n <= kLargestLength; n *= 2) {
      benchmark::RegisterBenchmark("OursPair", BM_OursPair)->Arg(n);
      benchmark::RegisterBenchmark("FftwPair", BM_FftwPair)->Arg(n);
      if (n >= 64) benchmark::RegisterBenchmark("OursPairOffset", BM_OursPairOffset)->Arg(n);
    }
    for (int n = 2; n <= kLargestLength; n *= 4) {
      benchmark::RegisterBenchmark("OursMultiply", BM_OursMultiply)->Arg(n);
    }
    for (int n = kShortestBlock; n <= kLargestLength; n *= 2) {
      benchmark::RegisterBenchmark("VerticalForward", BM_VerticalBlock<true>)->Arg(n);
      benchmark::RegisterBenchmark("ColumnsForward", BM_OneColumnBlock<true>)->Arg(n);
      benchmark::RegisterBenchmark("VerticalInverse", BM_VerticalBlock<false>)->Arg(n);
      benchmark::RegisterBenchmark("ColumnsInverse", BM_OneColumnBlock<false>)->Arg(n);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MinimumReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
