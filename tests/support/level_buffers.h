// The buffers and tables of one level, sized as the workspace sizes them, for
// calling a fused operation or a frame step in a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "transform/level_plan.h"
#include "transform/complex_double.h"
#include "transform/level.h"
#include "transform/product_check.h"

// For failure messages: "one-level", "two-level", "none" or the raw number.
inline std::ostream& operator<<(std::ostream& out, PlanKind kind) {
  switch (kind) {
    case PlanKind::none: return out << "none";
    case PlanKind::one_level: return out << "one-level";
    case PlanKind::two_level: return out << "two-level";
  }
  return out << "kind " << static_cast<int>(kind);
}

// Plan of a one-level transform of n points (n = 2..8192).
LevelPlan one_level_plan(int n);
// Plan of a two-level transform of 2^t points: P = 2^(t/2), Q = 2^((t+1)/2).
// Small t (down to 6: P = Q = 8) keeps two-level tests quick.
LevelPlan two_level_plan(int t);

struct LevelBuffers {
  explicit LevelBuffers(const LevelPlan& plan);

  LevelPlan plan;
  int64_t N;  // operand digits: rows (one-level) or rows * cols
  // Room for two matrices in work (the long product needs them), one in cache.
  std::vector<ComplexDouble> work, cache, weights, twiddles;
  std::vector<ComplexDouble> column_blocks[kScratchSets];
  std::vector<int32_t> row_carries[kScratchSets];
  // A line stage for every two-level plan that can have one (the workspace
  // gives one only to its largest levels), so the tests run the staged
  // releases; empty: the releases write in place.
  std::vector<Digit> line_stage;
  // Every level of a test checks its products, at a fixed point (a test
  // must not depend on chance); a test that injects faults sets
  // check.faults.
  ProductCheck check;
  static constexpr int64_t kTestCheckPoint = 123456789012345;

  // The Level over these buffers, as the workspace hands one out; `kind`
  // overrides the plan's (none, or a value outside the enumeration, checks
  // that such a level does nothing).
  Level level(PlanKind kind);
  Level level() { return level(plan.kind); }

  // The same Level run by a team: `pool` with column blocks of its own for
  // every thread after the first (kept in team_blocks).
  Level level_with_team(WorkerPool& pool);
  std::vector<ComplexDouble> team_blocks;
};

// One-level and two-level buffers of the same N = 8192 digits: the longest
// one-level transform (8192 points) against a two-level plan of 64 x 128
// with several rows and column blocks. Every test that compares the two
// paths of an operation runs on these.
struct OneAndTwoLevel {
  OneAndTwoLevel();
  // Whether the plans are as said: one-level and two-level, 64 x 128, the
  // same N.
  ::testing::AssertionResult as_stated() const;

  LevelBuffers one, two;
};
