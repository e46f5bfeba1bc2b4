// The memory check before the workspace: reading what the machine and the
// cgroups can give, the decision, and a run refused for want of memory.
#include "platform/memory_check.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pi/computation.h"
#include "support/program_test_support.h"
#include "output/result_target.h"
#include "pi/workspace.h"

namespace {

using driver_test::entries;
using driver_test::kMenuText;
using driver_test::read_file;
using driver_test::run_program_binary;
using driver_test::RunResult;
using driver_test::ScratchDir;
using driver_test::write_file;

constexpr int64_t kMiB = int64_t{1} << 20;

std::string meminfo_text(int64_t available_kib, int64_t swap_free_kib) {
  return "MemTotal:       24683500 kB\nMemFree:        23045396 kB\n"
         "MemAvailable:   " + std::to_string(available_kib) + " kB\nBuffers:           21972 kB\n"
         "SwapTotal:      " + std::to_string(swap_free_kib) + " kB\n"
         "SwapFree:       " + std::to_string(swap_free_kib) + " kB\n";
}

TEST(MemoryCheck, MachineRoomIsAvailableMemoryPlusFreeSwap) {
  EXPECT_EQ(machine_room(meminfo_text(1000, 24)), 1024 * 1024);
  EXPECT_EQ(machine_room(meminfo_text(1000, 0)), 1000 * 1024);
  // No swap line: no swap. No MemAvailable (kernels before 3.14): unknown.
  EXPECT_EQ(machine_room("MemTotal: 5 kB\nMemAvailable: 7 kB\n"), 7 * 1024);
  EXPECT_EQ(machine_room("MemTotal: 5 kB\nMemFree: 7 kB\nSwapFree: 3 kB\n"), -1);
  // A key that only begins like the one asked for is another key.
  EXPECT_EQ(machine_room("MemAvailableX: 9 kB\nMemAvailable: 2 kB\n"), 2 * 1024);
}

// A made-up machine under `root`: /proc files and cgroup directories.
class CgroupTree : public ::testing::Test {
 protected:
  void put(const std::string& path, const std::string& text) {
    const std::filesystem::path full = dir_.path() + path;
    std::filesystem::create_directories(full.parent_path());
    write_file(full.string(), text);
  }
  MemoryReading read() { return read_memory(dir_.path()); }

