#include "driver/computation.h"

#include <cstdio>

#include "driver/stages.h"

void compute_pi(Workspace& ws, RunProgress& progress) {
  progress.stage_begins(RunStage::sqrt_half, 0);
  compute_sqrt_half_and_agm_start(ws);
  // The dots of the loop must show at once: flush what is buffered so far,
  // and the loop flushes after every dot.
  std::fflush(stdout);
  run_agm_loop(ws, progress);
  progress.stage_begins(RunStage::division, 0);
  compute_final_quotient(ws);
}
