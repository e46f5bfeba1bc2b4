// Memory for the benchmarks' large arrays as a run has it: `count` values
// on huge pages where the system gives them (as the workspace asks for its
// stores), each value set once so that every page exists before timing.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

template <class T>
struct MappedValues {
  explicit MappedValues(int64_t n) : count(n), bytes(static_cast<size_t>(n) * sizeof(T)) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    madvise(p, bytes, MADV_HUGEPAGE);
    data = static_cast<T*>(p);
    for (int64_t i = 0; i < n; ++i) data[i] = T{};
  }
  ~MappedValues() { munmap(data, bytes); }
  MappedValues(const MappedValues&) = delete;
  MappedValues& operator=(const MappedValues&) = delete;
  int64_t count;
  size_t bytes;
  T* data;
};
