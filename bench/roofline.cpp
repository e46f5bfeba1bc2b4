// How far the products and a whole run are from this machine's limits: a
// roofline with two roofs, memory bandwidth and the kernels' in-cache speed.
//
// The program measures
// - the streaming bandwidth, b[i] = a[i] * c over two arrays of 512 MiB,
//   counted as 1 GiB moved per pass (read a, write b), best of 5, on one
//   thread and on every processor online;
// - the in-cache speed of our kernels, fft_forward and fft_inverse at every
//   length 2..16384, counted as 5 N log2 N flops per transform of N points;
// and prints, for every fused operation at the largest level where a run
// uses it (at n = 24, and at n = 29 when the memory allows), the lower bound
// beside the measured time, then the same for a whole run from the number of
// calls of each operation at each level.
//
// The model, kept simple on purpose (it shows where the rest of the time
// goes; it is not a prediction):
// - An operation's time is at least max(bytes / bandwidth, transform time):
//   memory traffic and arithmetic are assumed to overlap perfectly.
// - Bytes are those of the arrays that do not fit in cache, each counted once
//   per pass that reads it and once per pass that writes it (as the stream
//   measure counts them, so a write's read-for-ownership is priced into the
//   bandwidth): digits (int16), work matrices and kept transforms (complex
//   doubles, P rows of pitch Q + 4), the twiddles' block factors (N / 8
//   complex doubles, read in sequence by the forward half and again by the
//   back half).
// - Column blocks (8 columns of P + 2 complex doubles each, one per operand),
//   the weight table (P entries), the twiddles' column factors (8 P
//   entries), the kernels' own twiddles and row carries
//   are assumed to stay in cache and cost no memory traffic; the column
//   blocks' footprint is printed so that the assumption can be judged.
// - Flops are those of the transforms alone, each at the measured in-cache
//   rate of its length and direction: the column transforms (P points) of the
//   forward and back halves, the row transforms (Q points) of the row pass.
//   Slot-by-slot products, weights, twiddles and releases count no flops.
// - One-level operations (the lower levels) count their transforms' flops and
//   their digits; their transform buffers (8192 points at most) are in cache.
// - The digit-serial passes of each AGM pass (average_into, agm_sums_update)
//   count their digits' bytes, at the team's bandwidth (a team runs them in
//   pieces, one per thread); the other digit-serial steps are short.
// - A team of T threads streams at the all-thread bandwidth and computes T
//   times as fast; its back halves make one pass over the matrices, as one
//   thread's do (release_blocks_by_team splits the columns).
//
// Times on one thread are processor time (the machine may be shared: the
// time others hold the core is not ours), on a team wall-clock time, as the
// program reports its computing time. The operations run on random digits: the checks of the operations whose
// leading digits must cancel then fail and print their report lines, which
// go to /dev/null while the operations are timed. The arithmetic is the same
// for any digits.
//
// Usage: roofline [--threads=T] [--run=N] [--no-29] [--counts]
//   --threads=T  time the operations and the run on a team of T threads
//   --run=N      the whole run at n = N (default 24; 29 takes minutes)
//   --no-29      skip the operations at the sizes of n = 29 (3.7 GiB)
//   --counts     only print the transforms of the run at n = N by stage and
//                level and the passes over memory of each operation
//   cmake -S . -B build/release -DQUORVEX_BENCH=ON
//   cmake --build build/release --target roofline && build/release/bench/roofline
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ops/fused_ops.h"
#include "pi/computation.h"
#include "transform/level_plan.h"
#include "pi/workspace.h"
#include "platform/clock.h"
#include "platform/memory_check.h"
#include "platform/worker_pool.h"
#include "transform/fft.h"

