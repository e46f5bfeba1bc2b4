// Reading the power of two n from the console.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

#include "pi/power_range.h"

// The dialogue's range: the menu offers up to 29 and the dialogue accepts
// exactly what it always did, whatever the command line allows.
constexpr int kLargestDialoguePower = 29;
static_assert(kLargestDialoguePower <= kLargestPower);

// Longest answer accepted, newline excluded. The answer is one short number,
// so a longer line is refused instead of being buffered.
constexpr int kMaxAnswerBytes = 256;

// The power in one answer: a whole decimal number (digits only, leading zeros
// allowed, no sign) from kSmallestPower to `largest`, with blanks (spaces,
// tabs, carriage returns, a trailing newline) around it and nothing else.
// Anything else gives no value.
std::optional<int> parse_power(std::string_view answer, int largest = kLargestDialoguePower);

// Reads one line (up to its newline or the end of input) from `in`, at most
// kMaxAnswerBytes bytes before the newline, and parses it. The end of input
// before any byte, an empty line and a longer line give no value.
std::optional<int> read_power(std::FILE* in);
