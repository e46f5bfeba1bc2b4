// The program run with arguments: `quorvex_pi [options] N`.
#pragma once

#include "app/run_request.h"

// Parses the arguments (argv[1..argc-1]) and runs the request with the
// command line's console: a header line, a status line on a terminal and a
// summary at the end. Returns the exit status (2 for a usage error).
// `hooks` go into the request (RunHooks): the program passes none.
int run_command_line(int argc, const char* const* argv, const RunHooks& hooks = {});
