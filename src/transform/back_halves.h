// Two-level back halves: the block loop shared by every operation and the
// steps of their closings (the back halves themselves are in releases.h and
// in the operations' files).
//
// Every back half follows one skeleton: for the column blocks d = Q-8, ..., 0
// run the inverse column transforms, then release the block's digit rows,
// each from the block's last column down, each digit row i keeping its own
// carry chains in row_carries[k][i]. At the close the chains are joined by
// ripples from the highest row down. release_blocks is that skeleton; an
// operation supplies the per-digit step, where its chains release
// (ChainDigits) and its own closing. The rows go by vectors of rows where the
// plan allows (release_row_lanes), one by one elsewhere (release_rows), with
// the same step text. A team of threads splits the columns instead and
// joins the pieces of every row's chains before the closing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "digits/digit.h"
#include "transform/back_block_layout.h"
#include "transform/column_moves.h"
#include "transform/complex_double.h"
#include "transform/level.h"
#include "transform/fault_injector.h"
#include "transform/formed_residue.h"
#include "transform/one_level.h"
#include "transform/product_check.h"
#include "transform/row_lanes.h"
#include "transform/two_level.h"

// Element (r, i) of a column block transformed back: column d + r of the
// block, digit row i.
inline ComplexDouble block_value(const Level& level, const ComplexDouble* block, int r, int i) {
  return back_block_value(level.plan, block, r, i);
}

// Releases digit rows begin..end-1 over columns d + width - 1 down to d:
// values(i, r, v) gives the unweighted pairs of digit m = Q*i + d + r, and
// step runs on them with row i's chains (kept in chains[c][i] in between).
// A row's chains are serial (each digit waits for the carry of the one
// before), but rows never meet before the caller's closing, so eight rows go
// side by side, column after column: the same calls in each row,
// interleaved, and the processor overlaps the eight rows' chains. Unless
// saved is nullptr it receives the chains after each column, as
// release_row_lanes saves them.
template <int kMatrices, int kChains, class Values, class Step>
void release_rows(const Level& level, int32_t* const* chains, int64_t begin, int64_t end, int d,
                  int width, const Values& values, Step& step, int32_t* saved = nullptr) {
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
        if (saved != nullptr) {
          for (int c = 0; c < kChains; ++c) {
            saved[(int64_t{width - 1 - r} * kChains + c) * level.plan.rows + i] = carry[g][c];
          }
        }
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
// operations become one loop body with the carries in registers. With
// kSaves, saved receives the chains after each column of block d_high, for
// a team's join: saved[(p * kChains + c) * P + i] is chain c of row i after
// column d_high + 7 - p (a template flag, so that the loop without it is
// the loop it was). Unless staged is nullptr, the written tiles go out
// through its line stage (row_lanes.h): then d_high == d_low, and the
// caller runs every block of staged's columns, from the highest down, on
// rows begin..end (and ends with finish_streamed_lines). Unless next is
// nullptr, each group asks for its row slots of the next block.
struct StagedColumns {
  Digit* stage;  // the thread's line stage
  int low, high;  // the columns of the thread's blocks, multiples of 32
};
// The block the back half gathers next (column d, in each of `count`
// matrices), whose lines a release asks for (column_moves.h): with each
// group of digit rows i..i+kRows-1, row slots i..i+kRows-1, so that the
// misses come in among the chains' arithmetic.
struct NextBlockLines {
  const ComplexDouble* work[2];
  int count;
  int d;
};
template <class Rows, int kMatrices, int kChains, bool kSaves = false, class ValuesOfRows,
          class Step>
[[gnu::flatten]] void release_row_lanes(const Level& level, int32_t* const* chains,
                                        int64_t begin, int64_t end, int d_high, int d_low,
                                        const ValuesOfRows& values_of_rows, Step& step,
                                        int32_t* saved = nullptr,
                                        const StagedColumns* staged = nullptr,
                                        const NextBlockLines* next = nullptr) {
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
      if (staged != nullptr) {
        digits.stage = staged->stage + kStageRow * first_row;
        digits.stage_pitch = int64_t{kStageRow} * level.plan.rows;
        const int d_span = d - d % kSpanColumns;
        digits.place = {d - d_span, d == d_span, d_span == staged->high - kSpanColumns,
                        d_span == staged->low};
      }
      for (int r = kDigitTileColumns - 1; r >= 0; --r) {
        RowCoefficients<Rows> v[kMatrices];
        source(d + r, v);
        if (check != nullptr) formed.add(v, check->column_powers()[d + r], d + r);
        digits.start_step(r);
        step(i, LanePositions<Rows>{Q * i + d + r, &digits}, v, carry);
        if (kSaves && d == d_high) {
          for (int c = 0; c < kChains; ++c) {
            const int64_t p = kDigitTileColumns - 1 - r;
            Rows::store_int32(saved + (p * kChains + c) * level.plan.rows + i, carry[c]);
          }
        }
      }
      digits.flush();
      if (d_high == d_low && first_row + kRows * (kGroupsAhead + 1) <= end) {
        digits.prefetch_rows_ahead(kRows * kGroupsAhead);
      }
    }
    if (next != nullptr) {
      column_moves::prefetch_block_lines(next->work, next->count, level.plan.matrix_pitch,
                                         next->d, i, i + kRows);
    }
    if (check != nullptr) formed.end_group(check->row_powers() + i);
    for (int c = 0; c < kChains; ++c) Rows::store_int32(chains[c] + i, carry[c]);
  }
  if (check != nullptr) formed.hand_to(*check);
}

