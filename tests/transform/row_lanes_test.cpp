// The release on vector lanes at every width the build targets, against the
// one-row forms: every load's lane order, the carry rule against rint_carry
// (exact halves of both signs, the ends of the balanced range, magnitudes up
// to 2^52), the unweighing against unweigh bit for bit, the strided loads
// against the contiguous ones, and the digit and double tiles against the
// layout they promise, with the digits around a tile untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "digits/digit.h"
#include "support/vector_widths.h"
#include "transform/one_level.h"
#include "transform/row_lanes.h"
#include "transform/simd.h"

namespace {

// Values around every multiple k * 10000 + 5000 that decides a carry, at
// small and large k, both signs; then random values of every magnitude.
std::vector<int64_t> carry_values() {
  std::vector<int64_t> values;
  const int64_t big = int64_t{1} << 52;
  for (int64_t k : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{12345}, int64_t{1} << 20,
                    int64_t{1} << 36, big / 10000 - 1}) {
    for (int64_t offset : {-5001, -5000, -4999, -1, 0, 1, 4999, 5000, 5001, 9999}) {
      const int64_t v = k * 10000 + offset;
      if (v >= big) continue;
      values.push_back(v);
      values.push_back(-v);
    }
  }
  values.push_back(big - 1);
  values.push_back(-(big - 1));
  std::mt19937_64 rng(2026);
  for (int bits = 1; bits <= 52; ++bits) {
    std::uniform_int_distribution<int64_t> u(-(int64_t{1} << bits) + 1, (int64_t{1} << bits) - 1);
    for (int n = 0; n < 64; ++n) values.push_back(u(rng));
  }
  return values;
}

template <class Rows>
void check_carry_rule(const char* width) {
  const std::vector<int64_t> values = carry_values();
  for (size_t first = 0; first < values.size(); first += Rows::kRows) {
    alignas(64) double in[Rows::kRows] = {};
    for (int s = 0; s < Rows::kRows && first + s < values.size(); ++s) {
      in[s] = static_cast<double>(values[first + s]);
    }
    Rows value;
    std::memcpy(&value, in, sizeof in);
    Rows digit, carry;
    release_lanes(value, digit, carry);
    alignas(64) double digits[Rows::kRows], carries[Rows::kRows];
    std::memcpy(digits, &digit, sizeof digits);
    std::memcpy(carries, &carry, sizeof carries);
    for (int s = 0; s < Rows::kRows; ++s) {
      const int64_t v = static_cast<int64_t>(in[s]);
      const int64_t carry = rint_carry(v);  // release_value's carry, before it is narrowed
      ASSERT_EQ(carries[s], static_cast<double>(carry)) << width << ": carry of " << v;
      ASSERT_EQ(digits[s], static_cast<double>(v - 10000 * carry)) << width << ": digit of " << v;
    }
  }
}

template <class Rows>
void check_unweigh(const char* width) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coefficient(-1e12, 1e12), weight(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    ComplexDouble c[Rows::kRows], w[Rows::kRows];
    for (int s = 0; s < Rows::kRows; ++s) {
      c[s] = {coefficient(rng), coefficient(rng)};
      w[s] = {weight(rng), weight(rng)};
    }
    Rows re, im, weight_re, weight_im;
    Rows::load_parts(c, re, im);
    Rows::load_parts(w, weight_re, weight_im);
    const RowCoefficients<Rows> lanes = unweigh_lanes(re, im, weight_re, weight_im);
    double low[Rows::kRows], high[Rows::kRows];
    std::memcpy(low, &lanes.low, sizeof low);
    std::memcpy(high, &lanes.high, sizeof high);
    for (int s = 0; s < Rows::kRows; ++s) {
      const Coefficients expected = unweigh(c[s], w[s]);
      const int lane = Rows::lane_of_row(s);
      ASSERT_EQ(low[lane], static_cast<double>(expected.low)) << width << ": trial " << trial;
      ASSERT_EQ(high[lane], static_cast<double>(expected.high)) << width << ": trial " << trial;
    }
  }
}

