// The two-level back halves: what they leave alone (the work matrix, the
// pitch padding), ripples that cross a whole digit row, and the top check
// of two_level_release_square_low_negated with its report.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ops/fused_ops.h"
#include "support/level_buffers.h"
#include "support/ops_oracle.h"
#include "transform/back_block_layout.h"
#include "transform/back_halves.h"
#include "transform/releases.h"
#include "transform/two_level.h"
#include "transform/vertical_moves.h"

namespace {

constexpr ComplexDouble kPadding = {-1.25e300, 3.5e-300};

bool is_padding(const ComplexDouble& c) { return std::memcmp(&c, &kPadding, sizeof c) == 0; }

// Element Q (the first padding slot) of every matrix row and elements P, P + 1 of every column-block
// row still hold the padding sentinel. Where the forward half moves vertical blocks
// (transform/vertical_moves.h), those take the first 128 P bytes of a column block from its
// first 64-byte boundary on, over the padding of column-block rows 0..6: there only row 7's lies
// past what either layout uses (the vertical moves' own bounds are column_moves_test's). Where
// the back half's blocks are vertical (transform/back_block_layout.h), only the padding past its
// P rows of 8 complex values is checked.
::testing::AssertionResult padding_intact(const LevelBuffers& b, const char* what) {
  const LevelPlan& p = b.plan;
  for (int j = 0; j < p.rows; ++j) {
    const int64_t at = int64_t{j} * p.matrix_pitch + p.cols;
    if (!is_padding(b.work[at])) return ::testing::AssertionFailure() << what << ": work row " << j;
    if (!is_padding(b.cache[at]))
      return ::testing::AssertionFailure() << what << ": cache row " << j;
  }
  const int first_padded_row =
      column_moves::uses_vertical_moves<NativeRows>(p.block_width) ? p.block_width - 1 : 0;
  for (const std::vector<ComplexDouble>* block : {&b.column_blocks[0], &b.column_blocks[1]}) {
    for (int r = first_padded_row; r < p.block_width; ++r) {
      for (int e : {p.rows, p.rows + 1}) {
        const int64_t at = int64_t{r} * p.block_pitch + e;
        if (back_blocks_are_vertical(p) && at < int64_t{kVerticalColumns} * p.rows) continue;
        if (!is_padding((*block)[static_cast<size_t>(at)])) {
          return ::testing::AssertionFailure()
                 << what << ": column block row " << r << " element " << e;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void fill_padding(LevelBuffers& b) {
  for (auto* v : {&b.work, &b.cache, &b.column_blocks[0], &b.column_blocks[1]}) {
    std::fill(v->begin(), v->end(), kPadding);
  }
}

}  // namespace

// Every buffer starts filled with the sentinel; the forward halves, row
// passes and back halves of all four operations must leave the padding.
TEST(TwoLevelRelease, PitchPaddingIsNeverWritten) {
  std::mt19937_64 rng(61);
  for (int t : {6, 7, 10}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p);
    const std::vector<Digit> x = near_square_root(rng, N);
    const std::vector<Digit> y = make_digits(rng, N, DigitPattern::kRandomBalanced);
    std::vector<Digit> z(2 * N + 1, 0);

    fill_padding(b);
    testing::internal::CaptureStdout();
    square_low_negated(b.level(), x.data(), z.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(padding_intact(b, "square_low_negated"));
    multiply_cached_high(b.level(), y.data(), z.data());
    EXPECT_TRUE(padding_intact(b, "multiply_cached_high"));
    subtract_cached_product_high(b.level(), y.data(), z.data());
    EXPECT_TRUE(padding_intact(b, "subtract_cached_product_high"));

    fill_padding(b);
    product_high(b.level(), x.data(), y.data(), z.data());
    EXPECT_TRUE(padding_intact(b, "product_high"));
  }
}

// The back halves only read the work matrix: the same matrix released three
// times gives the same digits, and its bits do not change.
TEST(TwoLevelRelease, BackHalvesLeaveTheWorkMatrixUnchanged) {
  std::mt19937_64 rng(62);
  LevelBuffers b(two_level_plan(9));
  const LevelPlan& p = b.plan;
  const int64_t N = operand_digits(p);
  const std::vector<Digit> x = near_square_root(rng, N);
  const Level level = b.level();
  columns_forward(level, x.data(), b.work.data());
  rows_square(level, b.work.data());
  const std::vector<ComplexDouble> matrix = b.work;
  const auto unchanged = [&] {
    return std::memcmp(matrix.data(), b.work.data(), matrix.size() * sizeof(ComplexDouble)) == 0;
  };
  const std::vector<int64_t> S = product_coefficients(x.data(), x.data(), N);

  std::vector<Digit> high(N + 1, 0), again(N + 1, 0), low(2 * N + 1, 0);
  two_level_release_product_high(level, high.data(), b.work.data());
  EXPECT_TRUE(unchanged()) << "two_level_release_product_high";
  EXPECT_TRUE(is_high_half(high.data(), N, S, true));
  two_level_release_product_high_subtract(level, again.data(), b.work.data());
  EXPECT_TRUE(unchanged()) << "two_level_release_product_high_subtract";
  EXPECT_TRUE(
      is_high_half_subtracted(std::vector<Digit>(N + 1, 0).data(), again.data(), N, S, true));
  testing::internal::CaptureStdout();
  two_level_release_square_low_negated(level, low.data(), b.work.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(unchanged()) << "two_level_release_square_low_negated";
  EXPECT_TRUE(is_negated_low_square(low.data() + N, N, S));
}

// Digit row 0 releases Q digits of 4999 and row 1 carries +1 out of its
// column 0 (6000 leaves -4000): the ripple of that carry turns every digit
// of row 0 into -5000 and would pass z[1]. It must stop there and hand its
// carry to z[0] (0 + 1), not to the cell before the destination nor into
// the z[0] that the close overwrites. x * 1 is x shifted by one digit.
TEST(TwoLevelRelease, HighHalfRippleThroughAWholeRowReachesDigitZero) {
  for (int t : {6, 9}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p), Q = p.cols;
    std::vector<Digit> x(N, 0), one(N, 0), minus_x(N, 0);
    for (int64_t m = 0; m < Q; ++m) x[m] = 4999;
    x[Q] = 6000;
    one[0] = 1;
    for (int64_t m = 0; m < N; ++m) minus_x[m] = static_cast<Digit>(-x[m]);
    const std::vector<int64_t> P = product_coefficients(x.data(), one.data(), N);
    std::vector<Digit> expected(N + 1, 0);
    expected[0] = 1;
    for (int64_t k = 1; k <= Q; ++k) expected[k] = -5000;
    expected[Q + 1] = -4000;

    GuardedDigits z(N + 1);
    product_high(b.level(), x.data(), one.data(), z.data());
    EXPECT_EQ(std::vector<Digit>(z.data(), z.data() + N + 1), expected) << shape_name(p);
    EXPECT_TRUE(is_high_half(z.data(), N, P, true)) << shape_name(p);
    EXPECT_TRUE(z.guards_intact()) << shape_name(p);

    // 0 - (-x) * 1 through the subtracting member, with 1's kept transform.
    keep_transform(b, one.data());
    GuardedDigits w(N + 1);
    std::fill(w.data(), w.data() + N + 1, 0);
    subtract_cached_product_high(b.level(), minus_x.data(), w.data());
    EXPECT_EQ(std::vector<Digit>(w.data(), w.data() + N + 1), expected) << shape_name(p);
    EXPECT_TRUE(w.guards_intact()) << shape_name(p);
  }
}

// The low-half estimate enters with the sign of the member: x has 6000, 1 at
// digits N-2, N-1 and y has 5000 at digit 0 and 10000 at digit 3, so
// H_1 = 6000 * 10000 (c1 = +-6000), H_0 = 0 (c0 = rint(+-0.6) = +-1) and
// L_(N-1) = 5000 carries only together with c0. The high half ends in 3000, 1
// and the subtraction from 0 in -3000, -1.
TEST(TwoLevelRelease, LowHalfEstimateEntersWithTheMembersSign) {
  for (int t : {6, 8}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p);
    std::vector<Digit> x(N, 0), y(N, 0);
    x[N - 2] = 6000;
    x[N - 1] = 1;
    y[0] = 5000;
    y[3] = 10000;
    const std::vector<int64_t> P = product_coefficients(x.data(), y.data(), N);

    GuardedDigits high(N + 1);
    product_high(b.level(), x.data(), y.data(), high.data());
    EXPECT_EQ(high.data()[N - 2], 3000) << shape_name(p);
    EXPECT_EQ(high.data()[N - 1], 1) << shape_name(p);
    EXPECT_TRUE(is_high_half(high.data(), N, P, true)) << shape_name(p);

    // product_high left y's transform in cache.
    std::vector<Digit> zero(N + 1, 0), w(N + 1, 0);
    subtract_cached_product_high(b.level(), x.data(), w.data());
    EXPECT_EQ(w[N - 2], -3000) << shape_name(p);
    EXPECT_EQ(w[N - 1], -1) << shape_name(p);
    EXPECT_TRUE(is_high_half_subtracted(zero.data(), w.data(), N, P, true)) << shape_name(p);
  }
}

// The same for the negated low half of a square, whose ripples must stop at
// z[N + 1] and give their carry to the top value. x = 1 at digit N-1 plus
// digits 1..Q+1 makes the wrapped coefficients H_m = 2 x[m+1]: H_(Q-1) = 5002
// and H_m = 5000 below release row 0 as 4998, 4999, ..., 4999 with carry -1,
// and H_Q = -20000 makes row 1 carry +2. The ripple of that 2 turns all of
// row 0 into -5000 and hands 1 to the top value: 0 + (-1) + 1 = 0.
TEST(TwoLevelRelease, LowHalfRippleThroughAWholeRowReachesTheTopValue) {
  for (int t : {6, 9}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p), Q = p.cols;
    std::vector<Digit> x(N, 0);
    x[N - 1] = 1;
    for (int64_t k = 1; k < Q; ++k) x[k] = 2500;
    x[Q] = 2501;
    x[Q + 1] = -10000;
    GuardedDigits z(2 * N + 1);
    testing::internal::CaptureStdout();
    square_low_negated(b.level(), x.data(), z.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(p);
    EXPECT_EQ(z.data()[N], 0) << shape_name(p);
    for (int64_t k = N + 1; k <= N + Q; ++k)
      ASSERT_EQ(z.data()[k], -5000) << shape_name(p) << " " << k;
    EXPECT_EQ(z.data()[N + Q + 1], 0) << shape_name(p);
    const std::vector<int64_t> S = product_coefficients(x.data(), x.data(), N);
    EXPECT_TRUE(is_negated_low_square(z.data() + N, N, S)) << shape_name(p);
    EXPECT_EQ(z.data()[N - 1], GuardedDigits::kUnwritten) << shape_name(p);
    EXPECT_TRUE(z.guards_intact()) << shape_name(p);
  }
}

// The top value is -x^2's digit N plus 10000 times the fold digit; here it
// is set to `top` by x = isqrt(10000^(N+1) - top * 10000^(N-1)) (the rest of
// -x^2 lies far below digit N). The report is due exactly when |top| >= 32768;
// the release completes and z[N] keeps the low 16 bits.
TEST(TwoLevelRelease, TopValueCheckAndReport) {
  const long tops[] = {0, 13000, -26000, 32767, -32767, 32768, -32768, 34000, -40000, 45000};
  for (int t : {6, 7}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p);
    for (long top : tops) {
      const mpz_class X = sqrt(power_of_10000(N + 1) - mpz_class(top) * power_of_10000(N - 1));
      const std::vector<Digit> x = balanced_digits(X, N);
      GuardedDigits z(2 * N + 1);
      testing::internal::CaptureStdout();
      square_low_negated(b.level(), x.data(), z.data());
      const std::string out = testing::internal::GetCapturedStdout();
      if (top >= 32768 || top <= -32768) {
        EXPECT_TRUE(is_failure_report(
            out, "Program fails in 2is0l, " + std::to_string(N) + " " + std::to_string(top)));
      } else {
        EXPECT_EQ(out, "") << shape_name(p) << ", top " << top;
      }
      EXPECT_EQ(z.data()[N], static_cast<Digit>(top)) << shape_name(p) << ", top " << top;
      EXPECT_EQ(z.data()[2 * N], 0);
      const std::vector<int64_t> S = product_coefficients(x.data(), x.data(), N);
      EXPECT_TRUE(is_negated_low_square_below_fold(z.data() + N, N, S)) << "top " << top;
    }
  }
}

// One thread writes a back half's digits through the level's line stage
// (whole lines, the line at each digit row's end in two parts); with the
// stage taken away it writes them in place. Both must leave every digit of
// the destination, and the digits around it, the same, for every place of
// the destination's first digit in a 64-byte line and for releases of one,
// two and three chains, written and subtracted. Plans: one span per digit
// row (Q = 32: the top span is the bottom one), two, and four.
TEST(TwoLevelRelease, LineStageWritesWhatTheReleasesWriteInPlace) {
  std::mt19937_64 rng(63);
  std::uniform_int_distribution<int> digit(-5000, 5000);
  constexpr Digit kUntouched = 23130;
  for (int t : {10, 11, 13}) {
    LevelBuffers b(two_level_plan(t));
    const LevelPlan& p = b.plan;
    const int64_t N = operand_digits(p);
    const Level staged = b.level();
    ASSERT_NE(staged.line_stage, nullptr) << shape_name(p);
    Level in_place = staged;
    in_place.line_stage = nullptr;
    // Room for a square (2N + 1 digits) and, after it, a high half (N + 1).
    std::vector<Digit> x(N), y(N), old(3 * N + 2);
    for (Digit& d : x) d = static_cast<Digit>(digit(rng));
    for (Digit& d : y) d = static_cast<Digit>(digit(rng));
    for (Digit& d : old) d = static_cast<Digit>(digit(rng));
    // Runs `release` on a destination whose digit 0 lies `shift` digits
    // into a line; returns the destination with 64 guard digits on each
    // side.
    const auto run = [&](const Level& level, int shift, const auto& release) {
      std::vector<Digit> buffer(old.size() + 4 * 64, kUntouched);
      const auto address = reinterpret_cast<uintptr_t>(buffer.data());
      Digit* const z = buffer.data() + (64 - address % 64) / sizeof(Digit) % 32 + 64 + shift;
      std::copy(old.begin(), old.end(), z);
      release(level, z);
      return std::vector<Digit>(z - 64, z + old.size() + 64);
    };
    const struct {
      const char* name;
      void (*release)(LevelBuffers&, const Level&, const Digit*, const Digit*, DigitArray);
    } releases[] = {
        {"product_high", [](LevelBuffers&, const Level& l, const Digit* a, const Digit* c,
                            DigitArray z) { product_high(l, a, c, z); }},
        {"square_full",
         [](LevelBuffers&, const Level& l, const Digit* a, const Digit*, DigitArray z) {
           square_full(l, a, z);
         }},
        {"product_high_and_square",
         [](LevelBuffers&, const Level& l, const Digit* a, const Digit* c, DigitArray z) {
           product_high_and_square(l, a, c, z + 2 * l.operand_digits() + 1, z);
         }},
        {"subtract_cached_product_high",
         [](LevelBuffers& buffers, const Level& l, const Digit* a, const Digit* c,
            DigitArray z) {
           keep_transform(buffers, c);
           subtract_cached_product_high(l, a, z);
         }},
    };
    for (const auto& r : releases) {
      for (int shift = 0; shift < 32; ++shift) {
        const auto call = [&](const Level& level, DigitArray z) {
          r.release(b, level, x.data(), y.data(), z);
        };
        EXPECT_EQ(run(staged, shift, call), run(in_place, shift, call))
            << r.name << ", " << shape_name(p) << ", first digit " << shift << " into its line";
      }
    }
  }
}
