#include "transform/level_plan.h"

#include <algorithm>
#include <bit>

#include "transform/fft.h"
#include "transform/tables.h"

int longest_row_for(int64_t second_level_cache_bytes) {
  // The next length up while two of its rows (16 bytes a point) take no
  // more than half the cache.
  int64_t row = kShortestRowLimit;
  while (row < kLongestTransform && 2 * (2 * row * 16) <= second_level_cache_bytes / 2) row *= 2;
  return static_cast<int>(row);
}

int plan_rows_log2(int t, int longest_row) {
  const int square = t / 2;
  const int short_columns = t <= 21 ? 9 : 10;
  const int row_limit = std::countr_zero(static_cast<uint32_t>(longest_row));
  return std::min(std::max(short_columns, t - row_limit), square);
}

LevelPlan make_level_plan(int one_level_limit, int t, int longest_row) {
  LevelPlan plan{};
  if (t < 0 || t > kLargestPlan) return plan;
  const int32_t points = int32_t{1} << t;
  if (t <= one_level_limit) {
    plan.kind = PlanKind::one_level;
    plan.rows = points;
    plan.work_size = points;
    plan.weight_count = points;
    plan.digits_size = 2 * points + 1;
    plan.recip_size = (3 * points) / 2 + 1;
    return plan;
  }
  const int rows = plan_rows_log2(t, longest_row);
  return two_level_plan(int32_t{1} << rows, int32_t{1} << (t - rows));
}

LevelPlan two_level_plan(int32_t rows, int32_t cols) {
  LevelPlan plan{};
  plan.kind = PlanKind::two_level;
  plan.rows = rows;
  plan.cols = cols;
  plan.block_pitch = rows + 2;
  // Q + 4 slots (64 bytes more than a power of two): the stride no longer
  // maps every row to the same sets of the processor's caches, and the 8
  // values (128 bytes) of a column block in a row start on a 64-byte line and
  // fill two whole lines.
  plan.matrix_pitch = cols + 4;
  plan.block_width = 8;
  plan.work_size = rows * (cols + 4);
  plan.weight_count = rows;
  plan.twiddle_count = static_cast<int32_t>(twiddle_table_entries(rows, cols, plan.block_width));
  plan.block_size = (rows + 2) * 8;
  plan.carries_size = rows + 1;
  plan.digits_size = 2 * rows * cols + 1;
  plan.recip_size = (3 * rows * cols) / 2 + 1;
  return plan;
}
