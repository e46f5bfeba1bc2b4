/*
 * Hands control to run_program and returns its status to the system.
 */
#include "driver/run.h"

int main() { return run_program(); }
