// The transform contract: signs, scrambled order, no scaling, in place,
// nothing touched outside the array, unsupported lengths ignored; and every
// vector width of the kernels against a long double DFT.
#include "transform/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "support/naive_dft.h"
#include "support/vector_widths.h"
#include "transform/fft_kernels.h"
#include "transform/simd.h"

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559L;
constexpr double kEpsilon = 0x1p-52;

std::vector<int> supported_lengths() {
  std::vector<int> lengths;
  for (int n = 2; n <= split_radix::kLargestLength; n *= 2) lengths.push_back(n);
  return lengths;
}

std::vector<ComplexDouble> random_array(int n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<ComplexDouble> x(n);
  for (auto& c : x) c = {uniform(rng), uniform(rng)};
  return x;
}

std::vector<LongComplex> scaled(const std::vector<ComplexDouble>& x, long double factor) {
  std::vector<LongComplex> y(x.size());
  for (size_t j = 0; j < x.size(); ++j) y[j] = factor * LongComplex(x[j].re, x[j].im);
  return y;
}

bool same_bits(const ComplexDouble* a, const ComplexDouble* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(ComplexDouble)) == 0;
}

// Observed errors stay near 1 to 1.5 ulp (2.2e-16 forward, 3.2e-16 round
// trip at 8192 points); a twiddle off in its last few bits, a wrong slot or
// sign is orders of magnitude above these bounds.
constexpr double kForwardRmsBound = 8e-16;
constexpr double kRoundTripRmsBound = 1.2e-15;

// Each vector width's kernels against the naive DFT, through a plain
// function-pointer view of the per-length templates.
using Transform = void (*)(int n, ComplexDouble* a);

template <class Vec, int Log>
void forward_if_length(int n, ComplexDouble* a) {
  constexpr int kLength = 1 << Log;
  if constexpr (kLength >= Vec::kLanes) {
    if (n == kLength)
      split_radix::Kernels<Vec>::template forward<kLength>(a, split_radix::twiddles<Vec>());
  }
}

template <class Vec, int Log>
void inverse_if_length(int n, ComplexDouble* a) {
  constexpr int kLength = 1 << Log;
  if constexpr (kLength >= Vec::kLanes) {
    if (n == kLength)
      split_radix::Kernels<Vec>::template inverse<kLength>(a, split_radix::twiddles<Vec>());
  }
}

template <class Vec, int... Logs>
void forward_width(int n, ComplexDouble* a, std::integer_sequence<int, Logs...>) {
  (forward_if_length<Vec, Logs + 1>(n, a), ...);
}

template <class Vec, int... Logs>
void inverse_width(int n, ComplexDouble* a, std::integer_sequence<int, Logs...>) {
  (inverse_if_length<Vec, Logs + 1>(n, a), ...);
}

// Runs fft_forward / fft_inverse or one width's kernels through the same checks.
struct Contender {
  const char* name;
  int lanes;
  Transform forward;
  Transform inverse;
};

// Lengths 2^1 .. 2^14.
constexpr int kLengthCount = 14;
static_assert(1 << kLengthCount == split_radix::kLargestLength);

template <class Vec>
Contender width_contender(const char* name) {
  return {name, Vec::kLanes,
          [](int n, ComplexDouble* a) {
            forward_width<Vec>(n, a, std::make_integer_sequence<int, kLengthCount>());
          },
          [](int n, ComplexDouble* a) {
            inverse_width<Vec>(n, a, std::make_integer_sequence<int, kLengthCount>());
          }};
}

// Each of `contenders` at every length it has lanes for, against the DFT
// in long double.
void expect_every_length_matches_naive_dft(const std::vector<Contender>& contenders) {
  std::mt19937_64 rng(11);
  for (int n : supported_lengths()) {
    const std::vector<ComplexDouble> x = random_array(n, rng);
    const std::vector<LongComplex> exact = naive_dft(x, +1);
    for (const Contender& c : contenders) {
      if (n < c.lanes) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", n = " << n);
      std::vector<ComplexDouble> a = x;
      c.forward(n, a.data());
      EXPECT_LT(relative_rms(to_natural(a), exact), kForwardRmsBound);
      c.inverse(n, a.data());
      EXPECT_LT(relative_rms(a, scaled(x, n)), kRoundTripRmsBound);
    }
  }
}

TEST(FftKernels, EveryLengthMatchesNaiveDft) {
  expect_every_length_matches_naive_dft({{"fft_forward/fft_inverse", 1, fft_forward, fft_inverse},
                                         width_contender<ScalarVec>("scalar width")});
}

TEST(FftKernels, EveryLengthOfTheAvx2WidthMatchesNaiveDft) {
#ifdef QUORVEX_SIMD_AVX2
  expect_every_length_matches_naive_dft({width_contender<Avx2Vec>("AVX2 width")});
#else
  GTEST_SKIP() << kNoAvx2Width;
#endif
}

