// Speed of the first stage of a run, 1/sqrt(2) to 2^n decimals, against MPFR.
//
// "Ours" is compute_sqrt_half_and_agm_start on the driver's workspace for n:
// the Newton ladder for 1/sqrt(2) (levels 3..L, one square_low_negated and
// one multiply_cached_high each) followed by the four digit-serial passes of
// the first AGM step, which cost next to nothing beside the ladder. The
// workspace is planned, allocated and its tables filled once per n, outside
// the timed loop; the stage rewrites everything it reads, so it can be
// repeated on the same workspace.
//
// MPFR runs at 2^n * log2(10) bits plus 64 guard bits, the precision of 2^n
// decimals: mpfr_rec_sqrt(2) computes the same number, 1/sqrt(2); mpfr_sqrt(2)
// computes sqrt(2) through GMP's integer square root and is timed as well,
// being the usual way to get the constant (1/sqrt(2) is sqrt(2) / 2).
//
// Before timing, the digits of our 1/sqrt(2) are compared with MPFR's, and
// the number of agreeing leading decimals is printed (the last n/12 + 1
// base-10000 digits are guard digits of the run and are not expected to
// agree).
//
// The machine may be shared: the three contenders are registered
// "--rounds=K" times, interleaved for each n, and the summary gives the
// median CPU time over all rounds and repetitions, with the minimum beside it.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BENCH=ON
//   cmake --build build-bench --target sqrt_half_bench
//   build-bench/bench/sqrt_half_bench --rounds=5
#include <benchmark/benchmark.h>

#include "interleaved_rounds.h"
#include <gmp.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pi/stages.h"
#include "pi/workspace.h"

namespace {

constexpr int kSizes[] = {20, 24};

mpfr_prec_t bits_for(int n) {
  return static_cast<mpfr_prec_t>(std::ceil(std::ldexp(std::log2(10.0), n))) + 64;
}

struct OurSetup {
  explicit OurSetup(int n) : n(n) {
    plan_workspace(n, ws);
    ok = allocate_workspace(ws);
    if (!ok) return;
    fill_tables(ws);
    compute_sqrt_half_and_agm_start(ws);  // first touch of every page
  }
  ~OurSetup() { release_workspace(ws); }
  OurSetup(const OurSetup&) = delete;
  OurSetup& operator=(const OurSetup&) = delete;
  int n;
  Workspace ws;
  bool ok = false;
};

struct MpfrSetup {
  explicit MpfrSetup(int n) : n(n) {
    mpfr_inits2(bits_for(n), two, result, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ui(two, 2, MPFR_RNDN);
  }
  ~MpfrSetup() { mpfr_clears(two, result, static_cast<mpfr_ptr>(nullptr)); }
  MpfrSetup(const MpfrSetup&) = delete;
  MpfrSetup& operator=(const MpfrSetup&) = delete;
  int n;
  mpfr_t two, result;
};

// Only the current n is kept: the benchmarks are registered n by n.
std::unique_ptr<OurSetup> g_ours;
std::unique_ptr<MpfrSetup> g_mpfr;

OurSetup& ours_for(int n) {
  if (!g_ours || g_ours->n != n) {
    g_ours.reset();
    g_ours = std::make_unique<OurSetup>(n);
  }
  return *g_ours;
}

MpfrSetup& mpfr_for(int n) {
  if (!g_mpfr || g_mpfr->n != n) {
    g_mpfr.reset();
    g_mpfr = std::make_unique<MpfrSetup>(n);
  }
  return *g_mpfr;
}

// Leading decimals of agm_b (balanced digits normalised to 0..9999 by one
// carry pass from the end) that agree with MPFR's 1/sqrt(2).
int64_t agreeing_decimals(const OurSetup& s) {
  const int64_t D = int64_t{1} << s.ws.top_level;
  std::vector<int32_t> d(s.ws.agm_b, s.ws.agm_b + D);
  for (int64_t i = D - 1; i > 0; --i) {
    while (d[i] < 0) {
      d[i] += 10000;
      d[i - 1] -= 1;
    }
    while (d[i] >= 10000) {
      d[i] -= 10000;
      d[i - 1] += 1;
    }
  }
  std::string ours;
  ours.reserve(static_cast<size_t>(4 * D));
  char group[8];
  for (int64_t i = 0; i < D; ++i) {
    std::snprintf(group, sizeof group, "%04d", static_cast<int>(d[i]));
    ours += group;
  }

  mpfr_t reference;
  mpfr_init2(reference, bits_for(s.n));
  mpfr_set_ui(reference, 2, MPFR_RNDN);
  mpfr_rec_sqrt(reference, reference, MPFR_RNDN);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(4 * D), reference,
                            MPFR_RNDN);
  int64_t same = 0;
  if (exponent == 0) {  // 0.7071...: the digits start right after the point
    while (same < 4 * D && text[same] == ours[static_cast<size_t>(same)]) ++same;
  }
  mpfr_free_str(text);
  mpfr_clear(reference);
  return same;
}

void BM_OursSqrtHalf(benchmark::State& state) {
  OurSetup& s = ours_for(static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (auto _ : state) {
    compute_sqrt_half_and_agm_start(s.ws);
    benchmark::ClobberMemory();
  }
}

void BM_MpfrRecSqrt(benchmark::State& state) {
  MpfrSetup& m = mpfr_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpfr_rec_sqrt(m.result, m.two, MPFR_RNDN);
    benchmark::ClobberMemory();
  }
}

void BM_MpfrSqrt(benchmark::State& state) {
  MpfrSetup& m = mpfr_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpfr_sqrt(m.result, m.two, MPFR_RNDN);
    benchmark::ClobberMemory();
  }
}

