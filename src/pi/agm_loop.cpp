// The Gauss-Brent-Salamin loop, carrying b^2 and (a^2 + b^2)/2.
//
// Pass p takes b(p) = sqrt(b(p)^2) by a coupled Newton ladder for the root s
// and y = 1/(2s), averages a(p+1) = (a(p) + b(p))/2, squares it by halves and
// updates, digit by digit,
//   den += 2^(p+2) (a(p+1)^2 - s_old),  b^2 := 2 a(p+1)^2 - s_old = a(p) b(p),
//   s := (a(p+1)^2 + b(p+1)^2) / 2.
// From pass 5 on a and b agree in more than F = 2^(p-2) digits: the ladder
// starts at level p - 2 from a's first F digits and the digit-serial steps
// skip the converged prefix.
//
// Why 2^(p-2): with a(0) = 1 and b(0) = 1/sqrt(2) the AGM's nome is
// q = exp(-pi), and a(p) - b(p) = 2 c(p+1) ~ 8 a(inf) q^(2^p), so in pass p
// a(p) and b(p) agree to about pi 2^p / ln(10) = 1.36 * 2^p decimals, that
// is 1.36 * 2^(p-2) base-10000 digits, more than F = 2^(p-2) (by 2 digits in
// pass 5, then by ever more). In passes 1 to 4 a resumed ladder would start
// no higher than the full start (level 2, four digits seeded from the long
// double root).
#include <bit>
#include <cmath>

#include "digits/balanced_digits.h"
#include "pi/agm_state.h"
#include "pi/checkpoint_schedule.h"
#include "pi/level_piece_team.h"
#include "pi/stages.h"
#include "pi/step_redo.h"
#include "ops/fused_ops.h"

#include <string>

namespace {

// The root's ladder of pass `pass`: b := sqrt(b^2) and recip := 1/(2b), from
// a's converged prefix (or a fresh seed in passes 1 to 4). Writes b and
// recip, reads a; sets F, the converged prefix that the averaging and the
// sums update skip, and, in a pass that seeds the root afresh, s0.
void agm_pass_ladder(Workspace& ws, int pass, int64_t& F, double& s0) {
  const int top = ws.top_level;
  DigitArray b = ws.agm_b;
  DigitArray recip = ws.recip;
  Digit root_saved = 0;  // the radicand digit the root has just overwritten
  int e;  // first level of the ladder
  // Passes 1 to 4 start the ladder in full, from a fresh root seed.
  if (pass <= 4) {
    const long double v = leading_value(b);
    const long double r0 = std::sqrt(v);
    root_saved = b[3];
    seed_digits(10000.0L * r0, 4, b);
    seed_digits(10000.0L * (0.5L / r0), 2, recip);
    s0 = static_cast<double>(r0);
    e = 2;
    F = 0;
  } else {
    F = agm_converged_prefix(top, pass);
    e = std::countr_zero(static_cast<uint64_t>(F));
    root_saved = b[F - 1];
    copy_prefix(ws.agm_a, b, F);
  }

  square_full(ws.level(e), recip, recip + (int64_t{1} << (e - 1)));  // y^2 behind y
  for (int k = e + 1; k <= top; ++k) {
    // The root has H digits here, the reciprocal y = 1/(2s) H/2, and the
    // square of y (written by the level below) follows y at recip + H/2.
    const int64_t M = int64_t{1} << k, H = M / 2;
    const Level level = ws.level(k);
    const Digit next = b[M - 1];
    double recip_shift = 0;
    root_residual_and_recip(level, recip + H / 2, b, recip, b, root_saved, &recip_shift);
    // Second-order term of the reciprocal. The step y' = y (1 + e),
    // e = 1 - 2 s y, stops the series y (1 + e + e^2 + ...) after e; the
    // next term is y e^2 = (y' - y)^2 / y = 2 s (y' - y)^2. y' - y is
    // recip_shift units of digit H/2 - 1 (10000^-(H/2)), so the term is
    // 2 s recip_shift^2 units of digit H - 1, with s0 (the root's seed)
    // for s. The factor used is 2.5, a quarter above the series' 2: it
    // only moves the reciprocal's last digit, which the next level's step
    // corrects, and every run's digits are those of this factor.
    add_rounded(recip, H - 1, 2.5L * recip_shift * recip_shift * s0);
    if (k == top) {
      product_high(level, b + H, recip, b + H);
    } else {
      const Digit keep = b[M];  // still a radicand digit for the next level
      product_high_and_square(level, b + H, recip, b + H, recip + H);
      b[M] = keep;
    }
    release_digit_carry(b, H);
    root_saved = next;
  }
}

}  // namespace

void run_agm_loop(Workspace& ws, RunProgress& progress, const AgmPassPoint& from,
                  CheckpointSchedule* checkpoints, StepRedo* redo) {
  const int top = ws.top_level;
  const int64_t D = int64_t{1} << top;
  DigitArray b = ws.agm_b;
  // The team of the top level also runs the digit-serial passes, in pieces.
  const Level top_context = ws.level(top);
  const LevelPieceTeam team(top_context);

  int64_t F = 0;
  double s0 = from.root_seed;  // root seed of the last full start
  for (int pass = from.passes_done + 1; pass <= top; ++pass) {
    progress.stage_begins(RunStage::agm_pass, pass);
    // The pass's products go in two steps, each redone on its own: the
    // root's ladder, which writes b and recip but not a (so the state kept at
    // the pass start needs no copy of a), and, after the average a', its
    // square into b, which reads a' only and writes all of b (so it is
    // redone from a' as it stands). agm_s and agm_den are not touched before
    // the sums update.
    const auto ladder = [&] { agm_pass_ladder(ws, pass, F, s0); };
    const auto square = [&] { square_by_halves(top_context, ws.agm_a, b); };
    // A carry released at the first ladder level may leave a and b equal in
    // value but different in their digits just below F: average from the
    // first digit where they differ.
    const auto average = [&] {
      average_into(ws.agm_a, b, averaging_start(ws.agm_a, b, F), D, &team);
    };
    if (redo == nullptr) {
      ladder();
      average();
      square();
    } else {
      AgmStateCopy& state = redo->state();
      state.keep(ws, AgmPassPoint{pass - 1, s0});
      const std::string stage = "AGM pass " + std::to_string(pass);
      redo->run(stage, ladder, [&] { s0 = state.restore(ws).root_seed; });
      average();
      redo->run(stage, square, [] {});
    }
    // Pass p adds 2^(p+2) (a'^2 - s) to the denominator.
    agm_sums_update(D, F, b, ws.agm_s, ws.agm_den, std::ldexp(1.0L, pass + 2), &team);
    progress.agm_pass_ends(pass);
    if (checkpoints != nullptr) checkpoints->pass_ended(ws, AgmPassPoint{pass, s0});
  }
}
