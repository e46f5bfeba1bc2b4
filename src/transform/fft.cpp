// Length dispatch of the transforms and the scrambled order.
//
// Every supported length has its own entry, with forward and inverse kernels
// fully specialised for that length (transform/fft_kernels.h). Lengths below
// one native vector run the scalar width of the same kernels.
#include "transform/fft.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <iterator>
#include <utility>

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

namespace {

// body.template operator()<N>() for n = N, a supported length; nothing else.
template <class Body>
void with_length(int n, const Body& body) {
  if (entry_of(n) == nullptr) return;
  [&]<int... E>(std::integer_sequence<int, E...>) {
    ((n == (2 << E) ? body.template operator()<(2 << E)>() : void()), ...);
  }(std::make_integer_sequence<int, std::size(kLengths)>());
}

// One product walk of length n: leaf.template operator()<K, M>(tw, offset)
// at each leaf of M points. Lengths below one native vector run `separate`,
// the calls the walk stands for: the compiler may contract the scalar
// width's products and sums into fused multiply-adds differently where they
// are inlined into a walk, and the bits must be those of the separate calls.
template <std::size_t F, std::size_t I, class Leaf, class Separate>
void product_walk(int n, const std::array<ComplexDouble*, F>& forward_rows,
                  const std::array<ComplexDouble*, I>& inverse_rows, const Leaf& leaf,
                  const Separate& separate) {
  with_length(n, [&]<int N>() {
    if constexpr (N < NativeVec::kLanes) {
      separate();
    } else {
      using K = split_radix::Kernels<NativeVec>;
      const double* tw = split_radix::twiddles<NativeVec>();
      K::template product_node<N, true>(forward_rows, inverse_rows, 0, [&]<int M>(int o) {
        leaf.template operator()<K, M>(tw, o);
      }, tw);
    }
  });
}

}  // namespace

void fft_square(int n, ComplexDouble* a) {
  product_walk(n, std::array{a}, std::array{a}, [&]<class K, int M>(const double* tw, int o) {
    K::template product_leaf<M>(a + o, nullptr, nullptr, tw);
  }, [&] {
    fft_forward(n, a);
    fft_multiply(n, a, a);
    fft_inverse(n, a);
  });
}

void fft_square_keep(int n, ComplexDouble* a, ComplexDouble* kept) {
  product_walk(n, std::array{a}, std::array{a}, [&]<class K, int M>(const double* tw, int o) {
    K::template product_leaf<M>(a + o, nullptr, kept + o, tw);
  }, [&] {
    fft_forward(n, a);
    std::copy_n(a, n, kept);
    fft_multiply(n, a, a);
    fft_inverse(n, a);
  });
}

void fft_times_transformed(int n, ComplexDouble* a, const ComplexDouble* b) {
  product_walk(n, std::array{a}, std::array{a}, [&]<class K, int M>(const double* tw, int o) {
    K::template product_leaf<M>(a + o, b + o, nullptr, tw);
  }, [&] {
    fft_forward(n, a);
    fft_multiply(n, a, b);
    fft_inverse(n, a);
  });
}

void fft_product_and_square(int n, ComplexDouble* a, ComplexDouble* b) {
  product_walk(n, std::array{a, b}, std::array{a, b}, [&]<class K, int M>(const double* tw, int o) {
    K::template forward_leaf<M>(b + o, tw);
    K::template product_leaf<M>(a + o, b + o, nullptr, tw);
    K::template transformed_product_leaf<M>(b + o, b + o, tw);
  }, [&] {
    fft_forward(n, a);
    fft_forward(n, b);
    fft_multiply(n, a, b);
    fft_multiply(n, b, b);
    fft_inverse(n, a);
    fft_inverse(n, b);
  });
}

void fft_product_keep_second(int n, ComplexDouble* a, ComplexDouble* b) {
  product_walk(n, std::array{a, b}, std::array{a}, [&]<class K, int M>(const double* tw, int o) {
    K::template forward_leaf<M>(b + o, tw);
    K::template product_leaf<M>(a + o, b + o, nullptr, tw);
  }, [&] {
    fft_forward(n, a);
    fft_forward(n, b);
    fft_multiply(n, a, b);
    fft_inverse(n, a);
  });
}

void fft_pair_product_keep_third(int n, ComplexDouble* a, ComplexDouble* b, ComplexDouble* c) {
  const auto leaf = [&]<class K, int M>(const double* tw, int o) {
    K::template forward_leaf<M>(c + o, tw);
    K::template product_leaf<M>(a + o, c + o, nullptr, tw);
    K::template product_leaf<M>(b + o, c + o, nullptr, tw);
  };
  product_walk(n, std::array{a, b, c}, std::array{a, b}, leaf, [&] {
    fft_forward(n, a);
    fft_forward(n, b);
    fft_forward(n, c);
    fft_multiply(n, a, c);
    fft_multiply(n, b, c);
    fft_inverse(n, a);
    fft_inverse(n, b);
  });
}

unsigned fftfreq_c(unsigned p, unsigned n) {
  if (n <= 2) return p;
  if (p < n / 2) return 2 * fftfreq_c(p, n / 2);
  p -= n / 2;
  if (p < n / 4) return 4 * fftfreq_c(p, n / 4) + 1;
  return (4 * fftfreq_c(p - n / 4, n / 4) + n - 1) % n;
}