  ScratchDir dir_;
};

TEST_F(CgroupTree, Version2LimitsOnTheCgroupAndAbove) {
  put("/proc/meminfo", meminfo_text(8 * 1024 * 1024, 0));  // 8 GiB
  put("/proc/self/cgroup", "0::/user.slice/run.scope\n");
  put("/proc/self/mountinfo",
      "22 1 0:21 / /proc rw - proc proc rw\n"
      "31 22 0:27 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n");
  const std::string base = "/sys/fs/cgroup";
  // The scope: 100 MiB limit, 30 MiB used of which 10 MiB file cache.
  put(base + "/user.slice/run.scope/memory.max", std::to_string(100 * kMiB) + "\n");
  put(base + "/user.slice/run.scope/memory.current", std::to_string(30 * kMiB) + "\n");
  put(base + "/user.slice/run.scope/memory.stat",
      "anon 20971520\nfile " + std::to_string(10 * kMiB) + "\nkernel 0\n");
  // The slice above: no limit.
  put(base + "/user.slice/memory.max", "max\n");
  EXPECT_EQ(read().cgroup_bytes, 80 * kMiB);
  EXPECT_EQ(read().machine_bytes, 8 * 1024 * kMiB);

  // A tighter limit above wins: 50 MiB with 40 MiB held.
  put(base + "/user.slice/memory.max", std::to_string(50 * kMiB) + "\n");
  put(base + "/user.slice/memory.current", std::to_string(40 * kMiB) + "\n");
  EXPECT_EQ(read().cgroup_bytes, 10 * kMiB);
}

TEST_F(CgroupTree, Version1MemoryHierarchy) {
  put("/proc/meminfo", meminfo_text(1024 * 1024, 0));
  put("/proc/self/cgroup", "5:cpu,cpuacct:/job\n4:memory:/job/7\n0::/\n");
  put("/proc/self/mountinfo",
      "31 22 0:28 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
      "35 31 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
      "36 31 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n");
  const std::string base = "/sys/fs/cgroup/memory";
  // "No limit" in v1 is the largest page count in bytes (or anything that
  // large, however many digits).
  put(base + "/memory.limit_in_bytes", "99999999999999999999999999\n");
  put(base + "/job/memory.limit_in_bytes", "9223372036854771712\n");
  put(base + "/job/7/memory.limit_in_bytes", std::to_string(12 * kMiB) + "\n");
  put(base + "/job/7/memory.usage_in_bytes", std::to_string(5 * kMiB) + "\n");
  put(base + "/job/7/memory.stat", "cache 1048576\nrss 0\ntotal_cache " + std::to_string(kMiB) + "\n");
  EXPECT_EQ(read().cgroup_bytes, 8 * kMiB);
}

TEST_F(CgroupTree, MountedPartOfTheHierarchyAndMissingFiles) {
  // A container sees only its own part of the hierarchy, mounted at the top.
  put("/proc/meminfo", meminfo_text(1024, 0));
  put("/proc/self/cgroup", "0::/docker/abc\n");
  put("/proc/self/mountinfo",
      "39 30 0:40 /docker/ab /mnt/other ro - cgroup2 cgroup2 rw\n"  // only a prefix of the name
      "40 30 0:40 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n");
  put("/mnt/other/c/memory.max", "1\n");
  put("/sys/fs/cgroup/memory.max", std::to_string(64 * kMiB) + "\n");  // no usage file
  EXPECT_EQ(read().cgroup_bytes, 64 * kMiB);

  // No cgroup mounted, no /proc/self files: only the machine figure.
  std::filesystem::remove_all(dir_.path() + "/sys");
  EXPECT_EQ(read().cgroup_bytes, -1);
  std::filesystem::remove_all(dir_.path() + "/proc/self");
  EXPECT_EQ(read().cgroup_bytes, -1);
  EXPECT_EQ(read().machine_bytes, 1024 * 1024);
  // Nothing readable at all: nothing known, which refuses nothing.
  std::filesystem::remove_all(dir_.path() + "/proc");
  EXPECT_EQ(read().machine_bytes, -1);
}

TEST(MemoryCheck, FitDecisionAndMessage) {
  const struct {
    int64_t needed, machine, cgroup;
    bool fits;
    const char* line;  // for a refusal
  } cases[] = {
      {10 * kMiB, 20 * kMiB, -1, true, ""},
      {20 * kMiB, 20 * kMiB, -1, true, ""},  // exactly enough
      {20 * kMiB + 1, 20 * kMiB, -1, false,
       "Memory needed: 20.1 MiB, available: 20.0 MiB (available memory and free swap)\n"},
      {12 * kMiB, 1000 * kMiB, 8 * kMiB + kMiB / 2, false,
       "Memory needed: 12.0 MiB, available: 8.5 MiB (cgroup memory limit)\n"},
      {12 * kMiB, 10 * kMiB, 500 * kMiB, false,
       "Memory needed: 12.0 MiB, available: 10.0 MiB (available memory and free swap)\n"},
      {12 * kMiB, -1, 13 * kMiB, true, ""},
      {5374 * kMiB, -1, -1, true, ""},  // nothing known: nothing refused
      {5315 * kMiB + 700 * 1024, 1024 * kMiB, -1, false,
       "Memory needed: 5315.7 MiB, available: 1024.0 MiB (available memory and free swap)\n"},
  };
  for (const auto& c : cases) {
    MemoryReading reading;
    reading.machine_bytes = c.machine;
    reading.cgroup_bytes = c.cgroup;
    const MemoryFit fit = fit_memory(c.needed, reading);
    EXPECT_EQ(fit.fits, c.fits) << c.needed << " " << c.machine << " " << c.cgroup;
    if (!c.fits) {
      EXPECT_EQ(memory_shortfall_line(c.needed, fit), c.line);
    }
  }
}

TEST(MemoryCheck, RunNeedsTheWholeWorkspaceAndTheOutputBuffer) {
  // n = 20: the workspace figure 10417 KiB counts all but the reciprocal
  // buffer (196609 digits of 2 bytes); the run adds the 1 MiB output buffer.
  Workspace ws;
  plan_workspace(20, ws);
  EXPECT_EQ(workspace_bytes(ws) / 1024, 10417 + 196609 * 2 / 1024);
  // n = 29: 5373391604 bytes counted by the figure plus 100663297 * 2.
  plan_workspace(29, ws);
  EXPECT_EQ(workspace_bytes(ws), int64_t{5373391604} + int64_t{100663297} * 2);
}

// In a child: /proc/meminfo shows the file `fake_meminfo`, for this child
// alone.
bool show_small_meminfo(const std::string& fake_meminfo) {
  return driver_test::enter_private_mount_namespace() &&
         ::mount(fake_meminfo.c_str(), "/proc/meminfo", nullptr, MS_BIND, nullptr) == 0;
}

TEST(MemoryCheck, RunThatDoesNotFitStopsBeforeAllocating) {
  // The real program, shown a machine with 4 MiB available: n = 20 needs
  // 15.6 MiB (11.6 MiB of buffers and the margin). The figure goes in through /proc/meminfo itself, which a
  // private mount namespace can replace for one child.
  ScratchDir files;
  const std::string fake = files.file("meminfo");
  write_file(fake, meminfo_text(4096, 0));
  const pid_t probe = ::fork();
  if (probe == 0) ::_exit(show_small_meminfo(fake) && read_file("/proc/meminfo") ==
                                  meminfo_text(4096, 0) ? 0 : 1);
  int probe_status = 0;
  ::waitpid(probe, &probe_status, 0);
  if (!WIFEXITED(probe_status) || WEXITSTATUS(probe_status) != 0) {
    GTEST_SKIP() << "no private mount namespace here";
  }

  ScratchDir dir;
  write_file(dir.file("pi_final"), "earlier result\n");
  const RunResult run = run_program_binary(dir.path(), "20\n", [&fake] {
    if (!show_small_meminfo(fake)) ::_exit(125);
  });
  Workspace ws;
  plan_workspace(20, ws);
  const int64_t needed = run_memory_need(workspace_bytes(ws) + int64_t{kResultBufferBytes}, 1);
  MemoryReading reading;
  reading.machine_bytes = 4096 * 1024;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, memory_shortfall_line(needed, fit_memory(needed, reading)));
  EXPECT_EQ(run.err, "Memory needed: 15.6 MiB, available: 4.0 MiB (available memory and free swap)\n");
  ASSERT_TRUE(run.out.starts_with(kMenuText + "Calculation starts ")) << run.out;
  EXPECT_TRUE(run.out.ends_with("Allocation Failure!\n")) << run.out;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  EXPECT_EQ(read_file(dir.file("pi_final")), "earlier result\n");
}

}  // namespace
