// Whether the machine can give a run the memory it needs, asked before the
// workspace is allocated.
//
// Large buffers are anonymous mappings, which the kernel grants beyond what
// it has (overcommit); a run that does not fit would be killed when it
// touches the missing pages. So the run compares its needs with what the
// machine reports: the memory available for new allocations plus free swap
// (/proc/meminfo), and, when the process runs under cgroup memory limits
// (cgroup v2 memory.max, v1 memory.limit_in_bytes, on its own cgroup and
// every one above it), what each limit leaves beside the memory the cgroup
// already holds and cannot give back (its usage less the reclaimable file
// cache; shared memory such as tmpfs files is held). A check that cannot
// read what it needs refuses the run rather than let it be killed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where the machine figure comes from, for the message.
constexpr const char* kAvailableMemorySource = "available memory and free swap";
constexpr const char* kFreeMemorySource = "free memory and free swap";

// What a reading found; a negative figure means "not known" or "no limit".
struct MemoryReading {
  int64_t machine_bytes = -1;  // MemAvailable + SwapFree (or sysinfo's free figures)
  const char* machine_source = kAvailableMemorySource;
  int64_t cgroup_bytes = -1;   // the smallest room left under a cgroup limit
  // A file the check needs that exists but could not be read, and why
  // ("/proc/self/cgroup: Too many open files"); empty if none.
  std::string unreadable;
};

// MemAvailable + SwapFree from the text of /proc/meminfo, in bytes; -1 if
// MemAvailable is missing (a kernel before 3.14). A missing SwapFree counts
// as no swap.
int64_t machine_room(std::string_view meminfo);

// Reads /proc/meminfo, /proc/self/cgroup, /proc/self/mountinfo and the
// memory files of the process's cgroups under the mounts found there, every
// path behind the prefix `root` ("" for the machine itself; tests give a
// directory holding a made-up tree). A file that does not exist leaves its
// figure unknown (a kernel without that figure, a cgroup without a limit);
// one that exists but cannot be read is named in `unreadable`. Without
// /proc/meminfo the machine figure is sysinfo(2)'s free memory and free
// swap; without /proc/self/cgroup (/proc not mounted, no descriptor left)
// the cgroups are unreadable, unless /proc/self exists (a kernel without
// cgroups).
MemoryReading read_memory(const std::string& root);

// The memory a run adds from the check on, with `buffer_bytes` of buffers
// (the workspace and the output buffer) and a team of `threads`: the buffers,
// the page tables that map them (8 bytes per 4 KiB page), each thread beyond
// the first (its stack as far as the passes reach and the kernel's share)
// and kRunMemoryMargin for everything else the process touches for the
// first time after the check.
int64_t run_memory_need(int64_t buffer_bytes, int threads);

// The margin of run_memory_need: the program's own pages touched after the
// check (its heap, its stack, the libraries' data first written then, the
// digest's state) and the kernel's memory charged to the process's cgroup
// for the result file (its inode, its first dirty pages). Measured under
// cgroup limits at about 1.5 MiB; 4 MiB leaves room for other libraries.
constexpr int64_t kRunMemoryMargin = int64_t{4} << 20;

// The decision: the run fits unless a known figure is smaller than `needed`
// or a file the check needs could not be read.
struct MemoryFit {
  bool fits = true;
  int64_t available = -1;   // the smaller known figure (-1: none known)
  const char* source = "";  // what it comes from, for the message
  std::string unreadable;   // the file that could not be read, and why
};
MemoryFit fit_memory(int64_t needed, const MemoryReading& reading);

// The line that explains a refusal, as "Memory needed: 11.8 MiB, available:
// 8.4 MiB (cgroup memory limit)\n", or "Memory needed: 11.8 MiB, available:
// unknown (cannot read /proc/self/cgroup: No such file or directory)\n".
std::string memory_shortfall_line(int64_t needed, const MemoryFit& fit);
