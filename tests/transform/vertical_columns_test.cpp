// The vertical block transforms: every column of a block transformed as the
// one-column transforms transform it (same direction, scrambled order, no
// scaling), at every width of the kernels and every length a plan can give
// the columns; against the long double DFT; nothing outside the block
// touched, unsupported lengths ignored.
#include "transform/vertical_columns.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "support/naive_dft.h"
#include "transform/fft.h"
#include "transform/simd.h"
#include "transform/vertical_kernels.h"

namespace {

using BlockTransform = void (*)(int rows, double* block);

// One width's kernels through a plain function-pointer view of the
// per-length templates, 2^1 .. 2^14 rows.
constexpr int kLengthCount = 14;
static_assert(1 << kLengthCount == vertical::kLargestLength);

template <class Rows, bool kForward, int... Logs>
void width_transform(int rows, double* block, std::integer_sequence<int, Logs...>) {
  using Kernels = vertical::Kernels<Rows>;
  const auto if_length = [&]<int N>() {
    if (rows != N) return;
    if constexpr (kForward) {
      Kernels::template forward_node<N>(block, vertical::twiddles());
    } else {
      Kernels::template inverse_node<N>(block, vertical::twiddles());
    }
  };
  (if_length.template operator()<(2 << Logs)>(), ...);
}

struct Contender {
  const char* name;
  BlockTransform forward;
  BlockTransform inverse;
};

template <class Rows>
Contender width_contender(const char* name) {
  using Logs = std::make_integer_sequence<int, kLengthCount>;
  return {name,
          [](int rows, double* block) { width_transform<Rows, true>(rows, block, Logs()); },
          [](int rows, double* block) { width_transform<Rows, false>(rows, block, Logs()); }};
}

// The dispatch and every width the build has (the narrower ones serve
// machines without the wider units; the dispatch runs the widest).
std::vector<Contender> contenders() {
  std::vector<Contender> all = {
      {"vertical_forward/vertical_inverse", vertical_forward, vertical_inverse},
      width_contender<ScalarRows>("scalar rows")};
#if defined(QUORVEX_SIMD_AVX2)
  all.push_back(width_contender<Avx2Rows>("AVX2 rows"));
#endif
#if defined(QUORVEX_SIMD_AVX512)
  all.push_back(width_contender<Avx512Rows>("AVX-512 rows"));
#endif
  return all;
}

std::vector<int> plan_lengths() {
  std::vector<int> lengths;
  for (int rows = 2; rows <= vertical::kLargestLength; rows *= 2) lengths.push_back(rows);
  return lengths;
}

// A vertical block of `rows` rows between guard rows of a sentinel value, with
// random parts in [-1, 1): every column its own values, so that a lane
// mix-up shows.
class GuardedBlock {
 public:
  GuardedBlock(int rows, std::mt19937_64& rng)
      : rows_(rows), storage_((rows + 2 * kGuardRows) * kVerticalRowDoubles, kSentinel) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int i = 0; i < rows * kVerticalRowDoubles; ++i) data()[i] = uniform(rng);
  }

  double* data() { return storage_.data() + kGuardRows * kVerticalRowDoubles; }

  std::vector<ComplexDouble> column(int c) {
    std::vector<ComplexDouble> values(rows_);
    for (int i = 0; i < rows_; ++i) {
      values[i] = {data()[i * kVerticalRowDoubles + c],
                   data()[i * kVerticalRowDoubles + kVerticalColumns + c]};
    }
    return values;
  }

  bool guards_intact() const {
    const auto intact = [](const double* from, const double* to) {
      for (const double* g = from; g < to; ++g) {
        if (std::memcmp(g, &kSentinel, sizeof kSentinel) != 0) return false;
      }
      return true;
    };
    const double* const begin = storage_.data();
    const double* const end = begin + storage_.size();
    return intact(begin, begin + kGuardRows * kVerticalRowDoubles) &&
           intact(end - kGuardRows * kVerticalRowDoubles, end);
  }

 private:
  static constexpr int kGuardRows = 2;
  static constexpr double kSentinel = -7.25e300;
  int rows_;
  std::vector<double> storage_;
};