namespace {

// ---------------------------------------------------------------- the machine

// The clock of a measurement on `threads` threads: the processor time of the
// process on one thread (the machine may be shared; the time others hold the
// core is not ours), the wall-clock time on several (as the program itself
// reports its computing time).
double seconds_on(int threads) {
  return threads > 1 ? monotonic_seconds() : process_seconds();
}

// Best of `rounds` passes of b[i] = a[i] * c over 512 MiB arrays on
// `threads` threads, in bytes per second (2 x 512 MiB per pass). Every thread
// first touches its own part of the arrays.
double streaming_bandwidth(int threads, int rounds = 5) {
  constexpr int64_t kCount = (int64_t{512} << 20) / sizeof(double);
  std::unique_ptr<double[]> a(new double[kCount]), b(new double[kCount]);
  const auto on_threads = [&](const std::function<void(int64_t, int64_t)>& body) {
    std::vector<std::thread> team;
    for (int t = 1; t < threads; ++t) {
      team.emplace_back(body, kCount * t / threads, kCount * (t + 1) / threads);
    }
    body(0, kCount / threads);
    for (std::thread& thread : team) thread.join();
  };
  on_threads([&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) a[i] = 1.0 + static_cast<double>(i & 1023);
    std::fill(b.get() + begin, b.get() + end, 0.0);
  });
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const double c = 1.0 + round * 1e-3;
    const double start = seconds_on(threads);
    on_threads([&](int64_t begin, int64_t end) {
      double* __restrict__ out = b.get();
      const double* __restrict__ in = a.get();
      for (int64_t i = begin; i < end; ++i) out[i] = in[i] * c;
    });
    best = std::min(best, seconds_on(threads) - start);
  }
  // Keep the last pass's result alive.
  if (b[kCount / 2] == 0.123) std::puts("");
  return 2.0 * kCount * sizeof(double) / best;
}

constexpr int kLongestKernel = 14;  // 16384 points: the longest rows of a plan

double transform_flops(int64_t points) {
  return 5.0 * static_cast<double>(points) * std::log2(static_cast<double>(points));
}

// In-cache flop rate (flops per second) of fft_forward or fft_inverse of
// `points` on one thread: a batch of transforms over 64 KiB of distinct
// arrays (one array from 4096 points on), each transformed `repeats` times over
// (the values grow by at most `points` a time, far from overflow), restored
// from a copy between timings; best of many timings.
double kernel_rate(int points, bool forward) {
  const int batch = std::max(1, 4096 / points), repeats = points <= 4096 ? 8 : 4;
  const size_t count = static_cast<size_t>(points) * batch;
  std::vector<ComplexDouble> source(count), data(count);
  std::mt19937_64 rng(points);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (ComplexDouble& v : source) v = {value(rng), value(rng)};
  double best = 1e30;
  const double until = monotonic_seconds() + 0.1;
  for (int round = 0; round < 20 || monotonic_seconds() < until; ++round) {
    std::copy(source.begin(), source.end(), data.begin());
    const double start = process_seconds();
    for (int r = 0; r < repeats; ++r) {
      for (int k = 0; k < batch; ++k) {
        ComplexDouble* a = data.data() + static_cast<size_t>(k) * points;
        if (forward) {
          fft_forward(points, a);
        } else {
          fft_inverse(points, a);
        }
      }
    }
    best = std::min(best, process_seconds() - start);
  }
  return transform_flops(points) * batch * repeats / best;
}

struct Machine {
  int threads = 1;                     // the team timed and modelled
  double bandwidth = 0;                // bytes per second of that team
  double forward_rate[kLongestKernel + 1] = {};  // flops per second, by log2 of the length
  double inverse_rate[kLongestKernel + 1] = {};
};

// Seconds of one transform of 2^t points at the team's rate.
double transform_seconds(const Machine& m, int t, bool forward) {
  const double rate = (forward ? m.forward_rate[t] : m.inverse_rate[t]) * m.threads;
  return transform_flops(int64_t{1} << t) / rate;
}

// ------------------------------------------------------ the operations' shape

enum Op {
  kSquareLowNegated,
  kMultiplyCachedHigh,
  kSubtractCachedProductHigh,
  kSquareFull,
  kRootResidualAndRecip,
  kSubtractProductLow,
  kProductHighAndSquare,
  kSquareByHalves,
  kLongProductLowNegated,
  kProductHigh,
  kOpCount
};

// What one call of an operation moves and transforms, in units of one
// operand: N digits, one matrix of P x (Q + 4) complex doubles, one set of
// transforms (Q column transforms of P points, or P row transforms of Q).
struct OpShape {
  const char* name;
  int operands;      // forward half: operands gathered, column- and row-transformed, matrices written
  int products;      // back half: matrices inverse row- and column-transformed, read back
  int kept_reads;    // row pass reads a kept transform besides the operands' matrices
  int kept_writes;   // row pass writes a kept transform besides them
  double digits_in;  // digits the forward half reads, in N
  double digits_out; // digits the release reads and writes, in N (a digit updated counts twice)
};

