// The memory check before the workspace: reading what the machine and the
// cgroups can give, the decision, and a run refused for want of memory.
#include "platform/memory_check.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pi/computation.h"
#include "pi/step_redo.h"
#include "support/memory_cgroup.h"
#include "support/program_test_support.h"
#include "output/result_target.h"
#include "pi/workspace.h"

namespace {

using test_support::entries;
using test_support::kMenuText;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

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
  // The scope: 100 MiB limit, 30 MiB used: 16 MiB anonymous, 14 MiB file
  // pages of which 4 MiB are shared memory (a tmpfs file), which is held
  // like the anonymous memory: only the 10 MiB on the file lists can be
  // reclaimed.
  put(base + "/user.slice/run.scope/memory.max", std::to_string(100 * kMiB) + "\n");
  put(base + "/user.slice/run.scope/memory.current", std::to_string(30 * kMiB) + "\n");
  put(base + "/user.slice/run.scope/memory.stat",
      "anon " + std::to_string(16 * kMiB) + "\nfile " + std::to_string(14 * kMiB) +
          "\nkernel 0\nshmem " + std::to_string(4 * kMiB) + "\nactive_file " +
          std::to_string(6 * kMiB) + "\ninactive_file " + std::to_string(4 * kMiB) + "\n");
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
  // 2 MiB of cache, half of it shared memory: 1 MiB on the file lists.
  put(base + "/job/7/memory.stat",
      "cache 2097152\nrss 0\nshmem 1048576\ntotal_cache " + std::to_string(2 * kMiB) +
          "\ntotal_shmem " + std::to_string(kMiB) + "\ntotal_active_file " +
          std::to_string(kMiB / 4) + "\ntotal_inactive_file " + std::to_string(3 * kMiB / 4) + "\n");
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

  // A limit file there but unreadable: the limit is unknown, and the
  // reading says which file and why.
  std::filesystem::remove(dir_.path() + "/sys/fs/cgroup/memory.max");
  std::filesystem::create_directory(dir_.path() + "/sys/fs/cgroup/memory.max");
  EXPECT_EQ(read().unreadable, dir_.path() + "/sys/fs/cgroup/memory.max: Is a directory");

  // No cgroup mounted: only the machine figure.
  std::filesystem::remove_all(dir_.path() + "/sys");
  EXPECT_EQ(read().cgroup_bytes, -1);
  EXPECT_EQ(read().unreadable, "");
  // /proc/self without a cgroup file: a kernel without cgroups, no limit.
  std::filesystem::remove(dir_.path() + "/proc/self/cgroup");
  EXPECT_EQ(read().cgroup_bytes, -1);
  EXPECT_EQ(read().unreadable, "");
  // No /proc/self (/proc not mounted): whatever limits there are cannot be
  // read, which the check does not take for none.
  std::filesystem::remove_all(dir_.path() + "/proc/self");
  EXPECT_EQ(read().unreadable, dir_.path() + "/proc/self/cgroup: No such file or directory");
  EXPECT_EQ(read().machine_bytes, 1024 * 1024);
  EXPECT_STREQ(read().machine_source, kAvailableMemorySource);
  // No /proc/meminfo: the machine figure is the free memory and free swap
  // of sysinfo(2), which reads no file.
  std::filesystem::remove_all(dir_.path() + "/proc");
  EXPECT_GT(read().machine_bytes, 0);
  EXPECT_STREQ(read().machine_source, kFreeMemorySource);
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
  // The machine figure from sysinfo(2) names its source.
  MemoryReading free_only;
  free_only.machine_bytes = 10 * kMiB;
  free_only.machine_source = kFreeMemorySource;
  EXPECT_EQ(memory_shortfall_line(12 * kMiB, fit_memory(12 * kMiB, free_only)),
            "Memory needed: 12.0 MiB, available: 10.0 MiB (free memory and free swap)\n");
  // A file the check needs could not be read: refused, whatever else is known.
  MemoryReading unknown;
  unknown.machine_bytes = 1000 * kMiB;
  unknown.unreadable = "/proc/self/cgroup: Too many open files";
  const MemoryFit refused = fit_memory(kMiB, unknown);
  EXPECT_FALSE(refused.fits);
  EXPECT_EQ(memory_shortfall_line(kMiB, refused),
            "Memory needed: 1.0 MiB, available: unknown (cannot read /proc/self/cgroup: Too many "
            "open files)\n");
}

TEST(MemoryCheck, RunNeedsTheWholeWorkspaceAndTheOutputBuffer) {
  // n = 20: the workspace figure 7001 KiB counts all but the reciprocal
  // buffer (196609 digits of 2 bytes); the run adds the 1 MiB output buffer.
  Workspace ws;
  plan_workspace(20, ws);
  EXPECT_EQ(workspace_bytes(ws) / 1024, 7001 + 196609 * 2 / 1024);
  // n = 29 (rows up to 8192 points): 3500094324 bytes counted by the
  // figure plus 100663297 * 2.
  plan_workspace(29, ws, 1, kShortestRowLimit);
  EXPECT_EQ(workspace_bytes(ws), int64_t{3500094324} + int64_t{100663297} * 2);
}

// In a child: /proc/meminfo shows the file `fake_meminfo`, for this child
// alone.
bool show_small_meminfo(const std::string& fake_meminfo) {
  return test_support::enter_private_mount_namespace() &&
         ::mount(fake_meminfo.c_str(), "/proc/meminfo", nullptr, MS_BIND, nullptr) == 0;
}