std::vector<LongComplex> widened(const std::vector<ComplexDouble>& x) {
  std::vector<LongComplex> y(x.size());
  for (size_t j = 0; j < x.size(); ++j) y[j] = {x[j].re, x[j].im};
  return y;
}

// Two roundings of the same split-radix recursion differ by about an ulp
// (observed up to 2.7e-16 relative RMS); a wrong twiddle, slot, sign or lane
// is orders of magnitude above this.
constexpr double kSameTransformRmsBound = 6e-16;
// Against the exact DFT: the one-column kernels' bound.
constexpr double kDftRmsBound = 8e-16;

TEST(VerticalColumns, EveryColumnAsTheOneColumnTransformAtEveryWidth) {
  std::mt19937_64 rng(28);
  for (int rows : plan_lengths()) {
    for (const Contender& contender : contenders()) {
      for (bool forward : {true, false}) {
        SCOPED_TRACE(testing::Message() << contender.name << ", " << rows << " rows, "
                                        << (forward ? "forward" : "inverse"));
        GuardedBlock block(rows, rng);
        std::vector<std::vector<ComplexDouble>> want(kVerticalColumns);
        for (int c = 0; c < kVerticalColumns; ++c) {
          want[c] = block.column(c);
          (forward ? fft_forward : fft_inverse)(rows, want[c].data());
        }
        (forward ? contender.forward : contender.inverse)(rows, block.data());
        EXPECT_TRUE(block.guards_intact());
        for (int c = 0; c < kVerticalColumns; ++c) {
          EXPECT_LT(relative_rms(block.column(c), widened(want[c])), kSameTransformRmsBound)
              << "column " << c;
        }
      }
    }
  }
}

// The exact sums are slow at the longest lengths, so from 2048 rows on two
// columns, a different pair at each length, stand for the block, and from
// 8192 rows on one of them per direction (the test above ties every column
// to the one-column transforms).
TEST(VerticalColumns, ColumnsMatchTheLongDoubleDft) {
  std::mt19937_64 rng(29);
  for (int rows : plan_lengths()) {
    const int log = std::countr_zero(static_cast<unsigned>(rows));
    const int first = log % kVerticalColumns, second = (log + 3) % kVerticalColumns;
    std::vector<int> forward_columns, inverse_columns;
    for (int c = 0; c < kVerticalColumns; ++c) {
      if (rows <= 1024 || (rows <= 4096 && (c == first || c == second))) {
        forward_columns.push_back(c);
        inverse_columns.push_back(c);
      }
    }
    if (rows > 4096) forward_columns = {first}, inverse_columns = {second};
    SCOPED_TRACE(testing::Message() << rows << " rows");
    GuardedBlock natural(rows, rng);
    std::vector<std::vector<ComplexDouble>> before(kVerticalColumns);
    for (int c : forward_columns) before[c] = natural.column(c);
    vertical_forward(rows, natural.data());
    for (int c : forward_columns) {
      EXPECT_LT(relative_rms(to_natural(natural.column(c)), naive_dft(before[c], +1)), kDftRmsBound)
          << "forward, column " << c;
    }
    // The inverse reads the scrambled order: slot p holds frequency fftfreq_c(p).
    GuardedBlock scrambled(rows, rng);
    for (int c : inverse_columns) before[c] = to_natural(scrambled.column(c));
    vertical_inverse(rows, scrambled.data());
    for (int c : inverse_columns) {
      EXPECT_LT(relative_rms(scrambled.column(c), naive_dft(before[c], -1)), kDftRmsBound)
          << "inverse, column " << c;
    }
  }
}

TEST(VerticalColumns, UnsupportedLengthsLeaveTheBlockAlone) {
  std::mt19937_64 rng(30);
  constexpr int kRows = 2 * vertical::kLargestLength + 2;
  GuardedBlock block(kRows, rng);
  const std::vector<double> original(block.data(), block.data() + kRows * kVerticalRowDoubles);
  for (int rows : {0, 1, 3, 6, -8, 12, 8191, 16383, 16385, 32768, -2}) {
    SCOPED_TRACE(testing::Message() << rows << " rows");
    vertical_forward(rows, block.data());
    vertical_inverse(rows, block.data());
    EXPECT_EQ(std::memcmp(block.data(), original.data(), original.size() * sizeof(double)), 0);
  }
}

}  // namespace