// One entry per operation (src/ops/<name>.cpp and the row passes of
// transform/two_level.cpp). The one-level path transforms the same operands
// forward and the same products back.
constexpr OpShape kShapes[kOpCount] = {
    // x -> work; rows_square_keep also writes the kept transform of x;
    // releases z[N..2N-1].
    {"square_low_negated", 1, 1, 0, 1, 1, 1},
    // x -> work; rows_multiply_cached reads the kept transform; writes z[0..N].
    {"multiply_cached_high", 1, 1, 1, 0, 1, 1},
    // as multiply_cached_high, but the release reads z[0..N] and writes it.
    {"subtract_cached_product_high", 1, 1, 1, 0, 1, 2},
    // x -> work; rows_square; writes all 2N digits of x^2.
    {"square_full", 1, 1, 0, 0, 1, 2},
    // y^2 and s -> work, cache; rows_product_and_square; two back halves;
    // the release reads and writes root[N..2N] and writes recip[N/2..N].
    {"root_residual_and_recip", 2, 2, 0, 0, 2, 2.5},
    // a and b -> work, cache; rows_product_keep_second (cache transformed in
    // place and kept); one back half, reading and writing z[N..2N].
    {"subtract_product_low", 2, 1, 0, 0, 2, 2},
    // x, y -> work, cache; rows_product_and_square; two back halves writing
    // N + 1 digits of x y and 2N + 1 of y^2.
    {"product_high_and_square", 2, 2, 0, 0, 2, 3},
    // the halves of x (2N digits) -> work, cache; rows_product_and_square;
    // two back halves writing the 2N digits of x^2.
    {"square_by_halves", 2, 2, 0, 0, 2, 2},
    // both halves of d (2N digits) and y -> two matrices and cache;
    // rows_pair_product_keep_third; two back halves writing N digits.
    {"long_product_low_negated", 3, 2, 0, 0, 3, 1},
    // x, y -> work, cache; rows_product_keep_second; one back half writing N.
    {"product_high", 2, 1, 0, 0, 2, 1},
};

// The model's figures for one call.
struct Cost {
  double bytes = 0;
  double flop_count = 0;
  double memory_seconds = 0;
  double flop_seconds = 0;
  double bound() const { return std::max(memory_seconds, flop_seconds); }
  Cost& operator+=(const Cost& c) {
    bytes += c.bytes;
    flop_count += c.flop_count;
    memory_seconds += c.memory_seconds;
    flop_seconds += c.flop_seconds;
    return *this;
  }
};

Cost op_cost(Op op, const LevelPlan& plan, const Machine& m) {
  const OpShape& s = kShapes[op];
  Cost c;
  if (plan.kind == PlanKind::one_level) {
    const int64_t n = plan.rows;
    const int t = static_cast<int>(std::log2(static_cast<double>(n)));
    c.bytes = 2.0 * n * (s.digits_in + s.digits_out);
    c.flop_count = transform_flops(n) * (s.operands + s.products);
    c.flop_seconds = s.operands * transform_seconds(m, t, true) +
                     s.products * transform_seconds(m, t, false);
  } else if (plan.kind == PlanKind::two_level) {
    const int64_t P = plan.rows, Q = plan.cols, N = P * Q;
    const int tp = static_cast<int>(std::log2(static_cast<double>(P)));
    const int tq = static_cast<int>(std::log2(static_cast<double>(Q)));
    const double matrix = 16.0 * P * plan.matrix_pitch;
    const double twiddles = 16.0 * N / plan.block_width;
    const double forward_half = 2.0 * N * s.digits_in + twiddles + s.operands * matrix;
    const double row_pass = (2.0 * s.operands + s.kept_reads + s.kept_writes) * matrix;
    const double back_half = s.products * matrix + twiddles + 2.0 * N * s.digits_out;
    c.bytes = forward_half + row_pass + back_half;
    c.flop_count = (s.operands + s.products) * (Q * transform_flops(P) + P * transform_flops(Q));
    c.flop_seconds = s.operands * (Q * transform_seconds(m, tp, true) + P * transform_seconds(m, tq, true)) +
                     s.products * (P * transform_seconds(m, tq, false) + Q * transform_seconds(m, tp, false));
  }
  c.memory_seconds = c.bytes / m.bandwidth;
  return c;
}

