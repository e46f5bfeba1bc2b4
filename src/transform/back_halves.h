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
#include "transform/complex_double.h"
#include "transform/level.h"
#include "transform/fault_injector.h"
#include "transform/formed_residue.h"
#include "transform/one_level.h"
#include "transform/product_check.h"
#include "transform/row_lanes.h"
#include "transform/two_level.h"

// Element (r, i) of a column block: column d + r of the block, digit row i.
inline const ComplexDouble& block_value(const Level& level, const ComplexDouble* block, int r, int i) {
  return block[static_cast<int64_t>(r) * level.plan.block_pitch + i];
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
  ProductCheck* const check = QUORVEX_PRODUCT_CHECKS ? level.check : nullptr;
  FormedResidue<ScalarRows, kMatrices> formed;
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
        if (check != nullptr) {
          RowCoefficients<ScalarRows> lanes[kMatrices];
          for (int k = 0; k < kMatrices; ++k) {
            lanes[k] = {{static_cast<double>(v[k].low)}, {static_cast<double>(v[k].high)}};
          }
          formed.add(lanes, check->column_powers()[d + r], 0);
          formed.end_group(check->row_powers() + i);
        }
        step(i, int64_t{level.plan.cols} * i + d + r, v, carry[g]);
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
  if (check != nullptr) formed.hand_to(*check);
}

// release_rows by vectors: rows begin..end-1 (multiples of kRows) over the
// column blocks d = d_high, d_high - 8, ..., d_low, kRows rows (the lanes
// of Rows) per step. values_of_rows(i) gives the source of the group of
// rows i..i+kRows-1: source(q, v) sets their RowCoefficients at column q
// (what a group needs at every column, like its weights, is read once, by
// values_of_rows). step sees the group's first row, the LanePositions of
// its digits, those RowCoefficients and Rows of carries (row_lanes.h). One
// group at a time: a vector already runs kRows chains side by side, and a
// second group (measured) only adds lines to the one cache set that all the
// group's digit rows share. Flattened, so that the step and the vector
// operations become one loop body with the carries in registers.
template <class Rows, int kMatrices, int kChains, class ValuesOfRows, class Step>
[[gnu::flatten]] void release_row_lanes(const Level& level, int32_t* const* chains,
                                        int64_t begin, int64_t end, int d_high, int d_low,
                                        const ValuesOfRows& values_of_rows, Step& step) {
  constexpr int kRows = Rows::kRows;
  // A group's digit rows lie Q digits apart, a stride the hardware
  // prefetchers do not follow, and on one column block each row gives only
  // 16 bytes: the group kGroupsAhead further on is asked for meanwhile.
  constexpr int kGroupsAhead = 2;
  const int64_t Q = level.plan.cols;
  ProductCheck* const check = QUORVEX_PRODUCT_CHECKS ? level.check : nullptr;
  FormedResidue<Rows, kMatrices> formed;
  for (int64_t first_row = begin; first_row < end; first_row += kRows) {
    const int i = static_cast<int>(first_row);
    const auto source = values_of_rows(i);
    Rows carry[kChains];
    for (int c = 0; c < kChains; ++c) carry[c] = Rows::load_int32(chains[c] + i);
    for (int d = d_high; d >= d_low; d -= kDigitTileColumns) {
      GroupDigits<Rows> digits;
      digits.stride = Q;
      for (int r = kDigitTileColumns - 1; r >= 0; --r) {
        RowCoefficients<Rows> v[kMatrices];
        source(d + r, v);
        if (check != nullptr) formed.add(v, check->column_powers()[d + r], d + r);
        digits.start_step(r);
        step(i, LanePositions<Rows>{Q * i + d + r, &digits}, v, carry);
      }
      digits.flush();
      if (d_high == d_low && first_row + kRows * (kGroupsAhead + 1) <= end) {
        digits.prefetch_rows_ahead(kRows * kGroupsAhead);
      }
    }
    if (check != nullptr) formed.end_group(check->row_powers() + i);
    for (int c = 0; c < kChains; ++c) Rows::store_int32(chains[c] + i, carry[c]);
  }
  if (check != nullptr) formed.hand_to(*check);
}

