// The three stages of the computation, run in this order by compute_pi.
// With a StepRedo (pi/step_redo.h) every step whose product fails its
// check is redone from its last good state; without, the steps run once.
#pragma once

#include "pi/agm_state.h"
#include "pi/run_progress.h"
#include "pi/workspace.h"

// 1/sqrt(2) to 2^L digits by a Newton ladder in agm_b, then the first AGM
// step: agm_b = b(1)^2 = 1/sqrt(2), agm_a = a(1) = (1 + 1/sqrt(2))/2,
// agm_s = (a(1)^2 + b(1)^2)/2, agm_den = sqrt(2) - 1/2.
void compute_sqrt_half_and_agm_start(Workspace& ws);

class CheckpointSchedule;
class StepRedo;

// The passes of the AGM loop after `from` (all L of them from the start),
// each announced to `progress` as it begins and ends, and told to
// `checkpoints` (if any) as it ends. ws holds the state at `from` (the
// workspace as the AGM start leaves it, or a restored AgmState). Leaves the
// converged half sum of squares in agm_s and the denominator in agm_den.
void run_agm_loop(Workspace& ws, RunProgress& progress, const AgmPassPoint& from = {},
                  CheckpointSchedule* checkpoints = nullptr, StepRedo* redo = nullptr);

// Pi = 4 * agm_s / agm_den into agm_b in ordinary decimal form; the state
// at its start is passes_done = L (the sums).
void compute_final_quotient(Workspace& ws, StepRedo* redo = nullptr);
