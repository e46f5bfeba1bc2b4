// Digit-serial loops cut into pieces that run on several threads.
//
// A carrying loop over digits hi-1 down to lo is one long dependence chain:
// each digit waits for the carries of the digit after it, so a second thread
// cannot simply take the digits above the middle. Yet the carries forget
// their past within a few digits: a carry into digit i changes the value
// there by a unit or so, and the carry out of it is rint(value / 10000), the
// same for neighbouring values except at a rounding edge. So the chains entering a digit from every possible state
// soon meet; from that digit on the state is known without running the
// digits above it.
//
// A loop is therefore cut at seams where that has happened: starting at a
// nominal cut, every possible state is stepped down digit by digit (reading
// the digits, writing nothing) until all of them agree. The digit where they
// agree ends the piece above, and the agreed state starts the piece below,
// exactly as the whole loop would have reached it. The pieces then run on
// the threads of a team, one each, and write the digits the single loop
// writes. (On one thread, two or four pieces interleaved in scalar code
// measured slower than the plain loop: the sums update is about 50
// instructions a digit, as bound by their number as by its chains, and the
// extra chains spill. Eight pieces in vector lanes pay: agm_sums_update.cpp.)
// A cut whose states do not meet within a short search is dropped (its two
// pieces run as one), so every input gives the loop's own digits.
//
// The loops here store digit i + 1 at step i (the halving pushes a half unit
// into the digit below) while digit i + 1 is still an input of step i + 1.
// The first step of a piece would thus overwrite the last input of the piece
// above it: that one store is held back until every piece has run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "digits/digit.h"

// A team for the pieces: run(group) calls group(g) for g = 0..threads()-1
// side by side and returns when all have returned.
class PieceTeam {
 public:
  virtual ~PieceTeam() = default;
  virtual int threads() const = 0;
  virtual void run(const std::function<void(int group)>& group) const = 0;
};

// Below this many digits per piece a loop runs as one piece: a seam search
// costs a few dozen steps and the team a dispatch.
constexpr int64_t kSmallestPiece = 4096;

// Steps a seam search takes before it gives the cut up.
constexpr int kSeamSearchSteps = 256;

// At most this many pieces, one per thread.
constexpr int kMaxPieces = 64;

// A piece: steps hi-1 down to lo, entered in state `entry`.
template <class State>
struct Piece {
  int64_t hi = 0;
  int64_t lo = 0;
  State entry{};
};

// Cuts [lo, hi) into at most `count` pieces, the first (top) one entered in
// `top_entry`. find_seam(p, floor, State& state) looks for a seam from digit
// p down, never below `floor`, and returns its digit j (the piece above ends
// at j and state is the state after step j) or -1. Returns the number of
// pieces written to out, top first. The k-th nominal cut moves k * stagger
// digits down (pieces that run side by side in vector lanes would otherwise
// start a power of two bytes apart and share the first-level cache sets).
template <class State, class FindSeam>
int cut_into_pieces(int64_t lo, int64_t hi, const State& top_entry, int count,
                    const FindSeam& find_seam, Piece<State>* out, int64_t stagger = 0) {
  int pieces = 0;
  out[0] = {hi, lo, top_entry};
  for (int k = 1; k < count; ++k) {
    const int64_t nominal = hi - (hi - lo) * k / count - k * stagger;
    const int64_t floor = std::max(lo + 1, nominal - kSeamSearchSteps);
    if (nominal >= out[pieces].hi || nominal < floor) continue;
    State state{};
    const int64_t j = find_seam(nominal, floor, state);
    if (j < 0) continue;
    out[pieces].lo = j;
    ++pieces;
    out[pieces] = {j, lo, state};
  }
  return pieces + 1;
}

// How many pieces a loop over `digits` digits is cut into on `team`
// (nullptr: the calling thread alone).
inline int piece_count(int64_t digits, const PieceTeam* team) {
  const int threads = team == nullptr ? 1 : team->threads();
  const int64_t wanted = std::min(threads, kMaxPieces);
  return static_cast<int>(std::clamp<int64_t>(digits / kSmallestPiece, 1, wanted));
}

// Runs one piece: step(i, state, above) runs digit i in `state` and stores
// the digit for i + 1 in `above`. The first such digit goes to `held`;
// `state` ends as the piece's final state.
template <class State, class Step>
void run_piece(const Piece<State>& piece, State& state, Digit& held, DigitArray x,
               const Step& step) {
  State st = piece.entry;  // a local, so that the chains stay in registers
  step(piece.hi - 1, st, held);
  for (int64_t i = piece.hi - 2; i >= piece.lo; --i) step(i, st, x[i + 1]);
  state = st;
}

// Runs `count` pieces, one per thread of the team (nullptr: all on the
// calling thread), then the held-back stores; states[k] ends as piece k's
// final state.
template <class State, class Step>
void run_pieces(const Piece<State>* pieces, int count, State* states, DigitArray x,
                const PieceTeam* team, const Step& step) {
  Digit held[kMaxPieces];
  const auto run_range = [&](int first, int end) {
    for (int k = first; k < end; ++k) run_piece(pieces[k], states[k], held[k], x, step);
  };
  const int threads = team == nullptr ? 1 : std::min(team->threads(), count);
  if (threads <= 1) {
    run_range(0, count);
  } else {
    team->run([&](int g) {
      if (g < threads) run_range(count * g / threads, count * (g + 1) / threads);
    });
  }
  for (int k = 0; k < count; ++k) x[pieces[k].hi] = held[k];
}
