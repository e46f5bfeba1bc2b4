// Faults injected into the transforms' data on purpose, so that a test, a
// user or a benchmark sees the product checks find them (--inject-faults).
//
// The injector picks `faults` of the run's large operations (those of the
// levels marked large) at random from a seed; in each it flips one bit high
// in the mantissa of one value of the transform's data, chosen at random:
// on the forward side (a value of the operand's transform, before the
// pointwise product: it spreads into every coefficient) or on the inverse
// side (a value transformed back, before it is unweighed and rounded: one
// coefficient). The operations call the two fault points below; without an
// injector they cost one test of a pointer per operation.
#pragma once

#include <cstdint>
#include <vector>

#include "transform/back_block_layout.h"
#include "transform/complex_double.h"
#include "transform/level.h"
#include "transform/product_check.h"

enum class FaultSide { forward, inverse };

class FaultInjector {
 public:
  // `faults` of the first `operations` large operations, drawn from `seed`;
  // faults >= operations puts one into every large operation, redone ones
  // included (a machine that always fails).
  FaultInjector(int64_t faults, int64_t operations, uint64_t seed);
  // For tests: the next operation, large or not, gets a fault on `side`.
  void arm_next(FaultSide side);

  // A checked operation starts (large: at a level marked large).
  void operation_starts(bool large);
  // Corrupts one value of rows x cols values (row pitch `pitch`) at data if
  // the running operation has its fault due on `side`.
  void at_point(FaultSide side, ComplexDouble* data, int64_t rows, int64_t cols, int64_t pitch);

  int64_t injected() const { return injected_; }
  // The large operations seen so far.
  int64_t large_operations_seen() const { return seen_; }

 private:
  uint64_t next_random();

  std::vector<int64_t> chosen_;  // indices of the large operations, ascending
  bool every_ = false;
  int64_t seen_ = 0;  // large operations so far
  bool armed_ = false;
  bool test_armed_ = false;
  FaultSide side_ = FaultSide::forward;
  FaultSide test_side_ = FaultSide::forward;
  uint64_t state_;
  int64_t injected_ = 0;
};

// The fault points: data of the operation's first product, on the forward
// side (one-level: n transformed slots; two-level: the matrix after the
// column passes) and on the inverse side (one-level: the n slots
// transformed back; two-level: column block 0 just transformed back, in
// its layout of transform/back_block_layout.h).
inline void forward_fault_point(const Level& level, ComplexDouble* data) {
  if (level.check == nullptr || level.check->faults == nullptr) return;
  const LevelPlan& plan = level.plan;
  if (plan.kind == PlanKind::two_level) {
    level.check->faults->at_point(FaultSide::forward, data, plan.rows, plan.cols,
                                  plan.matrix_pitch);
  } else {
    level.check->faults->at_point(FaultSide::forward, data, 1, plan.rows, plan.rows);
  }
}
inline void inverse_fault_point(const Level& level, ComplexDouble* data) {
  if (level.check == nullptr || level.check->faults == nullptr) return;
  const LevelPlan& plan = level.plan;
  if (back_blocks_are_vertical(plan)) {
    // P digit rows of 128 bytes: 8 slots of a complex value's size, whose
    // two parts are two of the row's 16 values.
    constexpr int kSlots = kVerticalRowDoubles / 2;
    level.check->faults->at_point(FaultSide::inverse, data, plan.rows, kSlots, kSlots);
  } else if (plan.kind == PlanKind::two_level) {
    level.check->faults->at_point(FaultSide::inverse, data, plan.block_width, plan.rows,
                                  plan.block_pitch);
  } else {
    level.check->faults->at_point(FaultSide::inverse, data, 1, plan.rows, plan.rows);
  }
}
