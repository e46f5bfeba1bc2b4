#include "pi/workspace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "platform/cache_size.h"
#include "platform/resident_memory.h"
#include "transform/product_check.h"
#include "transform/tables.h"

namespace {

// The levels whose back halves write through the line stage: those of a
// matrix of 32 MiB or more (the top level from n = 24 on, the two highest
// from n = 25). Streamed lines skip the caches, so the pass that next reads
// the digits fetches them from memory: below that size the digits would
// still be in the last-level cache (measured here, Zen 5 with 32 MiB per
// core complex: n = 20 took 1.03 of the time staged, n = 22 1.02, n = 24
// 0.97).
constexpr int64_t kStagedMatrixBytes = int64_t{32} << 20;

int64_t staged_line_stage_digits(const LevelPlan& plan) {
  const int64_t matrix_bytes = int64_t{plan.rows} * plan.cols * int64_t{sizeof(ComplexDouble)};
  return matrix_bytes >= kStagedMatrixBytes ? line_stage_digits(plan) : 0;
}

}  // namespace

int this_machines_longest_row() { return longest_row_for(second_level_cache_bytes()); }

void plan_workspace(int n, Workspace& ws, int threads, int longest_row) {
  ws.n = n;
  ws.threads = threads;
  ws.top_level = n - 2;
  ws.one_level_limit = one_level_limit_for(n);
  ws.longest_row = longest_row;
  const int top_plan = ws.top_level - 1;

  int64_t weight_offset = 0, twiddle_offset = 0, block_elems = 0, carries_elems = 0,
          stage_digits = 0;
  for (int t = 1; t <= top_plan; ++t) {
    const LevelPlan plan = make_level_plan(ws.one_level_limit, t, ws.longest_row);
    ws.plans[t] = plan;
    ws.weight_offset[t] = weight_offset;
    ws.twiddle_offset[t] = twiddle_offset;
    weight_offset += plan.weight_count;
    twiddle_offset += plan.twiddle_count;
    block_elems = std::max<int64_t>(block_elems, plan.block_size);
    carries_elems = std::max<int64_t>(carries_elems, plan.carries_size);
    stage_digits = std::max<int64_t>(stage_digits, staged_line_stage_digits(plan));
  }

  // Two matrices side by side for the long product of the reciprocal ladder,
  // which runs up to level L-1 (plan L-2); one for the top level.
  const int64_t below_top = top_plan >= 2 ? 2 * int64_t{ws.plans[top_plan - 1].work_size} : 0;
  ws.work_elems = std::max<int64_t>(below_top, ws.plans[top_plan].work_size);
  ws.number_digits = ws.plans[top_plan].digits_size;
  ws.recip_digits = ws.plans[top_plan].recip_size;
  ws.weights = weight_offset;
  ws.twiddles = twiddle_offset;
  ws.block_elems = block_elems;
  ws.carries_elems = carries_elems;
  ws.team_block_elems = kScratchSets * int64_t{threads - 1} * block_elems;
  ws.line_stage_digits = stage_digits * threads;

  // The figure leaves out the reciprocal buffer: the rest of the workspace.
  const int64_t reciprocal_bytes = ws.recip_digits * int64_t{sizeof(Digit)};
  ws.memory_kib = static_cast<int32_t>((workspace_bytes(ws) - reciprocal_bytes) / 1024);
}

namespace {

// Buffers from this size on are mapped directly and asked for huge pages: the
// two-level passes walk the work matrix down its columns, one page per row
// with 4 KiB pages, and the TLB misses would dominate the transposing steps.
constexpr size_t kMappedBytes = size_t{4} << 20;

size_t byte_size(int64_t count, size_t element) {
  return static_cast<size_t>(std::max<int64_t>(count, 1)) * element;
}

template <typename T>
void release(T*& p, int64_t count) {
  if (p == nullptr) return;
  const size_t bytes = byte_size(count, sizeof(T));
  if (bytes < kMappedBytes) {
    std::free(p);
  } else {
    munmap(p, bytes);
  }
  p = nullptr;
}

// Zero-filled (fresh anonymous pages, or a zeroed allocation), so no digit
// is ever read before it is written, and resident: every page has its
// memory before the computation starts. A request of size zero still
// returns a usable pointer. nullptr on failure. Every buffer starts on a
// cache line: the column transforms of a vertical block read each row's
// real and imaginary parts as one line each, and a block 16 bytes off its
// line (calloc's alignment) splits every load in two.
constexpr size_t kLineBytes = 64;
template <typename T>
T* zeroed(int64_t count, WorkerPool* team) {
  const size_t bytes = byte_size(count, sizeof(T));
  T* p = nullptr;
  if (bytes < kMappedBytes) {
    const size_t whole_lines = (bytes + kLineBytes - 1) / kLineBytes * kLineBytes;
    p = static_cast<T*>(std::aligned_alloc(kLineBytes, whole_lines));
    if (p != nullptr) std::memset(static_cast<void*>(p), 0, whole_lines);
  } else {
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    // A hint, given before the pages exist so that they are made huge: without
    // it the run is only slower.
    madvise(mapped, bytes, MADV_HUGEPAGE);
    p = static_cast<T*>(mapped);
  }
  if (p != nullptr && !make_resident(p, bytes, team)) release(p, count);
  return p;
}

}  // namespace

