// The layout of a column block that a two-level back half has transformed
// back, for every reader of it (the releases, the closings' first and last
// blocks, the fault point, the probes).
//
// Where the vector moves apply (vectors of two or more complex lanes, blocks
// of 8 columns), the back half gathers each block as a vertical block
// (transform/vertical_columns.h): digit row i is 128 bytes at block + 8 i,
// the real parts of the block's 8 columns, then their imaginary parts. Its
// column transforms then run on all eight columns at once with no lane
// moves, and the releases read a group of consecutive digit rows as one
// contiguous piece. Elsewhere (no vector unit) the block is column-major,
// as the plain loops of column_moves.h move it: column r of the block at
// block + r * block_pitch.
#pragma once

#include <cstdint>

#include "transform/complex_double.h"
#include "transform/level_plan.h"
#include "transform/simd.h"
#include "transform/vertical_columns.h"

inline bool back_blocks_are_vertical(const LevelPlan& plan) {
  return plan.kind == PlanKind::two_level && NativeVec::kLanes >= 2 &&
         plan.block_width == kVerticalColumns;
}

// The doubles of a vertical block.
inline double* vertical_rows(ComplexDouble* block) { return &block->re; }
inline const double* vertical_rows(const ComplexDouble* block) { return &block->re; }

// Column r, digit row i of a block transformed back.
inline ComplexDouble back_block_value(const LevelPlan& plan, const ComplexDouble* block, int r,
                                      int i) {
  if (back_blocks_are_vertical(plan)) {
    const double* row = vertical_rows(block) + int64_t{kVerticalRowDoubles} * i;
    return {row[r], row[kVerticalColumns + r]};
  }
  return block[int64_t{r} * plan.block_pitch + i];
}