// The values_of_rows of release_row_lanes for block d in the vertical
// blocks (transform/back_block_layout.h) of thread `thread`: the unweighted
// pairs of kMatrices blocks, rounded, as unweigh gives them. A group reads
// its weights once, and its digit rows are kRows consecutive rows of the
// block, one piece of kRows x 128 bytes, whose real and imaginary parts are
// two tiles of kRows x 8 doubles, read and transposed once for the block's
// eight columns (load_double_tile), one Rows per column. The group's
// source holds them, built in place where release_row_lanes keeps it (a
// lambda capturing them copied 2 KiB a group: memmove took 2 % of a run).
template <class Rows, int kMatrices>
struct VerticalGroupValues {
  int d;
  Rows weight_re, weight_im;
  Rows re[kMatrices][kDigitTileColumns], im[kMatrices][kDigitTileColumns];

  VerticalGroupValues(const Level& level, int thread, int block_d, int i) : d(block_d) {
    Rows::load_parts(level.weights + i, weight_re, weight_im);
    for (int k = 0; k < kMatrices; ++k) {
      const double* rows =
          vertical_rows(level.column_block(thread, k)) + int64_t{kVerticalRowDoubles} * i;
      Rows::load_double_tile(rows, kVerticalRowDoubles, re[k]);
      Rows::load_double_tile(rows + kVerticalColumns, kVerticalRowDoubles, im[k]);
    }
  }
  void operator()(int q, RowCoefficients<Rows>* v) const {
    for (int k = 0; k < kMatrices; ++k) {
      v[k] = unweigh_lanes(re[k][q - d], im[k][q - d], weight_re, weight_im);
    }
  }
};
template <class Rows, int kMatrices>
auto unweighed_lanes_of_vertical_block(const Level& level, int thread, int d) {
  return [&level, thread, d](int i) {
    return VerticalGroupValues<Rows, kMatrices>(level, thread, d, i);
  };
}

// The rows go by vectors of NativeRows from vertical blocks (a vector
// unit, blocks of 8 columns) when P is a multiple of two of them (every plan
// of the program; the smallest test plans go row by row): then no vector
// straddles row P/2, the one row condition a step tests.
inline bool releases_by_lanes(const Level& level) {
  return back_blocks_are_vertical(level.plan) && level.plan.rows % (2 * NativeRows::kRows) == 0;
}

// Where chain c of a back half releases: the digit of coefficient m
// (digit row m / Q, column m % Q) goes to digits[offset + m + 1], in every
// digit row where the chain runs (in a row it skips, its carry stays 0).
// A team joins the pieces of the chains there.
struct ChainDigits {
  DigitArray digits;
  int64_t offset;
};

// Releases block d, transformed back into the column blocks of thread
// `thread`, with the chains in chains[0..kChains-1] (saved, staged, next:
// see release_row_lanes; the releases row by row ask for nothing).
template <int kMatrices, int kChains, class Step>
void release_block(const Level& level, int thread, int32_t* const* chains, int d,
                   int32_t* saved, Step& step, const StagedColumns* staged,
                   const NextBlockLines* next) {
  const int P = level.plan.rows;
  if (releases_by_lanes(level)) {
    const auto release = [&](const auto& values) {
      if (saved != nullptr) {
        release_row_lanes<NativeRows, kMatrices, kChains, true>(level, chains, 0, P, d, d, values,
                                                                step, saved, staged, next);
      } else {
        release_row_lanes<NativeRows, kMatrices, kChains>(level, chains, 0, P, d, d, values,
                                                          step, nullptr, staged, next);
      }
    };
    release(unweighed_lanes_of_vertical_block<NativeRows, kMatrices>(level, thread, d));
    return;
  }
  const ComplexDouble* blocks[2] = {level.column_block(thread, 0), level.column_block(thread, 1)};
  const auto unweighed = [&](int i, int r, Coefficients* v) {
    const ComplexDouble w = level.weights[i];
    for (int k = 0; k < kMatrices; ++k) v[k] = unweigh(block_value(level, blocks[k], r, i), w);
  };
  release_rows<kMatrices, kChains>(level, chains, 0, P, d, level.plan.block_width, unweighed, step,
                                   saved);
}

