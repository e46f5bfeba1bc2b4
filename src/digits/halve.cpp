// out = in / 2, truncated after D digits (the last remainder is dropped).
//
// The reference loop carries a remainder r from digit to digit: with
// t = 10000 r + in[i] + 10000 it takes q = t / 2 (towards zero) - 5000 and
// r = t - 2 (t / 2), i.e. r = t % 2 in C. Digit 0 is the same step with r = 0.
// From digit 1 on, a quotient above 5000 becomes q - 10000 and raises the
// digit above by one (below -5000: q + 10000 and lowers it); digit 0 keeps its
// quotient. So the finished digit i is
//   q_i - 10000 [q_i > 5000] + 10000 [q_i < -5000]     (i >= 1 only)
//       + [q_(i+1) > 5000] - [q_(i+1) < -5000]          (i < D-1 only),
// stored in 16 bits (wrap-around is associative, so adding the neighbour's
// adjustment at once gives the same 16 bits as adding it afterwards).
//
// The chain through r is short in practice: while every digit is >= -10000
// and r >= 0, t >= 0, so r_i = in[i] & 1 and q_i = (t >> 1) - 5000 >= -5000
// depend on in[i-1] and in[i] only. Blocks of such digits are done by a loop
// without a carried dependence; any other block follows the reference step by step.
#include <algorithm>

#include "digits/balanced_digits.h"

namespace {

constexpr int64_t kBlock = 4096;

// q for the digit d with the remainder r_prev left by the digit above, as
// the reference computes it (C division, the quotient truncated to 16 bits).
inline int32_t quotient(int32_t r_prev, int32_t d) {
  return static_cast<Digit>((10000 * r_prev + d + 10000) / 2 - 5000);
}

// The quotient when r_prev is 0 or 1 and d >= -10000 (t >= 0).
inline int32_t quotient_fast(int32_t r_prev, int32_t d) {
  return ((10000 * r_prev + d + 10000) >> 1) - 5000;
}

inline int32_t own_adjust(int32_t q) { return q > 5000 ? -10000 : (q < -5000 ? 10000 : 0); }
inline int32_t lower_adjust(int32_t q) { return q > 5000 ? 1 : (q < -5000 ? -1 : 0); }

// 1 if q > 5000, else 0, without a branch (the fast blocks' quotients are
// >= -5000, so this is the only adjustment there; the digits are random,
// so a branch would be mispredicted).
inline int32_t wraps(int32_t q) { return -((5000 - q) >> 31); }

// True if no digit of x[0..n-1] is below -10000.
bool all_at_least_minus_10000(const Digit* x, int64_t n) {
  int32_t signs = 0;
  for (int64_t j = 0; j < n; ++j) signs |= x[j] + 10000;
  return signs >= 0;
}

}  // namespace

// With every digit >= -10000, out = floor(in / 2); for digits in -5000..5000
// out[1..D-1] lie in -4999..5001 (a digit 5000 may be raised to 5001).
// Digit 0 is never wrapped, so it holds the integer part of a halved value.
void halve(const Digit* in, DigitArray out, int64_t D) {
  if (D <= 0) return;
  int32_t r = 0;  // remainder left by the digit above block start i
  for (int64_t i = 0; i < D; i += kBlock) {
    const int64_t end = std::min(D, i + kBlock);
    // The fast rule must hold for the block and for digit end, whose
    // quotient adjusts digit end-1.
    const int64_t checked = end < D ? end + 1 - i : end - i;
    if (r >= 0 && all_at_least_minus_10000(in + i, checked)) {
      // Digit j: its quotient q from in[j-1] and in[j], the lower adjustment
      // from the quotient qn of digit j+1 (none for the last digit).
      const int64_t inner_end = std::min(end, D - 1);
      int32_t q = quotient_fast(r, in[i]);
      const int32_t q_first = q;
      for (int64_t j = i; j < inner_end; ++j) {
        const int32_t qn = quotient_fast(in[j] & 1, in[j + 1]);
        out[j] = static_cast<Digit>(q - 10000 * wraps(q) + wraps(qn));
        q = qn;
      }
      if (end == D) out[D - 1] = static_cast<Digit>(q - 10000 * wraps(q));
      // Digit 0 keeps its quotient: undo its wrap (16-bit sums are modular).
      if (i == 0) out[0] = static_cast<Digit>(out[0] + 10000 * wraps(q_first));
      r = in[end - 1] & 1;
    } else {
      for (int64_t j = i; j < end; ++j) {
        const int32_t q = quotient(r, in[j]);
        r = 10000 * r + in[j] - 2 * q;
        out[j] = static_cast<Digit>(q + (j > 0 ? own_adjust(q) : 0));
        if (j > i) out[j - 1] = static_cast<Digit>(out[j - 1] + lower_adjust(q));
      }
      if (end < D) {
        out[end - 1] = static_cast<Digit>(out[end - 1] + lower_adjust(quotient(r, in[end])));
      }
    }
  }
}
