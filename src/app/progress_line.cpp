#include "app/progress_line.h"

namespace {

// Expected cost of the stages in AGM passes, from the stage times of runs at
// n = 20..24: the tables and setup a fifth of a pass, the 1/sqrt(2) ladder
// about one and a half, every AGM pass about the same, the division a little
// less than one, writing and checking the file a tenth.
constexpr double kTablesCost = 0.2;
constexpr double kSqrtHalfCost = 1.6;
constexpr double kDivisionCost = 0.9;
constexpr double kWritingCost = 0.1;

// The expected work done when `stage` begins, as a share of the whole run.
double share_done(int n, RunStage stage, int pass) {
  const int passes = n - 2;
  const double total = kTablesCost + kSqrtHalfCost + passes + kDivisionCost + kWritingCost;
  double done = 0;
  switch (stage) {
    case RunStage::tables: done = 0; break;
    case RunStage::sqrt_half: done = kTablesCost; break;
    case RunStage::agm_pass: done = kTablesCost + kSqrtHalfCost + (pass - 1); break;
    case RunStage::division: done = kTablesCost + kSqrtHalfCost + passes; break;
    case RunStage::writing: done = total - kWritingCost; break;
    case RunStage::check: done = total; break;
  }
  return done / total;
}

}  // namespace

ProgressLine::ProgressLine(int n, std::FILE* terminal, double (*clock)())
    : n_(n), terminal_(terminal), clock_(clock), start_(clock()) {}

std::string ProgressLine::text(int n, RunStage stage, int pass, double elapsed_seconds) {
  char what[40];
  switch (stage) {
    case RunStage::tables: std::snprintf(what, sizeof what, "tables"); break;
    case RunStage::sqrt_half: std::snprintf(what, sizeof what, "1/sqrt(2)"); break;
    case RunStage::agm_pass: std::snprintf(what, sizeof what, "AGM pass %d of %d", pass, n - 2); break;
    case RunStage::division: std::snprintf(what, sizeof what, "division"); break;
    case RunStage::writing: std::snprintf(what, sizeof what, "writing"); break;
    case RunStage::check: std::snprintf(what, sizeof what, "check"); break;
  }
  const long seconds = elapsed_seconds > 0 ? static_cast<long>(elapsed_seconds) : 0;
  char elapsed[32];
  if (seconds >= 3600) {
    std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld", seconds / 60, seconds % 60);
  }
  char line[128];
  std::snprintf(line, sizeof line, "%s, %d%% done, %s elapsed", what,
                static_cast<int>(100 * share_done(n, stage, pass)), elapsed);
  return line;
}

void ProgressLine::stage_begins(RunStage stage, int pass) {
  if (terminal_ == nullptr) return;
  const std::string line = text(n_, stage, pass, clock_() - start_);
  // Back to the start of the line; blanks cover what a longer earlier text
  // left. No terminal control sequences: any terminal shows this right.
  std::string out = "\r" + line;
  if (line.size() < shown_) out += std::string(shown_ - line.size(), ' ') + "\r" + line;
  std::fputs(out.c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = line.size();
}

void ProgressLine::erase() {
  if (terminal_ == nullptr || shown_ == 0) return;
  std::fputs(("\r" + std::string(shown_, ' ') + "\r").c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = 0;
}
