#include "driver/resident_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool make_resident(void* p, size_t bytes) {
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