TEST(FftKernels, EveryLengthOfTheAvx512WidthMatchesNaiveDft) {
#ifdef QUORVEX_SIMD_AVX512
  expect_every_length_matches_naive_dft({width_contender<Avx512Vec>("AVX-512 width")});
#else
  GTEST_SKIP() << kNoAvx512Width;
#endif
}

// The inverse on its own: scrambled slots in, exp(-2 pi i jk/n) sums out.
TEST(FftKernels, InverseMatchesNaiveDftOfScrambledInput) {
  std::mt19937_64 rng(12);
  for (int n : supported_lengths()) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const std::vector<ComplexDouble> spectrum = random_array(n, rng);  // natural frequency order
    std::vector<ComplexDouble> a(n);
    for (int p = 0; p < n; ++p) a[p] = spectrum[fftfreq_c(p, n)];
    fft_inverse(n, a.data());
    EXPECT_LT(relative_rms(a, naive_dft(spectrum, -1)), kForwardRmsBound);
  }
}

// An impulse at index 1 has transform w^k in the slot of frequency k, so this
// pins down each slot's frequency and the sign at once; at index 0 every slot is 1.
TEST(FftKernels, ImpulsesGiveTheRootOfEachSlotsFrequency) {
  for (int n : supported_lengths()) {
    for (int index : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", impulse at " << index);
      std::vector<ComplexDouble> a(n, ComplexDouble{0, 0});
      a[index] = {1, 0};
      fft_forward(n, a.data());
      double worst = 0;
      for (int p = 0; p < n; ++p) {
        const LongComplex want = std::polar(1.0L, kTwoPi * index * fftfreq_c(p, n) / n);
        worst =
            std::max(worst, static_cast<double>(std::abs(LongComplex(a[p].re, a[p].im) - want)));
      }
      EXPECT_LT(worst, 4 * kEpsilon * std::log2(n));
    }
  }
}

TEST(FftKernels, WorkedSmallTransforms) {
  // Length 4, impulse at index 1: 1, -1, i, -i (frequencies 0, 2, 1, 3). Exact.
  ComplexDouble four[4] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
  fft_forward(4, four);
  const ComplexDouble want_four[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(four[p].re, want_four[p].re) << p;
    EXPECT_EQ(four[p].im, want_four[p].im) << p;
  }
  // Length 2: forward and inverse are the same butterfly (a0 + a1, a0 - a1).
  ComplexDouble two[2] = {{3, -1}, {0.5, 2}};
  fft_forward(2, two);
  EXPECT_EQ(two[0].re, 3.5);
  EXPECT_EQ(two[0].im, 1);
  EXPECT_EQ(two[1].re, 2.5);
  EXPECT_EQ(two[1].im, -3);
  fft_inverse(2, two);
  EXPECT_EQ(two[0].re, 6);
  EXPECT_EQ(two[0].im, -2);
  EXPECT_EQ(two[1].re, 1);
  EXPECT_EQ(two[1].im, 4);
}

TEST(FftFreq, WorkedOrders) {
  const std::vector<std::pair<unsigned, std::vector<unsigned>>> orders = {
      {2, {0, 1}},
      {4, {0, 2, 1, 3}},
      {8, {0, 4, 2, 6, 1, 5, 7, 3}},
      {16, {0, 8, 4, 12, 2, 10, 14, 6, 1, 9, 5, 13, 15, 7, 3, 11}},
  };
  for (const auto& [n, order] : orders) {
    for (unsigned p = 0; p < n; ++p)
      EXPECT_EQ(fftfreq_c(p, n), order[p]) << "n = " << n << ", p = " << p;
  }
  EXPECT_EQ(fftfreq_c(7, 8), 3u);
  EXPECT_EQ(fftfreq_c(15, 16), 11u);
}

TEST(FftFreq, IsAPermutationWithTheSplitRadixQuarters) {
  for (int n : supported_lengths()) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<int> seen(n, 0);
    for (int p = 0; p < n; ++p) {
      const unsigned k = fftfreq_c(p, n);
      ASSERT_LT(k, static_cast<unsigned>(n));
      ++seen[k];
      // Even frequencies fill the first half, 4k + 1 the third quarter and
      // 4k - 1 the last.
      if (n >= 4 && p < n / 2) {
        EXPECT_EQ(k % 2, 0u) << "p = " << p;
      } else if (n >= 4) {
        EXPECT_EQ(k % 4, p < 3 * n / 4 ? 1u : 3u) << "p = " << p;
      }
    }
    for (int k = 0; k < n; ++k) EXPECT_EQ(seen[k], 1) << "frequency " << k;
  }
}

