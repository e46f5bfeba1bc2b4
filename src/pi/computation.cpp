/*
 * Runs the stages in fixed order, each leaving its digits in the workspace.
 */
#include "pi/computation.h"

#include "pi/stages.h"

void compute_pi(Workspace& ws, RunProgress& progress) {
  progress.stage_begins(RunStage::sqrt_half, 0);
  compute_sqrt_half_and_agm_start(ws);
  run_agm_loop(ws, progress);
  progress.stage_begins(RunStage::division, 0);
  // Consumes the loop's agm_s and agm_den, overwriting agm_b.
  compute_final_quotient(ws);
}
