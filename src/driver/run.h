// One run of the program, from the banner to the result file.
#pragma once

// Shows the banner and the menu, reads the power n from standard input,
// plans and allocates the workspace, computes Pi, reports the times on
// standard output and writes pi_final in the current directory. Returns the
// exit status: 0 after a complete run, 1 after an allocation failure or a
// failed write of the result file, 2 for an answer that is not a power from
// 5 to 29 (nothing is set up then).
int run_program();
