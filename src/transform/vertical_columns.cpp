// Length dispatch of the vertical block transforms: one entry per length,
// each with its forward and inverse kernels fully specialised
// (transform/vertical_kernels.h), on the native width's digit-row lanes.
#include "transform/vertical_columns.h"

#include <bit>

#include "transform/simd.h"
#include "transform/vertical_kernels.h"

namespace {

using Kernels = vertical::Kernels<NativeRows>;

template <int N>
void forward_of_length(double* block) {
  Kernels::forward_node<N>(block, vertical::twiddles());
}

template <int N>
void inverse_of_length(double* block) {
  Kernels::inverse_node<N>(block, vertical::twiddles());
}

struct LengthEntry {
  int rows;
  void (*forward)(double*);
  void (*inverse)(double*);
};

// Entry i serves 2^(i+1) rows.
constexpr LengthEntry kLengths[] = {
    {2, forward_of_length<2>, inverse_of_length<2>},
    {4, forward_of_length<4>, inverse_of_length<4>},
    {8, forward_of_length<8>, inverse_of_length<8>},
    {16, forward_of_length<16>, inverse_of_length<16>},
    {32, forward_of_length<32>, inverse_of_length<32>},
    {64, forward_of_length<64>, inverse_of_length<64>},
    {128, forward_of_length<128>, inverse_of_length<128>},
    {256, forward_of_length<256>, inverse_of_length<256>},
    {512, forward_of_length<512>, inverse_of_length<512>},
    {1024, forward_of_length<1024>, inverse_of_length<1024>},
    {2048, forward_of_length<2048>, inverse_of_length<2048>},
    {4096, forward_of_length<4096>, inverse_of_length<4096>},
    {8192, forward_of_length<8192>, inverse_of_length<8192>},
    {16384, forward_of_length<16384>, inverse_of_length<16384>},
};
static_assert(kLengths[13].rows == vertical::kLargestLength);

// The entry of `rows`, or nullptr for a length without one.
const LengthEntry* entry_of(int rows) {
  if (rows < 2 || rows > vertical::kLargestLength ||
      !std::has_single_bit(static_cast<unsigned>(rows))) {
    return nullptr;
  }
  return &kLengths[std::countr_zero(static_cast<unsigned>(rows)) - 1];
}

}  // namespace

void vertical_forward(int rows, double* block) {
  if (const LengthEntry* entry = entry_of(rows)) entry->forward(block);
}

void vertical_inverse(int rows, double* block) {
  if (const LengthEntry* entry = entry_of(rows)) entry->inverse(block);
}
