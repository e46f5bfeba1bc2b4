#include "transform/tables.h"

#include <cmath>

#include "transform/fft.h"

namespace {
// The double nearest to -1/3: the weights of a product enter three times
// (once per operand, once on the way back), and s^3 = 1/n cancels the
// unscaled inverse transform.
constexpr double kMinusThird = -0.3333333333333333;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

void build_weight_table(int type, int length, complex8* destination) {
  if (length <= 0) return;
  const double scale = type == 1 ? std::pow(static_cast<double>(length), kMinusThird) : 1.0;
  const double step = kHalfPi / length;
  for (int j = 0; j < length; ++j) {
    const long double angle = static_cast<long double>(j) * step;
    destination[j] = {static_cast<double>(scale * std::cos(angle)),
                      static_cast<double>(scale * std::sin(angle))};
  }
}

void build_twiddle_table(int rows, int cols, int block_width, complex8* destination) {
  const long long total = static_cast<long long>(rows) * cols;
  const double scale = std::pow(static_cast<double>(total), kMinusThird);
  const double step = kTwoPi / static_cast<double>(total);
  complex8* out = destination;
  for (int d = cols - block_width; d >= 0; d -= block_width) {
    for (int j = 0; j < rows; ++j) {
      const long double base = (fftfreq_c(j, rows) + 0.25L) * step;
      for (int q = d + block_width - 1; q >= d; --q) {
        const long double angle = q * base;
        *out++ = {static_cast<double>(scale * std::cos(angle)),
                  static_cast<double>(scale * std::sin(angle))};
      }
    }
  }
}
