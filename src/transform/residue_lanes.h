// Arithmetic modulo the check prime p = 2^48 - 59 in doubles, lane by lane
// (the Rows of every width, transform/simd.h), for the product checks.
//
// A residue is any integer-valued double congruent to the value modulo p,
// not necessarily in [0, p): the sums stay lazy and are brought into range
// only where a bound below says so. Every step is exact:
// - reduce_lanes(a), a an integer held exactly (|a| < 2^100): q = the
//   nearest integer to a / p (off by at most one), a - q p by one fused
//   multiply-add, exact because the true difference is an integer below
//   2^53; the result lies within +-(p/2 + p).
// - times_lanes(c, w), integers |c| < 2^53, |w| < p: h = c w rounded,
//   l = c w - h exactly (the two-product trick: one fused multiply-add),
//   h - q p exactly as above, so c w = (h - q p) + l + q p. The result
//   lies within +-(2p + 2^47) < 2^49.1.
// Eight such products and a reduced residue add up to less than 2^53, so a
// sum of eight is exact before the next reduce_lanes.
//
// The translation unit must not contract a * b + c on its own (the project
// compiles in ISO mode, -ffp-contract=off): h must be the rounded product.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "transform/simd.h"

// The largest prime below 2^48.
constexpr int64_t kResiduePrime = (int64_t{1} << 48) - 59;
constexpr double kResiduePrimeValue = static_cast<double>(kResiduePrime);
constexpr double kResiduePrimeInverse = 1.0 / kResiduePrimeValue;

template <class Rows>
[[gnu::always_inline]] inline Rows reduce_lanes(Rows a) {
  const Rows q = round_to_nearest(a * Rows::splat(kResiduePrimeInverse));
  return fnmadd(q, Rows::splat(kResiduePrimeValue), a);
}

template <class Rows>
[[gnu::always_inline]] inline Rows times_lanes(Rows c, Rows w) {
  const Rows h = c * w;
  const Rows l = fmsub(c, w, h);
  const Rows q = round_to_nearest(h * Rows::splat(kResiduePrimeInverse));
  return fnmadd(q, Rows::splat(kResiduePrimeValue), h) + l;
}

// The residue in [0, p) of an integer, or kResiduePrime (no residue) for
// a value that is not one: a corrupted coefficient may be infinite or NaN.
inline int64_t canonical_residue(double value) {
  if (!(std::fabs(value) < 0x1p62)) return kResiduePrime;
  const int64_t r = static_cast<int64_t>(value) % kResiduePrime;
  return r < 0 ? r + kResiduePrime : r;
}

// a b mod p for residues in [0, p).
inline int64_t residue_product(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<unsigned __int128>(a) * static_cast<uint64_t>(b) %
                              static_cast<uint64_t>(kResiduePrime));
}

// (a + b) mod p for residues in [0, p]; kResiduePrime (no residue) stays.
inline int64_t residue_sum(int64_t a, int64_t b) {
  if (a >= kResiduePrime || b >= kResiduePrime) return kResiduePrime;
  const int64_t s = a + b;
  return s >= kResiduePrime ? s - kResiduePrime : s;
}

// The sum of a value's lanes as a residue in [0, p) (or kResiduePrime).
template <class Rows>
int64_t lanes_residue(Rows a) {
  static_assert(sizeof(Rows) == sizeof(double) * Rows::kRows);
  double lanes[Rows::kRows];
  std::memcpy(lanes, &a, sizeof lanes);
  int64_t sum = 0;
  for (double lane : lanes) sum = residue_sum(sum, canonical_residue(lane));
  return sum;
}
