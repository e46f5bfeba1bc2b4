// Stand-ins for the largest plan, 8192 rows by 16384 columns (2^27 points),
// whose own products are too slow for the suite: matrices of the same
// pitches and block rules that share one of its extremes each, against the
// exact products. Rows of 16384 points (its row transforms), columns of 8192
// points (its column blocks, the largest), and the odd-exponent shape Q = 2P
// with a team; each through the forward halves, row passes and back halves
// of a product's high half, a kept-transform product and a negated low
// square.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "transform/level_plan.h"
#include "platform/worker_pool.h"
#include "support/level_buffers.h"
#include "support/ops_oracle.h"
#include "support/square_oracle.h"
#include "transform/tables.h"

namespace {


struct StandIn {
  const char* what;
  LevelPlan plan;
  int threads;
};

void check_products(LevelBuffers& b, const Level& level, std::mt19937_64& rng) {
  const LevelPlan& p = b.plan;
  const int64_t N = operand_digits(p);
  const std::vector<Digit> x = make_digits(rng, N, DigitPattern::kRandomBalanced);
  const std::vector<Digit> y = make_digits(rng, N, DigitPattern::kCarryRuns);
  const std::vector<int64_t> P = product_coefficients(x.data(), y.data(), N);

  GuardedDigits high(N + 1);
  product_high(level, x.data(), y.data(), high.data());
  EXPECT_TRUE(is_high_half(high.data(), N, P, true)) << shape_name(p);
  EXPECT_TRUE(high.guards_intact());

  // product_high left y's transform in cache.
  GuardedDigits cached(N + 1);
  multiply_cached_high(level, x.data(), cached.data());
  EXPECT_TRUE(std::equal(high.data(), high.data() + N + 1, cached.data())) << shape_name(p);

  const std::vector<Digit> root = near_square_root(rng, N);
  GuardedDigits low(2 * N + 1);
  testing::internal::CaptureStdout();
  square_low_negated(level, root.data(), low.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << shape_name(p);
  const std::vector<int64_t> S = product_coefficients(root.data(), root.data(), N);
  EXPECT_TRUE(is_negated_low_square(low.data() + N, N, S)) << shape_name(p);
  EXPECT_TRUE(low.guards_intact());
}

}  // namespace

TEST(LargestPlanStandIns, ProductsMatchTheExactOnes) {
  const StandIn cases[] = {
      {"rows of 16384 points", two_level_plan(8, 16384), 1},
      {"columns of 8192 points", two_level_plan(8192, 16), 1},
      {"Q = 2P with a team", two_level_plan(15), 2},
      {"rows of 16384 points with a team", two_level_plan(8, 16384), 2},
  };
  std::mt19937_64 rng(270);
  for (const StandIn& c : cases) {
    SCOPED_TRACE(c.what);
    LevelBuffers b(c.plan);
    if (c.threads == 1) {
      check_products(b, b.level(), rng);
    } else {
      WorkerPool pool(c.threads);
      check_products(b, b.level_with_team(pool), rng);
    }
  }
}

// The twiddle table of the largest plan: 2^24 block factors and 2^16
// column factors, 2^28 bytes, and the store of every level of n = 30 about
// twice that; its indices are formed in 64 bits all the same. The indices
// of a few corners against the layout written out in 64 bits, and the last
// entry of the table at its end.
TEST(LargestPlanStandIns, TwiddleIndicesOfTheLargestPlan) {
  const LevelPlan p = make_level_plan(13, 27);
  const int64_t P = p.rows, Q = p.cols, W = p.block_width;
  ASSERT_EQ(int64_t{p.twiddle_count}, P * Q / W + W * P);
  const int64_t block_corners[][2] = {{Q - W, 0}, {Q - W, P - 1}, {4096, 4095}, {0, 0}, {0, P - 1}};
  for (const auto& c : block_corners) {
    const int64_t index = twiddle_block_index(p.rows, p.cols, p.block_width,
                                              static_cast<int>(c[0]), static_cast<int>(c[1]));
    EXPECT_EQ(index, (Q - W - c[0]) / W * P + c[1]) << c[0] << ", " << c[1];
    EXPECT_LT(index, P * Q / W);
  }
  const int64_t column_corners[][2] = {{0, 0}, {P - 1, 0}, {4095, 5}, {P - 1, W - 1}};
  for (const auto& c : column_corners) {
    const int64_t index = twiddle_column_index(p.rows, p.cols, p.block_width,
                                               static_cast<int>(c[0]), static_cast<int>(c[1]));
    EXPECT_EQ(index, P * Q / W + c[0] * W + c[1]) << c[0] << ", " << c[1];
  }
  EXPECT_EQ(twiddle_column_index(p.rows, p.cols, p.block_width, p.rows - 1, p.block_width - 1),
            int64_t{p.twiddle_count} - 1);
}
