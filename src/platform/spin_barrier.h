// A barrier for the threads of one team dispatch that meet many times in a
// row (once per column block of a back half, hundreds of times in a few
// milliseconds). A waiting thread first spins, since the others are
// usually a few microseconds behind and a sleep and a wake-up would cost
// more; if they are not there after some microseconds (a busy machine has
// taken their core), it sleeps, so that it does not keep them from running.
#pragma once

#include <atomic>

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
      phase_.store(phase + 1, std::memory_order_seq_cst);
      // A sleeper has registered before its last look at the phase, so
      // either it sees the new phase or this sees it (both seq_cst).
      if (sleepers_.load(std::memory_order_seq_cst) > 0) phase_.notify_all();
      return;
    }
    for (int spins = 0; spins < kSpins; ++spins) {
      if (phase_.load(std::memory_order_acquire) != phase) return;
      pause();
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    while (phase_.load(std::memory_order_seq_cst) == phase) phase_.wait(phase);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  // About 10 to 20 microseconds of spinning.
  static constexpr int kSpins = 1024;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  const int count_;
  std::atomic<int> arrived_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<unsigned> phase_{0};
};
