// The front steps of the one-level path: weigh the digits, and the forward
// pair of a product.
#include "transform/fft.h"
#include "transform/one_level.h"

void weigh(int n, const Digit* x, WeightTable weights, ComplexDouble* work) {
  for (int j = 0; j < n; ++j) {
    const double digit = x[j];
    work[j] = {digit * weights[j].re, digit * weights[j].im};
  }
}

void forward_pair_product(int n, const Digit* x, const Digit* y, WeightTable weights,
                          ComplexDouble* work, ComplexDouble* second) {
  weigh(n, x, weights, work);
  weigh(n, y, weights, second);
  fft_forward(n, work);
  fft_forward(n, second);
  fft_multiply(n, work, second);
}