// ------------------------------------------------- the calls of a whole run

// The three stages of a run, in the order compute_pi runs them.
enum Stage { kSqrtHalf, kAgmPasses, kFinalQuotient, kStageCount };
constexpr const char* kStageNames[kStageCount] = {"1/sqrt(2) ladder", "AGM passes",
                                                  "final quotient"};

struct Call {
  Op op;
  int level;
  Stage stage;
};

// Every call of a fused operation in a run of n, in order, by the loops of
// compute_sqrt_half_and_agm_start (pi/sqrt_half.cpp), run_agm_loop
// (pi/agm_loop.cpp) and compute_final_quotient (pi/final_quotient.cpp), with
// the same bounds; `serial_digits` receives the digits that the digit-serial
// passes of each AGM pass (average_into: a, b read, a written;
// agm_sums_update: b^2, s, den read and written) walk, from the converged
// prefix F on.
std::vector<Call> run_calls(int n, double* serial_digits) {
  const int top = n - 2;
  const int64_t D = int64_t{1} << top;
  std::vector<Call> calls;
  // Newton ladder of 1/sqrt(2): levels 3..L, a square and a cached product each.
  for (int k = 3; k <= top; ++k) {
    calls.push_back({kSquareLowNegated, k, kSqrtHalf});
    calls.push_back({kMultiplyCachedHigh, k, kSqrtHalf});
  }
  // AGM passes: cnt is 2 before pass 1 and grows by one per pass; the ladder
  // starts at e = 2 while cnt < 6 (passes 1..4), later at min(L - 1, cnt - 3)
  // = min(L - 1, pass - 2) with the first F = 2^e digits converged.
  *serial_digits = 0;
  for (int pass = 1, cnt = 2; pass <= top; ++pass, ++cnt) {
    const int e = cnt < 6 ? 2 : std::min(top - 1, cnt - 3);
    const int64_t F = cnt < 6 ? 0 : int64_t{1} << e;
    calls.push_back({kSquareFull, e, kAgmPasses});
    for (int k = e + 1; k <= top; ++k) {
      calls.push_back({kRootResidualAndRecip, k, kAgmPasses});
      calls.push_back({k == top ? kProductHigh : kProductHighAndSquare, k, kAgmPasses});
    }
    calls.push_back({kSquareByHalves, top, kAgmPasses});
    *serial_digits += 3.0 * (D - F) + 6.0 * (D - F);
  }
  // Reciprocal of the denominator: levels 3..L-1; then the quotient at L.
  for (int k = 3; k <= top - 1; ++k) {
    calls.push_back({kLongProductLowNegated, k, kFinalQuotient});
    calls.push_back({kMultiplyCachedHigh, k, kFinalQuotient});
  }
  calls.push_back({kProductHigh, top, kFinalQuotient});
  calls.push_back({kSubtractProductLow, top, kFinalQuotient});
  calls.push_back({kSubtractCachedProductHigh, top, kFinalQuotient});
  calls.push_back({kProductHigh, top, kFinalQuotient});
  return calls;
}

