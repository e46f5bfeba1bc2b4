// The AGM loop's state between two passes: what the loop needs to go on
// after pass p, and nothing it recomputes.
//
// From one pass to the next the loop carries
// - a(p+1) in agm_a, b(p+1)^2 (the next root's radicand) in agm_b, and the
//   sums agm_s and agm_den, in the workspace;
// - the reciprocal y = 1/(2 b) that the ladder leaves in recip: the next
//   pass's ladder starts from its first F/2 digits, F the next pass's
//   converged prefix (none while the ladder starts in full, passes 1 to 4);
// - the root seed s0 of the last full start (pass 4), which every later pass
//   uses for the second-order term of the reciprocal.
// Recomputed by every pass and not kept: the factor 2^(pass + 2), F, the
// saved radicand digit (agm_b[F - 1], kept as a digit of agm_b) and every
// transform (no pass reuses a transform of an earlier one). The radicand's
// digits below F - 1 are not kept either: the next pass overwrites them with
// a's first F digits before it reads them.
//
// After the last pass the state is what the final quotient reads: agm_s and
// agm_den.
#pragma once

#include <cstdint>
#include <memory>

#include "digits/digit.h"
#include "pi/workspace.h"

// A pass boundary: the loop has done `passes_done` passes (0..L) and goes on
// with pass passes_done + 1 (or with the final quotient after pass L).
struct AgmPassPoint {
  int passes_done = 0;
  double root_seed = 0;  // s0, set by passes 1 to 4
};

// How much of the state.
// - whole: everything the loop needs to go on, for a checkpoint.
// - products: leaves out what the next step's products leave as they were
//   found: within a pass agm_s and agm_den change only in the pass's last
//   step (the digit-serial sums update), and agm_a only after the root's
//   ladder, whose products are redone from this state (the square of a' is
//   redone from a' itself, agm_loop.cpp); the final quotient changes agm_s
//   but only reads agm_den. A quarter of the memory (at most 2^L + 1
//   digits: 512 MiB at n = 30, against 2 GiB whole).
enum class AgmStateReach { products, whole };

// The converged prefix F of pass `pass` (1..L) with L = `top`: 0 for the
// passes 1 to 4 (a full ladder start), else 2^min(L - 1, pass - 2). The AGM
// loop's own rule (see agm_loop.cpp for why it holds).
int64_t agm_converged_prefix(int top, int pass);

// One stretch of a workspace number.
struct DigitSpan {
  Digit* digits;
  int64_t count;
};
constexpr int kAgmStateSpans = 5;

// The stretches of ws's numbers that make the state at `passes_done`, in a
// fixed order (agm_a, agm_b from F - 1, agm_s, agm_den, recip's first F/2,
// with F the prefix of the next pass; stretches of nothing where that part
// is not kept). Writing the same digits back into them restores the state.
void agm_state_spans(const Workspace& ws, int passes_done, AgmStateReach reach,
                     DigitSpan spans[kAgmStateSpans]);

// Digits of the state at `passes_done`, and the most of them at any pass
// boundary of the workspace's run.
int64_t agm_state_digits(const Workspace& ws, int passes_done, AgmStateReach reach);
int64_t agm_state_largest_digits(const Workspace& ws, AgmStateReach reach);

// A copy of the state in memory, for a roll-back.
class AgmStateCopy {
 public:
  // Takes room for the largest state of `reach` at once, so that keeping a
  // state never allocates during the run. False if the memory is refused.
  bool reserve(const Workspace& ws, AgmStateReach reach);
  // Copies the state at `point` out of ws (reserve first, same workspace).
  void keep(const Workspace& ws, const AgmPassPoint& point);
  // Writes the kept state back into ws and returns its point; the digits of
  // ws that the state does not hold are left as they are.
  AgmPassPoint restore(Workspace& ws) const;
  bool holds_state() const { return held_; }

 private:
  std::unique_ptr<Digit[]> digits_;
  int64_t room_ = 0;
  AgmStateReach reach_ = AgmStateReach::whole;
  AgmPassPoint point_;
  bool held_ = false;
};
