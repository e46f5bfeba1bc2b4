#include "pi/computation.h"

#include "pi/stages.h"

void compute_pi(Workspace& ws, RunProgress& progress, CheckpointSchedule* checkpoints,
                const AgmPassPoint& from) {
  if (from.passes_done == 0) {
    progress.stage_begins(RunStage::sqrt_half, 0);
    compute_sqrt_half_and_agm_start(ws);
  }
  run_agm_loop(ws, progress, from, checkpoints);
  progress.stage_begins(RunStage::division, 0);
  compute_final_quotient(ws);
}