// The transforms of a whole run of n by stage and level (forward: the
// operands' halves, inverse: the products'; a kept transform that an
// operation reads costs no forward transform), in units of one top-level
// transform (a transform of level k counts 2^(k - L): its points), and the
// passes over memory of every operation at the top two levels, counted as
// the model counts bytes: matrices of one level written or read, digits in
// units of N, and the twiddles' block factors read by each half.
void print_counts(int n) {
  double serial_digits = 0;
  const std::vector<Call> calls = run_calls(n, &serial_digits);
  const int top = n - 2;
  // [stage][0: L, 1: L-1, 2: below][0: forward, 1: inverse]
  int64_t by_level[kStageCount][3][2] = {};
  double units[kStageCount] = {};
  for (const Call& call : calls) {
    const OpShape& s = kShapes[call.op];
    const int slot = std::min(top - call.level, 2);
    by_level[call.stage][slot][0] += s.operands;
    by_level[call.stage][slot][1] += s.products;
    units[call.stage] += std::ldexp(s.operands + s.products, call.level - top);
  }
  std::printf("\nTransforms of a run at n = %d (top level L = %d), forward / inverse:\n", n, top);
  std::printf("%-18s %9s %9s %9s %12s\n", "stage", "L", "L-1", "below", "in L units");
  double total = 0;
  for (int st = 0; st < kStageCount; ++st) {
    std::printf("%-18s", kStageNames[st]);
    for (int slot = 0; slot < 3; ++slot) {
      std::printf(" %4lld/%-4lld", static_cast<long long>(by_level[st][slot][0]),
                  static_cast<long long>(by_level[st][slot][1]));
    }
    std::printf(" %12.1f\n", units[st]);
    total += units[st];
  }
  std::printf("%-18s %29s %12.1f\n", "total", "", total);

  std::printf("\nPasses over memory of one call at the top two levels (matrices of the\n"
              "level; digits in N; the block factors once per half):\n");
  std::printf("%-29s %7s %7s %7s %7s %7s %9s\n", "operation", "fwd/inv", "gather", "rows",
              "release", "digits", "twiddles");
  for (int op = 0; op < kOpCount; ++op) {
    const OpShape& s = kShapes[op];
    std::printf("%-29s %3d/%-3d %7d %7d %7d %7.1f %9d\n", s.name, s.operands, s.products,
                s.operands, 2 * s.operands + s.kept_reads + s.kept_writes, s.products,
                s.digits_in + s.digits_out, 2);
  }
}

// ------------------------------------------------------------- measurement

// A run's workspace for n, planned, allocated and with its tables, on a team
// of `threads`; nullptr (and a note) if the machine lacks the memory.
struct Planned {
  std::unique_ptr<WorkerPool> team;
  Workspace ws;
  ~Planned() { release_workspace(ws); }
};

std::unique_ptr<Planned> planned_workspace(int n, int threads) {
  auto p = std::make_unique<Planned>();
  if (threads > 1) p->team = std::make_unique<WorkerPool>(threads);
  plan_workspace(n, p->ws, threads);
  const int64_t needed = workspace_bytes(p->ws);
  const MemoryFit fit = fit_memory(needed, read_memory(""));
  if (!fit.fits || !allocate_workspace(p->ws, p->team.get())) {
    std::printf("n = %d: skipped, %s", n, memory_shortfall_line(needed, fit).c_str());
    return nullptr;
  }
  fill_tables(p->ws, p->team.get());
  p->ws.pool = p->team.get();
  return p;
}

// Standard output to /dev/null while an object lives (the failure reports of
// operations on random digits).
class MutedOutput {
 public:
  MutedOutput() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~MutedOutput() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

void fill_random(Digit* x, int64_t count, uint64_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int64_t i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    x[i] = static_cast<Digit>(static_cast<int64_t>(state % 10001) - 5000);
  }
}

// The largest level where a run of top level L calls the operation.
int largest_level(Op op, int top) {
  return op == kSquareFull || op == kProductHighAndSquare || op == kLongProductLowNegated ? top - 1
                                                                                           : top;
}

// One call of the operation at level k on the workspace's buffers (random
// digits; the layout as the driver passes them).
void call_op(Op op, Workspace& ws, int k) {
  const Level level = ws.level(k);
  const int64_t N = level.operand_digits();
  double shift = 0;
  switch (op) {
    case kSquareLowNegated: square_low_negated(level, ws.agm_a, ws.agm_b); break;
    case kMultiplyCachedHigh: multiply_cached_high(level, ws.agm_a, ws.agm_b); break;
    case kSubtractCachedProductHigh: subtract_cached_product_high(level, ws.agm_a, ws.agm_b); break;
    case kSquareFull: square_full(level, ws.agm_a, ws.agm_b); break;
    case kRootResidualAndRecip:
      root_residual_and_recip(level, ws.recip + N / 2, ws.agm_b, ws.recip, ws.agm_b, 0, &shift);
      break;
    case kSubtractProductLow: subtract_product_low(level, ws.agm_a, ws.agm_s, ws.agm_b); break;
    case kProductHighAndSquare:
      product_high_and_square(level, ws.agm_a, ws.agm_s, ws.agm_b, ws.agm_den);
      break;
    case kSquareByHalves: square_by_halves(level, ws.agm_a, ws.agm_b); break;
    case kLongProductLowNegated: long_product_low_negated(level, ws.agm_den, ws.recip, ws.agm_b); break;
    case kProductHigh: product_high(level, ws.agm_a, ws.agm_s, ws.agm_den); break;
    case kOpCount: break;
  }
}

