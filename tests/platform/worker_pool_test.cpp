// The worker pool: every index is visited once, by the thread that owns its
// range, and the ranges depend only on the count and the team size.
#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(WorkerPool, EveryIndexOnceByItsRangeOwner) {
  for (int threads : {1, 2, 3, 5}) {
    WorkerPool pool(threads);
    for (int64_t count : {0, 1, 2, 3, 7, 64, 1000}) {
      std::vector<int> visits(static_cast<size_t>(count), 0);
      std::vector<int> owner(static_cast<size_t>(count), -1);
      pool.for_each_range(count, [&](int64_t begin, int64_t end, int thread) {
        for (int64_t k = begin; k < end; ++k) {
          ++visits[static_cast<size_t>(k)];
          owner[static_cast<size_t>(k)] = thread;
        }
      });
      for (int64_t k = 0; k < count; ++k) {
        ASSERT_EQ(visits[static_cast<size_t>(k)], 1) << threads << " threads, count " << count;
        if (count > 1) {
          const int t = owner[static_cast<size_t>(k)];
          EXPECT_LE(WorkerPool::range_begin(count, threads, t), k);
          EXPECT_LT(k, WorkerPool::range_begin(count, threads, t + 1));
        }
      }
    }
  }
}

TEST(WorkerPool, RangesPartitionTheCountInOrder) {
  for (int threads : {1, 2, 3, 4, 7}) {
    for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{5}, int64_t{6}, int64_t{8191}, int64_t{1} << 40}) {
      EXPECT_EQ(WorkerPool::range_begin(count, threads, 0), 0);
      EXPECT_EQ(WorkerPool::range_begin(count, threads, threads), count);
      for (int t = 0; t < threads; ++t) {
        EXPECT_LE(WorkerPool::range_begin(count, threads, t),
                  WorkerPool::range_begin(count, threads, t + 1));
      }
    }
  }
}

// Many short dispatches back to back: a lost wake-up or a worker that runs
// a stale dispatch shows as a hang or a wrong sum.
TEST(WorkerPool, ManyDispatchesInARow) {
  WorkerPool pool(3);
  std::atomic<int64_t> sum{0};
  int64_t expected = 0;
  for (int round = 0; round < 20000; ++round) {
    const int64_t count = round % 5;
    pool.for_each_range(count, [&](int64_t begin, int64_t end, int) {
      for (int64_t k = begin; k < end; ++k) sum += k + 1;
    });
    expected += count * (count + 1) / 2;
  }
  EXPECT_EQ(sum.load(), expected);
}

}  // namespace