// The columns of a team's back half: piece s of `pieces` is column blocks
// b = begin .. end - 1 (d = Q - 8 - 8 b), rounded up so that piece 0 always
// has the first block (and its hook) while there is one.
inline int64_t team_piece_begin(int64_t blocks, int pieces, int s) {
  return (blocks * s + pieces - 1) / pieces;
}

// The chains of piece s >= 1 of a team's back half and the carries its
// first block saves (release_row_lanes), 3 (P + 1) + 24 P entries: kept in
// column block 2 of thread s, which a back half does not otherwise use
// (32 (P + 2) entries).
inline int32_t* team_piece_chains(const Level& level, int s, int c) {
  return reinterpret_cast<int32_t*>(level.column_block(s, 2)) + c * int64_t{level.plan.rows + 1};
}
inline int32_t* team_piece_saved(const Level& level, int s) {
  return team_piece_chains(level, s, kScratchSets);
}

// The join of a team's pieces. Piece s (columns lo .. hi - 1) started every
// chain at 0 in column hi - 1, where the chain of the piece before hands over
// its carry C; in every row the join adds C there and ripples it, through
// the piece's digits, towards its column lo, and what passes lo joins the
// piece's own carry. The result is the digits of one chain run through: at
// column hi - 1 - p the piece's value was v' = digit' + 10000 t', t' its
// carry after that column; the serial value is v' plus the carry still
// passing, and its release gives the serial digit and carry (the balanced
// rule breaks a tie by the sign of the whole value, hence t'). The first
// block saved t'. A carry still passing beyond it (it needs a digit at the
// edge of the range in each of eight columns) goes on by the digits alone:
// the same value, and the same digits unless it meets a tie there too.
// Chains enter their next value with coefficient one (every step does), so
// a carry ripples as one.
template <int kChains>
void join_team_pieces(const Level& level, const ChainDigits* chain_digits, int pieces) {
  const int P = level.plan.rows, Q = level.plan.cols, width = level.plan.block_width;
  const int64_t blocks = Q / width;
  int32_t* before[kChains];
  for (int c = 0; c < kChains; ++c) before[c] = level.row_carries[c];
  for (int s = 1; s < pieces; ++s) {
    const int64_t begin = team_piece_begin(blocks, pieces, s);
    const int64_t end = team_piece_begin(blocks, pieces, s + 1);
    if (begin == end) continue;
    const int hi = Q - static_cast<int>(begin) * width, lo = Q - static_cast<int>(end) * width;
    const int32_t* saved = team_piece_saved(level, s);
    for (int c = 0; c < kChains; ++c) {
      int32_t* const own = team_piece_chains(level, s, c);
      const DigitArray z = chain_digits[c].digits;
      for (int i = 0; i < P; ++i) {
        int64_t carry = before[c][i];
        const int64_t row_start = chain_digits[c].offset + int64_t{Q} * i + 1;
        for (int q = hi - 1; carry != 0 && q >= lo; --q) {
          const int p = hi - 1 - q;
          const int64_t t = p < width ? saved[(int64_t{p} * kChains + c) * P + i] : 0;
          const Released r = release_value(10000 * t + z[row_start + q] + carry);
          z[row_start + q] = static_cast<Digit>(r.digit);
          carry = r.carry - t;
        }
        own[i] = static_cast<int32_t>(own[i] + carry);
      }
      before[c] = own;
    }
  }
  if (before[0] != level.row_carries[0]) {
    for (int c = 0; c < kChains; ++c) std::copy_n(before[c], P, level.row_carries[c]);
  }
}

