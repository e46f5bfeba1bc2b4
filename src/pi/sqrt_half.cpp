// 1/sqrt(2) by Newton's method and the first AGM step.
//
// The iteration y' = y + y (1/2 - y^2) doubles the correct digits at every
// level; the next term of the series, (3/2) y r^2 with r = 1/2 - y^2, falls on
// the last digit of the new level and is added from the leading digit of r
// (with y = 1/sqrt(2) the factor is 3 / (2 sqrt 2) = 1.0606601717798214).
#include "digits/balanced_digits.h"
#include "pi/stages.h"
#include "ops/fused_ops.h"

void compute_sqrt_half_and_agm_start(Workspace& ws) {
  const int top = ws.top_level;
  DigitArray b = ws.agm_b;

  b[0] = 7071;  // 0.7071067811865475
  b[1] = 678;
  b[2] = 1186;
  b[3] = 5475;
  for (int k = 3; k <= top; ++k) {
    const int64_t M = int64_t{1} << k, H = M / 2;
    const Level level = ws.level(k);
    // b[H..M-1] = r = 1/2 - y^2, the transform of y kept in cache.
    square_low_negated(level, b, b);
    const double r_lead = b[H] * 0.0001;
    // b[H..M-1] = y r, so b[0..M-1] = y + y r.
    multiply_cached_high(level, b + H, b + H);
    add_rounded(b, M - 1, (static_cast<long double>(1.0606601717798214) * r_lead) * r_lead);
  }

  // First AGM step from a(0) = 1, b(0) = 1/sqrt(2), all digit-serial.
  const int64_t D = int64_t{1} << top;
  scale_small(b, ws.agm_den, D, 2);  // sqrt(2) ...
  ws.agm_den[0] -= 5000;             // ... - 1/2 = 1 - 4 c(1)^2
  halve(b, ws.agm_a, D);
  ws.agm_a[0] += 5000;               // a(1) = 1/2 + 1/(2 sqrt 2)
  halve(ws.agm_a, ws.agm_s, D);
  ws.agm_s[0] -= 1875;
  scale_small(ws.agm_s, ws.agm_s, D, 3);  // 3 (a(1)/2 - 3/16) = (a(1)^2 + b(1)^2)/2
  // agm_b stays 1/sqrt(2) = a(0) b(0) = b(1)^2.
}
