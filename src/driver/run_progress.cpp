/*
 * Progress hooks do nothing by default; one shared reporter overrides the pass hook to print dots.
 */
#include "driver/run_progress.h"

#include <cstdio>

void RunProgress::stage_begins(RunStage, int) {}
void RunProgress::agm_pass_ends(int) {}

namespace {

class AgmDots final : public RunProgress {
 public:
  void agm_pass_ends(int) override {
    std::fputs(".", stdout);
    // Without a newline, the dot could otherwise sit in the buffer.
    std::fflush(stdout);
  }
};

}  // namespace

RunProgress& agm_dots() {
  static AgmDots dots;
  return dots;
}
