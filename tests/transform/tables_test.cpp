// Weight and twiddle tables: their values, the order the two-level passes
// read the twiddles in, and what the weights are for (a right-angle
// convolution that needs no division by n).
#include "transform/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "platform/worker_pool.h"
#include "transform/fft.h"
#include "transform/level_plan.h"

// Named, not anonymous: the unity build compiles the folder's test files as
// one translation unit, where another file has helpers of the same names.
namespace tables_test {

using LongComplex = std::complex<long double>;

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr double kEpsilon = 0x1p-52;

// Distance of a stored entry from scale * exp(i angle), in units of the scale.
double distance(const ComplexDouble& entry, long double scale, long double angle) {
  const LongComplex want = std::polar(scale, angle);
  return static_cast<double>(std::abs(LongComplex(entry.re, entry.im) - want) / scale);
}

bool same_bits(const ComplexDouble& a, const ComplexDouble& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(WeightTable, OneLevelEntriesAreScaledPowersOfARootOfI) {
  for (int n = 2; n <= 8192; n *= 2) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<ComplexDouble> w(n);
    build_weight_table(PlanKind::one_level, n, w.data());
    const long double scale = std::pow(static_cast<long double>(n), -1.0L / 3);
    // The angle step is the double nearest to (pi/2)/n, as the table uses.
    const long double step = 1.5707963267948966 / n;
    double worst = 0;
    for (int j = 0; j < n; ++j) worst = std::max(worst, distance(w[j], scale, j * step));
    // Within a couple of ulp of n^(-1/3) exp(i j pi / 2n); the last angle is
    // (n-1) pi / 2n, just short of pi / 2.
    EXPECT_LT(worst, 3 * kEpsilon);
    EXPECT_GT(w[n - 1].re, 0.0);
    // s^3 n = 1 is what lets the inverse transform go unscaled.
    const long double s = std::hypot(static_cast<long double>(w[0].re), w[0].im);
    EXPECT_NEAR(static_cast<double>(s * s * s * n), 1.0, 4 * kEpsilon);
  }
}

TEST(WeightTable, WorkedValuesAndTwoLevelRowWeights) {
  // One-level n = 2: (s, 0) and s (cos pi/4, sin pi/4), s = 2^(-1/3).
  ComplexDouble two[2];
  build_weight_table(PlanKind::one_level, 2, two);
  const double s = std::pow(2.0, -0.3333333333333333);
  EXPECT_EQ(two[0].re, s);
  EXPECT_EQ(two[0].im, 0.0);
  EXPECT_NEAR(two[1].re, s * std::sqrt(0.5), kEpsilon);
  EXPECT_NEAR(two[1].im, s * std::sqrt(0.5), kEpsilon);

  // Two-level: scale 1, entry 0 exactly (1, 0), entry i = exp(i i pi / 2P).
  for (int rows : {64, 128, 8192}) {
    SCOPED_TRACE(testing::Message() << "P = " << rows);
    std::vector<ComplexDouble> w(rows);
    build_weight_table(PlanKind::two_level, rows, w.data());
    EXPECT_EQ(w[0].re, 1.0);
    EXPECT_EQ(w[0].im, 0.0);
    double worst = 0;
    for (int i = 0; i < rows; ++i)
      worst = std::max(worst, distance(w[i], 1.0L, i * kPi / (2 * rows)));
    EXPECT_LT(worst, 2 * kEpsilon);
  }
}

TEST(WeightTable, NonPositiveLengthWritesNothing) {
  const ComplexDouble sentinel = {123.5, -9.0};
  for (const PlanKind type : {PlanKind::one_level, PlanKind::two_level}) {
    for (int length : {0, -1, -64}) {
      ComplexDouble slot[2] = {sentinel, sentinel};
      build_weight_table(type, length, slot);
      EXPECT_TRUE(same_bits(slot[0], sentinel) && same_bits(slot[1], sentinel))
          << "kind " << static_cast<int>(type) << ", length " << length;
    }
  }
}

// The entries follow the recipe exactly: the double step (pi/2)/n, the angle
// j * step in long double, cos and sin in long double, products with the
// double scale rounded once. A table that computed angles in double, or
// rounded twice, differs in some last bits.
TEST(WeightTable, EntriesFollowTheLongDoubleRecipeBitForBit) {
  for (int n : {2, 64, 2048, 8192}) {
    std::vector<ComplexDouble> w(n);
    build_weight_table(PlanKind::one_level, n, w.data());
    const double scale = std::pow(static_cast<double>(n), -0.3333333333333333);
    const double step = 1.5707963267948966 / n;
    for (int j = 0; j < n; ++j) {
      const long double angle = static_cast<long double>(j) * step;
      const ComplexDouble want = {static_cast<double>(scale * std::cos(angle)),
                             static_cast<double>(scale * std::sin(angle))};
      ASSERT_TRUE(same_bits(w[j], want)) << "n = " << n << ", j = " << j;
    }
  }
}

struct MatrixShape {
  int rows, cols;
};

// Every block factor (d, j) and column factor (j, r) has its index, the
// block factors run 0, 1, 2, ... in the two-level passes' reading order
// (blocks from the highest columns down, slots up) and the column factors
// follow them slot by slot, together filling the plan's table exactly; the
// block factor is N^(-1/3) exp(2 pi i (f + 1/4) d / N) and the column factor
// exp(2 pi i (f + 1/4) r / N), f = fftfreq_c(j, P), each the exact root
// rounded to double (the angle 2 pi k / (4N), k = d (4f + 1) or r (4f + 1),
// is an exact integer multiple; within an ulp of the scale even where the
// angle nears 2 pi).
TEST(TwiddleTable, FactorsFollowTheReadingOrderAndAreRoundedExactRoots) {
  constexpr int kBlockWidth = 8;
  for (const MatrixShape shape : {MatrixShape{8, 8}, MatrixShape{8, 16}, MatrixShape{64, 128},
                                  MatrixShape{128, 128}, MatrixShape{512, 1024}}) {
    const int rows = shape.rows, cols = shape.cols;
    const long long total = static_cast<long long>(rows) * cols;
    SCOPED_TRACE(testing::Message() << "P = " << rows << ", Q = " << cols);
    const int64_t entries = two_level_plan(rows, cols).twiddle_count;
    ASSERT_EQ(entries, twiddle_table_entries(rows, cols, kBlockWidth));
    ASSERT_EQ(entries, total / kBlockWidth + int64_t{kBlockWidth} * rows);
    std::vector<ComplexDouble> table(entries);
    build_twiddle_table(rows, cols, kBlockWidth, table.data());
    const long double scale = std::pow(static_cast<double>(total), -0.3333333333333333);
    const auto angle = [total](int64_t column, int64_t turn) {
      return 2 * kPi * static_cast<long double>(column * turn) / (4 * total);
    };
    long long expected_index = 0;
    double worst_block = 0, worst_column = 0;
    for (int d = cols - kBlockWidth; d >= 0; d -= kBlockWidth) {
      for (int j = 0; j < rows; ++j) {
        const int64_t index = twiddle_block_index(rows, cols, kBlockWidth, d, j);
        ASSERT_EQ(index, expected_index) << "d = " << d << ", j = " << j;
        ++expected_index;
        const long long turn = 4LL * fftfreq_c(j, rows) + 1;
        worst_block = std::max(worst_block, distance(table[index], scale, angle(d, turn)));
      }
    }
    for (int j = 0; j < rows; ++j) {
      const long long turn = 4LL * fftfreq_c(j, rows) + 1;
      for (int r = 0; r < kBlockWidth; ++r) {
        const int64_t index = twiddle_column_index(rows, cols, kBlockWidth, j, r);
        ASSERT_EQ(index, expected_index) << "j = " << j << ", r = " << r;
        ++expected_index;
        worst_column = std::max(worst_column, distance(table[index], 1.0L, angle(r, turn)));
      }
    }
    EXPECT_EQ(expected_index, entries);
    EXPECT_LT(worst_block, 0.75 * kEpsilon);
    EXPECT_LT(worst_column, 0.75 * kEpsilon);
  }
}

// What the column moves form from the factors: block_twiddles points at
// block d's factors, and for every slot and column of every block the
// product A(d, j) * B(j, r) is within a few ulps of the one-piece twiddle
// N^(-1/3) exp(2 pi i (f + 1/4) q / N), q = d + r: the factorisation
// loses nothing the precision margin would notice (A and B each within half
// an ulp, the product's rounding about one more).
TEST(TwiddleTable, FactorProductsAreTheTwiddlesOfEveryColumn) {
  constexpr int kBlockWidth = 8;
  for (const MatrixShape shape :
       {MatrixShape{8, 16}, MatrixShape{64, 128}, MatrixShape{256, 512}}) {
    const int rows = shape.rows, cols = shape.cols;
    const long long total = static_cast<long long>(rows) * cols;
    SCOPED_TRACE(testing::Message() << "P = " << rows << ", Q = " << cols);
    std::vector<ComplexDouble> table(twiddle_table_entries(rows, cols, kBlockWidth));
    build_twiddle_table(rows, cols, kBlockWidth, table.data());
    const long double scale = std::pow(static_cast<double>(total), -0.3333333333333333);
    double worst = 0;
    for (int d = 0; d < cols; d += kBlockWidth) {
      const BlockTwiddles t = block_twiddles(table.data(), rows, cols, kBlockWidth, d);
      ASSERT_EQ(t.block - table.data(), twiddle_block_index(rows, cols, kBlockWidth, d, 0));
      ASSERT_EQ(t.columns - table.data(), twiddle_column_index(rows, cols, kBlockWidth, 0, 0));
      for (int j = 0; j < rows; ++j) {
        const long long turn = 4LL * fftfreq_c(j, rows) + 1;
        const ComplexDouble a = t.block[j];
        for (int r = 0; r < kBlockWidth; ++r) {
          const ComplexDouble b = t.columns[j * kBlockWidth + r];
          const ComplexDouble product = {std::fma(b.re, a.re, -(b.im * a.im)),
                                         std::fma(b.im, a.re, b.re * a.im)};
          const long double angle =
              2 * kPi * static_cast<long double>((d + r) * turn) / (4 * total);
          worst = std::max(worst, distance(product, scale, angle));
        }
      }
    }
    EXPECT_LT(worst, 2.5 * kEpsilon);
  }
}

// A team shares out the blocks; every entry is computed as by one thread.
TEST(TwiddleTable, TeamFillsTheSameTable) {
  constexpr int kRows = 64, kCols = 256;
  const int64_t entries = twiddle_table_entries(kRows, kCols, 8);
  std::vector<ComplexDouble> alone(entries), together(entries);
  build_twiddle_table(kRows, kCols, 8, alone.data());
  WorkerPool team(3);
  build_twiddle_table(kRows, kCols, 8, together.data(), &team);
  EXPECT_EQ(std::memcmp(alone.data(), together.data(), alone.size() * sizeof(ComplexDouble)), 0);
}

TEST(TwiddleTable, WorkedValues) {
  constexpr int kRows = 64, kCols = 128, kBlockWidth = 8;
  std::vector<ComplexDouble> table(twiddle_table_entries(kRows, kCols, kBlockWidth));
  build_twiddle_table(kRows, kCols, kBlockWidth, table.data());
  const double scale = std::pow(static_cast<double>(kRows * kCols), -0.3333333333333333);
  const long double step = 6.283185307179586 / (kRows * kCols);
  // The first block factors: block d = 120, row slot 0 (frequency 0), then
  // row slot 1, frequency fftfreq_c(1, 64) = 32.
  EXPECT_LT(distance(table[0], scale, 0.25L * 120 * step), 2 * kEpsilon);
  ASSERT_EQ(fftfreq_c(1, kRows), 32u);
  EXPECT_LT(distance(table[1], scale, 32.25L * 120 * step), 2 * kEpsilon);
  // Block d = 0 holds (N^(-1/3), 0) exactly in every slot, and column r = 0
  // of every slot is (1, 0) exactly: the twiddle of column 0 is the scale.
  for (int j = 0; j < kRows; ++j) {
    const ComplexDouble& a = table[twiddle_block_index(kRows, kCols, kBlockWidth, 0, j)];
    const ComplexDouble& b = table[twiddle_column_index(kRows, kCols, kBlockWidth, j, 0)];
    EXPECT_TRUE(a.re == scale && a.im == 0.0) << "j = " << j;
    EXPECT_TRUE(b.re == 1.0 && b.im == 0.0) << "j = " << j;
  }
  // The column factors start right after the 64 * 16 block factors: slot
  // 0, columns 0..7, angles (1/4) r step.
  const int64_t first_column = twiddle_column_index(kRows, kCols, kBlockWidth, 0, 0);
  ASSERT_EQ(first_column, 64 * 16);
  for (int r = 0; r < kBlockWidth; ++r) {
    EXPECT_LT(distance(table[first_column + r], 1.0L, 0.25L * r * step), 2 * kEpsilon)
        << "r = " << r;
  }
}

// What the one-level weights are for: weigh two digit vectors, transform,
// multiply, transform back and unweigh with conj(W). The real parts are the
// product coefficients P_0..P_(n-1), the imaginary parts the wrapped
// P_n..P_(2n-2) (and 0), with no division by n anywhere.
TEST(WeightTable, OneLevelWeightsGiveTheRightAngleConvolution) {
  std::mt19937_64 rng(21);
  std::uniform_int_distribution<int> digit(-5000, 5000);
  for (int n : {2, 4, 8, 64, 1024}) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<ComplexDouble> w(n), a(n), b(n);
    build_weight_table(PlanKind::one_level, n, w.data());
    std::vector<long long> x(n), y(n), coefficient(2 * n, 0);
    for (int j = 0; j < n; ++j) {
      x[j] = digit(rng);
      y[j] = digit(rng);
      a[j] = {x[j] * w[j].re, x[j] * w[j].im};
      b[j] = {y[j] * w[j].re, y[j] * w[j].im};
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) coefficient[i + j] += x[i] * y[j];
    }
    fft_forward(n, a.data());
    fft_forward(n, b.data());
    fft_multiply(n, a.data(), b.data());
    fft_inverse(n, a.data());
    double worst = 0;
    for (int j = 0; j < n; ++j) {
      const long double re = a[j].re, im = a[j].im, wr = w[j].re, wi = w[j].im;
      const long double low = re * wr + im * wi, high = im * wr - re * wi;
      worst = std::max(worst, static_cast<double>(std::fabs(low - coefficient[j])));
      worst = std::max(worst, static_cast<double>(std::fabs(high - coefficient[j + n])));
    }
    EXPECT_LT(worst, 0.05);
  }
}

}  // namespace tables_test
