// The report of an operation whose cancelling digits did not cancel.
#pragma once

// Prints "Program fails in <tag>, <first> <second>" and the line asking for a
// report by e-mail, on standard output. The operation then completes and the
// run goes on; its result is not to be trusted.
void report_failure(const char* tag, long long first, long long second);

// True if a folded value is too large for a digit: magnitude 32768 or more
// (-32768 is refused too, so the test is symmetric in the sign).
inline bool outside_digit_range(long long value) { return value <= -32768 || value >= 32768; }