void print_operations(int n, const Machine& m) {
  const std::unique_ptr<Planned> p = planned_workspace(n, m.threads);
  if (!p) return;
  Workspace& ws = p->ws;
  fill_random(ws.agm_a, ws.number_digits, 1);
  fill_random(ws.agm_b, ws.number_digits, 2);
  fill_random(ws.agm_s, ws.number_digits, 3);
  fill_random(ws.agm_den, ws.number_digits, 4);
  fill_random(ws.recip, ws.recip_digits, 5);
  const int top = ws.top_level;
  const LevelPlan& top_plan = plan_of_level(ws, top);
  std::printf("\nOperations at n = %d (top level L = %d: %d x %d points; level L-1: %d x %d),"
              " best of 3 calls:\n", n, top, top_plan.rows, top_plan.cols,
              plan_of_level(ws, top - 1).rows, plan_of_level(ws, top - 1).cols);
  std::printf("  column blocks (assumed in cache): %.2f MiB per operand\n",
              top_plan.block_size * 16.0 / (1 << 20));
  std::printf("%-29s %5s %9s %7s %9s %9s %9s %9s %6s\n", "operation", "level", "MB", "Gflop",
              "memory ms", "flops ms", "bound ms", "measured", "ratio");
  // Every kept transform the cached operations read is the one
  // square_low_negated leaves at the same level: it runs first.
  for (int op = 0; op < kOpCount; ++op) {
    const int k = largest_level(static_cast<Op>(op), top);
    double best = 1e30;
    {
      const MutedOutput muted;
      for (int round = 0; round < 3; ++round) {
        if (op == kMultiplyCachedHigh || op == kSubtractCachedProductHigh) {
          square_low_negated(ws.level(k), ws.agm_a, ws.agm_b);
        }
        const double start = seconds_on(m.threads);
        call_op(static_cast<Op>(op), ws, k);
        best = std::min(best, seconds_on(m.threads) - start);
      }
    }
    const Cost c = op_cost(static_cast<Op>(op), plan_of_level(ws, k), m);
    std::printf("%-29s %5s %9.1f %7.2f %9.2f %9.2f %9.2f %9.2f %6.2f\n", kShapes[op].name,
                k == top ? "L" : "L-1", c.bytes / 1e6, c.flop_count / 1e9,
                c.memory_seconds * 1e3, c.flop_seconds * 1e3, c.bound() * 1e3, best * 1e3,
                best / c.bound());
  }
}

