#include "pi/computation.h"

#include "pi/stages.h"
#include "pi/step_redo.h"

void compute_pi(Workspace& ws, RunProgress& progress, CheckpointSchedule* checkpoints,
                const AgmPassPoint& from, StepRedo* redo) {
  if (from.passes_done == 0) {
    progress.stage_begins(RunStage::sqrt_half, 0);
    if (redo == nullptr) {
      compute_sqrt_half_and_agm_start(ws);
    } else {
      // The ladder starts from four fixed digits: its good state is a clear
      // workspace.
      redo->run("the 1/sqrt(2) ladder", [&] { compute_sqrt_half_and_agm_start(ws); },
                [&] { clear_workspace_numbers(ws); });
    }
  }
  run_agm_loop(ws, progress, from, checkpoints, redo);
  progress.stage_begins(RunStage::division, 0);
  compute_final_quotient(ws, redo);
}