// The block loop of a team of threads: thread s runs piece s of the
// columns (team_piece_begin) through its own column blocks, block after
// block as the loop below runs them all, its chains started at 0; thread 0
// has the first block, and its hook runs there. Then the pieces are joined
// (join_team_pieces), the same digits and carries as one chain run through,
// and the last block is copied into the level's blocks. One pass over the
// matrices, as alone, and the team meets once.
template <int kMatrices, int kChains, class FirstBlock, class Step>
void release_blocks_by_team(const Level& level, ComplexDouble* work, ComplexDouble* work2,
                            const ChainDigits* chain_digits, FirstBlock&& first_block,
                            Step&& step) {
  const int P = level.plan.rows, Q = level.plan.cols, width = level.plan.block_width;
  const int64_t blocks = Q / width;
  const int pieces = level.threads();
  int last_piece = 0;
  for (int s = 0; s < pieces; ++s) {
    if (team_piece_begin(blocks, pieces, s) < team_piece_begin(blocks, pieces, s + 1)) {
      last_piece = s;
    }
  }
  // The pieces write through their threads' line stages when they end at
  // span edges (each piece's top and bottom spans write their shares of
  // the lines at its edges by plain stores, as a digit row's ends do).
  bool spans_whole = releases_by_lanes(level) && level.line_stage != nullptr;
  for (int s = 0; s <= pieces; ++s) {
    spans_whole = spans_whole && team_piece_begin(blocks, pieces, s) * width % kSpanColumns == 0;
  }
  level.for_each_range(pieces, [&](int64_t first, int64_t after, int thread) {
    for (int64_t s = first; s < after; ++s) {
      int32_t* chains[kChains];
      for (int c = 0; c < kChains; ++c) {
        chains[c] = s == 0 ? level.row_carries[c] : team_piece_chains(level, thread, c);
        std::fill(chains[c], chains[c] + P + 1, 0);
      }
      const int64_t begin = team_piece_begin(blocks, pieces, static_cast<int>(s));
      const int64_t end = team_piece_begin(blocks, pieces, static_cast<int>(s) + 1);
      const StagedColumns columns{
          level.line_stage + thread * line_stage_digits(level.plan),
          Q - static_cast<int>(end) * width, Q - static_cast<int>(begin) * width};
      const StagedColumns* const staged = spans_whole ? &columns : nullptr;
      for (int64_t b = begin; b < end; ++b) {
        const int d = Q - width - static_cast<int>(b) * width;
        columns_inverse_of_thread(level, thread, d, work, work2);
        if (b == 0) {
          inverse_fault_point(level, level.column_blocks[0]);
          first_block();
        }
        int32_t* const saved = s > 0 && b == begin ? team_piece_saved(level, thread) : nullptr;
        // The piece's next block; the one after its last is another piece's.
        const NextBlockLines next{{work, work2}, kMatrices, d - width};
        const bool ask = b + 1 < end && column_moves::release_asks_next_block(P);
        release_block<kMatrices, kChains>(level, thread, chains, d, saved, step, staged,
                                          ask ? &next : nullptr);
      }
      if (staged != nullptr) finish_streamed_lines();
    }
  });
  join_team_pieces<kChains>(level, chain_digits, pieces);
  for (int k = 0; k < kMatrices && last_piece != 0; ++k) {
    std::copy_n(level.column_block(last_piece, k), int64_t{level.plan.block_pitch} * width,
                level.column_block(0, k));
  }
}

// The block loop. kMatrices (1 or 2) matrices, work then work2, are
// untwiddled with one reading of the twiddles and transformed back into
// column_blocks[0] (and column_blocks[1]); first_block() runs once, right after
// the first block (d = Q - 8) is ready, before its rows are released. Then
// step(i, m, v, carry) is called for every digit m = Q*i + d + r of the block,
// in each digit row with r from the block's last column down (the rows side
// by side, so a step must not depend on the order of the rows): v[k] is
// the unweighted pair of matrix k at digit m, carry[c] the running carry of
// chain c of row i, which the step releases into chain_digits[c] (and
// enters its next value with coefficient one). The step is generic: it runs
// on one row or on a vector of rows (row_lanes.h), reaching digits through
// at(array, m). The chains live in row_carries[0..2] between blocks, all
// entries 0..P zeroed at the start (entry P is the caller's, for a low-half
// estimate). At the end the column blocks hold the last block (d = 0).
// The digits go out through the level's line stage when it has one; with
// a team of threads the work goes to release_blocks_by_team.
template <int kMatrices, int kChains, class FirstBlock, class Step>
void release_blocks(const Level& level, ComplexDouble* work, ComplexDouble* work2,
                    const ChainDigits (&chain_digits)[kChains], FirstBlock&& first_block,
                    Step&& step) {
  static_assert(kMatrices >= 1 && kMatrices <= 2 && kChains >= 1 && kChains <= 3);
  if (level.threads() > 1) {
    release_blocks_by_team<kMatrices, kChains>(level, work, work2, chain_digits, first_block,
                                               step);
    return;
  }
  int32_t* const* chains = level.row_carries;
  const int P = level.plan.rows, Q = level.plan.cols, width = level.plan.block_width;
  for (int c = 0; c < kChains; ++c) std::fill(chains[c], chains[c] + P + 1, 0);
  const StagedColumns columns{level.line_stage, 0, Q};
  const StagedColumns* const staged =
      releases_by_lanes(level) && level.line_stage != nullptr ? &columns : nullptr;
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
    const NextBlockLines next{{work, work2}, kMatrices, d - width};
    const bool ask = d >= width && column_moves::release_asks_next_block(P);
    release_block<kMatrices, kChains>(level, 0, chains, d, nullptr, step, staged,
                                      ask ? &next : nullptr);
  }
  if (staged != nullptr) finish_streamed_lines();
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
