#include "platform/worker_pool.h"

#include "platform/signals.h"

WorkerPool::WorkerPool(int threads) : size_(threads < 1 ? 1 : threads) {
  // The workers inherit a mask that blocks the signals sent to the process:
  // those go to the thread that made the team, whose steps around the result
  // file (renamed into place, then marked so) a handler must see in order.
  const SentSignalsHeld held;
  workers_.reserve(static_cast<size_t>(size_ - 1));
  for (int t = 1; t < size_; ++t) workers_.emplace_back(&WorkerPool::worker_loop, this, t);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker about to sleep cannot miss it.
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::run_range(int thread) {
  // With count 3 and size 4 the bounds are 0, 0, 1, 2, 3: thread 0 gets nothing.
  const int64_t begin = range_begin(count_, size_, thread);
  const int64_t end = range_begin(count_, size_, thread + 1);
  if (begin < end) trampoline_(body_, begin, end, thread);
}

void WorkerPool::dispatch(int64_t count, Trampoline trampoline, const void* body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = count;
    trampoline_ = trampoline;
    body_ = body;
    pending_ = size_ - 1;
    ++generation_;
  }
  start_.notify_all();
  run_range(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

void WorkerPool::worker_loop(int thread) {
  // A stack overflow in a pass must still reach the handler that removes
  // the unfinished result file.
  const AlternateSignalStack signal_stack;
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    // The dispatch's fields stay put until every worker has reported back.
    run_range(thread);
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --pending_ == 0;
    }
    if (last) done_.notify_one();
  }
}
