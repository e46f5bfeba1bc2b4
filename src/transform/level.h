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

#include "transform/complex8.h"
#include "transform/tables.h"

struct Level {
  // The transform plan: type 1 is one transform of `rows` points, type 2 a
  // matrix of rows (P) by cols (Q); any other type means "nothing to do".
  int type = 0;
  int rows = 0;
  int cols = 0;
  int block_pitch = 0;   // P + 2: pitch of a column_block row
  int matrix_pitch = 0;  // Q + 1: pitch of a work-matrix row
  int block_width = 0;   // matrix columns handled together (8)

  WeightTable weights = nullptr;
  TwiddleTable twiddles = nullptr;  // two-level only

  // Scratch: work holds one matrix of this level (two for the long product),
  // cache one kept transform; the row carries (P + 1 entries) and column
  // blocks serve the two-level halves.
  complex8* work = nullptr;
  complex8* cache = nullptr;
  int32_t* row_carries_1 = nullptr;
  int32_t* row_carries_2 = nullptr;
  int32_t* row_carries_3 = nullptr;
  complex8* column_block_1 = nullptr;
  complex8* column_block_2 = nullptr;
  complex8* column_block_3 = nullptr;

  // Digits of one operand: rows * cols (two-level) or rows (one-level).
  int64_t digits() const { return type == 2 ? int64_t{rows} * cols : rows; }
};
