// Length dispatch of the transforms and the scrambled order.
//
// Every supported length has its own entry, with forward and inverse kernels
// fully specialised for that length (transform/fft_kernels.h). Lengths below
// one native vector run the scalar width of the same kernels.
#include "transform/fft.h"

#include <bit>

#include "transform/fft_kernels.h"
#include "transform/simd.h"

namespace {

template <int N>
void forward_of_length(ComplexDouble* a) {
  if constexpr (N < NativeVec::kLanes) {
    split_radix::Kernels<ScalarVec>::forward<N>(a, split_radix::twiddles<ScalarVec>());
  } else {
    split_radix::Kernels<NativeVec>::forward<N>(a, split_radix::twiddles<NativeVec>());
  }
}

template <int N>
void inverse_of_length(ComplexDouble* a) {
  if constexpr (N < NativeVec::kLanes) {
    split_radix::Kernels<ScalarVec>::inverse<N>(a, split_radix::twiddles<ScalarVec>());
  } else {
    split_radix::Kernels<NativeVec>::inverse<N>(a, split_radix::twiddles<NativeVec>());
  }
}

struct LengthEntry {
  int length;
  void (*forward)(ComplexDouble*);
  void (*inverse)(ComplexDouble*);
};

// Entry i serves length 2^(i+1).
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
static_assert(kLengths[13].length == split_radix::kLargestLength);

// The entry of length n, or nullptr for an unsupported length.
const LengthEntry* entry_of(int n) {
  if (n < 2 || n > split_radix::kLargestLength || !std::has_single_bit(static_cast<unsigned>(n))) {
    return nullptr;
  }
  return &kLengths[std::countr_zero(static_cast<unsigned>(n)) - 1];
}

}  // namespace

void fft_forward(int n, ComplexDouble* a) {
  if (const LengthEntry* entry = entry_of(n)) entry->forward(a);
}

void fft_inverse(int n, ComplexDouble* a) {
  if (const LengthEntry* entry = entry_of(n)) entry->inverse(a);
}

void fft_multiply(int n, ComplexDouble* a, const ComplexDouble* b) {
  if (entry_of(n) == nullptr) return;
  if (n < NativeVec::kLanes) {
    split_radix::Kernels<ScalarVec>::multiply(n, a, b);
  } else {
    split_radix::Kernels<NativeVec>::multiply(n, a, b);
  }
}

unsigned fftfreq_c(unsigned p, unsigned n) {
  if (n <= 2) return p;
  if (p < n / 2) return 2 * fftfreq_c(p, n / 2);
  p -= n / 2;
  if (p < n / 4) return 4 * fftfreq_c(p, n / 4) + 1;
  return (4 * fftfreq_c(p - n / 4, n / 4) + n - 1) % n;
}
