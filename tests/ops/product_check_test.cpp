// Every fused operation checks its products: a fault injected into the
// transform's data on the forward side (it spreads into every coefficient)
// or on the inverse side (one coefficient), on both paths, alone and with a
// team, makes the operation throw ProductCheckFailed with its name; the
// same operation on the same operands without a fault passes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ops/fused_ops.h"
#include "platform/worker_pool.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "transform/fault_injector.h"
#include "transform/product_check.h"

namespace {

// Four digit arrays of 4N + 2 digits; an operation reads and writes inside
// them as the computation's layout does.
struct Arrays {
  std::vector<Digit> a, b, c, d;
  double shift = 0;
};

Arrays make_arrays(uint64_t seed, int64_t n) {
  std::mt19937_64 rng(seed);
  const int64_t size = 4 * n + 2;
  return {make_digits(rng, size, DigitPattern::kRandomBalanced),
          make_digits(rng, size, DigitPattern::kCarryRuns),
          make_digits(rng, size, DigitPattern::kRandomBalanced),
          make_digits(rng, size, DigitPattern::kRandomBalanced)};
}

using Run = std::function<void(const Level&, Arrays&, int64_t n)>;

struct Case {
  const char* operation;  // the one checked, as it names itself
  Run before;             // what it needs first (a kept transform), unchecked here
  Run run;
};

void nothing(const Level&, Arrays&, int64_t) {}

const Case kCases[] = {
    {"square_low_negated", nothing,
     [](const Level& l, Arrays& r, int64_t) { square_low_negated(l, r.a.data(), r.b.data()); }},
    {"multiply_cached_high",
     [](const Level& l, Arrays& r, int64_t) { square_low_negated(l, r.a.data(), r.b.data()); },
     [](const Level& l, Arrays& r, int64_t) { multiply_cached_high(l, r.c.data(), r.d.data()); }},
    {"subtract_cached_product_high",
     [](const Level& l, Arrays& r, int64_t) {
       subtract_product_low(l, r.a.data(), r.b.data(), r.c.data());
     },
     [](const Level& l, Arrays& r, int64_t) {
       subtract_cached_product_high(l, r.d.data(), r.c.data());
     }},
    {"square_full", nothing,
     [](const Level& l, Arrays& r, int64_t) { square_full(l, r.a.data(), r.b.data()); }},
    {"root_residual_and_recip", nothing,
     [](const Level& l, Arrays& r, int64_t n) {
       root_residual_and_recip(l, r.a.data() + n / 2, r.b.data(), r.a.data(), r.b.data(), r.c[0],
                               &r.shift);
     }},
    {"subtract_product_low", nothing,
     [](const Level& l, Arrays& r, int64_t) {
       subtract_product_low(l, r.a.data(), r.b.data(), r.c.data());
     }},
    {"product_high_and_square", nothing,
     [](const Level& l, Arrays& r, int64_t n) {
       product_high_and_square(l, r.a.data(), r.b.data(), r.a.data(), r.c.data() + n);
     }},
    {"square_by_halves", nothing,
     [](const Level& l, Arrays& r, int64_t) { square_by_halves(l, r.a.data(), r.b.data()); }},
    {"long_product_low_negated", nothing,
     [](const Level& l, Arrays& r, int64_t) {
       long_product_low_negated(l, r.a.data(), r.b.data(), r.c.data());
     }},
    {"product_high", nothing,
     [](const Level& l, Arrays& r, int64_t) { product_high(l, r.a.data(), r.b.data(), r.c.data()); }},
};

// What the operation did: "passed", "failed <operation>" or "threw something else".
std::string checked(const Case& c, const Level& level, Arrays& arrays, int64_t n) {
  try {
    c.run(level, arrays, n);
  } catch (const ProductCheckFailed& failure) {
    return std::string("failed ") + failure.operation();
  } catch (...) {
    return "threw something else";
  }
  return "passed";
}

TEST(ProductCheck, AFaultInEveryOperationIsFoundOnEveryPath) {
  // One-level from 64 points, two-level from 1 to 8 column blocks.
  const LevelPlan plans[] = {one_level_plan(64), one_level_plan(2048), two_level_plan(6),
                             two_level_plan(9), two_level_plan(12)};
  WorkerPool team(3);
  uint64_t seed = 11;
  for (const LevelPlan& plan : plans) {
    for (const Case& c : kCases) {
      for (FaultSide side : {FaultSide::forward, FaultSide::inverse}) {
        for (bool with_team : {false, true}) {
          if (with_team && plan.kind != PlanKind::two_level) continue;
          ++seed;
          LevelBuffers buffers(plan);
          const Level level = with_team ? buffers.level_with_team(team) : buffers.level();
          const int64_t n = buffers.N;
          const std::string where = std::string(c.operation) + ", " +
                                    (plan.kind == PlanKind::two_level ? "two" : "one") +
                                    "-level " + std::to_string(n) + " digits, " +
                                    (side == FaultSide::forward ? "forward" : "inverse") +
                                    (with_team ? ", team of 3" : "") + ", seed " +
                                    std::to_string(seed);
          // The failure reports that wrong digits may provoke are not looked at.
          testing::internal::CaptureStdout();
          Arrays clean = make_arrays(seed, n);
          c.before(level, clean, n);
          const std::string clean_outcome = checked(c, level, clean, n);

          FaultInjector faults(0, 0, seed);
          buffers.check.faults = &faults;
          Arrays faulty = make_arrays(seed, n);
          c.before(level, faulty, n);
          faults.arm_next(side);
          const std::string faulty_outcome = checked(c, level, faulty, n);
          testing::internal::GetCapturedStdout();

          EXPECT_EQ(clean_outcome, "passed") << where;
          EXPECT_EQ(faults.injected(), 1) << where;
          EXPECT_EQ(faulty_outcome, std::string("failed ") + c.operation) << where;
        }
      }
    }
  }
}

}  // namespace
