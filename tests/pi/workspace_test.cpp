// The precision plan of a run: per-level plans, buffer sizes and the memory
// figure the result file prints.
#include "pi/workspace.h"

#include <gtest/gtest.h>

#include "pi/computation.h"

namespace {

struct SizeCase {
  int n;
  int longest_row;
  int64_t work_elems, digits, recip_digits, weights, twiddles, block_elems, carries_elems;
  int32_t memory_kib;
};

TEST(PlanWorkspace, SizesAndMemoryFigure) {
  // n = 5:  (4*32 + 9*8 + 6*16) / 1024 = 296 / 1024 = 0.
  // n = 10: (128*32 + 257*8 + 254*16) / 1024 = 10216 / 1024 = 9.
  // n = 20: plans 12..17 two-level; work = max(2 * 66560, 132096);
  //   twiddles: N / 8 + 8 P of each, (2^18 - 2^12) / 8 + 8 * 896 = 39424;
  //   no line stage (the largest matrix, 256 x 512, has 2 MiB).
  // n = 29 by hand, rows of at most 8192 points (a 512 KiB second-level
  // cache): plans 1..13 one-level, 14..26 two-level (limit 13), rows
  // 128,128,256,256,512,512,512,512,1024,1024,2048,4096,8192 (P = 512 up to
  // t = 21, 1024 above until Q = 8192, then P grows) = 19200.
  //   work:     plan 26 is 8192 x 8196 = 67141632; plan 25 is 4096 x 8196,
  //             twice as many, the same.
  //   digits:   2^27 + 1 = 134217729; recip 3 * 2^25 + 1 = 100663297.
  //   weights:  one-level 2 + 4 + ... + 8192 = 16382; two-level 19200;
  //             together 35582.
  //   twiddles: N / 8 + 8 P of each plan: (2^27 - 2^14) / 8 = 16775168
  //             block factors, 8 * 19200 = 153600 column factors (the
  //             two-level rows above); together 16928768.
  //   blocks:   (8192 + 2) * 8 = 65552; carries 8193.
  //   stage:    3 * 64 * 8192 + 64 = 1572928 digits (the line stage of
  //             plan 26, 8192 x 8192; the other staged plans' are smaller).
  //   bytes:    67141632*32 + 134217729*8 + 65552*48 + 8193*12 + 35582*16
  //             + 16928768*16 + 1572928*2 = 2148532224 + 1073741832
  //             + 3146496 + 98316 + 569312 + 270860288 + 3145856
  //             = 3500094324; / 1024 = 3418060.
  // n = 30: plans 14..27 two-level, plan 27 is 8192 x 16384. The byte
  // count of each transform area passes 2^31, of the two together 2^32.
  //   work:     plan 27 is 8192 x 16388 = 134250496; plan 26 twice is
  //             2 * 67141632 = 134283264, the larger.
  //   digits:   2^28 + 1 = 268435457; recip 3 * 2^26 + 1 = 201326593.
  //   weights:  16382 + 19200 + 8192 = 43774.
  //   twiddles: (2^28 - 2^14) / 8 = 33552384 block factors and
  //             8 * (19200 + 8192) = 219136 column factors: 33771520.
  //   stage:    1572928 digits, as for n = 29 (P = 8192).
  //   bytes:    134283264*32 + 268435457*8 + 65552*48 + 8193*12 + 43774*16
  //             + 33771520*16 + 1572928*2 = 4297064448 + 2147483656
  //             + 3146496 + 98316 + 700384 + 540344320 + 3145856
  //             = 6991983476; / 1024 = 6828108.
  // n = 29 with rows of up to 16384 points (1 MiB): plans 24..26 are
  // 1024 x 16384, 2048 x 16384 and 4096 x 16384, so the largest matrix is
  // 4096 x 16388 = 67125248, the column blocks (4096 + 2) * 8 = 32784 and
  // the line stage 3 * 64 * 4096 + 64 = 786496 digits.
  const SizeCase cases[] = {
      {5, 8192, 4, 9, 7, 6, 0, 0, 0, 0},
      {10, 8192, 128, 257, 193, 254, 0, 0, 0, 9},
      {20, 8192, 133120, 262145, 196609, 4990, 39424, 2064, 257, 7001},
      {29, 8192, 67141632, 134217729, 100663297, 35582, 16928768, 65552, 8193, 3418060},
      {30, 8192, 134283264, 268435457, 201326593, 43774, 33771520, 65552, 8193, 6828108},
      {29, 16384, 67125248, 134217729, 100663297, 28414, 16871424, 32784, 4097, 3413420},
  };
  for (const SizeCase& c : cases) {
    Workspace ws;
    plan_workspace(c.n, ws, 1, c.longest_row);
    SCOPED_TRACE(testing::Message() << "n = " << c.n << ", rows up to " << c.longest_row);
    EXPECT_EQ(ws.top_level, c.n - 2);
    EXPECT_EQ(ws.work_elems, c.work_elems);
    EXPECT_EQ(ws.number_digits, c.digits);
    EXPECT_EQ(ws.recip_digits, c.recip_digits);
    EXPECT_EQ(ws.weights, c.weights);
    EXPECT_EQ(ws.twiddles, c.twiddles);
    EXPECT_EQ(ws.block_elems, c.block_elems);
    EXPECT_EQ(ws.carries_elems, c.carries_elems);
    EXPECT_EQ(ws.memory_kib, c.memory_kib);
    // Nothing is allocated by planning.
    EXPECT_EQ(ws.work, nullptr);
    EXPECT_EQ(ws.twiddle_store, nullptr);
  }
}

TEST(PlanWorkspace, PlansAndTableOffsetsOfA1MRun) {
  Workspace ws;
  plan_workspace(20, ws);
  EXPECT_EQ(ws.one_level_limit, 11);
  for (int t = 1; t <= 11; ++t) {
    EXPECT_EQ(ws.plans[t].kind, PlanKind::one_level) << "t = " << t;
    EXPECT_EQ(ws.plans[t].rows, 1 << t) << "t = " << t;
  }
  const LevelPlan& top = ws.plans[17];
  EXPECT_EQ(top.kind, PlanKind::two_level);
  EXPECT_EQ(top.rows, 256);
  EXPECT_EQ(top.cols, 512);
  EXPECT_EQ(top.work_size, 132096);
  EXPECT_EQ(ws.plans[16].work_size, 66560);
  EXPECT_EQ(ws.plans[18].kind, PlanKind::none);  // nothing planned above L - 1
  // Tables back to back: all one-level weights (2 + ... + 2048 = 4094)
  // before plan 12, whose twiddles come first in their store.
  EXPECT_EQ(ws.weight_offset[1], 0);
  EXPECT_EQ(ws.weight_offset[12], 4094);
  EXPECT_EQ(ws.weight_offset[13], 4094 + 64);
  EXPECT_EQ(ws.twiddle_offset[12], 0);
  // Each two-level table is N / 8 block factors and 8 P column factors.
  EXPECT_EQ(ws.twiddle_offset[13], 64 * (64 / 8 + 8));
  EXPECT_EQ(ws.twiddle_offset[17], 1024 + 1536 + 3072 + 5120 + 10240);
  // The level accessors take level k to plan k - 1.
  EXPECT_EQ(&plan_of_level(ws, 18), &ws.plans[17]);
}

TEST(PlanWorkspace, From22OnTransformsOf8192PointsAreOneLevel) {
  Workspace ws21, ws22;
  plan_workspace(21, ws21);
  plan_workspace(22, ws22);
  EXPECT_EQ(ws21.one_level_limit, 11);
  EXPECT_EQ(ws21.plans[12].kind, PlanKind::two_level);
  EXPECT_EQ(ws22.one_level_limit, 13);
  EXPECT_EQ(ws22.plans[12].kind, PlanKind::one_level);
  EXPECT_EQ(ws22.plans[12].rows, 4096);
  EXPECT_EQ(ws22.plans[13].kind, PlanKind::one_level);
  EXPECT_EQ(ws22.plans[13].rows, 8192);
  const LevelPlan& first_two_level = ws22.plans[14];
  EXPECT_EQ(first_two_level.kind, PlanKind::two_level);
  EXPECT_EQ(first_two_level.rows, 128);
  EXPECT_EQ(first_two_level.cols, 128);
}

TEST(MakeLevelPlan, ThirteenAboveTheLimit11) {
  const LevelPlan plan = make_level_plan(11, 13);
  EXPECT_EQ(plan.kind, PlanKind::two_level);
  EXPECT_EQ(plan.rows, 64);
  EXPECT_EQ(plan.cols, 128);
  EXPECT_EQ(plan.block_pitch, 66);
  EXPECT_EQ(plan.matrix_pitch, 132);
  EXPECT_EQ(plan.block_width, 8);
  EXPECT_EQ(plan.work_size, 8448);
  EXPECT_EQ(plan.weight_count, 64);
  EXPECT_EQ(plan.twiddle_count, 64 * 128 / 8 + 8 * 64);
  EXPECT_EQ(plan.block_size, 66 * 8);
  EXPECT_EQ(plan.carries_size, 65);
  EXPECT_EQ(plan.digits_size, 16385);
  EXPECT_EQ(plan.recip_size, 12289);
  // The same exponent under the limit 13 is one transform of 8192 points.
  const LevelPlan one = make_level_plan(13, 13);
  EXPECT_EQ(one.kind, PlanKind::one_level);
  EXPECT_EQ(one.rows, 8192);
  EXPECT_EQ(one.work_size, 8192);
  EXPECT_EQ(one.recip_size, 12289);
  EXPECT_EQ(make_level_plan(13, 28).kind, PlanKind::none);
}

// The shapes of the two-level plans: square up to 2^19 points, then
// columns of 512 points up to 2^21 and of 1024 above, the rows growing until
// they reach the row limit, then the columns again, never past the square
// split.
TEST(MakeLevelPlan, ShortColumnsUpToTheRowLimit) {
  struct Shape {
    int t, longest_row, rows, cols;
  };
  const Shape shapes[] = {
      {14, 8192, 128, 128},      {15, 8192, 128, 256},      {19, 8192, 512, 1024},
      {20, 8192, 512, 2048},     {21, 8192, 512, 4096},     {22, 8192, 1024, 4096},
      {23, 8192, 1024, 8192},    {24, 8192, 2048, 8192},    {25, 8192, 4096, 8192},
      {26, 8192, 8192, 8192},    {27, 8192, 8192, 16384},   {23, 16384, 1024, 8192},
      {24, 16384, 1024, 16384},  {25, 16384, 2048, 16384},  {26, 16384, 4096, 16384},
      {27, 16384, 8192, 16384},
  };
  for (const Shape& s : shapes) {
    const LevelPlan plan = make_level_plan(13, s.t, s.longest_row);
    EXPECT_EQ(plan.kind, PlanKind::two_level) << "t = " << s.t;
    EXPECT_EQ(plan.rows, s.rows) << "t = " << s.t << ", rows up to " << s.longest_row;
    EXPECT_EQ(plan.cols, s.cols) << "t = " << s.t << ", rows up to " << s.longest_row;
  }
  // Two rows in half the second-level cache; 8192 when its size is unknown.
  const std::pair<int64_t, int> limits[] = {{0, 8192},          {256 << 10, 8192},
                                            {512 << 10, 8192},  {1 << 20, 16384},
                                            {2 << 20, 16384},   {32 << 20, 16384}};
  for (const auto& [bytes, row] : limits) {
    EXPECT_EQ(longest_row_for(bytes), row) << bytes << " bytes";
  }
}

// The largest plan: 8192 rows by 16384 columns (the longest rows, the
// square split's columns), the sizes n = 30 needs at its top level.
TEST(MakeLevelPlan, TwentySevenIsTheLargest) {
  const LevelPlan plan = make_level_plan(13, 27);
  EXPECT_EQ(plan.kind, PlanKind::two_level);
  EXPECT_EQ(plan.rows, 8192);
  EXPECT_EQ(plan.cols, 16384);
  EXPECT_EQ(plan.block_pitch, 8194);
  EXPECT_EQ(plan.matrix_pitch, 16388);
  EXPECT_EQ(plan.block_width, 8);
  EXPECT_EQ(plan.work_size, 134250496);
  EXPECT_EQ(plan.weight_count, 8192);
  EXPECT_EQ(plan.twiddle_count, 8192 * 16384 / 8 + 8 * 8192);
  EXPECT_EQ(plan.block_size, 65552);
  EXPECT_EQ(plan.carries_size, 8193);
  EXPECT_EQ(plan.digits_size, 268435457);
  EXPECT_EQ(plan.recip_size, 201326593);
  // Every level of n = 30 has its plan; n = 31 would need plan 28.
  Workspace ws;
  plan_workspace(30, ws, 1, kShortestRowLimit);
  for (int t = 1; t <= 27; ++t) EXPECT_NE(ws.plans[t].kind, PlanKind::none) << "plan " << t;
  EXPECT_EQ(ws.twiddle_offset[27], 16928768);  // the twiddles of n = 29
  // What the run allocates and populates: the figure's 6991983476 bytes
  // plus the reciprocal buffer, 201326593 digits of 2 bytes.
  EXPECT_EQ(workspace_bytes(ws), int64_t{6991983476} + int64_t{201326593} * 2);
  EXPECT_EQ(make_level_plan(13, 28).kind, PlanKind::none);
}

TEST(ResultDigitCount, GuardDigitsDropped) {
  // 2^L - n/12 - 2 base-10000 digits are printed.
  EXPECT_EQ(result_digit_count(5), 6);
  EXPECT_EQ(result_digit_count(10), 254);
  EXPECT_EQ(result_digit_count(12), 1021);
  EXPECT_EQ(result_digit_count(20), 262141);
  EXPECT_EQ(result_digit_count(29), 134217724);
  EXPECT_EQ(result_digit_count(30), 268435452);
}

}  // namespace
