// A barrier for the threads of one team dispatch that meet many times in a
// row (once per column block of a back half, hundreds of times in a few
// milliseconds): waiting threads spin, since a sleep and a wake-up would cost
// more than the work between two meetings. A thread that has spun long
// (more threads than cores) yields its core while it waits.
#pragma once

#include <atomic>
#include <thread>

class SpinBarrier {
 public:
  explicit SpinBarrier(int count) : count_(count) {}
  SpinBarrier(const SpinBarrier&) = delete;
  SpinBarrier& operator=(const SpinBarrier&) = delete;

  // Returns once all `count` threads have called it; everything a thread
  // wrote before its call is seen by every thread after the return.
  void wait() {
    const unsigned phase = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      phase_.store(phase + 1, std::memory_order_release);
      return;
    }
    for (int spins = 0; phase_.load(std::memory_order_acquire) == phase; ++spins) {
      if (spins < kSpinsBeforeYield) {
        __builtin_ia32_pause();
      } else {
        std::this_thread::yield();
      }
    }
  }

 private:
  static constexpr int kSpinsBeforeYield = 4096;
  const int count_;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> phase_{0};
};
