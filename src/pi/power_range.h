// The powers of two a run can be asked for: 2^n decimals, n from
// kSmallestPower to kLargestPower. Every range check and every message that
// names the range reads it here.
#pragma once

#include <string>

// Below 5 the reciprocal buffer is too short for the square the AGM loop
// keeps in it; above 30 a level would need a plan beyond the largest one
// (n needs plans up to n - 3). The dialogue keeps its own, smaller range
// (app/read_power.h).
constexpr int kSmallestPower = 5;
constexpr int kLargestPower = 30;

inline bool is_supported_power(int n) { return n >= kSmallestPower && n <= kLargestPower; }

// "5 to 30", for messages.
inline std::string power_range_text() {
  return std::to_string(kSmallestPower) + " to " + std::to_string(kLargestPower);
}
