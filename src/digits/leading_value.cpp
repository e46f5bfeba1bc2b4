// Reading the leading value of a number and writing a value back as digits.
#include "digits/balanced_digits.h"

// Horner from digit 3 upwards in long double; 0.0001 is the double literal
// (slightly above 1/10000), promoted exactly to long double.
long double leading_value(const Digit* x) {
  long double acc = 0.0L;
  for (int i = 3; i >= 0; --i) acc = acc * 0.0001 + x[i];
  return acc * 0.0001;
}

// Each digit is the nearest integer (ties to even) to the running remainder,
// stored in 16 bits; the next remainder subtracts the stored digit, so every
// digit after the first lies within one half of the remainder: -5000..5000.
void seed_digits(long double u, int count, DigitArray x) {
  if (count <= 0) return;
  x[0] = static_cast<Digit>(nearest_int(u));
  for (int j = 1; j < count; ++j) {
    u = (u - x[j - 1]) * 10000.0;
    x[j] = static_cast<Digit>(nearest_int(u));
  }
}
