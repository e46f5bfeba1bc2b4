/*
 * Builds level plans, allocates buffers to their sizes, and hands out Level structs that point
 * into those buffers. The constructor fills the weight table, and the twiddle table for two-level
 * plans; level() then only collects pointers, so a Level must not outlive its LevelBuffers.
 * level_with_team() may move the line stage and team blocks, so take a fresh Level after calling
 * it.
 */
#include "support/level_buffers.h"

#include <algorithm>

#include "platform/worker_pool.h"
#include "support/printed_reports.h"
#include "transform/tables.h"

namespace {
// Rounds up: 8192 gives 13, 5 gives 3, and 1 gives 0.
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
      twiddles(std::max<size_t>(1, static_cast<size_t>(p.twiddle_count))) {
  for (int k = 0; k < kScratchSets; ++k) {
    // At least one element, so data() has an element to point at even when the plan asks for none.
    column_blocks[k].resize(std::max<size_t>(1, static_cast<size_t>(p.block_size)));
    row_carries[k].resize(std::max<size_t>(1, static_cast<size_t>(p.carries_size)));
  }
  line_stage.resize(static_cast<size_t>(line_stage_digits(p)));
  build_weight_table(p.kind, p.rows, weights.data());
  check.prepare(p, kTestCheckPoint);
  if (p.kind == PlanKind::two_level) build_twiddle_table(p.rows, p.cols, p.block_width, twiddles.data());
}

Level LevelBuffers::level(PlanKind kind) {
  Level l;
  l.plan = plan;
  l.plan.kind = kind;
  l.weights = weights.data();
  l.twiddles = twiddles.data();
  l.work = work.data();
  l.cache = cache.data();
  l.failures = &printed_reports();
  // The check was prepared for the plan's own kind, so a level with an overridden kind goes
  // without it, and without the line stage below.
  l.check = kind == plan.kind ? &check : nullptr;
  for (int k = 0; k < kScratchSets; ++k) {
    l.row_carries[k] = row_carries[k].data();
    l.column_blocks[k] = column_blocks[k].data();
  }
  if (!line_stage.empty() && kind == plan.kind) l.line_stage = aligned_line_stage(line_stage.data());
  return l;
}

Level LevelBuffers::level_with_team(WorkerPool& pool) {
  const size_t block = column_blocks[0].size();
  // The first thread keeps column_blocks; a team of 3 thus needs 2 * kScratchSets further blocks.
  team_blocks.assign(kScratchSets * static_cast<size_t>(pool.size() - 1) * block, ComplexDouble{});
  if (!line_stage.empty()) {
    line_stage.assign(static_cast<size_t>(pool.size() * line_stage_digits(plan)), Digit{0});
  }
  // Must follow the assign of line_stage, which may reallocate: level() takes its pointer.
  Level l = level();
  l.pool = &pool;
  l.thread_blocks = team_blocks.data();
  l.thread_block_elems = static_cast<int64_t>(block);
  return l;
}

// 2^13 = 8192, split as 2^6 = 64 rows by 2^7 = 128 columns.
OneAndTwoLevel::OneAndTwoLevel() : one(one_level_plan(8192)), two(two_level_plan(13)) {}

::testing::AssertionResult OneAndTwoLevel::as_stated() const {
  if (one.plan.kind != PlanKind::one_level || two.plan.kind != PlanKind::two_level ||
      two.plan.rows != 64 || two.plan.cols != 128 || one.N != 8192 || two.N != 8192) {
    return ::testing::AssertionFailure()
           << one.plan.kind << " N = " << one.N << " and " << two.plan.kind << " "
           << two.plan.rows << " x " << two.plan.cols;
  }
  return ::testing::AssertionSuccess();
}
