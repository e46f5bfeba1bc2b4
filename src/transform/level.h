// The context of one precision level: what every fused operation of that
// level needs besides its own digit arrays.
//
// A Level is a view: it owns nothing. The workspace hands one out per level
// (Workspace::level); tests build one over their own buffers. The scratch
// (work, cache, row carries, column blocks) is shared by every operation,
// one operation at a time, so state that later has to travel with every
// operation of a level (per-thread scratch, a pool of workers) belongs here
// and not in the operations' argument lists.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/level_plan.h"
#include "transform/tables.h"

// Only a pointer travels here: the team's threads, locks and condition
// variables stay out of the many files that include this header.
class WorkerPool;
class FailureReports;
class ProductCheck;

// The digits of a Level's line_stage for `plan`: a stage row (two 64-byte
// lines) for each digit row and each of up to three written chains, and
// room to align them to 128 bytes; 0 for plans whose back halves write in
// place (one-level, or digit rows shorter than a span of four column
// blocks, 32 digits: kStageRow and kSpanColumns of transform/row_lanes.h).
inline int64_t line_stage_digits(const LevelPlan& plan) {
  constexpr int64_t kRowDigits = 64, kChains = 3;
  if (plan.kind != PlanKind::two_level || plan.cols % 32 != 0) return 0;
  return kChains * kRowDigits * plan.rows + kRowDigits;
}
// The Level's line_stage in a buffer of line_stage_digits(plan) digits.
inline Digit* aligned_line_stage(Digit* buffer) {
  constexpr uintptr_t kAlign = 128;
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  return buffer + ((kAlign - address % kAlign) % kAlign) / sizeof(Digit);
}

// Column blocks and row-carry buffers come in sets of three: a back half
// keeps up to three carry chains per digit row, a forward half gathers up to
// three operands at once.
constexpr int kScratchSets = 3;

struct Level {
  // The transform plan: one transform of plan.rows points, or a matrix of
  // plan.rows (P) by plan.cols (Q); PlanKind::none means "nothing to do".
  LevelPlan plan{};

  WeightTable weights = nullptr;
  TwiddleTable twiddles = nullptr;  // two-level only

  // Scratch: work holds one matrix of this level (two for the long product),
  // cache one kept transform (the TransformCache: a buffer, not the
  // processor's cache); the row carries (P + 1 entries) and column blocks
  // serve the two-level halves.
  ComplexDouble* work = nullptr;
  ComplexDouble* cache = nullptr;
  int32_t* row_carries[kScratchSets] = {};
  ComplexDouble* column_blocks[kScratchSets] = {};  // the first thread's

  // A team of threads for the two-level passes (nullptr: the calling thread
  // alone). Thread 0 is the caller and uses column_blocks[0..2]; thread t >= 1
  // has its own three blocks of thread_block_elems elements each, at
  // thread_blocks + kScratchSets * (t - 1) * thread_block_elems.
  WorkerPool* pool = nullptr;
  ComplexDouble* thread_blocks = nullptr;
  int64_t thread_block_elems = 0;

  // Where the operations' checks report a failure (nullptr: nowhere, for
  // tests that do not look); the run's, shared by every level.
  FailureReports* failures = nullptr;

  // The check of this level's products (transform/product_check.h; nullptr:
  // unchecked, for tests and benchmarks that build a bare level).
  ProductCheck* check = nullptr;

  // Where the two-level back halves stage their written digits, so that
  // they go out in whole lines (the line stage of transform/row_lanes.h):
  // 128-byte aligned, line_stage_digits(plan) digits for each thread, thread
  // t's from line_stage + t * line_stage_digits(plan) (nullptr: the
  // releases write in place).
  Digit* line_stage = nullptr;

  // The size of the team (1 without one).
  int threads() const;

  // Column block k (0..2) of thread t.
  ComplexDouble* column_block(int thread, int k) const {
    if (thread == 0) return column_blocks[k];
    return thread_blocks + (kScratchSets * int64_t{thread - 1} + k) * thread_block_elems;
  }

  // body(begin, end, thread) over [0, count), split among the team as
  // WorkerPool::for_each_range splits it. The body reaches the team as a
  // plain function and context pointer (run_on_team, level.cpp).
  template <typename Body>
  void for_each_range(int64_t count, const Body& body) const {
    if (pool != nullptr) {
      run_on_team(count, &call_range<Body>, &body);
    } else if (count > 0) {
      body(int64_t{0}, count, 0);
    }
  }

  using RangeCall = void (*)(const void* body, int64_t begin, int64_t end, int thread);
  template <typename Body>
  static void call_range(const void* body, int64_t begin, int64_t end, int thread) {
    (*static_cast<const Body*>(body))(begin, end, thread);
  }
  void run_on_team(int64_t count, RangeCall call, const void* body) const;

  // Digits of one operand: rows * cols (two-level) or rows (one-level).
  int64_t operand_digits() const {
    return plan.kind == PlanKind::two_level ? int64_t{plan.rows} * plan.cols : plan.rows;
  }
};