// The summary table of this comparison, from the collected runs.
class SqrtHalfSummary : public MedianReporter {
 public:
  void print_summary() const {
    std::printf(
        "\nCPU time, median over rounds (min in brackets), milliseconds\n"
        "ours = 1/sqrt(2) Newton ladder + first AGM step; MPFR at 2^n * log2(10) + 64 bits\n"
        "ratio = ours / MPFR (below 1: ours faster)\n");
    std::printf("%-3s %10s | %19s %19s %6s | %19s %6s\n", "n", "bits", "ours",
                "mpfr_rec_sqrt(2)", "ratio", "mpfr_sqrt(2)", "ratio");
    for (int n : kSizes) {
      const std::string suffix = "/" + std::to_string(n);
      const Stat ours = stat("OursSqrtHalf" + suffix);
      const Stat rec = stat("MpfrRecSqrt" + suffix);
      const Stat sqrt = stat("MpfrSqrt" + suffix);
      if (ours.count == 0) continue;
      std::printf("%-3d %10ld | %s %s %6.2f | %s %6.2f\n", n, static_cast<long>(bits_for(n)),
                  cell(ours).c_str(), cell(rec).c_str(), ratio(ours, rec), cell(sqrt).c_str(),
                  ratio(ours, sqrt));
    }
  }

};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  const int rounds = take_rounds_flag(argc, argv, args);

  for (int n : kSizes) {
    const OurSetup& s = ours_for(n);
    if (!s.ok) {
      std::fprintf(stderr, "allocation failed for n = %d\n", n);
      return 1;
    }
    const int64_t decimals = int64_t{1} << n;
    const int64_t guard = 4 * (n / 12 + 1);
    const int64_t same = agreeing_decimals(s);
    std::printf("n = %d: %lld of %lld decimals of 1/sqrt(2) agree with MPFR (%lld are guard)\n",
                n, static_cast<long long>(same), static_cast<long long>(decimals),
                static_cast<long long>(guard));
    if (same < decimals - guard) return 1;
  }
  g_ours.reset();

  for (int n : kSizes) {
    for (int round = 0; round < rounds; ++round) {
      benchmark::RegisterBenchmark("OursSqrtHalf", BM_OursSqrtHalf)
          ->Arg(n)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("MpfrRecSqrt", BM_MpfrRecSqrt)
          ->Arg(n)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("MpfrSqrt", BM_MpfrSqrt)->Arg(n)->Unit(benchmark::kMillisecond);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SqrtHalfSummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
