/*
 * Maps a pass boundary to the stretches of workspace digits worth keeping, and copies them out and
 * back. Sizing, keeping and restoring all take their stretches from one function, so the packed
 * buffer needs no record of its layout. A copy must be reserved before keep, and kept before
 * restore.
 */
#include "pi/agm_state.h"

#include <cstring>
#include <new>

int64_t agm_converged_prefix(int top, int pass) {
  // The ladder starts in full in passes 1 to 4, and at level
  // min(L - 1, pass - 2) after.
  if (pass <= 4) return 0;
  // With top = 10, pass 7 gives e = 5 and F = 32.
  const int e = top - 1 < pass - 2 ? top - 1 : pass - 2;
  return int64_t{1} << e;
}

void agm_state_spans(const Workspace& ws, int passes_done, AgmStateReach reach,
                     DigitSpan spans[kAgmStateSpans]) {
  const int64_t count = ws.number_digits;
  const bool whole = reach == AgmStateReach::whole;
  for (int k = 0; k < kAgmStateSpans; ++k) spans[k] = {nullptr, 0};
  if (passes_done >= ws.top_level) {
    spans[2] = {ws.agm_s, count};
    if (whole) spans[3] = {ws.agm_den, count};
    return;
  }
  const int64_t F = agm_converged_prefix(ws.top_level, passes_done + 1);
  // The next ladder reads digit F - 1 as a radicand digit before a's prefix overwrites it, so for
  // F = 8 the stretch starts at digit 7.
  const int64_t b_start = F > 0 ? F - 1 : 0;
  spans[1] = {ws.agm_b + b_start, count - b_start};
  if (whole) {
    spans[0] = {ws.agm_a, count};
    spans[2] = {ws.agm_s, count};
    spans[3] = {ws.agm_den, count};
  }
  spans[4] = {ws.recip, F / 2};
}

int64_t agm_state_digits(const Workspace& ws, int passes_done, AgmStateReach reach) {
  DigitSpan spans[kAgmStateSpans];
  agm_state_spans(ws, passes_done, reach, spans);
  int64_t total = 0;
  for (const DigitSpan& span : spans) total += span.count;
  return total;
}

int64_t agm_state_largest_digits(const Workspace& ws, AgmStateReach reach) {
  int64_t largest = 0;
  // The last boundary counts too: the final quotient keeps its state in the same buffer.
  for (int p = 0; p <= ws.top_level; ++p) {
    const int64_t digits = agm_state_digits(ws, p, reach);
    if (digits > largest) largest = digits;
  }
  return largest;
}

bool AgmStateCopy::reserve(const Workspace& ws, AgmStateReach reach) {
  reach_ = reach;
  held_ = false;
  room_ = agm_state_largest_digits(ws, reach);
  digits_.reset(new (std::nothrow) Digit[static_cast<size_t>(room_)]);
  if (digits_ == nullptr) room_ = 0;
  return digits_ != nullptr;
}

void AgmStateCopy::keep(const Workspace& ws, const AgmPassPoint& point) {
  DigitSpan spans[kAgmStateSpans];
  agm_state_spans(ws, point.passes_done, reach_, spans);
  Digit* out = digits_.get();
  for (const DigitSpan& span : spans) {
    // An empty stretch may hold a null pointer, which memcpy must not get even for zero bytes.
    if (span.count == 0) continue;
    std::memcpy(out, span.digits, static_cast<size_t>(span.count) * sizeof(Digit));
    out += span.count;
  }
  point_ = point;
  held_ = true;
}

AgmPassPoint AgmStateCopy::restore(Workspace& ws) const {
  DigitSpan spans[kAgmStateSpans];
  // Rebuilt from the kept point and reach, so the order matches keep's packing.
  agm_state_spans(ws, point_.passes_done, reach_, spans);
  const Digit* in = digits_.get();
  for (const DigitSpan& span : spans) {
    if (span.count == 0) continue;
    std::memcpy(span.digits, in, static_cast<size_t>(span.count) * sizeof(Digit));
    in += span.count;
  }
  return point_;
}
