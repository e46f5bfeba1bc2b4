// Speed of the two-level column moves in vertical blocks against a plain
// read of the same bytes, at the shape of the top level of n = 24 (P = 512
// rows, Q = 4096 columns, two operands as the product-and-square passes
// move them): every block of columns of two matrices gathered untwiddled as
// the back half gathers, scattered twiddled as the forward half scatters,
// and two digit arrays gathered weighted (from the digit rows, and from the
// staged lines of four blocks as the forward half gathers). The matrices
// and the twiddles' block factors are far larger than the caches and sit on
// huge pages as in a run, so the moves' bytes per second stand beside what
// one core's plain sequential read of the same bytes (StreamRead) reaches:
// the room a different access pattern could win at most. Bytes counted:
// what each move reads from and writes to memory (matrices, twiddles,
// digits), not the column blocks, which stay in the second-level cache.
//
// Usage: column_moves_bench [Google Benchmark flags], e.g.
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "digits/digit.h"
#include "mapped_values.h"
#include "transform/column_moves.h"
#include "transform/level_plan.h"
#include "transform/simd.h"
#include "transform/tables.h"
#include "transform/vertical_moves.h"

namespace {

constexpr int kOperands = 2;

// The n = 24 top level's plan, tables, two matrices, two digit arrays and
// the column blocks, built once for all the benchmarks.
struct TopLevel {
  LevelPlan plan = two_level_plan(512, 4096);
  std::vector<ComplexDouble> weights;
  MappedValues<ComplexDouble> twiddles{int64_t{plan.twiddle_count}};
  MappedValues<ComplexDouble> matrix[kOperands] = {
      MappedValues<ComplexDouble>(plan.work_size), MappedValues<ComplexDouble>(plan.work_size)};
  MappedValues<Digit> digits[kOperands] = {MappedValues<Digit>(int64_t{plan.rows} * plan.cols),
                                           MappedValues<Digit>(int64_t{plan.rows} * plan.cols)};
  std::vector<ComplexDouble> blocks[kOperands];

