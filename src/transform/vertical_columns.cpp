#include "transform/vertical_columns.h"

#include <array>

#include "transform/complex_double.h"
#include "transform/fft.h"

namespace {

// Each column out of the block, through the one-column transform, and back.
template <void (*Transform)(int, ComplexDouble*)>
void by_columns(int rows, double* block) {
  thread_local std::array<ComplexDouble, kLongestTransform> column;
  for (int c = 0; c < kVerticalColumns; ++c) {
    for (int i = 0; i < rows; ++i) {
      column[i] = {block[i * kVerticalRowDoubles + c],
                   block[i * kVerticalRowDoubles + kVerticalColumns + c]};
    }
    Transform(rows, column.data());
    for (int i = 0; i < rows; ++i) {
      block[i * kVerticalRowDoubles + c] = column[i].re;
      block[i * kVerticalRowDoubles + kVerticalColumns + c] = column[i].im;
    }
  }
}

}  // namespace

void vertical_forward(int rows, double* block) { by_columns<fft_forward>(rows, block); }
void vertical_inverse(int rows, double* block) { by_columns<fft_inverse>(rows, block); }
