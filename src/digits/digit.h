// Balanced base-10000 digits and the carry rule shared by every release.
#pragma once

#include <cmath>
#include <cstdint>

// One base-10000 digit, signed, kept near -5000..5000. A DigitArray x of
// length D stands for sum x[i] * 10000^-(i+1): index 0 is the most
// significant digit and an integer part lives inside digit 0 (Pi ends as
// 31415, 9265, ...).
using Digit = int16_t;
using DigitArray = Digit*;

// The rint carry of a value v (an integer, or a near-integer coefficient):
// t = nearest integer to v * 0.0001 and digit = nearest integer to
// v - 10000 * t, both in long double with ties to even. The double 0.0001 is
// slightly above 1/10000, so v = 5000 gives t = 1 (digit -5000) and
// v = -5000 gives t = -1 (digit 5000): exact halves go away from zero.
struct Released {
  int32_t carry;
  int32_t digit;
};

// Nearest integer to v, ties to even, for |v| < 2^62: adding and removing
// 1.5 * 2^63 leaves no fraction bits in the 64-bit mantissa, so the hardware
// rounds exactly as rint would (round to nearest even), without a libm call.
inline long double round_to_integer(long double v) {
  constexpr long double kShift = 0x1.8p63L;
  return (v + kShift) - kShift;  // not folded: no value-changing optimisations here
}

inline int32_t nearest_int(long double v) { return static_cast<int32_t>(round_to_integer(v)); }

inline int32_t carry_of(long double v) { return nearest_int(v * 0.0001); }

inline Released release_value(long double v) {
  const long double t = round_to_integer(v * 0.0001);
  return {static_cast<int32_t>(t), nearest_int(v + (-10000.0) * t)};
}

// The digit of v with its carry dropped (the fold and seam digits).
inline int32_t digit_of(long double v) { return release_value(v).digit; }
