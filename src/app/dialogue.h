// The console dialogue: the program run without arguments.
#pragma once

#include "app/run_request.h"

// Banner, menu, the answer from standard input, then the run with the
// defaults. An answer that is not a whole number from kSmallestPower to
// kLargestDialoguePower (app/read_power.h) ends the run with status 2 before
// anything is set up. `hooks` go into the request (RunHooks): the program
// passes none.
int run_dialogue(const RunHooks& hooks = {});
