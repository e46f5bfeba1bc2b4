// Helpers shared by the tests of the digit-serial operations: guarded
// buffers, operand kinds (including digits a little outside the balanced
// range), exact values of digit tails, and balanced digits of an integer.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "digits/digit.h"
#include "support/exact.h"

// A digit array with guard digits on both sides, so that a test can check that
// an operation wrote nothing outside the digits it owns.
class GuardedDigits {
 public:
  static constexpr int64_t kGuard = 8;

  explicit GuardedDigits(const std::vector<Digit>& digits)
      : size_(static_cast<int64_t>(digits.size())),
        buffer_(static_cast<size_t>(size_ + 2 * kGuard)) {
    for (int64_t k = 0; k < kGuard; ++k) {
      buffer_[static_cast<size_t>(k)] = guard_value(k);
      buffer_[static_cast<size_t>(kGuard + size_ + k)] = guard_value(kGuard + k);
    }
    for (int64_t i = 0; i < size_; ++i) buffer_[static_cast<size_t>(kGuard + i)] = digits[static_cast<size_t>(i)];
  }

  Digit* data() { return buffer_.data() + kGuard; }
  const Digit* data() const { return buffer_.data() + kGuard; }
  int64_t size() const { return size_; }
  std::vector<Digit> digits() const { return std::vector<Digit>(data(), data() + size_); }

  bool guards_intact() const {
    for (int64_t k = 0; k < kGuard; ++k) {
      if (buffer_[static_cast<size_t>(k)] != guard_value(k)) return false;
      if (buffer_[static_cast<size_t>(kGuard + size_ + k)] != guard_value(kGuard + k)) return false;
    }
    return true;
  }

 private:
  static Digit guard_value(int64_t k) { return static_cast<Digit>(-31000 + 977 * k); }

  int64_t size_;
  std::vector<Digit> buffer_;
};

// Operand kinds for the randomized checks.
enum class OperandKind {
  kBalanced,       // uniform in -5000..5000
  kEdges,          // mostly -5000, -4999, 0, 4999, 5000 and +-1
  kSlightlyOut,    // balanced, with 5001, -5001, 5003, -5003, 9999, -9999 mixed in
  kCarryRuns,      // runs of 5000, -5000, 9999, 0, -9999 (support/exact.h)
  kAllPlus5000,
  kAllMinus5000,
};

inline const char* kind_name(OperandKind kind) {
  switch (kind) {
    case OperandKind::kBalanced: return "balanced";
    case OperandKind::kEdges: return "edges";
    case OperandKind::kSlightlyOut: return "slightly-out";
    case OperandKind::kCarryRuns: return "carry-runs";
    case OperandKind::kAllPlus5000: return "all+5000";
    case OperandKind::kAllMinus5000: return "all-5000";
  }
  return "?";
}

inline const OperandKind kAllKinds[] = {OperandKind::kBalanced,    OperandKind::kEdges,
                                        OperandKind::kSlightlyOut, OperandKind::kCarryRuns,
                                        OperandKind::kAllPlus5000, OperandKind::kAllMinus5000};

// Kinds whose digits all lie in -5000..5000.
inline bool is_balanced_kind(OperandKind kind) {
  return kind != OperandKind::kSlightlyOut && kind != OperandKind::kCarryRuns;
}

inline std::vector<Digit> random_operand(std::mt19937_64& rng, int64_t count, OperandKind kind) {
  switch (kind) {
    case OperandKind::kBalanced:
      return make_digits(rng, count, DigitPattern::kRandomBalanced);
    case OperandKind::kCarryRuns:
      return make_digits(rng, count, DigitPattern::kCarryRuns);
    case OperandKind::kAllPlus5000:
      return make_digits(rng, count, DigitPattern::kAllPlus5000);
    case OperandKind::kAllMinus5000:
      return make_digits(rng, count, DigitPattern::kAllMinus5000);
    case OperandKind::kEdges: {
      static const Digit kValues[] = {-5000, -4999, -1, 0, 1, 4999, 5000};
      std::uniform_int_distribution<int> pick(0, 6);
      std::vector<Digit> x(static_cast<size_t>(count));
      for (auto& d : x) d = kValues[pick(rng)];
      return x;
    }
    case OperandKind::kSlightlyOut: {
      static const Digit kValues[] = {5001, -5001, 5003, -5003, 9999, -9999};
      std::uniform_int_distribution<int> pick(0, 9), balanced(-5000, 5000);
      std::vector<Digit> x(static_cast<size_t>(count));
      for (auto& d : x) {
        const int which = pick(rng);
        d = which < 6 ? kValues[which] : static_cast<Digit>(balanced(rng));
      }
      return x;
    }
  }
  return {};
}

// Any 16-bit digits, for comparing an operation with the reference literal steps
// where the exact value no longer means anything (16-bit wrap-around).
inline std::vector<Digit> random_int16_digits(std::mt19937_64& rng, int64_t count) {
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<Digit> x(static_cast<size_t>(count));
  for (auto& d : x) d = static_cast<Digit>(any(rng));
  return x;
}

// The integer with base-10000 digits x[from..to-1].
inline mpz_class tail_value(const Digit* x, int64_t from, int64_t to) {
  return digits_value(x + from, to - from);
}

// Balanced digits (-4999..5000) of v over count digits, digit 0 taking
// whatever is left above; v must leave digit 0 within 16 bits.
inline std::vector<Digit> balanced_digits_of(mpz_class v, int64_t count) {
  std::vector<Digit> x(static_cast<size_t>(count));
  for (int64_t i = count - 1; i >= 1; --i) {
    mpz_class r;
    mpz_fdiv_r_ui(r.get_mpz_t(), v.get_mpz_t(), 10000);  // 0..9999
    long d = r.get_si();
    if (d > 5000) d -= 10000;
    x[static_cast<size_t>(i)] = static_cast<Digit>(d);
    v -= d;
    mpz_divexact_ui(v.get_mpz_t(), v.get_mpz_t(), 10000);
  }
  if (count > 0) x[0] = static_cast<Digit>(v.get_si());
  return x;
}

inline bool all_within(const Digit* x, int64_t from, int64_t to, int lo, int hi) {
  for (int64_t i = from; i < to; ++i) {
    if (x[i] < lo || x[i] > hi) return false;
  }
  return true;
}

// Every digit, for failure messages of the small randomized cases.
inline std::string digits_text(const std::vector<Digit>& x) {
  std::string text = "(";
  for (size_t i = 0; i < x.size(); ++i) text += (i ? ", " : "") + std::to_string(x[i]);
  return text + ")";
}