// The values_of_rows of release_row_lanes for block d in the level's column
// blocks: the unweighted pairs of kMatrices blocks, rounded, as unweigh
// gives them. A group reads its weights and finds its column d once; the
// other columns follow a block pitch apart.
template <class Rows, int kMatrices>
auto unweighed_lanes_of_block(const Level& level, int d) {
  return [&level, d](int i) {
    Rows weight_re, weight_im;
    Rows::load_parts(level.weights + i, weight_re, weight_im);
    const ComplexDouble* column_d[kMatrices];
    for (int k = 0; k < kMatrices; ++k) {
      column_d[k] = &block_value(level, level.column_blocks[k], 0, i);
    }
    const int64_t pitch = level.plan.block_pitch;
    return [=](int q, RowCoefficients<Rows>* v) {
      for (int k = 0; k < kMatrices; ++k) {
        Rows re, im;
        Rows::load_parts(column_d[k] + (q - d) * pitch, re, im);
        v[k] = unweigh_lanes(re, im, weight_re, weight_im);
      }
    };
  };
}

// The rows go by vectors of NativeRows when P is a multiple of two of them
// (every plan of the program; the smallest test plans go row by row): then
// no vector straddles row P/2, the one row condition a step tests.
inline bool releases_by_lanes(const Level& level) {
  constexpr int kLaneRows = NativeRows::kRows;
  return kLaneRows > 1 && level.plan.rows % (2 * kLaneRows) == 0 &&
         level.plan.block_width == kDigitTileColumns;
}

