// Length dispatch of the transforms and the scrambled order.
//
// Every supported length has its own entry, with forward and inverse kernels
// fully specialised for that length (transform/fft_kernels.h). Lengths below
// one native vector run the scalar width of the same kernels.
#include "transform/fft.h"

#include "transform/fft_kernels.h"
#include "transform/length_table.h"
#include "transform/simd.h"

namespace {

template <int N>
struct OfLength {
  static void forward(ComplexDouble* a) {
    if constexpr (N < NativeVec::kLanes) {
      split_radix::Kernels<ScalarVec>::forward<N>(a, split_radix::twiddles<ScalarVec>());
    } else {
      split_radix::Kernels<NativeVec>::forward<N>(a, split_radix::twiddles<NativeVec>());
    }
  }
  static void inverse(ComplexDouble* a) {
    if constexpr (N < NativeVec::kLanes) {
      split_radix::Kernels<ScalarVec>::inverse<N>(a, split_radix::twiddles<ScalarVec>());
    } else {
      split_radix::Kernels<NativeVec>::inverse<N>(a, split_radix::twiddles<NativeVec>());
    }
  }
};

static_assert(split_radix::kLargestLength == kLongestTransform);
constexpr LengthTable<ComplexDouble, split_radix::kLargestLength, OfLength> kLengths;

}  // namespace

void fft_forward(int n, ComplexDouble* a) {
  if (const auto* entry = kLengths.of(n)) entry->forward(a);
}

void fft_inverse(int n, ComplexDouble* a) {
  if (const auto* entry = kLengths.of(n)) entry->inverse(a);
}

void fft_multiply(int n, ComplexDouble* a, const ComplexDouble* b) {
  if (kLengths.of(n) == nullptr) return;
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
