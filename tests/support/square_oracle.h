// Exact oracles for the squares and products of the fused operations:
// coefficient sequences computed with GMP, exact value comparison in digit
// space (linear time, so it serves at every size), the candidates a
// low-half carry estimate may take, guarded destinations and operands that
// put every digit of a row at the edge of the balanced range.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "digits/digit.h"

// P_k = sum x[a] * y[b] over a + b = k, for k = 0..2n-1 (entry 2n-1 is 0):
// one GMP product of the operands packed 64 bits per digit (Kronecker
// substitution), decoded with signed limbs. Exact while |P_k| < 2^63.
std::vector<int64_t> product_coefficients(const Digit* x, const Digit* y, int64_t n);

// The same by the schoolbook double loop, to check the above on small n.
std::vector<int64_t> schoolbook_coefficients(const Digit* x, const Digit* y, int64_t n);

// Whether sum z[i] * 10000^(L-1-i) equals sum expected[i] * 10000^(L-1-i),
// L = expected.size(). Decided exactly by reducing the difference from its
// least significant end; on failure names the lowest position where the two
// differ modulo 10000.
::testing::AssertionResult same_value(const Digit* z, const std::vector<int64_t>& expected);
// The same for two digit arrays of `count` digits.
::testing::AssertionResult same_value(const Digit* a, const Digit* b, int64_t count);

// Every digit of z[from..to-1] lies in -5000..5000.
::testing::AssertionResult balanced_between(const Digit* z, int64_t from, int64_t to);

// The carries the release rule can give an exact integer v that arrives
// with rounding noise: the nearest integer to v / 10000, or both neighbours
// when v is an exact half (v = 5000 mod 10000), since the noise decides.
std::vector<int64_t> carry_candidates(int64_t v);

// The values the low-half carry estimate t1 = rint(second / 10^4),
// t0 = rint((first + t1) / 10^4) can take for the exact leading low
// coefficients `first` (H_0) and `second` (H_1).
std::vector<int64_t> estimate_candidates(int64_t first, int64_t second);

// Guard digits around a destination: `count` digits preceded and followed by
// kGuard digits of a sentinel. The destination starts filled with
// kUnwritten so that a digit the operation should write but leaves shows.
class GuardedDigits {
 public:
  static constexpr int64_t kGuard = 16;
  static constexpr Digit kSentinel = 0x5a5a;
  static constexpr Digit kUnwritten = -0x3c3c;

  explicit GuardedDigits(int64_t count);
  Digit* data() { return storage_.data() + kGuard; }
  const Digit* data() const { return storage_.data() + kGuard; }
  int64_t size() const { return count_; }
  ::testing::AssertionResult guards_intact() const;

 private:
  int64_t count_;
  std::vector<Digit> storage_;
};

// q digits x[0..q-1] (q >= 3, all within 16 bits) whose square's first q
// coefficients S_0..S_(q-1), released as one chain from carry 0 at S_(q-1)
// with exact halves going away from zero, leave -5000 in every one of the q
// digits: a carry of -1 arriving from below then ripples through all of
// them. Found by a seeded random search.
std::vector<Digit> edge_square_prefix(std::mt19937_64& rng, int q);

// q + 1 digits: an edge_square_prefix followed by digit q = -32767, which
// makes S_q <= -10^8, so that when the square is released in digit rows of q
// digits, row 1's chain ends with a negative carry that runs through all of
// row 0 (provided the digits from q + 1 on are small).
std::vector<Digit> square_ripple_prefix(std::mt19937_64& rng, int q);

// `count` digits: the prefix, then small random digits (-10..10), which vary
// the rounding noise from one operand to the next while keeping it low.
std::vector<Digit> square_ripple_operand(std::mt19937_64& rng, const std::vector<Digit>& prefix,
                                         int64_t count);
