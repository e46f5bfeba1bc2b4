#include "support/level_buffers.h"

#include <algorithm>

#include "transform/tables.h"

namespace {
int log2_of(int n) {
  int t = 0;
  while ((1 << t) < n) ++t;
  return t;
}
}  // namespace

LevelPlan one_level_plan(int n) { return make_level_plan(kLargestPlan, log2_of(n)); }

LevelPlan two_level_plan(int t) { return make_level_plan(0, t); }

LevelBuffers::LevelBuffers(const LevelPlan& p)
    : plan(p),
      N(p.kind == PlanKind::two_level ? int64_t{p.rows} * p.cols : p.rows),
      work(2 * static_cast<size_t>(p.work_size)),
      cache(static_cast<size_t>(p.work_size)),
      weights(static_cast<size_t>(p.weight_count)),
      twiddles(std::max<size_t>(1, static_cast<size_t>(p.twiddle_count))),
      column_block_1(std::max<size_t>(1, static_cast<size_t>(p.block_size))),
      column_block_2(std::max<size_t>(1, static_cast<size_t>(p.block_size))),
      column_block_3(std::max<size_t>(1, static_cast<size_t>(p.block_size))),
      row_carries_1(std::max<size_t>(1, static_cast<size_t>(p.carries_size))),
      row_carries_2(std::max<size_t>(1, static_cast<size_t>(p.carries_size))),
      row_carries_3(std::max<size_t>(1, static_cast<size_t>(p.carries_size))) {
  build_weight_table(p.kind, p.rows, weights.data());
  if (p.kind == PlanKind::two_level) build_twiddle_table(p.rows, p.cols, p.block_width, twiddles.data());
}

Level LevelBuffers::level(PlanKind kind) {
  Level l;
  l.kind = kind;
  l.rows = plan.rows;
  l.cols = plan.cols;
  l.block_pitch = plan.block_pitch;
  l.matrix_pitch = plan.matrix_pitch;
  l.block_width = plan.block_width;
  l.weights = weights.data();
  l.twiddles = twiddles.data();
  l.work = work.data();
  l.cache = cache.data();
  l.row_carries_1 = row_carries_1.data();
  l.row_carries_2 = row_carries_2.data();
  l.row_carries_3 = row_carries_3.data();
  l.column_block_1 = column_block_1.data();
  l.column_block_2 = column_block_2.data();
  l.column_block_3 = column_block_3.data();
  return l;
}

Level LevelBuffers::level_with_team(WorkerPool& pool) {
  const size_t block = column_block_1.size();
  team_blocks.assign(3 * static_cast<size_t>(pool.size() - 1) * block, complex8{});
  Level l = level();
  l.pool = &pool;
  l.thread_blocks = team_blocks.data();
  l.thread_block_elems = static_cast<int64_t>(block);
  return l;
}