// The block loop of a team of threads, with the same calls in each digit
// row, so the same digits, as the loop below. Two passes:
// 1. The column blocks, split among the threads (each through its own column
//    blocks): inverse column transforms, then each unweighted pair, rounded
//    to its coefficients, is stored back in the matrix where its block was
//    read (digit m = Q*i + q at row i, column q). The first block is done
//    first, by the calling thread in the level's own blocks, and its hook
//    runs there; the last block is copied into the level's blocks at the end.
// 2. The digit rows, split among the threads (by vector groups when the
//    rows go by vectors): each row's chains, from its last column
//    down, exactly as the block loop runs them, since a row's chains never
//    meet another row's before the caller's closing.
// The coefficients are integers below 2^53, so they pass through the doubles
// of the matrix unchanged.
// Two passes rather than the threads sharing out each block in turn: that
// team would meet at a barrier hundreds of times per operation, each barrier
// waiting for any thread the scheduler has set aside; these meet twice.
template <int kMatrices, int kChains, class FirstBlock, class Step>
void release_blocks_by_team(const Level& level, ComplexDouble* work, ComplexDouble* work2,
                            FirstBlock&& first_block, Step&& step) {
  int32_t* const* chains = level.row_carries;
  ComplexDouble* const matrices[2] = {work, work2};
  const int P = level.plan.rows, Q = level.plan.cols, width = level.plan.block_width;
  const int pitch = level.plan.matrix_pitch;
  for (int c = 0; c < kChains; ++c) std::fill(chains[c], chains[c] + P + 1, 0);

  const auto store_coefficients = [&](int thread, int d) {
    store_block_coefficients(level, thread, d, work, kMatrices == 2 ? work2 : nullptr);
  };
  const int64_t blocks = Q / width;
  columns_inverse_of_thread(level, 0, Q - width, work, work2);
  inverse_fault_point(level, level.column_blocks[0]);
  first_block();
  store_coefficients(0, Q - width);
  int last_thread = 0;
  level.for_each_range(blocks - 1, [&](int64_t begin, int64_t end, int thread) {
    for (int64_t b = begin + 1; b < end + 1; ++b) {
      const int d = Q - width - static_cast<int>(b) * width;
      columns_inverse_of_thread(level, thread, d, work, work2);
      store_coefficients(thread, d);
    }
    if (end == blocks - 1) last_thread = thread;
  });
  for (int k = 0; k < kMatrices && last_thread != 0; ++k) {
    std::copy_n(level.column_block(last_thread, k), int64_t{level.plan.block_pitch} * width,
                level.column_block(0, k));
  }

  const auto stored = [&](int i, int q, Coefficients* v) {
    for (int k = 0; k < kMatrices; ++k) {
      const ComplexDouble pair = matrices[k][int64_t{pitch} * i + q];
      v[k] = {static_cast<int64_t>(pair.re), static_cast<int64_t>(pair.im)};
    }
  };
  if (releases_by_lanes(level)) {
    using Rows = NativeRows;
    const auto stored_lanes = [&](int i) {
      const ComplexDouble* row_i[kMatrices];
      for (int k = 0; k < kMatrices; ++k) row_i[k] = matrices[k] + int64_t{pitch} * i;
      return [=](int q, RowCoefficients<Rows>* v) {
        for (int k = 0; k < kMatrices; ++k) {
          Rows::load_strided_parts(row_i[k] + q, pitch, v[k].low, v[k].high);
        }
      };
    };
    constexpr int kRows = Rows::kRows;
    level.for_each_range(P / kRows, [&](int64_t begin, int64_t end, int) {
      release_row_lanes<Rows, kMatrices, kChains>(level, chains, begin * kRows, end * kRows,
                                                  Q - width, 0, stored_lanes, step);
    });
    return;
  }
  level.for_each_range(P, [&](int64_t begin, int64_t end, int) {
    release_rows<kMatrices, kChains>(level, chains, begin, end, 0, Q, stored, step);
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
void release_blocks(const Level& level, ComplexDouble* work, ComplexDouble* work2,
                    FirstBlock&& first_block, Step&& step) {
  static_assert(kMatrices >= 1 && kMatrices <= 2 && kChains >= 1 && kChains <= 3);
  if (level.threads() > 1) {
    release_blocks_by_team<kMatrices, kChains>(level, work, work2, first_block, step);
    return;
  }
  int32_t* const* chains = level.row_carries;
  const int P = level.plan.rows, Q = level.plan.cols, width = level.plan.block_width;
  for (int c = 0; c < kChains; ++c) std::fill(chains[c], chains[c] + P + 1, 0);
  const bool by_lanes = releases_by_lanes(level);

  for (int d = Q - width; d >= 0; d -= width) {
    if constexpr (kMatrices == 1) {
      columns_inverse(level, d, work);
    } else {
      columns_inverse_pair(level, d, work, work2);
    }
    if (d == Q - width) {
      inverse_fault_point(level, level.column_blocks[0]);
      first_block();
    }
    if (by_lanes) {
      release_row_lanes<NativeRows, kMatrices, kChains>(
          level, chains, 0, P, d, d, unweighed_lanes_of_block<NativeRows, kMatrices>(level, d),
          step);
      continue;
    }
    const auto unweighed = [&](int i, int r, Coefficients* v) {
      const ComplexDouble w = level.weights[i];
      v[0] = unweigh(block_value(level, level.column_blocks[0], r, i), w);
      if constexpr (kMatrices == 2) {
        v[1] = unweigh(block_value(level, level.column_blocks[1], r, i), w);
      }
    };
    release_rows<kMatrices, kChains>(level, chains, 0, P, d, width, unweighed, step);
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
inline LastTwo last_two_lows(const Level& level, const ComplexDouble* block, int row) {
  const ComplexDouble w = level.weights[row];
  const int width = level.plan.block_width;
  return {unweigh(block_value(level, block, width - 1, row), w).low,
          unweigh(block_value(level, block, width - 2, row), w).low};
}

// For back halves without work on the first block.
inline void no_first_block() {}

// The low-half carry estimate (one_level.h) of factor * (the product in
// block), from H_1 and H_0: digit row 0, columns 1 and 0 of the last block
// (d = 0), where W[0] = (1, 0) makes the imaginary part the unweighted value.
inline int32_t low_half_carry(const Level& level, const ComplexDouble* block, long double factor) {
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
    passed += ripple_carry(z, offset + int64_t{level.plan.cols} * i, first, carries[i]);
  }
  return passed;
}
