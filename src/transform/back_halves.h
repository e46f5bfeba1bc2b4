// Two-level back halves: the block loop shared by every operation and the
// steps of their closings (the back halves themselves are in releases.h and
// in the operations' files).
//
// Every back half follows one skeleton: for the column blocks d = Q-8, ..., 0
// run the inverse column transforms, then release the block's digit rows,
// each from the block's last column down, each digit row i keeping its own
// carry chains in row_carries[k][i]. At the close the chains are joined by
// ripples from the highest row down. release_blocks is that skeleton; an
// operation supplies the per-digit step and its own closing. The rows go by
// vectors of rows where the plan allows (release_row_lanes), one by one
// elsewhere (release_rows), with the same step text. The matrices are
// consumed: a team of threads overwrites them with the coefficients.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "digits/digit.h"
#include "platform/spin_barrier.h"
#include "transform/complex8.h"
#include "transform/level.h"
#include "transform/one_level.h"
#include "transform/row_lanes.h"
#include "transform/two_level.h"

// Element (r, i) of a column block: column d + r of the block, digit row i.
inline const complex8& block_value(const Level& level, const complex8* block, int r, int i) {
  return block[static_cast<int64_t>(r) * level.block_pitch + i];
}

// Releases digit rows begin..end-1 over columns d + width - 1 down to d:
// values(i, r, v) gives the unweighted pairs of digit m = Q*i + d + r, and
// step runs on them with row i's chains (kept in chains[c][i] in between).
// A row's chains are serial (each digit waits for the carry of the one
// before), but rows never meet before the caller's closing, so eight rows go
// side by side, column after column: the same calls in each row,
// interleaved, and the processor overlaps the eight rows' chains.
template <int kMatrices, int kChains, class Values, class Step>
void release_rows(const Level& level, int32_t* const* chains, int64_t begin, int64_t end, int d,
                  int width, const Values& values, Step& step) {
  const auto rows_side_by_side = [&]<int kRows>(int64_t first_row) {
    int32_t carry[kRows][kChains];
    for (int g = 0; g < kRows; ++g) {
      for (int c = 0; c < kChains; ++c) carry[g][c] = chains[c][first_row + g];
    }
    for (int r = width - 1; r >= 0; --r) {
      for (int g = 0; g < kRows; ++g) {
        const int i = static_cast<int>(first_row) + g;
        Coefficients v[kMatrices];
        values(i, r, v);
        step(i, int64_t{level.cols} * i + d + r, v, carry[g]);
      }
    }
    for (int g = 0; g < kRows; ++g) {
      for (int c = 0; c < kChains; ++c) chains[c][first_row + g] = carry[g][c];
    }
  };
  constexpr int kSideBySide = 8;
  int64_t i = begin;
  for (; i + kSideBySide <= end; i += kSideBySide) {
    rows_side_by_side.template operator()<kSideBySide>(i);
  }
  for (; i < end; ++i) rows_side_by_side.template operator()<1>(i);
}

// release_rows by vectors: rows begin..end-1 (multiples of kRows) of column
// block d, kRows rows (the lanes of Rows) per step. The unweighted pairs
// come straight from the level's column blocks (the rows of a column are
// contiguous there, their weights too), and step sees the group's first
// row, the LanePositions of its digits, RowCoefficients and Rows of carries
// (row_lanes.h). One group at a time: a vector already runs kRows chains
// side by side, and a second group (measured) only adds lines to the one
// cache set that all the group's digit rows share. Flattened, so that the
// step and the vector operations become one loop body with the carries in
// registers.
template <class Rows, int kMatrices, int kChains, class Step>
[[gnu::flatten]] void release_row_lanes(const Level& level, int32_t* const* chains,
                                        int64_t begin, int64_t end, int d, Step& step) {
  constexpr int kRows = Rows::kRows;
  const int64_t Q = level.cols, pitch = level.block_pitch;
  for (int64_t first_row = begin; first_row < end; first_row += kRows) {
    const int i = static_cast<int>(first_row);
    // The group's weights, and its column d in each block, read once; the
    // other columns follow a block pitch apart.
    Rows weight_re, weight_im;
    Rows::load_parts(level.weights + i, weight_re, weight_im);
    const complex8* column_d[kMatrices];
    for (int k = 0; k < kMatrices; ++k) {
      column_d[k] = &block_value(level, level.column_blocks[k], 0, i);
    }
    Rows carry[kChains];
    for (int c = 0; c < kChains; ++c) carry[c] = Rows::load_int32(chains[c] + i);
    GroupDigits<Rows> digits;
    digits.stride = Q;
    for (int r = kDigitTileColumns - 1; r >= 0; --r) {
      RowCoefficients<Rows> v[kMatrices];
      for (int k = 0; k < kMatrices; ++k) {
        Rows re, im;
        Rows::load_parts(column_d[k] + r * pitch, re, im);
        v[k] = unweigh_lanes(re, im, weight_re, weight_im);
      }
      digits.start_step(r);
      step(i, LanePositions<Rows>{Q * i + d + r, &digits}, v, carry);
    }
    digits.flush();
    for (int c = 0; c < kChains; ++c) Rows::store_int32(chains[c] + i, carry[c]);
  }
}

