// One run of the program, from the banner to the result file.
#pragma once

// Shows the banner and the menu, reads the power n from standard input and
// runs compute_and_write for pi_final in the current directory. Returns the
// exit status: that of compute_and_write, or 2 for an answer that is not a
// power from 5 to 29 (nothing is set up then). A console that goes away
// (SIGPIPE ignored) does not stop the run: the status says whether the file
// was written.
int run_program();

// The run proper for 5 <= n <= 29: opens the result target for `path` (on
// failure "Cannot write <path>: <reason>" on standard error before anything
// is computed), prints the start stamp, checks the memory and allocates
// everything the run uses, computes Pi with the console report, and writes
// the result. Returns 0 after a complete run; 1 after a memory shortfall or an
// allocation failure ("Allocation Failure!", no file) or a result that could
// not be written.
int compute_and_write(int n, const char* path);
