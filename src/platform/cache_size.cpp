#include "platform/cache_size.h"

#include <unistd.h>

int64_t second_level_cache_bytes() {
  // glibc answers from the processor's own description (cpuid); some
  // systems and virtual machines report nothing, or a negative figure.
  const long bytes = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
  return bytes > 0 ? int64_t{bytes} : 0;
}
