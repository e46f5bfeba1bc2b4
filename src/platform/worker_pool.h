// A fixed team of threads for the data-parallel passes of the two-level
// transform: the column passes (column blocks are independent), the row
// passes (rows are independent) and the back halves (contiguous ranges of
// column blocks, joined afterwards by carry ripples).
//
// The team is made once before the computation and ended after it, so no
// thread is started or stopped while the clock runs, and a dispatch
// allocates nothing: the work is handed over as a plain function pointer and
// a context pointer. The calling thread takes part as thread 0.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // A team of `threads` (>= 1): the caller and threads - 1 workers.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }

  // Splits [0, count) into size() contiguous ranges, the lower ranges to the
  // lower thread numbers, and calls body(begin, end, thread) for each
  // non-empty one, in parallel; returns when every call has returned. A
  // range's bounds depend only on count and size(), never on timing.
  template <typename Body>
  void for_each_range(int64_t count, const Body& body) {
    if (size_ == 1 || count <= 1) {
      if (count > 0) body(int64_t{0}, count, 0);
      return;
    }
    dispatch(count, &call_body<Body>, &body);
  }

  // Range `thread` of `threads` over [0, count): [begin, end).
  static int64_t range_begin(int64_t count, int threads, int thread) {
    return count * thread / threads;
  }

 private:
  using Trampoline = void (*)(const void* body, int64_t begin, int64_t end, int thread);

  template <typename Body>
  static void call_body(const void* body, int64_t begin, int64_t end, int thread) {
    (*static_cast<const Body*>(body))(begin, end, thread);
  }

  void dispatch(int64_t count, Trampoline trampoline, const void* body);
  void run_range(int thread);
  void worker_loop(int thread);

  int size_ = 1;
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  uint64_t generation_ = 0;  // bumped once per dispatch
  int pending_ = 0;          // workers still busy with the current dispatch
  bool stopping_ = false;

  // The current dispatch; written under the mutex before generation_ moves.
  int64_t count_ = 0;
  Trampoline trampoline_ = nullptr;
  const void* body_ = nullptr;
};
