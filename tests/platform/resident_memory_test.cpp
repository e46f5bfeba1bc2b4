// Making memory resident: every page of the range gets its memory, and what
// the pages held stays, whether one thread does it or a team shares it out.
#include "platform/resident_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// Pages of [p, p + bytes) that are not in memory.
int64_t missing_pages(char* p, size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> present((bytes + page - 1) / page);
  if (::mincore(p, bytes, present.data()) != 0) return -1;
  int64_t missing = 0;
  for (const unsigned char flags : present) missing += (flags & 1) == 0;
  return missing;
}

TEST(ResidentMemory, EveryPageGetsItsMemoryAndKeepsItsBytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // 9 MiB and 3 pages, starting 5 pages into a mapping: neither end on a
  // 2 MiB boundary, so a team's units are cut at both ends.
  const size_t bytes = (size_t{9} << 20) + 3 * page, offset = 5 * page;
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const size_t mapped = bytes + offset + page;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    ::madvise(m, mapped, MADV_NOHUGEPAGE);  // so untouched pages stay absent
    char* const p = static_cast<char*>(m) + offset;
    // A few bytes written before: the first, one in the middle, the last.
    p[0] = 11;
    p[bytes / 2] = 22;
    p[bytes - 1] = 33;
    ASSERT_GT(missing_pages(p, bytes), 0);

    WorkerPool team(threads);
    EXPECT_TRUE(make_resident(p, bytes, threads == 1 ? nullptr : &team));
    EXPECT_EQ(missing_pages(p, bytes), 0);
    EXPECT_EQ(p[0], 11);
    EXPECT_EQ(p[bytes / 2], 22);
    EXPECT_EQ(p[bytes - 1], 33);
    EXPECT_EQ(p[page], 0);
    ::munmap(m, mapped);
  }
}

}  // namespace
