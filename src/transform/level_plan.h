// The transform plan of one precision level.
#pragma once

#include <cstdint>

#include "transform/plan_kind.h"

// Plan of a transform of 2^t complex points. Level k (numbers of 2^k digits)
// always uses plan t = k - 1: operands of 2^(k-1) digits, one per point.
// One-level: one transform of `rows` points; two-level: a matrix of `rows`
// (P) by `cols` (Q) with column and row transforms; none: no plan.
struct LevelPlan {
  PlanKind kind;
  int32_t rows;
  int32_t cols;
  int32_t block_pitch;    // P + 2: pitch of a column_block row
  int32_t matrix_pitch;   // Q + 4: pitch of a work-matrix row
  int32_t block_width;    // matrix columns handled together (8)
  int32_t work_size;      // ComplexDouble elements of one work matrix
  int32_t weight_count;   // entries of the level's WeightTable
  int32_t twiddle_count;  // entries of the level's TwiddleTable: N / 8 + 8 P
  int32_t block_size;     // ComplexDouble elements of one column_block
  int32_t carries_size;   // int32 elements of one row_carries buffer
  int32_t digits_size;    // digits of a full-length number if t is the top plan
  int32_t recip_size;     // digits of the reciprocal buffer if t is the top plan
};

// Largest plan exponent: a matrix of 8192 rows by 16384 columns, column
// transforms of 8192 points and row transforms of 16384, the largest kernel.
// Every field stays far inside 32 bits there: the largest, 2 * 2^27 + 1
// digits and 3 * 2^27 / 2 + 1 (formed from 3 * 2^27), are below 2^29.
constexpr int kLargestPlan = 27;

// 11 up to n = 21, then 13: transforms of up to 2048 (then 8192) points are
// done in one piece.
inline int one_level_limit_for(int n) { return n - 2 <= 19 ? 11 : 13; }

// The longest row transform a machine's plans use. A row pass transforms
// two rows together (of two operands), and these should take no more than
// half of one core's second-level cache, the rest staying for the kernels'
// tables and the rows that come next: 8192 points (two rows of 128 KiB) for
// 512 KiB, 16384 (the largest kernel) for 1 MiB or more. 8192 where the
// size is not known (0).
constexpr int kShortestRowLimit = 8192;
int longest_row_for(int64_t second_level_cache_bytes);

// log2 of the rows P of the two-level plan of 2^t points. Whole runs are
// faster with short columns than with a square matrix (n = 24 to 28, 3 to
// 10 %): a column block (8 columns of P points, for two operands) stays
// small in the second-level cache and the back half's gathers touch fewer
// rows a block, while the long row transforms lose nothing (their cost a
// point is that of the short ones). So P = 512 up to t = 21 and 1024 above
// it, the rows growing instead, until a row reaches the longest the caches
// hold; beyond that P grows, and never past the square split.
int plan_rows_log2(int t, int longest_row);

// The plan of exponent t: one-level up to the limit, two-level up to 27 (its
// rows at most longest_row points where the shape allows), and an all-zero
// plan (PlanKind::none) above.
LevelPlan make_level_plan(int one_level_limit, int t, int longest_row = kShortestRowLimit);

// The two-level plan of a rows (P) x cols (Q) matrix, powers of two: the
// plan make_level_plan gives for t = log2(P * Q), also for the shapes it
// never makes itself (tests run the largest layouts on such stand-ins).
LevelPlan two_level_plan(int32_t rows, int32_t cols);
