// Balanced base-10000 digits and the carry rule shared by every release.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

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

// The rint carry of an integer v: nearest integer to v / 10000, exact halves
// away from zero, in integers; 32-bit for |v| < 2^30 (the short division of
// the digit-serial loops), 64-bit for |v| < 2^53 (the releases).
//
// Why it is the long double rule above: the double 0.0001 is 10^-4 (1 + e),
// e = 4.8e-17, which lifts an exact half k + 1/2 by (k + 1/2) e, far more
// than the 2^-64 relative rounding of the extended product, so the rounding
// goes away from zero; every other quotient is at least 10^-4 from a half,
// far more than (|k| + 1) e. This holds for |v| < 2^53, and the digit
// v - 10000 t is then exact either way.
//
// How, without a branch on the sign of v (a coin toss in the loops): the
// carry is floor((v + 5000) / 10000) for v >= 0 and floor((v + 4999) / 10000)
// for v < 0 (with w = -v and w + 5000 = 10000 a + b, 4999 - w =
// -10000 a + (9999 - b), whose floor quotient is -a), that is the floor of
// (v - [v < 0] + 5000) / 10000. An offset of 10000 * kOffsetQuotient makes
// the numerator positive and keeps it below 2^32 (2^17 units against
// |v| < 2^30) or 2^64 (10^12 units against |v| < 2^53), so the division is
// unsigned, the shorter instruction sequence: this carry is the critical
// path of every carrying loop.
template <class Int>
inline Int rint_carry(Int v) {
  static_assert(std::is_same_v<Int, int32_t> || std::is_same_v<Int, int64_t>);
  using Unsigned = std::make_unsigned_t<Int>;
  constexpr Unsigned kOffsetQuotient =
      static_cast<Unsigned>(sizeof(Int) == 8 ? uint64_t{1000000000000} : uint64_t{1} << 17);
  const Int minus_one_if_negative = v >> std::numeric_limits<Int>::digits;  // arithmetic shift
  const Unsigned shifted =
      static_cast<Unsigned>(v + minus_one_if_negative) + (10000 * kOffsetQuotient + 5000);
  return static_cast<Int>(shifted / 10000) - static_cast<Int>(kOffsetQuotient);
}

// The rule for an integer value in 64-bit integers, the form the hot
// release loops use (the coefficients come rounded, see unweigh): the same
// digit and carry as the long double rule for |v| < 2^53.
inline Released release_value(int64_t v) {
  const int64_t t = rint_carry(v);
  return {static_cast<int32_t>(t), static_cast<int32_t>(v - 10000 * t)};
}
inline Released release_value(int32_t v) { return release_value(static_cast<int64_t>(v)); }

// A near-integer value in double: rounded to the integer u it stands for,
// then released as u. The long double rule rounds v * 0.0001 before v
// itself; the two differ only where v is within its fraction of
// 10000 t + 5000, and then give the two balanced forms (digit 5000 and carry
// t, or digit -5000 and carry t + 1) of the same number u.
inline Released release_value(double v) {
  return release_value(static_cast<int64_t>(std::nearbyint(v)));
}

// The digit of v with its carry dropped (the fold and seam digits).
inline int32_t digit_of(long double v) { return release_value(v).digit; }
