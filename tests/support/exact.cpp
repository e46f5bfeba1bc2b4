/*
 * Gives arithmetic tests exact integers to compare with and digit arrays to feed in. An array is
 * read most significant digit first and becomes one GMP integer, so two arrays that spell the same
 * value with different digits compare equal. The generator draws its random choices from the
 * caller's engine, so the engine's state fixes the operands.
 */
#include "support/exact.h"

#include <sstream>

// Halves recursively, so long arrays cost a few large multiplications
// instead of one small step per digit.
mpz_class digits_value(const Digit* x, int64_t count) {
  if (count <= 64) {
    mpz_class value = 0;
    for (int64_t i = 0; i < count; ++i) {
      value *= 10000;
      value += static_cast<long>(x[i]);
    }
    return value;
  }
  const int64_t high = count / 2;
  // An odd count leaves the longer half below: 101 digits split into 50 and 51, so the upper half
  // is scaled by 10000^51.
  return digits_value(x, high) * power_of_10000(count - high) + digits_value(x + high, count - high);
}

mpz_class power_of_10000(int64_t k) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10000, static_cast<unsigned long>(k));
  return p;
}

std::vector<Digit> make_digits(std::mt19937_64& rng, int64_t count, DigitPattern pattern) {
  std::vector<Digit> x(static_cast<size_t>(count));
  std::uniform_int_distribution<int> balanced(-5000, 5000);
  switch (pattern) {
    case DigitPattern::kRandomBalanced:
      for (auto& d : x) d = static_cast<Digit>(balanced(rng));
      break;
    case DigitPattern::kCarryRuns: {
      static const Digit kRunValues[] = {5000, -5000, 9999, 0, -9999};
      std::uniform_int_distribution<int> pick(0, 5), run_length(1, 40);
      int64_t i = 0;
      while (i < count) {
        const int which = pick(rng);
        const int length = run_length(rng);
        for (int k = 0; k < length && i < count; ++k, ++i) {
          // A pick of 5 draws a new balanced digit at each place, while 0 to 4 repeat one fixed
          // value for the run.
          x[static_cast<size_t>(i)] = which < 5 ? kRunValues[which] : static_cast<Digit>(balanced(rng));
        }
      }
      break;
    }
    case DigitPattern::kAllPlus5000:
      for (auto& d : x) d = 5000;
      break;
    case DigitPattern::kAllMinus5000:
      for (auto& d : x) d = -5000;
      break;
  }
  return x;
}

std::string describe(const Digit* x, int64_t count) {
  std::ostringstream out;
  out << "(";
  for (int64_t i = 0; i < count && i < 8; ++i) out << (i ? ", " : "") << x[i];
  if (count > 8) out << ", ... " << count << " digits";
  out << ")";
  return out.str();
}
