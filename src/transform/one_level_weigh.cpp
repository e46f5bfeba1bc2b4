/*
 * Turns digits into weighted complex transform input.
 */
#include "transform/one_level.h"

void weigh(int n, const Digit* x, WeightTable weights, complex8* work) {
  for (int j = 0; j < n; ++j) {
    const double digit = x[j];
    // The digit is real, so two products suffice.
    work[j] = {digit * weights[j].re, digit * weights[j].im};
  }
}