// The rows go by vectors of NativeRows when P is a multiple of two of them
// (every plan of the program; the smallest test plans go row by row): then
// no vector straddles row P/2, the one row condition a step tests.
inline bool releases_by_lanes(const Level& level) {
  constexpr int kLaneRows = NativeRows::kRows;
  return kLaneRows > 1 && level.rows % (2 * kLaneRows) == 0 &&
         level.block_width == kDigitTileColumns;
}

// release_rows, or release_row_lanes where the plan allows (by_lanes, from
// releases_by_lanes), on rows begin..end-1 of column block d; with by_lanes,
// begin and end must be multiples of kRows.
template <int kMatrices, int kChains, class Step>
void release_block_rows(const Level& level, bool by_lanes, int64_t begin, int64_t end, int d,
                        Step& step) {
  int32_t* const* chains = level.row_carries;
  if (by_lanes) {
    release_row_lanes<NativeRows, kMatrices, kChains>(level, chains, begin, end, d, step);
    return;
  }
  const auto unweighed = [&](int i, int r, Coefficients* v) {
    const complex8 w = level.weights[i];
    v[0] = unweigh(block_value(level, level.column_blocks[0], r, i), w);
    if constexpr (kMatrices == 2) {
      v[1] = unweigh(block_value(level, level.column_blocks[1], r, i), w);
    }
  };
  release_rows<kMatrices, kChains>(level, chains, begin, end, d, level.block_width, unweighed,
                                   step);
}

// The block loop of a team of threads: the blocks of the loop below, in the
// same order, each shared out among the threads, which meet at a barrier
// after every step (hundreds of times per operation, hence a spinning one):
// 1. the untwiddling gather of the block's row slots, in ranges, into the
//    level's own column blocks;
// 2. the inverse column transforms, the block's kMatrices x 8 columns in
//    ranges;
// 3. on the first block, first_block() on the calling thread;
// 4. the release of the block's digit rows, in units of kTeamRowUnit rows
//    dealt out in turn (a back half may do more in some rows than in others:
//    root_residual_and_recip has a second chain only in the lower half of
//    the digits, rows P/2 and up).
// Every row sees the calls of the loop below with the same values, so the
// digits are the same; the matrices are read once, as by one thread.
constexpr int kTeamRowUnit = 64;

template <int kMatrices, int kChains, class FirstBlock, class Step>
void release_blocks_by_team(const Level& level, complex8* work, complex8* work2,
                            FirstBlock&& first_block, Step&& step) {
  int32_t* const* chains = level.row_carries;
  const int P = level.rows, Q = level.cols, width = level.block_width;
  const int threads = level.threads();
  for (int c = 0; c < kChains; ++c) std::fill(chains[c], chains[c] + P + 1, 0);

  const bool by_lanes = releases_by_lanes(level);
  const int64_t slot_groups = P / kTileSlots, columns = int64_t{kMatrices} * width;
  const int64_t row_units = (P + kTeamRowUnit - 1) / kTeamRowUnit;
  SpinBarrier barrier(threads);
  level.for_each_range(threads, [&](int64_t, int64_t, int thread) {
    const auto share = [&](int64_t count, int t) { return count * t / threads; };
    for (int d = Q - width; d >= 0; d -= width) {
      const int64_t last_slot =
          thread == threads - 1 ? P : share(slot_groups, thread + 1) * kTileSlots;
      gather_block_slots(level, d, share(slot_groups, thread) * kTileSlots, last_slot, work,
                         kMatrices == 2 ? work2 : nullptr);
      barrier.wait();
      inverse_block_columns(level, share(columns, thread), share(columns, thread + 1));
      barrier.wait();
      if (d == Q - width) {
        if (thread == 0) first_block();
        barrier.wait();
      }
      for (int64_t unit = thread; unit < row_units; unit += threads) {
        const int64_t begin = unit * kTeamRowUnit;
        release_block_rows<kMatrices, kChains>(
            level, by_lanes, begin, std::min<int64_t>(P, begin + kTeamRowUnit), d, step);
      }
      barrier.wait();
    }
  });
}