// Guards around the array catch stray vector stores; a start 16 bytes off a
// 64-byte boundary (as the rows of a work matrix are) must give the same bits.
TEST(FftKernels, InPlaceWithinBoundsAndIndependentOfAlignment) {
  constexpr int kGuard = 8;
  const ComplexDouble sentinel = {-7.25, 1e300};
  std::mt19937_64 rng(13);
  for (int n : supported_lengths()) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const std::vector<ComplexDouble> x = random_array(n, rng), y = random_array(n, rng);
    std::vector<ComplexDouble> reference;
    for (int offset : {0, 1, 2, 3}) {
      // 64-byte aligned storage, then the array starts `offset` elements in.
      std::vector<ComplexDouble> storage(n + 2 * kGuard + 4 + 4, sentinel);
      const auto base = reinterpret_cast<uintptr_t>(storage.data());
      ComplexDouble* start =
          storage.data() + ((64 - base % 64) % 64) / sizeof(ComplexDouble) + kGuard + offset;
      std::copy(x.begin(), x.end(), start);
      fft_forward(n, start);
      fft_multiply(n, start, y.data());
      fft_multiply(n, start, start);
      fft_inverse(n, start);
      for (ComplexDouble* g = storage.data(); g < start; ++g) ASSERT_TRUE(same_bits(g, &sentinel, 1));
      for (ComplexDouble* g = start + n; g < storage.data() + storage.size(); ++g) {
        ASSERT_TRUE(same_bits(g, &sentinel, 1));
      }
      if (offset == 0) {
        reference.assign(start, start + n);
      } else {
        EXPECT_TRUE(same_bits(start, reference.data(), n)) << "offset " << offset;
      }
    }
  }
}

TEST(FftKernels, UnsupportedLengthsLeaveTheArrayAlone) {
  std::mt19937_64 rng(14);
  const std::vector<ComplexDouble> original = random_array(65536 + 8, rng);
  const std::vector<ComplexDouble> other = random_array(65536 + 8, rng);
  for (int n : {3, 32768, 0, -8, 1, 6, 12, 8191, 8193, 16383, 16385, 65536, -2}) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<ComplexDouble> a = original;
    fft_forward(n, a.data());
    EXPECT_TRUE(same_bits(a.data(), original.data(), a.size()));
    fft_inverse(n, a.data());
    EXPECT_TRUE(same_bits(a.data(), original.data(), a.size()));
    fft_multiply(n, a.data(), other.data());
    EXPECT_TRUE(same_bits(a.data(), original.data(), a.size()));
  }
}

// Slot-by-slot product against long double; b unchanged; b == a squares.
TEST(FftMultiply, ProductsAndSquaresSlotBySlot) {
  std::mt19937_64 rng(15);
  for (int n : supported_lengths()) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const std::vector<ComplexDouble> x = random_array(n + 1, rng), y = random_array(n + 1, rng);
    std::vector<ComplexDouble> a = x, b = y, square = x;
    fft_multiply(n, a.data(), b.data());
    fft_multiply(n, square.data(), square.data());
    EXPECT_TRUE(same_bits(b.data(), y.data(), n + 1));
    EXPECT_TRUE(same_bits(&a[n], &x[n], 1));
    EXPECT_TRUE(same_bits(&square[n], &x[n], 1));
    for (int p = 0; p < n; ++p) {
      const LongComplex xp(x[p].re, x[p].im), yp(y[p].re, y[p].im);
      // Each part is one product plus one rounded product: within 2 ulp of the scale.
      const long double bound = 2 * kEpsilon * std::abs(xp) * std::abs(yp);
      EXPECT_LE(std::abs(LongComplex(a[p].re, a[p].im) - xp * yp), bound) << "p = " << p;
      EXPECT_LE(std::abs(LongComplex(square[p].re, square[p].im) - xp * xp),
                2 * kEpsilon * std::norm(xp))
          << "p = " << p;
    }
  }
}

// The convolution the one- and two-level transforms rely on: forward both, multiply, inverse gives
// n times the cyclic convolution, for integer data exactly after rounding.
TEST(FftMultiply, CyclicConvolutionOfIntegers) {
  std::mt19937_64 rng(16);
  std::uniform_int_distribution<int> digit(-5000, 5000);
  for (int n : supported_lengths()) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<ComplexDouble> a(n), b(n);
    std::vector<long long> x(n), y(n);
    for (int j = 0; j < n; ++j) {
      x[j] = digit(rng);
      y[j] = digit(rng);
      a[j] = {static_cast<double>(x[j]), 0};
      b[j] = {static_cast<double>(y[j]), 0};
    }
    fft_forward(n, a.data());
    fft_forward(n, b.data());
    fft_multiply(n, a.data(), b.data());
    fft_inverse(n, a.data());
    double worst = 0;
    for (int k = 0; k < n; ++k) {
      long long sum = 0;
      for (int j = 0; j <= k; ++j) sum += x[j] * y[k - j];
      for (int j = k + 1; j < n; ++j) sum += x[j] * y[k - j + n];
      worst = std::max(worst, std::fabs(a[k].re / n - static_cast<double>(sum)));
      worst = std::max(worst, std::fabs(a[k].im / n));
    }
    EXPECT_LT(worst, 0.05);
  }
}

}  // namespace