// The whole run's bound, by operation and for the digit-serial passes,
// beside the measured computing time of compute_pi on a fresh workspace.
void print_run(int n, const Machine& m) {
  double serial_digits = 0;
  const std::vector<Call> calls = run_calls(n, &serial_digits);
  Workspace plans;
  plan_workspace(n, plans, m.threads);
  // The bound of each call is the max of its two parts, summed call by call.
  Cost by_op[kOpCount];
  double bound_of_op[kOpCount] = {};
  int64_t count[kOpCount] = {}, two_level[kOpCount] = {};
  for (const Call& call : calls) {
    const LevelPlan& plan = plan_of_level(plans, call.level);
    const Cost c = op_cost(call.op, plan, m);
    by_op[call.op] += c;
    bound_of_op[call.op] += c.bound();
    ++count[call.op];
    if (plan.kind == PlanKind::two_level) ++two_level[call.op];
  }
  Cost serial;
  serial.bytes = 2.0 * serial_digits;
  serial.memory_seconds = serial.bytes / m.bandwidth;

  std::printf("\nWhole run n = %d: %zu operation calls, the bound of each call summed:\n", n,
              calls.size());
  std::printf("%-29s %6s %6s %9s %8s %9s %9s %9s\n", "operation", "calls", "2-lev", "GB",
              "Gflop", "memory s", "flops s", "bound s");
  Cost total;
  double bound = 0;
  for (int op = 0; op < kOpCount; ++op) {
    const Cost& c = by_op[op];
    if (count[op] == 0) continue;
    std::printf("%-29s %6lld %6lld %9.2f %8.1f %9.3f %9.3f %9.3f\n", kShapes[op].name,
                static_cast<long long>(count[op]), static_cast<long long>(two_level[op]),
                c.bytes / 1e9, c.flop_count / 1e9, c.memory_seconds, c.flop_seconds,
                bound_of_op[op]);
    total += c;
    bound += bound_of_op[op];
  }
  std::printf("%-29s %6s %6s %9.2f %8s %9.3f %9s %9.3f\n", "digit-serial (AGM passes)", "", "",
              serial.bytes / 1e9, "", serial.memory_seconds, "", serial.memory_seconds);
  bound += serial.memory_seconds;
  total += serial;
  std::printf("%-29s %6zu %6s %9.2f %8.1f %9.3f %9.3f %9.3f\n", "total", calls.size(), "",
              total.bytes / 1e9, total.flop_count / 1e9, total.memory_seconds, total.flop_seconds,
              bound);

  const std::unique_ptr<Planned> p = planned_workspace(n, m.threads);
  if (!p) return;
  RunProgress silent;
  const double wall_start = monotonic_seconds(), cpu_start = process_seconds();
  compute_pi(p->ws, silent);
  const double wall = monotonic_seconds() - wall_start, cpu = process_seconds() - cpu_start;
  const bool pi = p->ws.agm_b[0] == 31415 && p->ws.agm_b[1] == 9265 && p->ws.agm_b[2] == 3589;
  // The computing time as the program reports it: processor time on one
  // thread, wall-clock time on a team.
  const double measured = m.threads > 1 ? wall : cpu;
  std::printf("Measured compute_pi: %.3f s wall, %.3f s processor (%s); bound %.3f s"
              " (memory alone %.3f s, flops alone %.3f s); measured / bound = %.2f\n",
              wall, cpu, pi ? "starts 3.14159265358979" : "WRONG DIGITS", bound,
              total.memory_seconds, total.flop_seconds, measured / bound);
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1, run_n = 24;
  bool sizes_29 = true, counts_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--run=", 6) == 0) {
      run_n = std::atoi(argv[i] + 6);
    } else if (std::strcmp(argv[i], "--no-29") == 0) {
      sizes_29 = false;
    } else if (std::strcmp(argv[i], "--counts") == 0) {
      counts_only = true;
    } else {
      std::fprintf(stderr, "usage: roofline [--threads=T] [--run=N] [--no-29] [--counts]\n");
      return 2;
    }
  }
  const int online = static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1 || threads > std::max(1, online) || run_n < 5 || run_n > 29) {
    std::fprintf(stderr, "roofline: --threads from 1 to %d, --run from 5 to 29\n", online);
    return 2;
  }
  if (counts_only) {
    print_counts(run_n);
    return 0;
  }

  Machine m;
  m.threads = threads;
  const double one = streaming_bandwidth(1), all = streaming_bandwidth(std::max(1, online));
  m.bandwidth = threads > 1 ? all : one;
  std::printf("Load average at the start: ");
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, f)) std::fputs(text, stdout);
    std::fclose(f);
  }
  std::printf("Streaming bandwidth (b[i] = a[i] * c, 2 x 512 MiB, best of 5): one thread "
              "%.1f GB/s, %d threads %.1f GB/s\n", one / 1e9, online, all / 1e9);
  std::printf("Kernels in cache (5 N log2 N flops per transform), Gflop/s of one thread:\n");
  std::printf("  points  forward  inverse\n");
  for (int t = 1; t <= kLongestKernel; ++t) {
    m.forward_rate[t] = kernel_rate(1 << t, true);
    m.inverse_rate[t] = kernel_rate(1 << t, false);
    std::printf("  %6d  %7.1f  %7.1f\n", 1 << t, m.forward_rate[t] / 1e9, m.inverse_rate[t] / 1e9);
  }
  std::printf("Model: team of %d thread%s, %.1f GB/s, kernels at %d x the rates above\n", threads,
              threads > 1 ? "s" : "", m.bandwidth / 1e9, threads);

  print_operations(24, m);
  print_run(run_n, m);
  if (sizes_29) print_operations(29, m);
  return 0;
}