// Both transform areas (work and cache), the stores, the blocks (three per
// thread), the five digit buffers, the line stage and the three carry
// buffers.
int64_t workspace_bytes(const Workspace& ws) {
  const int64_t complex_elems =
      2 * ws.work_elems + ws.weights + ws.twiddles + kScratchSets * ws.block_elems +
      ws.team_block_elems;
  const int64_t digit_elems = 4 * ws.number_digits + ws.recip_digits + ws.line_stage_digits;
  return complex_elems * int64_t{sizeof(ComplexDouble)} + digit_elems * int64_t{sizeof(Digit)} +
         kScratchSets * ws.carries_elems * int64_t{sizeof(int32_t)};
}

bool allocate_workspace(Workspace& ws, WorkerPool* team) {
  ws.work = zeroed<ComplexDouble>(ws.work_elems, team);
  ws.cache = zeroed<ComplexDouble>(ws.work_elems, team);
  ws.agm_b = zeroed<Digit>(ws.number_digits, team);
  ws.agm_a = zeroed<Digit>(ws.number_digits, team);
  ws.agm_s = zeroed<Digit>(ws.number_digits, team);
  ws.agm_den = zeroed<Digit>(ws.number_digits, team);
  ws.recip = zeroed<Digit>(ws.recip_digits, team);
  ws.weight_store = zeroed<ComplexDouble>(ws.weights, team);
  ws.twiddle_store = zeroed<ComplexDouble>(ws.twiddles, team);
  bool all_made = ws.work && ws.cache && ws.agm_b && ws.agm_a && ws.agm_s && ws.agm_den &&
                  ws.recip && ws.weight_store && ws.twiddle_store;
  for (ComplexDouble*& block : ws.column_blocks) {
    block = zeroed<ComplexDouble>(ws.block_elems, team);
    all_made = all_made && block != nullptr;
  }
  for (int32_t*& carries : ws.row_carries) {
    carries = zeroed<int32_t>(ws.carries_elems, team);
    all_made = all_made && carries != nullptr;
  }
  ws.thread_blocks = zeroed<ComplexDouble>(ws.team_block_elems, team);
  ws.line_stage = zeroed<Digit>(ws.line_stage_digits, team);
  return all_made && ws.thread_blocks != nullptr && ws.line_stage != nullptr;
}

void fill_tables(const Workspace& ws, WorkerPool* team) {
  int64_t scratch_bytes = 0;
  for (int t = 1; t <= ws.top_level - 1; ++t) {
    const LevelPlan& plan = ws.plans[t];
    build_weight_table(plan.kind, plan.rows, ws.weight_store + ws.weight_offset[t]);
    if (plan.kind == PlanKind::two_level) {
      // The transform area is free until the computation starts and far
      // larger than the roots' scratch: the fill allocates nothing.
      build_twiddle_table(plan.rows, plan.cols, plan.block_width,
                          ws.twiddle_store + ws.twiddle_offset[t], team, ws.work);
      scratch_bytes = std::max(scratch_bytes, twiddle_scratch_bytes(plan.rows, plan.cols));
    }
  }
  // The transform area goes to the computation zero-filled, as allocated.
  std::memset(static_cast<void*>(ws.work), 0, static_cast<size_t>(scratch_bytes));
}

void clear_workspace_numbers(Workspace& ws) {
  for (Digit* number : {ws.agm_a, ws.agm_b, ws.agm_s, ws.agm_den}) {
    std::memset(number, 0, static_cast<size_t>(ws.number_digits) * sizeof(Digit));
  }
  std::memset(ws.recip, 0, static_cast<size_t>(ws.recip_digits) * sizeof(Digit));
}

void release_workspace(Workspace& ws) {
  release(ws.work, ws.work_elems);
  release(ws.cache, ws.work_elems);
  release(ws.agm_b, ws.number_digits);
  release(ws.agm_a, ws.number_digits);
  release(ws.agm_s, ws.number_digits);
  release(ws.agm_den, ws.number_digits);
  release(ws.recip, ws.recip_digits);
  release(ws.weight_store, ws.weights);
  release(ws.twiddle_store, ws.twiddles);
  for (ComplexDouble*& block : ws.column_blocks) release(block, ws.block_elems);
  for (int32_t*& carries : ws.row_carries) release(carries, ws.carries_elems);
  release(ws.thread_blocks, ws.team_block_elems);
  release(ws.line_stage, ws.line_stage_digits);
}

Level Workspace::level(int precision) const {
  Level level;
  level.plan = plan_of_level(*this, precision);
  level.weights = weights_of_level(*this, precision);
  level.twiddles = twiddles_of_level(*this, precision);
  level.work = work;
  level.cache = cache;
  level.failures = failures;
  level.check = checks != nullptr ? &checks[precision] : nullptr;
  for (int set = 0; set < kScratchSets; ++set) {
    level.row_carries[set] = row_carries[set];
    level.column_blocks[set] = column_blocks[set];
  }
  if (staged_line_stage_digits(level.plan) > 0) level.line_stage = aligned_line_stage(line_stage);
  if (threads > 1) {
    level.pool = pool;
    level.thread_blocks = thread_blocks;
    level.thread_block_elems = block_elems;
  }
  return level;
}
