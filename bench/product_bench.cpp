// Speed of one whole transform product against GMP, for N = 2^10 .. 2^24
// base-10000 digits per operand.
//
// "Ours" is the real operation, product_high: weigh both operands, forward
// transforms, slot-by-slot product, inverse transform, release. It delivers
// the high half only (N digits; the low half enters through the estimated
// carry), which is all the program ever needs from it, but it pays for the
// whole convolution: every coefficient of x * y comes back from the inverse
// transform. GMP's mpn_mul_n forms all 2n limbs of a product of n-limb
// operands, n = ceil(N * log2(10000) / 64) (13.2877 bits per digit), random
// limbs. For a full product on both sides, square_full (all 2N + 1 digits of
// x^2) is timed against mpn_sqr at the same size.
//
// The plan is the one the driver gives a product of N = 2^t digits:
// make_level_plan(limit, t, this machine's longest row), with the limit 13
// of runs of n >= 22, so t <= 13 is one transform and t >= 14 the two-level matrix. Runs of n <= 21
// use the limit 11, under which t = 12 and 13 are two-level as well (the top
// level product of an n = 15 or 16 run is exactly such a product); those two
// plans are timed too, as "ours, limit 11". The buffers are the driver's own:
// a Workspace sized for that one plan and allocated by allocate_workspace
// (zero-filled, huge pages from 4 MiB on), with the plan's tables built as
// fill_tables builds them; set-up, table building and the first touch of the
// pages are outside the timed loop.
//
// Digits are uniform in -5000..5000. Before timing, the results are checked
// against GMP for t <= 14 (square_full exactly, product_high within the
// carry estimate), so the timed calls are known to compute the right thing.
//
// The machine may be shared: every benchmark of a size is registered
// "--rounds=K" times, interleaved (ours, GMP, ours, GMP, ...), so load from
// other processes hits both alike, and the summary gives the median CPU time
// over all rounds and repetitions, with the minimum beside it.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BENCH=ON
//   cmake --build build-bench --target product_bench
//   build-bench/bench/product_bench --rounds=5 --benchmark_min_time=0.2
// "--max_t=T" stops at N = 2^T digits (default 24).
#include <benchmark/benchmark.h>

#include "interleaved_rounds.h"
#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cache_size.h"
#include "transform/level_plan.h"
#include "pi/workspace.h"
#include "ops/fused_ops.h"
#include "transform/tables.h"

namespace {

constexpr int kFirstT = 10;
constexpr int kLastT = 24;
constexpr double kBitsPerDigit = 13.287712379549449;  // log2(10000)
constexpr int kCheckedUpToT = 14;                     // mpz checks stay quadratic-cheap

// One plan of 2^t points with the driver's buffers and tables for it, and
// two random operands. x lives in agm_a, y in agm_s, the product in agm_b
// and the square in agm_den (2N + 1 digits each, room for both results).
struct OurSetup {
  OurSetup(int limit, int t) : limit(limit), t(t), plan(make_level_plan(limit, t, longest_row_for(second_level_cache_bytes()))) {
    const int64_t N = int64_t{1} << t;
    ws.work_elems = plan.work_size;
    ws.number_digits = plan.digits_size;
    ws.recip_digits = plan.recip_size;
    ws.weights = plan.weight_count;
    ws.twiddles = plan.twiddle_count;
    ws.block_elems = plan.block_size;
    ws.carries_elems = plan.carries_size;
    // The releases stage their digit lines here from 32 MiB matrices on
    // (t >= 21); left at 0, they wrote past a one-digit buffer.
    ws.line_stage_digits = line_stage_digits(plan);
    ws.plans[t] = plan;  // level t + 1, its tables at offset 0 of the stores
    ok = allocate_workspace(ws);
    if (!ok) return;
    build_weight_table(plan.kind, plan.rows, ws.weight_store);
    if (plan.kind == PlanKind::two_level) {
      build_twiddle_table(plan.rows, plan.cols, plan.block_width, ws.twiddle_store);
    }
    std::mt19937_64 rng(1000 + t);
    std::uniform_int_distribution<int> digit(-5000, 5000);
    for (int64_t i = 0; i < N; ++i) {
      ws.agm_a[i] = static_cast<Digit>(digit(rng));
      ws.agm_s[i] = static_cast<Digit>(digit(rng));
    }
    // First touch of every page (work, cache, tables, results) here, not in
    // the timed loop.
    product();
    square();
  }
  ~OurSetup() { release_workspace(ws); }
  OurSetup(const OurSetup&) = delete;
  OurSetup& operator=(const OurSetup&) = delete;

