#include "platform/resident_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

bool make_resident_alone(void* p, size_t bytes) {
  if (bytes == 0) return true;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(p) + bytes;
  // Faults the pages in for writing without touching the data, and reports
  // a refusal as an error instead of a signal.
  if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) return true;
  if (errno != EINVAL) return false;
  // A kernel without that request (before Linux 5.14): write every page
  // once, each byte written back as it was read.
  volatile char* const bytes_of = static_cast<char*>(p);
  for (size_t at = 0; at < bytes; at += page) bytes_of[at] = bytes_of[at];
  bytes_of[bytes - 1] = bytes_of[bytes - 1];
  return true;
}

}  // namespace

bool make_resident(void* p, size_t bytes, WorkerPool* team) {
  // Whole 2 MiB units (huge pages) to each thread, none split between two.
  constexpr uintptr_t kUnit = uintptr_t{2} << 20;
  if (team == nullptr || team->size() == 1 || bytes < 2 * kUnit) return make_resident_alone(p, bytes);
  const uintptr_t first = reinterpret_cast<uintptr_t>(p), last = first + bytes;
  const uintptr_t first_unit = first / kUnit, units = (last + kUnit - 1) / kUnit - first_unit;
  std::atomic<bool> resident{true};
  team->for_each_range(static_cast<int64_t>(units), [&](int64_t begin, int64_t end, int) {
    const uintptr_t from = std::max(first, (first_unit + static_cast<uintptr_t>(begin)) * kUnit);
    const uintptr_t to = std::min(last, (first_unit + static_cast<uintptr_t>(end)) * kUnit);
    if (!make_resident_alone(reinterpret_cast<void*>(from), to - from)) resident = false;
  });
  return resident;
}
