/*
 * Charges the wall-clock and processor time of a run to its phases and prints the sums as a table
 * at the end. The console callbacks read both clocks and hand the moment to the bookkeeping, which
 * holds at most one phase open and adds the span to it on closing. Callbacks must therefore arrive
 * in the run's order. Single passes are measured separately, beside the phase they belong to.
 */
#include "app/phase_times.h"

#include "platform/clock.h"

Moment moment_now() { return {monotonic_seconds(), process_seconds()}; }

void PhaseTimes::begin(Phase phase, Moment now) {
  // The same moment closes the old phase and opens the new one, so no time falls between them.
  end(now);
  open_ = static_cast<int>(phase);
  seen_[open_] = true;
  opened_ = now;
}

void PhaseTimes::end(Moment now) {
  // With nothing open this does nothing, so a phase may be ended early and the next begin() stays
  // harmless.
  if (open_ < 0) return;
  spent_[open_].wall += now.wall - opened_.wall;
  spent_[open_].processor += now.processor - opened_.processor;
  open_ = -1;
}

void PhaseTimes::pass_begins(Moment now) { pass_start_ = now; }

void PhaseTimes::pass_ends(int pass, Moment now) {
  ++passes_;
  const Duration d{now.wall - pass_start_.wall, now.processor - pass_start_.processor};
  // Zero means no pass is recorded yet, so pass numbers must start at 1. Ties keep the earlier
  // pass: 2 s, 3 s, 3 s gives pass 2.
  if (slowest_pass_ == 0 || d.wall > slowest_.wall) {
    slowest_pass_ = pass;
    slowest_ = d;
  }
}

namespace {

std::string line(const std::string& name, Duration d, const std::string& note = "") {
  char text[128];
  // Each "%9.3f s" fills 11 columns, matching the header's %11s.
  std::snprintf(text, sizeof text, "%-18s %9.3f s %9.3f s%s\n", name.c_str(), d.wall, d.processor,
                note.c_str());
  return text;
}

}  // namespace

std::string PhaseTimes::report() const {
  // Indexed by the value of Phase: a new phase needs its name at the same position.
  static const char* const kNames[kPhases] = {"memory set-up", "tables",  "1/sqrt(2)",
                                               "AGM passes",    "final quotient",
                                               "writing",       "digit check"};
  char header[64];
  std::snprintf(header, sizeof header, "%-18s %11s %11s\n", "Phase", "wall", "processor");
  std::string text = header;
  for (int p = 0; p < kPhases; ++p) {
    if (!seen_[p]) continue;
    if (p == static_cast<int>(Phase::agm)) {
      text += line(kNames[p] + (" (" + std::to_string(passes_) + ")"), spent_[p]);
      if (passes_ > 0) {
        text += line("slowest AGM pass", slowest_, "  (pass " + std::to_string(slowest_pass_) + ")");
      }
    } else {
      text += line(kNames[p], spent_[p]);
    }
  }
  return text;
}

void PhaseTimingConsole::planned(const Workspace& ws, std::time_t start) {
  times_.begin(Phase::memory, moment_now());
  inner_.planned(ws, start);
}

void PhaseTimingConsole::allocation_failed() {
  times_.end(moment_now());
  inner_.allocation_failed();
}

void PhaseTimingConsole::stage_begins(RunStage stage, int pass) {
  const Moment now = moment_now();
  switch (stage) {
    case RunStage::tables: times_.begin(Phase::tables, now); break;
    case RunStage::sqrt_half: times_.begin(Phase::sqrt_half, now); break;
    case RunStage::agm_pass:
      if (!times_.seen(Phase::agm)) times_.begin(Phase::agm, now);
      times_.pass_begins(now);
      break;
    case RunStage::division: times_.begin(Phase::division, now); break;
    case RunStage::writing: times_.begin(Phase::writing, now); break;
    case RunStage::check: times_.begin(Phase::check, now); break;
  }
  inner_.stage_begins(stage, pass);
}

void PhaseTimingConsole::agm_pass_ends(int pass) {
  times_.pass_ends(pass, moment_now());
  inner_.agm_pass_ends(pass);
}

void PhaseTimingConsole::computed(double computing_time, std::time_t end) {
  // Time from here until writing begins is charged to no phase.
  times_.end(moment_now());
  inner_.computed(computing_time, end);
}

void PhaseTimingConsole::ending() {
  // Without a check the writing ends here; the check itself runs after.
  if (!times_.seen(Phase::check)) times_.end(moment_now());
  inner_.ending();
}

void PhaseTimingConsole::finished(const RunOutcome& outcome) {
  // Closes the digit check, if it ran, before the inner console prints its own ending.
  times_.end(moment_now());
  inner_.finished(outcome);
  if (out_ != nullptr) {
    std::fputs(times_.report().c_str(), out_);
    std::fprintf(out_, "product checks      %lld errors detected, %lld steps redone\n",
                 outcome.errors_detected, outcome.steps_redone);
    std::fflush(out_);
  }
}