  void product() {
    product_high(ws.level(t + 1), ws.agm_a, ws.agm_s, ws.agm_b);
  }
  void square() {
    square_full(ws.level(t + 1), ws.agm_a, ws.agm_den);
  }

  int limit;
  int t;
  LevelPlan plan;
  Workspace ws;
  bool ok = false;
};

// GMP operands of the same number of bits as N base-10000 digits.
struct GmpSetup {
  explicit GmpSetup(int t) : t(t) {
    limbs = static_cast<mp_size_t>(std::ceil(std::ldexp(kBitsPerDigit, t) / GMP_NUMB_BITS));
    a.resize(limbs);
    b.resize(limbs);
    r.resize(2 * limbs);
    std::mt19937_64 rng(2000 + t);
    for (mp_size_t i = 0; i < limbs; ++i) {
      a[i] = rng();
      b[i] = rng();
    }
    a[limbs - 1] |= mp_limb_t{1} << (GMP_NUMB_BITS - 1);
    b[limbs - 1] |= mp_limb_t{1} << (GMP_NUMB_BITS - 1);
    mpn_mul_n(r.data(), a.data(), b.data(), limbs);  // first touch of r
  }
  int t;
  mp_size_t limbs;
  std::vector<mp_limb_t> a, b, r;
};

// Only the current size is kept alive: the benchmarks are registered size by
// size, and the largest sizes need about 1 GB.
std::map<int, std::unique_ptr<OurSetup>> g_ours;  // key: limit * 100 + t
std::unique_ptr<GmpSetup> g_gmp;

OurSetup& ours_for(int limit, int t) {
  const int key = limit * 100 + t;
  auto it = g_ours.find(key);
  if (it != g_ours.end()) return *it->second;
  for (auto j = g_ours.begin(); j != g_ours.end();) {
    j = (j->second->t != t) ? g_ours.erase(j) : std::next(j);
  }
  return *g_ours.emplace(key, std::make_unique<OurSetup>(limit, t)).first->second;
}

GmpSetup& gmp_for(int t) {
  if (!g_gmp || g_gmp->t != t) {
    g_gmp.reset();
    g_gmp = std::make_unique<GmpSetup>(t);
  }
  return *g_gmp;
}

// The integer X = sum x[i] 10000^(N-1-i) of N balanced digits (Horner).
void digits_to_mpz(mpz_t out, const Digit* x, int64_t count) {
  mpz_set_ui(out, 0);
  for (int64_t i = 0; i < count; ++i) {
    mpz_mul_ui(out, out, 10000);
    if (x[i] >= 0) {
      mpz_add_ui(out, out, static_cast<unsigned long>(x[i]));
    } else {
      mpz_sub_ui(out, out, static_cast<unsigned long>(-x[i]));
    }
  }
}

// square_full must give Z = X^2 * 10000 exactly (z[i] weighs 10000^-(i+1),
// as x[i] does). product_high's N digits P must meet
// |X Y - P 10000^N| < 2 * 10000^N: the dropped low half is below one unit
// of its last digit, and the estimated carry is off by at most one.
bool check(OurSetup& s) {
  const int64_t N = int64_t{1} << s.t;
  mpz_t x, y, exact, got, unit;
  mpz_inits(x, y, exact, got, unit, nullptr);
  digits_to_mpz(x, s.ws.agm_a, N);
  digits_to_mpz(y, s.ws.agm_s, N);
  mpz_ui_pow_ui(unit, 10000, static_cast<unsigned long>(N));

  s.square();
  mpz_mul(exact, x, x);
  mpz_mul_ui(exact, exact, 10000);
  digits_to_mpz(got, s.ws.agm_den, 2 * N + 1);
  const bool square_ok = mpz_cmp(exact, got) == 0;

  s.product();
  mpz_mul(exact, x, y);
  digits_to_mpz(got, s.ws.agm_b, N);
  mpz_mul(got, got, unit);
  mpz_sub(exact, exact, got);
  mpz_abs(exact, exact);
  mpz_mul_ui(unit, unit, 2);
  const bool product_ok = mpz_cmp(exact, unit) < 0;

  mpz_clears(x, y, exact, got, unit, nullptr);
  if (!square_ok || !product_ok) {
    std::fprintf(stderr, "check failed: limit %d, t %d: square_full %s, product_high %s\n",
                 s.limit, s.t, square_ok ? "ok" : "WRONG", product_ok ? "ok" : "WRONG");
  }
  return square_ok && product_ok;
}

void BM_OursProduct(benchmark::State& state) {
  OurSetup& s = ours_for(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (auto _ : state) {
    s.product();
    benchmark::ClobberMemory();
  }
  state.counters["type"] = static_cast<int>(s.plan.kind);
}

void BM_OursSquare(benchmark::State& state) {
  OurSetup& s = ours_for(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (auto _ : state) {
    s.square();
    benchmark::ClobberMemory();
  }
  state.counters["type"] = static_cast<int>(s.plan.kind);
}

void BM_GmpMul(benchmark::State& state) {
  GmpSetup& g = gmp_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpn_mul_n(g.r.data(), g.a.data(), g.b.data(), g.limbs);
    benchmark::ClobberMemory();
  }
  state.counters["limbs"] = static_cast<double>(g.limbs);
}

void BM_GmpSqr(benchmark::State& state) {
  GmpSetup& g = gmp_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mpn_sqr(g.r.data(), g.a.data(), g.limbs);
    benchmark::ClobberMemory();
  }
  state.counters["limbs"] = static_cast<double>(g.limbs);
}

// The summary table of this comparison, from the collected runs.
class ProductSummary : public MedianReporter {
 public:
  void print_summary(int last_t) const {
    std::printf(
        "\nCPU time per operation, median over rounds (min in brackets), milliseconds\n"
        "product_high forms the high half only (N digits) of an N x N digit product,\n"
        "but runs the whole convolution; mpn_mul_n forms the full 2n-limb product.\n"
        "square_full and mpn_sqr both form the full square. GMP operands have\n"
        "n = ceil(N * 13.2877 / 64) limbs. ratio = ours / GMP (below 1: ours faster).\n");
    std::printf("%-6s %-12s %8s | %19s %19s %6s | %19s %19s %6s\n", "N", "plan", "limbs",
                "product_high", "mpn_mul_n", "ratio", "square_full", "mpn_sqr", "ratio");
    for (int t = kFirstT; t <= last_t; ++t) {
      for (int limit : {13, 11}) {
        if (limit == 11 && (t < 12 || t > 13)) continue;
        const std::string suffix = "/" + std::to_string(t) + "/" + std::to_string(limit);
        const Stat product = stat("OursProduct" + suffix);
        const Stat square = stat("OursSquare" + suffix);
        const Stat mul = stat("GmpMul/" + std::to_string(t));
        const Stat sqr = stat("GmpSqr/" + std::to_string(t));
        if (product.count == 0 && square.count == 0) continue;
        const LevelPlan plan = make_level_plan(limit, t, longest_row_for(second_level_cache_bytes()));
        char shape[24];
        if (plan.kind == PlanKind::one_level) {
          std::snprintf(shape, sizeof shape, "1lvl %d", plan.rows);
        } else {
          std::snprintf(shape, sizeof shape, "2lvl %dx%d", plan.rows, plan.cols);
        }
        const long limbs = static_cast<long>(std::ceil(std::ldexp(kBitsPerDigit, t) / 64));
        std::printf("2^%-4d %-12s %8ld | %s %s %6.2f | %s %s %6.2f%s\n", t, shape, limbs,
                    cell(product).c_str(),
                    cell(mul).c_str(), ratio(product, mul), cell(square).c_str(),
                    cell(sqr).c_str(), ratio(square, sqr),
                    limit == 11 ? "  (limit 11)" : "");
      }
    }
  }

};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> flags;
  const int rounds = take_rounds_flag(argc, argv, flags);
  int last_t = kLastT;
  std::vector<char*> args;
  for (char* flag : flags) {
    if (std::strncmp(flag, "--max_t=", 8) == 0) {
      last_t = std::clamp(std::atoi(flag + 8), kFirstT, kLastT);
    } else {
      args.push_back(flag);
    }
  }

  for (int t = kFirstT; t <= std::min(last_t, kCheckedUpToT); ++t) {
    for (int limit : {13, 11}) {
      if (limit == 11 && (t < 12 || t > 13)) continue;
      if (!check(ours_for(limit, t))) return 1;
    }
  }
  g_ours.clear();
  std::printf("checked against GMP: square_full exact, product_high within the carry "
              "estimate, N = 2^%d .. 2^%d\n", kFirstT, std::min(last_t, kCheckedUpToT));

  // Size by size, the rounds interleaved within each size.
  for (int t = kFirstT; t <= last_t; ++t) {
    for (int round = 0; round < rounds; ++round) {
      for (int limit : {13, 11}) {
        if (limit == 11 && (t < 12 || t > 13)) continue;
        benchmark::RegisterBenchmark("OursProduct", BM_OursProduct)
            ->Args({t, limit})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("OursSquare", BM_OursSquare)
            ->Args({t, limit})
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark("GmpMul", BM_GmpMul)->Arg(t)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("GmpSqr", BM_GmpSqr)->Arg(t)->Unit(benchmark::kMillisecond);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  ProductSummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary(last_t);
  benchmark::Shutdown();
  return 0;
}