// The strided load takes p[s * stride] into lane s, as load_parts takes p[s].
template <class Rows>
void check_strided_parts(const char* width) {
  constexpr int kStride = 5;
  std::vector<ComplexDouble> values(Rows::kRows * kStride);
  for (size_t j = 0; j < values.size(); ++j) values[j] = {1.5 * j, -0.25 * j - 7};
  std::vector<ComplexDouble> gathered(Rows::kRows);
  for (int s = 0; s < Rows::kRows; ++s) gathered[s] = values[s * kStride];
  Rows re, im, expected_re, expected_im;
  Rows::load_strided_parts(values.data(), kStride, re, im);
  Rows::load_parts(gathered.data(), expected_re, expected_im);
  EXPECT_EQ(std::memcmp(&re, &expected_re, sizeof re), 0) << width;
  EXPECT_EQ(std::memcmp(&im, &expected_im, sizeof im), 0) << width;
}

// Column r of a tile holds element r of each row s (row[s * pitch + r]) in
// lane lane_of_row(s).
template <class Rows, class Element>
::testing::AssertionResult columns_of_tile(const Rows* columns, const Element* row, int pitch) {
  for (int r = 0; r < kDigitTileColumns; ++r) {
    double lanes[Rows::kRows];
    std::memcpy(lanes, &columns[r], sizeof lanes);
    for (int s = 0; s < Rows::kRows; ++s) {
      if (lanes[Rows::lane_of_row(s)] != row[s * pitch + r]) {
        return ::testing::AssertionFailure() << "row " << s << " column " << r;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A tile of kRows x 8 digits at column 3 of a digit matrix of pitch 21,
// with a digit of every sign; the digits around it must stay as they were.
template <class Rows>
void check_digit_tile(const char* width) {
  constexpr int kPitch = 21, kColumn = 3, kCols = kDigitTileColumns;
  std::vector<Digit> matrix((Rows::kRows + 2) * kPitch);
  for (size_t j = 0; j < matrix.size(); ++j) matrix[j] = static_cast<Digit>(j * 397 % 10001 - 5000);
  const std::vector<Digit> before = matrix;
  Digit* row = matrix.data() + kPitch + kColumn;

  Rows columns[kCols];
  Rows::load_digit_tile(row, kPitch, columns);
  ASSERT_TRUE(columns_of_tile(columns, row, kPitch)) << width;
  for (int r = 0; r < kCols; ++r) {
    columns[r] = fnmadd(Rows::splat(2), columns[r], Rows::splat(r));  // r - 2 digit
  }
  Rows::store_digit_tile(row, kPitch, columns);
  for (size_t j = 0; j < matrix.size(); ++j) {
    const int64_t s = static_cast<int64_t>(j) / kPitch - 1;
    const int64_t r = static_cast<int64_t>(j) % kPitch - kColumn;
    const bool in_tile = s >= 0 && s < Rows::kRows && r >= 0 && r < kCols;
    const int expected = in_tile ? r - 2 * before[j] : before[j];
    ASSERT_EQ(matrix[j], expected) << width << ": element " << j;
  }
}

// A tile of kRows x 8 doubles at column 3 of rows of pitch 21 (a vertical
// block's rows have pitch 16; an odd pitch shows any element taken from the
// wrong row or column).
template <class Rows>
void check_double_tile(const char* width) {
  constexpr int kPitch = 21, kColumn = 3;
  std::vector<double> matrix((Rows::kRows + 2) * kPitch);
  for (size_t j = 0; j < matrix.size(); ++j) matrix[j] = 0.5 * static_cast<double>(j) - 40;
  const double* row = matrix.data() + kPitch + kColumn;
  Rows columns[kDigitTileColumns];
  Rows::load_double_tile(row, kPitch, columns);
  EXPECT_TRUE(columns_of_tile(columns, row, kPitch)) << width;
}

// Every load of the family puts row s into lane lane_of_row(s), the one
// order the releases rely on when they meet coefficients, weights, carries
// and digits lane by lane; store_int32 puts each lane back in its row.
template <class Rows>
void check_lane_order(const char* width) {
  constexpr int n = Rows::kRows;
  ComplexDouble complex[n];
  int32_t words[n];
  Digit digits[n];
  double doubles[n];
  for (int s = 0; s < n; ++s) {
    complex[s] = {10.0 + s, -20.0 - s};
    words[s] = 1000 * s - 77;
    digits[s] = static_cast<Digit>(-5000 + 1111 * s);
    doubles[s] = 0.5 * s - 3;
  }
  Rows re, im;
  Rows::load_parts(complex, re, im);
  const Rows loaded[] = {re, im, Rows::load_int32(words), Rows::load_digits(digits),
                         Rows::load_doubles(doubles)};
  double lanes[std::size(loaded)][n];
  for (size_t k = 0; k < std::size(loaded); ++k) std::memcpy(lanes[k], &loaded[k], sizeof lanes[k]);
  for (int s = 0; s < n; ++s) {
    const int lane = Rows::lane_of_row(s);
    EXPECT_EQ(lanes[0][lane], complex[s].re) << width << ": load_parts, row " << s;
    EXPECT_EQ(lanes[1][lane], complex[s].im) << width << ": load_parts, row " << s;
    EXPECT_EQ(lanes[2][lane], words[s]) << width << ": load_int32, row " << s;
    EXPECT_EQ(lanes[3][lane], digits[s]) << width << ": load_digits, row " << s;
    EXPECT_EQ(lanes[4][lane], doubles[s]) << width << ": load_doubles, row " << s;
  }
  int32_t stored[n];
  Rows::store_int32(stored, loaded[2]);
  for (int s = 0; s < n; ++s) EXPECT_EQ(stored[s], words[s]) << width << ": store_int32, row " << s;
}

// The split loads and stores keep memory order: lane s holds element s.
template <class Rows>
void check_split_order(const char* width) {
  constexpr int n = Rows::kRows;
  ComplexDouble complex[n];
  for (int s = 0; s < n; ++s) complex[s] = {10.0 + s, -20.0 - s};
  Rows re, im;
  Rows::load_split_parts(complex, re, im);
  double lanes[2][n], stored[2][n];
  std::memcpy(lanes[0], &re, sizeof lanes[0]);
  std::memcpy(lanes[1], &im, sizeof lanes[1]);
  Rows::store_split(stored[0], re);
  Rows::store_split(stored[1], im);
  for (int s = 0; s < n; ++s) {
    EXPECT_EQ(lanes[0][s], complex[s].re) << width << ": load_split_parts, element " << s;
    EXPECT_EQ(lanes[1][s], complex[s].im) << width << ": load_split_parts, element " << s;
    EXPECT_EQ(stored[0][s], complex[s].re) << width << ": store_split, element " << s;
    EXPECT_EQ(stored[1][s], complex[s].im) << width << ": store_split, element " << s;
  }
}

template <class Rows>
void check_width(const char* width) {
  check_lane_order<Rows>(width);
  check_carry_rule<Rows>(width);
  check_unweigh<Rows>(width);
  check_strided_parts<Rows>(width);
  check_digit_tile<Rows>(width);
  check_double_tile<Rows>(width);
  check_split_order<Rows>(width);
}

}  // namespace

TEST(RowLanes, ScalarWidthMatchesOneRow) { check_width<ScalarRows>("scalar width"); }

TEST(RowLanes, Avx2WidthMatchesOneRow) {
#ifdef QUORVEX_SIMD_AVX2
  check_width<Avx2Rows>("AVX2 width");
#else
  GTEST_SKIP() << kNoAvx2Width;
#endif
}

TEST(RowLanes, Avx512WidthMatchesOneRow) {
#ifdef QUORVEX_SIMD_AVX512
  check_width<Avx512Rows>("AVX-512 width");
#else
  GTEST_SKIP() << kNoAvx512Width;
#endif
}