// The block loop. kMatrices (1 or 2) matrices, work then work2, are
// untwiddled with one reading of the twiddles and transformed back into
// column_blocks[0] (and column_blocks[1]); first_block() runs once, right after
// the first block (d = Q - 8) is ready, before its rows are released. Then
// step(i, m, v, carry) is called for every digit m = Q*i + d + r of the block,
// in each digit row with r from the block's last column down (the rows side
// by side, so a step must not depend on the order of the rows): v[k] is
// the unweighted pair of matrix k at digit m, carry[c] the running carry of
// chain c of row i. The step is generic: it runs on one row or on a vector
// of rows (row_lanes.h), reaching digits through at(array, m). The chains
// live in row_carries[0..2] between blocks, all entries 0..P zeroed at the
// start (entry P is the caller's, for a low-half estimate). At the end the
// column blocks hold the last block (d = 0).
// With a team of threads the work goes to release_blocks_by_team.
template <int kMatrices, int kChains, class FirstBlock, class Step>
void release_blocks(const Level& level, complex8* work, complex8* work2,
                    FirstBlock&& first_block, Step&& step) {
  static_assert(kMatrices >= 1 && kMatrices <= 2 && kChains >= 1 && kChains <= 3);
  if (level.threads() > 1) {
    release_blocks_by_team<kMatrices, kChains>(level, work, work2, first_block, step);
    return;
  }
  int32_t* const* chains = level.row_carries;
  const int P = level.rows, Q = level.cols, width = level.block_width;
  for (int c = 0; c < kChains; ++c) std::fill(chains[c], chains[c] + P + 1, 0);
  const bool by_lanes = releases_by_lanes(level);

  for (int d = Q - width; d >= 0; d -= width) {
    if constexpr (kMatrices == 1) {
      columns_inverse(level, d, work);
    } else {
      columns_inverse_pair(level, d, work, work2);
    }
    if (d == Q - width) first_block();
    release_block_rows<kMatrices, kChains>(level, by_lanes, 0, P, d, step);
  }
}

// One step of a carry chain: digit := the digit of value, carry := its carry.
// Every step's value is formed from rounded coefficients, carries and
// digits, so it is an integer, and the releases take the 64-bit integer
// rule (digit.h), never a floating-point one.
template <class Value>
inline void release_to(Digit& digit, int32_t& carry, Value value) {
  static_assert(std::is_same_v<Value, int64_t>, "a release step works on 64-bit integers");
  const Released out = release_value(value);
  digit = static_cast<Digit>(out.digit);
  carry = out.carry;
}

// The unweighted real parts L of columns block_width - 1 and block_width - 2
// of one digit row of a column block: on the first block (d = Q - 8), the
// two highest coefficients of that row (for row P - 1: L_(N-1) and L_(N-2)).
struct LastTwo {
  int64_t last;
  int64_t previous;
};
inline LastTwo last_two_lows(const Level& level, const complex8* block, int row) {
  const complex8 w = level.weights[row];
  const int width = level.block_width;
  return {unweigh(block_value(level, block, width - 1, row), w).low,
          unweigh(block_value(level, block, width - 2, row), w).low};
}

// For back halves without work on the first block.
inline void no_first_block() {}

// The low-half carry estimate (one_level.h) of factor * (the product in
// block), from H_1 and H_0: digit row 0, columns 1 and 0 of the last block
// (d = 0), where W[0] = (1, 0) makes the imaginary part the unweighted value.
inline int32_t low_half_carry(const Level& level, const complex8* block, long double factor) {
  return low_half_carry_of(block_value(level, block, 1, 0).im, block_value(level, block, 0, 0).im,
                           factor);
}

// Joins the chains of digit rows high, high - 1, ..., low: row i's last carry
// (carries[i]) enters z[offset + Q*i], the last digit of row i - 1, and
// ripples towards index `first`, never below it. Returns the sum of what
// would have passed `first`, which the caller adds to the value it sets there.
inline int32_t ripple_rows(const Level& level, DigitArray z, int64_t offset, int high, int low,
                           const int32_t* carries, int64_t first) {
  int32_t passed = 0;
  for (int i = high; i >= low; --i) {
    passed += ripple_carry(z, offset + int64_t{level.cols} * i, first, carries[i]);
  }
  return passed;
}