  TopLevel() : weights(static_cast<size_t>(plan.weight_count)) {
    build_weight_table(plan.kind, plan.rows, weights.data());
    build_twiddle_table(plan.rows, plan.cols, plan.block_width, twiddles.data);
    std::mt19937_64 rng(24);
    std::uniform_int_distribution<int> digit(-5000, 5000);
    for (auto& x : digits) {
      for (int64_t i = 0; i < x.count; ++i) x.data[i] = static_cast<Digit>(digit(rng));
    }
    for (auto& m : matrix) {
      for (int64_t i = 0; i < m.count; ++i) m.data[i] = {1.0 + static_cast<double>(i % 7), 0.5};
    }
    for (auto& b : blocks) b.assign(static_cast<size_t>(plan.block_size), {0, 0});
  }
  BlockTwiddles block_twiddles(int d) const {
    return ::block_twiddles(twiddles.data, plan.rows, plan.cols, plan.block_width, d);
  }
  int64_t matrix_bytes() const { return int64_t{plan.rows} * plan.cols * 16; }
  // The block factors of the twiddles come from memory, one per block and
  // row slot; the column factors (8 P values) stay in the second-level cache.
  int64_t twiddle_bytes() const { return matrix_bytes() / plan.block_width; }
};

TopLevel& top() {
  static TopLevel level;
  return level;
}

// move(d) for every block of columns d = Q - 8, ..., 0 per iteration, as a
// half runs them; `bytes` from and to memory per iteration.
template <class Move>
void over_blocks(benchmark::State& state, int64_t bytes, const Move& move) {
  const LevelPlan& p = top().plan;
  for (auto _ : state) {
    for (int d = p.cols - p.block_width; d >= 0; d -= p.block_width) move(d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The back half's gather into vertical blocks (no transpose).
void BM_GatherUntwiddledVertical(benchmark::State& state) {
  TopLevel& t = top();
  const LevelPlan& p = t.plan;
  const ComplexDouble* work[kOperands] = {t.matrix[0].data, t.matrix[1].data};
  double* block[kOperands] = {&t.blocks[0].data()->re, &t.blocks[1].data()->re};
  over_blocks(state, kOperands * t.matrix_bytes() + t.twiddle_bytes(), [&](int d) {
    column_moves::gather_untwiddled_vertical<kOperands>(p.rows, p.matrix_pitch, d, work,
                                                        t.block_twiddles(d), block);
  });
}

// The forward half's moves in vertical blocks (transform/vertical_moves.h),
// the blocks in the column blocks.
void BM_ScatterTwiddledVertical(benchmark::State& state) {
  TopLevel& t = top();
  const LevelPlan& p = t.plan;
  ComplexDouble* work[kOperands] = {t.matrix[0].data, t.matrix[1].data};
  const double* block[kOperands] = {column_moves::vertical_block_in(t.blocks[0].data()),
                                    column_moves::vertical_block_in(t.blocks[1].data())};
  over_blocks(state, kOperands * t.matrix_bytes() + t.twiddle_bytes(), [&](int d) {
    column_moves::scatter_twiddled_vertical<kOperands>(p.rows, p.matrix_pitch, d, block,
                                                       t.block_twiddles(d), work);
  });
}

void BM_GatherWeightedVertical(benchmark::State& state) {
  TopLevel& t = top();
  const LevelPlan& p = t.plan;
  const Digit* x[kOperands] = {t.digits[0].data, t.digits[1].data};
  double* block[kOperands] = {column_moves::vertical_block_in(t.blocks[0].data()),
                              column_moves::vertical_block_in(t.blocks[1].data())};
  over_blocks(state, kOperands * t.digits[0].count * int64_t{sizeof(Digit)}, [&](int d) {
    column_moves::gather_weighted_vertical<kOperands>(p.rows, p.cols, d, x, t.weights.data(),
                                                      block);
  });
}

void BM_GatherWeightedVerticalStaged(benchmark::State& state) {
  constexpr int kLine = column_moves::kLineDigits;
  TopLevel& t = top();
  const LevelPlan& p = t.plan;
  const Digit* x[kOperands] = {t.digits[0].data, t.digits[1].data};
  double* block[kOperands] = {column_moves::vertical_block_in(t.blocks[0].data()),
                              column_moves::vertical_block_in(t.blocks[1].data())};
  std::vector<Digit> staging(static_cast<size_t>(kOperands) * p.rows * kLine);
  Digit* lines[kOperands] = {staging.data(), staging.data() + int64_t{p.rows} * kLine};
  const Digit* staged[kOperands] = {lines[0], lines[1]};
  over_blocks(state, kOperands * t.digits[0].count * int64_t{sizeof(Digit)}, [&](int d) {
    const int line = d - d % kLine;
    if (d % kLine == kLine - p.block_width) {
      column_moves::stage_digit_lines<kOperands>(p.rows, p.cols, line, x, lines);
    }
    column_moves::gather_weighted_vertical<kOperands>(p.rows, kLine, d - line, staged,
                                                      t.weights.data(), block);
  });
}

// The yardstick: the bytes of BM_GatherUntwiddledVertical (two matrices and the
// twiddles' block factors) read in address order, a vector at a time, and summed so
// that no load is dropped.
void BM_StreamRead(benchmark::State& state) {
  using Vec = NativeVec;
  TopLevel& t = top();
  const int64_t values = int64_t{t.plan.rows} * t.plan.cols;
  const struct {
    const ComplexDouble* data;
    int64_t values;
  } sources[] = {{t.matrix[0].data, values},
                 {t.matrix[1].data, values},
                 {t.twiddles.data, values / t.plan.block_width}};
  for (auto _ : state) {
    Vec sum[4] = {Vec::splat(0), Vec::splat(0), Vec::splat(0), Vec::splat(0)};
    for (const auto& [source, count] : sources) {
      for (int64_t i = 0; i < count; i += 4 * Vec::kLanes) {
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) sum[u] = sum[u] + Vec::load(source + i + u * Vec::kLanes);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * (kOperands * t.matrix_bytes() + t.twiddle_bytes()));
}

}  // namespace

BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherUntwiddledVertical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScatterTwiddledVertical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherWeightedVertical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherWeightedVerticalStaged)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
