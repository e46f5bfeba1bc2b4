// Every fused operation, in one table, for what holds for all of them: run
// by a team of 2 or 3 threads each gives the same digits, the same kept
// transform and the same reports as run alone, on the two-level plans (the
// one-level path ignores the team); and a level of no plan, or of a kind
// outside the enumeration, leaves every operand, destination and scratch
// buffer as it was and reports nothing. The team's operands include runs of
// +-5000 and 9999 whose carries cross the digit rows, which are where the
// team splits the carry chains, and plans with fewer column blocks than
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "support/level_buffers.h"
#include "platform/worker_pool.h"

namespace {

// Four digit arrays of 4N + 2 digits; an operation reads and writes inside
// them as the AGM loop's layout does.
struct Arrays {
  std::vector<Digit> a, b, c, d;
  double shift = 0;
};

Arrays make_arrays(uint64_t seed, int64_t n, DigitPattern pattern) {
  std::mt19937_64 rng(seed);
  const int64_t size = 4 * n + 2;
  return {make_digits(rng, size, pattern), make_digits(rng, size, DigitPattern::kCarryRuns),
          make_digits(rng, size, pattern), make_digits(rng, size, DigitPattern::kRandomBalanced)};
}

struct Case {
  const char* name;
  bool keeps_transform;  // cache holds a kept transform afterwards (else it was consumed)
  std::function<void(const Level&, Arrays&, int64_t n)> run;
};

// Operations that use a kept transform run after the one that keeps it, as
// in the computation.
const Case kCases[] = {
    {"square_low_negated then multiply_cached_high", true,
     [](const Level& l, Arrays& r, int64_t) {
       square_low_negated(l, r.a.data(), r.b.data());
       multiply_cached_high(l, r.c.data(), r.d.data());
     }},
    {"square_low_negated then subtract_cached_product_high", true,
     [](const Level& l, Arrays& r, int64_t) {
       square_low_negated(l, r.a.data(), r.b.data());
       subtract_cached_product_high(l, r.c.data(), r.d.data());
     }},
    {"square_full", false, [](const Level& l, Arrays& r, int64_t) { square_full(l, r.a.data(), r.b.data()); }},
    {"root_residual_and_recip", false,
     [](const Level& l, Arrays& r, int64_t n) {
       root_residual_and_recip(l, r.a.data() + n / 2, r.b.data(), r.a.data(), r.b.data(), r.c[0],
                               &r.shift);
     }},
    {"subtract_product_low then subtract_cached_product_high", true,
     [](const Level& l, Arrays& r, int64_t) {
       subtract_product_low(l, r.a.data(), r.b.data(), r.c.data());
       subtract_cached_product_high(l, r.d.data(), r.c.data());
     }},
    {"product_high_and_square", false,
     [](const Level& l, Arrays& r, int64_t n) {
       product_high_and_square(l, r.a.data(), r.b.data(), r.a.data(), r.c.data() + n);
     }},
    {"square_by_halves", false, [](const Level& l, Arrays& r, int64_t) { square_by_halves(l, r.a.data(), r.b.data()); }},
    {"long_product_low_negated then multiply_cached_high", true,
     [](const Level& l, Arrays& r, int64_t) {
       long_product_low_negated(l, r.a.data(), r.b.data(), r.c.data());
       multiply_cached_high(l, r.c.data(), r.d.data());
     }},
    {"product_high", true,
     [](const Level& l, Arrays& r, int64_t) { product_high(l, r.a.data(), r.b.data(), r.c.data()); }},
};

bool same_bytes(const std::vector<ComplexDouble>& x, const std::vector<ComplexDouble>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0;
}

TEST(Team, EveryOperationGivesTheDigitsOfOneThread) {
  const DigitPattern patterns[] = {DigitPattern::kRandomBalanced, DigitPattern::kCarryRuns,
                                   DigitPattern::kAllPlus5000, DigitPattern::kAllMinus5000};
  WorkerPool pool_2(2), pool_3(3);
  WorkerPool* pools[] = {&pool_2, &pool_3};
  uint64_t seed = 1;
  // 1, 4, 8 and 16 column blocks; with 8 and 16, two threads' pieces are
  // whole spans of 4 blocks, which go out through the threads' line stages.
  for (int t : {6, 9, 12, 14}) {
    for (const Case& c : kCases) {
      for (DigitPattern pattern : patterns) {
        for (WorkerPool* pool : pools) {
          ++seed;
          LevelBuffers alone_buffers(two_level_plan(t)), team_buffers(two_level_plan(t));
          const int64_t n = alone_buffers.N;
          Arrays alone = make_arrays(seed, n, pattern), team = make_arrays(seed, n, pattern);

          testing::internal::CaptureStdout();
          c.run(alone_buffers.level(), alone, n);
          const std::string alone_reports = testing::internal::GetCapturedStdout();
          testing::internal::CaptureStdout();
          c.run(team_buffers.level_with_team(*pool), team, n);
          const std::string team_reports = testing::internal::GetCapturedStdout();

          const std::string where = std::string(c.name) + ", t = " + std::to_string(t) +
                                    ", threads " + std::to_string(pool->size()) + ", seed " +
                                    std::to_string(seed);
          EXPECT_EQ(alone.a, team.a) << where;
          EXPECT_EQ(alone.b, team.b) << where;
          EXPECT_EQ(alone.c, team.c) << where;
          EXPECT_EQ(alone.d, team.d) << where;
          EXPECT_EQ(alone.shift, team.shift) << where;
          if (c.keeps_transform) {
            EXPECT_TRUE(same_bytes(alone_buffers.cache, team_buffers.cache)) << where;
          }
          EXPECT_EQ(alone_reports, team_reports) << where;
        }
      }
    }
  }
}

// The bytes of every buffer of `b`: operands and scratch alike.
std::vector<unsigned char> every_buffer_bytes(const LevelBuffers& b) {
  std::vector<unsigned char> bytes;
  auto add = [&bytes](const auto& v) {
    const auto* first = reinterpret_cast<const unsigned char*>(v.data());
    bytes.insert(bytes.end(), first, first + v.size() * sizeof v[0]);
  };
  for (const auto* v : {&b.work, &b.cache, &b.weights, &b.twiddles}) add(*v);
  for (int k = 0; k < kScratchSets; ++k) {
    add(b.column_blocks[k]);
    add(b.row_carries[k]);
  }
  return bytes;
}

TEST(EveryOperation, LevelOfNoPlanChangesNothing) {
  uint64_t seed = 100;
  for (const LevelPlan& plan : {one_level_plan(16), two_level_plan(6)}) {
    for (const PlanKind kind : {PlanKind::none, PlanKind{3}, PlanKind{-1}}) {
      for (const Case& c : kCases) {
        const std::string where =
            std::string(c.name) + ", plan " + ::testing::PrintToString(plan.kind) + ", kind " +
            ::testing::PrintToString(kind);
        LevelBuffers b(plan);
        const int64_t n = b.N;
        // Scratch that holds values no operation would leave there.
        std::fill(b.work.begin(), b.work.end(), ComplexDouble{1.5, -2.5});
        std::fill(b.cache.begin(), b.cache.end(), ComplexDouble{-3.5, 4.5});
        for (int k = 0; k < kScratchSets; ++k) {
          std::fill(b.column_blocks[k].begin(), b.column_blocks[k].end(), ComplexDouble{5.5, 6.5});
          std::fill(b.row_carries[k].begin(), b.row_carries[k].end(), 77);
        }
        Arrays arrays = make_arrays(++seed, n, DigitPattern::kRandomBalanced);
        arrays.shift = -123.25;
        const Arrays before = arrays;
        const std::vector<unsigned char> buffers_before = every_buffer_bytes(b);

        testing::internal::CaptureStdout();
        c.run(b.level(kind), arrays, n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << where << ": reports";
        EXPECT_EQ(arrays.a, before.a) << where;
        EXPECT_EQ(arrays.b, before.b) << where;
        EXPECT_EQ(arrays.c, before.c) << where;
        EXPECT_EQ(arrays.d, before.d) << where;
        EXPECT_EQ(arrays.shift, before.shift) << where << ": shift written";
        EXPECT_TRUE(every_buffer_bytes(b) == buffers_before) << where << ": scratch written";
      }
    }
  }
}

}  // namespace
