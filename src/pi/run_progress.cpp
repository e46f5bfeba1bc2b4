/*
 * Gives both progress callbacks empty bodies, so subclasses override only what they need.
 */
#include "pi/run_progress.h"

void RunProgress::stage_begins(RunStage, int) {}
void RunProgress::agm_pass_ends(int) {}
