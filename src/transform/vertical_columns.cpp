// Length dispatch of the vertical block transforms: one entry per length,
// each with its forward and inverse kernels fully specialised
// (transform/vertical_kernels.h), on the native width's digit-row lanes.
#include "transform/vertical_columns.h"

#include "transform/length_table.h"
#include "transform/simd.h"
#include "transform/vertical_kernels.h"

namespace {

using Kernels = vertical::Kernels<NativeRows>;

template <int N>
struct OfLength {
  static void forward(double* block) { Kernels::forward_node<N>(block, vertical::twiddles()); }
  static void inverse(double* block) { Kernels::inverse_node<N>(block, vertical::twiddles()); }
};

constexpr LengthTable<double, vertical::kLargestLength, OfLength> kLengths;

}  // namespace

void vertical_forward(int rows, double* block) {
  if (const auto* entry = kLengths.of(rows)) entry->forward(block);
}

void vertical_inverse(int rows, double* block) {
  if (const auto* entry = kLengths.of(rows)) entry->inverse(block);
}
