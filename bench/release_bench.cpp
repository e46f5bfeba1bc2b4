// Speed of the two-level releases alone: the digit rows of every column
// block of one back half released from column blocks that stay in the
// caches (as the inverse column transforms leave them), with the product
// check's residues formed as in a run, into digit arrays far larger than
// the caches. The steps are those of the program's back halves: the high
// half of a product (one matrix, one chain), the square by halves (two
// matrices, two chains), the product high and square (two, three), and
// the root residual and reciprocal (two, two; one chain reads the digits
// it releases into, the other runs in half the rows).
//
// Shapes: the n = 24 top level (512 x 4096, through the line stage, as a
// run writes it) and the level below it (512 x 2048, in place).
//
// Usage: release_bench [Google Benchmark flags], e.g.
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "mapped_values.h"
#include "transform/back_halves.h"
#include "transform/level.h"
#include "transform/level_plan.h"
#include "transform/product_check.h"
#include "transform/tables.h"

namespace {

// A level of P x Q with its weights, a product check, two column blocks of
// values whose unweighted coefficients are integers of up to about 2^40
// (a product's size), three row-carry buffers and a line stage when
// `staged`.
struct ReleaseLevel {
  ReleaseLevel(int rows, int cols, bool staged)
      : plan(two_level_plan(rows, cols)),
        weights(static_cast<size_t>(plan.weight_count)),
        stage(static_cast<size_t>(line_stage_digits(plan))) {
    build_weight_table(plan.kind, plan.rows, weights.data());
    check.prepare(plan, 123456789012345);
    std::mt19937_64 rng(24);
    std::uniform_real_distribution<double> value(-0x1p40, 0x1p40);
    for (auto& b : blocks) {
      b.assign(static_cast<size_t>(plan.block_size), {0, 0});
      for (auto& x : b) x = {value(rng), value(rng)};
    }
    for (auto& c : carries) c.assign(static_cast<size_t>(plan.carries_size), 0);
    level.plan = plan;
    level.weights = weights.data();
    level.check = &check;
    for (int k = 0; k < kScratchSets; ++k) {
      level.row_carries[k] = carries[k].data();
      level.column_blocks[k] = blocks[k % 2].data();
    }
    if (staged) level.line_stage = aligned_line_stage(stage.data());
  }
  int64_t N() const { return int64_t{plan.rows} * plan.cols; }

  // The back half's block loop without its inverse transforms (nor the
  // gathers, so the next block's lines are not asked for either).
  template <int kMatrices, int kChains, class Step>
  void release(Step& step) {
    const int Q = plan.cols, width = plan.block_width;
    const StagedColumns columns{level.line_stage, 0, Q};
    const StagedColumns* const staged = level.line_stage != nullptr ? &columns : nullptr;
    for (auto& c : carries) std::fill(c.begin(), c.end(), 0);
    check.begin();
    for (int d = Q - width; d >= 0; d -= width) {
      release_block<kMatrices, kChains>(level, 0, level.row_carries, d, nullptr, step, staged,
                                        nullptr);
    }
    if (staged != nullptr) finish_streamed_lines();
  }

  LevelPlan plan;
  std::vector<ComplexDouble> weights;
  std::vector<Digit> stage;
  std::vector<ComplexDouble> blocks[2];
  std::vector<int32_t> carries[kScratchSets];
  ProductCheck check;
  Level level;
};

ReleaseLevel& level_of(int rows, int cols, bool staged) {
  static ReleaseLevel top(512, 4096, true), below(512, 2048, false);
  ReleaseLevel& l = cols == 4096 ? top : below;
  if (l.plan.rows != rows || (l.level.line_stage != nullptr) != staged) std::abort();
  return l;
}

// Three digit arrays of 2N + 2 digits, shared by the benchmarks.
DigitArray digits(int k, int64_t N) {
  static MappedValues<Digit> arrays[3] = {MappedValues<Digit>(2 * (int64_t{1} << 21) + 2),
                                         MappedValues<Digit>(2 * (int64_t{1} << 21) + 2),
                                         MappedValues<Digit>(2 * (int64_t{1} << 21) + 2)};
  if (2 * N + 2 > arrays[k].count) std::abort();
  return arrays[k].data;
}

template <int kMatrices, int kChains, class MakeStep>
void run(benchmark::State& state, const MakeStep& make_step) {
  ReleaseLevel& l = level_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             state.range(2) != 0);
  auto step = make_step(l.N(), l.plan.rows);
  for (auto _ : state) {
    l.release<kMatrices, kChains>(step);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * l.N());
}

void BM_ProductHigh(benchmark::State& state) {
  run<1, 1>(state, [](int64_t, int) {
    const DigitArray z = digits(0, 0);
    return [z](int, auto m, const auto* v, auto* carry) {
      release_to(at(z, m + 1), carry[0], carry[0] + v[0].low);
    };
  });
}

void BM_SquareByHalves(benchmark::State& state) {
  run<2, 2>(state, [](int64_t N, int) {
    const DigitArray square_out = digits(0, N);
    return [=](int, auto m, const auto* v, auto* carry) {
      release_to(at(square_out, N + m + 1), carry[0], 2 * v[0].low + v[1].high + carry[0]);
      release_to(at(square_out, m + 1), carry[1], v[1].low + carry[1]);
    };
  });
}

void BM_ProductHighAndSquare(benchmark::State& state) {
  run<2, 3>(state, [](int64_t N, int) {
    const DigitArray product_out = digits(0, N), square_out = digits(1, N);
    return [=](int, auto m, const auto* v, auto* carry) {
      release_to(at(product_out, m + 1), carry[0], v[0].low + carry[0]);
      release_to(at(square_out, m + 1), carry[1], v[1].low + carry[1]);
      release_to(at(square_out, N + m + 1), carry[2], v[1].high + carry[2]);
    };
  });
}

void BM_RootResidualAndRecip(benchmark::State& state) {
  run<2, 2>(state, [](int64_t N, int P) {
    const DigitArray recip = digits(0, N), root = digits(1, N);
    return [=](int i, auto m, const auto* v, auto* carry) {
      const auto k = N + m + 1;
      release_to(at(root, k), carry[1], carry[1] + (at(root, k) - v[1].high));
      if (i < P / 2) return;
      release_to(at(recip, m + 1), carry[0], carry[0] + (-2 * v[0].low));
    };
  });
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"P", "Q", "staged"})->Args({512, 4096, 1})->Args({512, 2048, 0});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ProductHigh)->Apply(shapes);
BENCHMARK(BM_SquareByHalves)->Apply(shapes);
BENCHMARK(BM_ProductHighAndSquare)->Apply(shapes);
BENCHMARK(BM_RootResidualAndRecip)->Apply(shapes);

BENCHMARK_MAIN();
