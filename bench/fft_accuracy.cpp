// Accuracy of the kernels against a long double DFT, ours beside FFTW.
//
// For every length 2..8192 and random inputs with parts uniform in [-1, 1):
//   forward:    relative RMS error  sqrt(sum |y - Y|^2 / sum |Y|^2), Y the
//               exact transform with exp(+2 pi i jk/n) (FFTW_BACKWARD has
//               that sign; ours is compared slot by slot through fftfreq_c);
//   round trip: forward then inverse against n x (FFTW: BACKWARD then FORWARD).
// The errors are pooled over several inputs per length (more for short ones).
// A second table does the same for the vertical block transforms (every
// column of blocks of 8 columns) beside the one-column transforms of the
// same columns, with the worst single error of each in units of the exact
// output's RMS magnitude.
//
// Usage: fft_accuracy [largest length, default 8192]
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "transform/fft.h"
#include "transform/vertical_columns.h"

namespace {

struct ErrorSum {
  long double error = 0, reference = 0, worst = 0;
  long long count = 0;
  void add(long double re, long double im, long double ref_re, long double ref_im) {
    const long double squared = (re - ref_re) * (re - ref_re) + (im - ref_im) * (im - ref_im);
    error += squared;
    worst = std::max(worst, squared);
    reference += ref_re * ref_re + ref_im * ref_im;
    ++count;
  }
  double relative_rms() const { return static_cast<double>(std::sqrt(error / reference)); }
  // The largest |y - Y| over the RMS magnitude of Y.
  double relative_worst() const {
    return static_cast<double>(std::sqrt(worst / (reference / count)));
  }
};

// Y[k] = sum_j x[j] exp(+2 pi i jk/n), natural order, in long double.
std::vector<long double> exact_forward(const std::vector<ComplexDouble>& x) {
  const int n = static_cast<int>(x.size());
  const long double two_pi = 6.283185307179586476925286766559L;
  std::vector<long double> cos_table(n), sin_table(n), y(2 * n);
  for (int m = 0; m < n; ++m) {
    cos_table[m] = std::cos(two_pi * m / n);
    sin_table[m] = std::sin(two_pi * m / n);
  }
  for (int k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (int j = 0, m = 0; j < n; ++j, m = (m + k) & (n - 1)) {  // m = jk mod n
      re += x[j].re * cos_table[m] - x[j].im * sin_table[m];
      im += x[j].re * sin_table[m] + x[j].im * cos_table[m];
    }
    y[2 * k] = re;
    y[2 * k + 1] = im;
  }
  return y;
}

// The vertical block transforms beside the one-column transforms, on the
// same columns: relative RMS and worst error, forward and round trip.
void vertical_table(int largest, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::printf("\nvertical block (%d columns) and one-column transforms of its columns\n",
              kVerticalColumns);
  std::printf("%6s %6s | %10s %10s | %10s %10s | %10s %10s | %10s %10s\n", "rows", "blocks",
              "vert fwd", "cols fwd", "vert trip", "cols trip", "vert worst", "cols worst",
              "vert trip", "cols trip");
  std::printf("%6s %6s | %21s | %21s | %21s | %21s\n", "", "", "relative RMS", "relative RMS",
              "worst fwd / RMS", "worst trip / RMS");
  for (int n = 2; n <= largest; n *= 2) {
    const int blocks = std::max(1, 16384 / (kVerticalColumns * n));
    ErrorSum vertical_forward_error, columns_forward_error, vertical_trip, columns_trip;
    std::vector<double> block(static_cast<size_t>(n) * kVerticalRowDoubles);
    std::vector<ComplexDouble> column(n);
    for (int b = 0; b < blocks; ++b) {
      for (double& v : block) v = uniform(rng);
      const std::vector<double> original = block;
      const auto at = [&](const std::vector<double>& values, int row, int c) {
        return ComplexDouble{values[row * kVerticalRowDoubles + c],
                             values[row * kVerticalRowDoubles + kVerticalColumns + c]};
      };
      std::vector<std::vector<long double>> exact(kVerticalColumns);
      for (int c = 0; c < kVerticalColumns; ++c) {
        for (int j = 0; j < n; ++j) column[j] = at(original, j, c);
        exact[c] = exact_forward(column);
        fft_forward(n, column.data());
        for (int p = 0; p < n; ++p) {
          const unsigned k = fftfreq_c(p, n);
          columns_forward_error.add(column[p].re, column[p].im, exact[c][2 * k],
                                    exact[c][2 * k + 1]);
        }
        fft_inverse(n, column.data());
        for (int j = 0; j < n; ++j) {
          const ComplexDouble x = at(original, j, c);
          columns_trip.add(column[j].re, column[j].im, static_cast<long double>(n) * x.re,
                           static_cast<long double>(n) * x.im);
        }
      }
      vertical_forward(n, block.data());
      for (int c = 0; c < kVerticalColumns; ++c) {
        for (int p = 0; p < n; ++p) {
          const unsigned k = fftfreq_c(p, n);
          const ComplexDouble y = at(block, p, c);
          vertical_forward_error.add(y.re, y.im, exact[c][2 * k], exact[c][2 * k + 1]);
        }
      }
      vertical_inverse(n, block.data());
      for (int c = 0; c < kVerticalColumns; ++c) {
        for (int j = 0; j < n; ++j) {
          const ComplexDouble y = at(block, j, c), x = at(original, j, c);
          vertical_trip.add(y.re, y.im, static_cast<long double>(n) * x.re,
                            static_cast<long double>(n) * x.im);
        }
      }
    }
    std::printf("%6d %6d | %10.3e %10.3e | %10.3e %10.3e | %10.3e %10.3e | %10.3e %10.3e\n", n,
                blocks, vertical_forward_error.relative_rms(), columns_forward_error.relative_rms(),
                vertical_trip.relative_rms(), columns_trip.relative_rms(),
                vertical_forward_error.relative_worst(), columns_forward_error.relative_worst(),
                vertical_trip.relative_worst(), columns_trip.relative_worst());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 8192;
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);

  std::printf("%6s %7s | %12s %12s %6s | %12s %12s %6s\n", "length", "inputs", "ours fwd",
              "fftw fwd", "ratio", "ours trip", "fftw trip", "ratio");
  for (int n = 2; n <= largest; n *= 2) {
    const int inputs = std::max(2, 65536 / n);
    auto* buffer = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    // The in-place FFTW_MEASURE plans of the benchmark; planning scribbles on
    // the array, which is filled afterwards.
    fftw_plan plus = fftw_plan_dft_1d(n, buffer, buffer, FFTW_BACKWARD, FFTW_MEASURE);
    fftw_plan minus = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    ErrorSum ours_forward, fftw_forward, ours_trip, fftw_trip;
    std::vector<ComplexDouble> x(n), ours(n);
    for (int trial = 0; trial < inputs; ++trial) {
      for (auto& c : x) c = {uniform(rng), uniform(rng)};
      const std::vector<long double> exact = exact_forward(x);

      ours = x;
      fft_forward(n, ours.data());
      for (int p = 0; p < n; ++p) {
        const unsigned k = fftfreq_c(p, n);
        ours_forward.add(ours[p].re, ours[p].im, exact[2 * k], exact[2 * k + 1]);
      }
      fft_inverse(n, ours.data());
      for (int j = 0; j < n; ++j) {
        ours_trip.add(ours[j].re, ours[j].im, static_cast<long double>(n) * x[j].re,
                      static_cast<long double>(n) * x[j].im);
      }

      std::memcpy(buffer, x.data(), sizeof(ComplexDouble) * n);
      fftw_execute(plus);
      for (int k = 0; k < n; ++k) {
        fftw_forward.add(buffer[k][0], buffer[k][1], exact[2 * k], exact[2 * k + 1]);
      }
      fftw_execute(minus);
      for (int j = 0; j < n; ++j) {
        fftw_trip.add(buffer[j][0], buffer[j][1], static_cast<long double>(n) * x[j].re,
                      static_cast<long double>(n) * x[j].im);
      }
    }
    fftw_destroy_plan(plus);
    fftw_destroy_plan(minus);
    fftw_free(buffer);
    const double of = ours_forward.relative_rms(), ff = fftw_forward.relative_rms();
    const double ot = ours_trip.relative_rms(), ft = fftw_trip.relative_rms();
    std::printf("%6d %7d | %12.3e %12.3e %6.2f | %12.3e %12.3e %6.2f\n", n, inputs, of, ff, of / ff,
                ot, ft, ot / ft);
  }
  vertical_table(largest, rng);
  return 0;
}
