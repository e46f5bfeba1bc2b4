// The join of a team's back half (join_team_pieces, back_halves.h): pieces
// of every digit row's chains, each started at carry 0 and joined after, give
// the digits and carries of one chain run through the whole row, balanced
// ties included. The chains here run on chosen values, so the rows can hold
// the cases a product rarely makes: a tie whose balanced form depends on the
// sign of the whole value (the piece's saved carries decide it), a carry
// that crosses a whole piece into the next, and zero carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/worker_pool.h"
#include "support/level_buffers.h"
#include "transform/back_halves.h"

namespace {

constexpr int kChains = 2;
// Chain 0 releases v + carry into z[1 + m]; chain 1 subtracts v from the
// digit there, z[kSecond + 1 + m], as the subtracting back halves do.
constexpr int64_t kSecond = 4096;

// The value of chain c at digit row i, column q: what a step adds to the carry.
using Values = std::vector<int64_t>;  // [c][i][q]

struct Row {
  int64_t at(int c, int i, int q) const { return values[(int64_t{c} * rows + i) * cols + q]; }
  Values values;
  int rows, cols;
};

int64_t step_value(const Row& row, const std::vector<Digit>& z, int c, int i, int q) {
  const int64_t m = int64_t{row.cols} * i + q;
  return c == 0 ? row.at(0, i, q) : z[kSecond + 1 + m] - row.at(1, i, q);
}

// Runs chain c of row i from column hi - 1 down to lo from carry `carry`,
// saving the carry after each of the first `save` columns; returns the carry.
int32_t run_chain(const Row& row, std::vector<Digit>& z, int c, int i, int hi, int lo,
                  int32_t carry, int32_t* saved, int save, int P) {
  for (int q = hi - 1; q >= lo; --q) {
    const Released r = release_value(step_value(row, z, c, i, q) + carry);
    const int64_t m = int64_t{row.cols} * i + q;
    z[(c == 0 ? 0 : kSecond) + 1 + m] = static_cast<Digit>(r.digit);
    carry = r.carry;
    const int p = hi - 1 - q;
    if (p < save) saved[(int64_t{p} * kChains + c) * P + i] = carry;
  }
  return carry;
}

// Rows 0..3 of every case are chosen (below), the others random: large
// values (carries of up to 10^6) and, every fourth row, small ones near
// +-5000 (ties all along).
Row make_row(int P, int Q, int split, std::mt19937_64& rng) {
  Row row{Values(int64_t{kChains} * P * Q), P, Q};
  std::uniform_int_distribution<int64_t> large(-10'000'000'000, 10'000'000'000);
  std::uniform_int_distribution<int64_t> near_tie(-5001, 5001);
  for (int c = 0; c < kChains; ++c) {
    for (int i = 0; i < P; ++i) {
      for (int q = 0; q < Q; ++q) {
        int64_t& v = row.values[(int64_t{c} * P + i) * Q + q];
        v = i % 4 == 3 ? near_tie(rng) : large(rng);
        if (i > 3) continue;
        // Row 0: the piece before ends with carry +1 (its last value 5000
        // after zeros), and the piece's first value -5001 makes the whole
        // value -5000, released as digit 5000: the piece alone wrote 4999
        // with carry -1, and 4999 + 1 alone would be the other form.
        // Row 1: the same mirrored. Row 2: a carry of 1 through a piece of
        // 4999s, into the next. Row 3: zeros, no carry at all.
        const int sign = i == 1 ? -1 : 1;
        if (i <= 1 && q >= split) {
          v = q > split + 1 ? 0 : q == split + 1 ? sign * 5000 : sign * -5001;
        }
        if (i == 2) v = q > split + 1 ? 0 : q == split + 1 ? 5000 : 4999;
        if (i == 3) v = 0;
      }
    }
  }
  // Chain 1 subtracts from digits that are 0 in these rows (see the test):
  // the mirrored values give it the same cases.
  for (int i = 0; i <= 3; ++i) {
    for (int q = 0; q < Q; ++q) row.values[(int64_t{P} + i) * Q + q] *= -1;
  }
  return row;
}

struct Case {
  int t;       // two_level_plan(t)
  int pieces;  // threads of the team
};

TEST(JoinTeamPieces, GivesTheDigitsAndCarriesOfOneChain) {
  const Case cases[] = {{9, 2}, {9, 3}, {12, 2}, {12, 3}, {6, 2}};
  uint64_t seed = 7;
  for (const Case& k : cases) {
    WorkerPool pool(k.pieces);
    LevelBuffers buffers(two_level_plan(k.t));
    const Level level = buffers.level_with_team(pool);
    const int P = level.plan.rows, Q = level.plan.cols, width = level.plan.block_width;
    const int64_t blocks = Q / width;
    // The column where piece 1 starts: the boundary that rows 0..2 aim at.
    const int split = Q - static_cast<int>(team_piece_begin(blocks, k.pieces, 1)) * width - 1;
    std::mt19937_64 rng(++seed);
    const Row row = make_row(P, Q, split, rng);
    std::uniform_int_distribution<int> digit(-5000, 5000);
    std::vector<Digit> start(kSecond + 1 + int64_t{P} * Q);
    for (Digit& d : start) d = static_cast<Digit>(digit(rng));
    std::fill_n(start.begin() + kSecond + 1, 4 * Q, Digit{0});

    std::vector<Digit> alone = start, team = start;
    std::vector<int32_t> alone_carries(int64_t{kChains} * P), unused(int64_t{kChains} * P);
    for (int c = 0; c < kChains; ++c) {
      for (int i = 0; i < P; ++i) {
        alone_carries[c * P + i] = run_chain(row, alone, c, i, Q, 0, 0, unused.data(), 0, P);
      }
    }
    for (int s = 0; s < k.pieces; ++s) {
      const int64_t begin = team_piece_begin(blocks, k.pieces, s);
      const int64_t end = team_piece_begin(blocks, k.pieces, s + 1);
      const int hi = Q - static_cast<int>(begin) * width, lo = Q - static_cast<int>(end) * width;
      for (int c = 0; c < kChains; ++c) {
        int32_t* chain = s == 0 ? level.row_carries[c] : team_piece_chains(level, s, c);
        for (int i = 0; i < P; ++i) {
          int32_t* saved = s == 0 ? unused.data() : team_piece_saved(level, s);
          chain[i] = run_chain(row, team, c, i, hi, lo, 0, saved, s == 0 ? 0 : width, P);
        }
      }
    }
    const ChainDigits chain_digits[kChains] = {{team.data(), 0}, {team.data(), kSecond}};
    join_team_pieces<kChains>(level, chain_digits, k.pieces);

    const std::string where = "t = " + std::to_string(k.t) + ", " +
                              std::to_string(k.pieces) + " pieces";
    EXPECT_EQ(alone, team) << where;
    for (int c = 0; c < kChains; ++c) {
      for (int i = 0; i < P; ++i) {
        EXPECT_EQ(alone_carries[c * P + i], level.row_carries[c][i])
            << where << ", chain " << c << ", row " << i;
      }
    }
  }
}

}  // namespace