TEST(MemoryCheck, RunThatDoesNotFitStopsBeforeAllocating) {
  // The real program, shown a machine with 4 MiB available: n = 20 needs
  // 12.8 MiB (8.7 MiB of buffers and the 4 MiB margin). The figure goes in through /proc/meminfo itself, which a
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
  const int64_t needed =
      run_memory_need(workspace_bytes(ws) + redo_state_bytes(ws) + int64_t{kResultBufferBytes}, 1);
  MemoryReading reading;
  reading.machine_bytes = 4096 * 1024;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, memory_shortfall_line(needed, fit_memory(needed, reading)));
  EXPECT_EQ(run.err, "Memory needed: 12.8 MiB, available: 4.0 MiB (available memory and free swap)\n");
  ASSERT_TRUE(run.out.starts_with(kMenuText + "Calculation starts ")) << run.out;
  EXPECT_TRUE(run.out.ends_with("Allocation Failure!\n")) << run.out;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  EXPECT_EQ(read_file(dir.file("pi_final")), "earlier result\n");
}

// In a child about to run the program: a tmpfs of its own mount namespace
// on `directory`, holding `filler_mib` MiB of a file, and the working
// directory there. Shared memory of this kind is charged to the child's
// cgroup and cannot be reclaimed (without swap it cannot go anywhere).
void tmpfs_holding(const std::string& directory, int filler_mib) {
  if (!test_support::enter_private_mount_namespace() ||
      ::mount("quorvex_tmpfs", directory.c_str(), "tmpfs", 0, "size=256m") != 0 ||
      ::chdir(directory.c_str()) != 0) {
    ::_exit(125);
  }
  const int fd = ::open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static char chunk[1 << 20];
  std::memset(chunk, 'f', sizeof chunk);
  for (int k = 0; k < filler_mib; ++k) {
    if (fd < 0 || ::write(fd, chunk, sizeof chunk) != static_cast<ssize_t>(sizeof chunk)) ::_exit(125);
  }
  ::close(fd);
}

TEST(MemoryCheck, SharedMemoryOfTheCgroupIsNotFree) {
  // A 64 MiB cgroup with 56 MiB held by a tmpfs file: that memory is part of
  // the cgroup's file pages, but it cannot be given back, so n = 20 (about
  // 17 MiB with its file on the tmpfs) is refused before anything is
  // allocated instead of being killed by the kernel half-way.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory alone passes a 64 MiB cgroup";
#endif
  test_support::MemoryCgroup cgroup(64 * kMiB);
  if (!cgroup.usable()) GTEST_SKIP() << cgroup.why_not();
  ScratchDir dir;
  const std::string path = dir.path();
  const RunResult run = run_program_binary(
      dir.path(), "",
      [&] {
        if (!cgroup.enter()) ::_exit(125);
        tmpfs_holding(path, 56);
      },
      {}, {"-q", "-o", "pi_final", "20"});
  ASSERT_NE(run.status, 125) << "the child could not be set up";
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("Allocation Failure!\nMemory needed: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with(" MiB (cgroup memory limit)\n")) << run.err;
}

struct Unreadable {
  const char* what;
  std::function<void()> in_child;  // after entering the cgroup, before exec
  const char* reason;              // the end of the refusal line
};

TEST(MemoryCheck, ChecksThatCannotReadTheirFilesDoNotPass) {
  // A 32 MiB cgroup and n = 23 (about 65 MiB): a check that could not read
  // the limit would let the run start and the kernel kill it half-way.
  // With few descriptors the reading still gets its own (it comes before the
  // result file is made); without /proc nothing tells the limit, and the
  // run is refused for that, saying so.
  const Unreadable cases[] = {
      {"five descriptors",
       [] {
         // Only the three standard streams open, as a shell leaves them.
         ::close_range(3, ~0U, 0);
         const rlimit five{5, 5};
         ::setrlimit(RLIMIT_NOFILE, &five);
       },
       " MiB (cgroup memory limit)\n"},
      {"/proc not mounted",
       [] {
         if (!test_support::enter_private_mount_namespace() ||
             ::umount2("/proc", MNT_DETACH) != 0) {
           ::_exit(125);
         }
       },
       "unknown (cannot read /proc/self/cgroup: No such file or directory)\n"},
  };
#if defined(__SANITIZE_ADDRESS__)
  // Its shadow memory passes the limit, and its runtime needs /proc and
  // descriptors of its own, which these cases take away.
  GTEST_SKIP() << "AddressSanitizer cannot run in a 32 MiB cgroup without /proc or descriptors";
#endif
  test_support::MemoryCgroup cgroup(32 * kMiB);
  if (!cgroup.usable()) GTEST_SKIP() << cgroup.why_not();
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("pi_final"), "earlier result\n");
    const RunResult run = run_program_binary(
        dir.path(), "",
        [&] {
          if (!cgroup.enter()) ::_exit(125);
          c.in_child();
        },
        {}, {"-q", "23"});
    ASSERT_NE(run.status, 125) << "the child could not be set up";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("Allocation Failure!\nMemory needed: 65.0 MiB")) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.reason)) << run.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
    EXPECT_EQ(read_file(dir.file("pi_final")), "earlier result\n");
  }
}

}  // namespace
