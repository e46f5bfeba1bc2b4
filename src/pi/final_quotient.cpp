// Pi = 4 S / D from the converged AGM sums.
//
// 1/D by Newton's method y' = y + y (1 - D y) to half length, with the next
// term y (1 - D y)^2 = (y (1 - D y))^2 D added from the leading digit of the
// correction; then q0 = y S to half length and one correction
// q = q0 + y (S - D q0), whose residual is formed from the half of D that
// matters most (subtract_product_low keeps the transform of q0 for the other
// half).
#include "digits/balanced_digits.h"
#include "pi/stages.h"
#include "pi/step_redo.h"
#include "ops/fused_ops.h"

namespace {

// Everything up to the last product; agm_s is changed, agm_den only read.
void final_quotient_products(Workspace& ws) {
  const int top = ws.top_level;
  DigitArray recip = ws.recip;

  // The spare digit behind agm_s collected half units from every averaging
  // and sums update; the two-level division reads it as a digit of S.
  ws.agm_s[int64_t{1} << top] = 0;

  const long double lead = leading_value(ws.agm_den);
  const double lead_double = static_cast<double>(lead);
  seed_digits(10000.0L / lead, 4, recip);
  for (int k = 3; k <= top - 1; ++k) {
    const int64_t M = int64_t{1} << k, H = M / 2;
    const Level level = ws.level(k);
    long_product_low_negated(level, ws.agm_den, recip, recip + H);
    multiply_cached_high(level, recip + H, recip + H);
    // The next term of the series, y (1 - D y)^2 = (y (1 - D y))^2 D, from
    // the correction's leading digit: y (1 - D y) is about t units of digit
    // H - 1 (10000^-H; recip[H] is the correction's top digit, which may
    // hold a fold of a few units of 10000), so the term is t^2 D units of
    // digit M - 1. It is never negative. Adding 0.25 before rounding to the
    // nearest integer makes the rounding lean upward (fractions from 0.25 on
    // round up): a fixed choice that only moves the last digit, which the
    // next level's step (or the final correction) absorbs, and that every
    // run's digits follow.
    const long double t = static_cast<long double>(recip[H]) * 0.0001;
    add_rounded(recip, M - 1, t * t * lead_double + 0.25);
  }

  const int64_t H = int64_t{1} << (top - 1);
  const Level level = ws.level(top);
  // q0 = y S to H digits.
  product_high(level, recip, ws.agm_s, ws.agm_b);
  // agm_s[H..] = S - D[0..H-1] q0, then minus the high half of D[H..] q0: r = S - D q0.
  subtract_product_low(level, ws.agm_den, ws.agm_b, ws.agm_s);
  subtract_cached_product_high(level, ws.agm_den + H, ws.agm_s + H);
  // q = q0 + y r.
  product_high(level, recip, ws.agm_s + H, ws.agm_b + H);
}

}  // namespace

void compute_final_quotient(Workspace& ws, StepRedo* redo) {
  if (redo == nullptr) {
    final_quotient_products(ws);
  } else {
    AgmStateCopy& state = redo->state();
    state.keep(ws, AgmPassPoint{ws.top_level, 0});
    redo->run("the final quotient", [&] { final_quotient_products(ws); },
              [&] { state.restore(ws); });
  }
  normalize_times_four(ws.agm_b, int64_t{1} << ws.top_level);
}
