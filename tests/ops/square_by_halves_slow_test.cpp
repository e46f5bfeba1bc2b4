// square_by_halves on two-level plans of 2^16 to 2^18 points (x of 2^17 to
// 2^19 digits): h^2 and the doubled cross term with its estimated carry,
// against GMP coefficients.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "support/square_oracle.h"

namespace {

TEST(SquareByHalvesSlow, ExactOnLargeTwoLevelPlans) {
  std::mt19937_64 rng(43);
  for (int t = 16; t <= 18; ++t) {
    LevelBuffers b(two_level_plan(t));
    ASSERT_EQ(b.plan.kind, PlanKind::two_level);
    const int64_t n = b.N;
    for (DigitPattern pattern : {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                 DigitPattern::kAllPlus5000}) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " pattern " << static_cast<int>(pattern));
      const std::vector<Digit> x = make_digits(rng, 2 * n, pattern);
      GuardedDigits z(2 * n + 1);
      square_by_halves(b.level(), x.data(), z.data());

      // Digit k + 1: S_k, plus 2 X_(k-N) from k = N on; digit 2N also the
      // carry of the rest of the cross term, estimated from 2 X_N, 2 X_(N+1).
      const std::vector<int64_t> s = product_coefficients(x.data(), x.data(), n);
      const std::vector<int64_t> c = product_coefficients(x.data(), x.data() + n, n);
      std::vector<int64_t> e(static_cast<size_t>(2 * n + 1), 0);
      for (int64_t k = 0; k < 2 * n; ++k) {
        e[static_cast<size_t>(k + 1)] =
            s[static_cast<size_t>(k)] + (k >= n ? 2 * c[static_cast<size_t>(k - n)] : 0);
      }
      bool matched = false;
      for (int64_t t0 : estimate_candidates(2 * c[static_cast<size_t>(n)],
                                            2 * c[static_cast<size_t>(n + 1)])) {
        std::vector<int64_t> with = e;
        with[static_cast<size_t>(2 * n)] += t0;
        matched = matched || same_value(z.data(), with);
      }
      EXPECT_TRUE(matched);
      EXPECT_TRUE(balanced_between(z.data(), 1, 2 * n + 1));
      EXPECT_TRUE(z.guards_intact());
    }
  }
}

}  // namespace
