// A run short of memory or threads says so and leaves nothing behind: at
// every address-space limit, under every cgroup memory limit around its
// need, and when its team cannot be started. Through the real program.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;

const std::string kFirstLine = "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n";

// One run of `arguments` in a fresh directory with `in_child` applied; checks
// that it either delivered its file or refused with `refusal` in its
// standard error and left nothing. True if it delivered.
bool delivers_or_refuses_cleanly(const std::vector<std::string>& arguments,
                                 const std::function<void()>& in_child, const std::string& refusal,
                                 const std::string& trace) {
  SCOPED_TRACE(trace);
  ScratchDir dir;
  const RunResult run = run_program_binary(dir.path(), "", in_child, {}, arguments);
  if (run.status == 0) {
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
    EXPECT_NE(read_file(dir.file("pi_final")).find(kFirstLine), std::string::npos);
    return true;
  }
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
  EXPECT_TRUE(entries(dir.path()).empty());
  return false;
}

std::function<void()> address_space_limit(rlim_t kib) {
  return [kib] {
    const rlimit limit{kib << 10, kib << 10};
    ::setrlimit(RLIMIT_AS, &limit);
  };
}

TEST(RunResources, EveryAddressSpaceLimitEndsInTheResultOrAnAllocationFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#endif
  // The smallest limit (in KiB) under which n = 20 delivers, by bisection;
  // then every limit in the 768 KiB below it, 32 KiB apart, where the run's
  // later and smaller allocations meet the limit: each must fail cleanly.
  const std::vector<std::string> arguments = {"-q", "20"};
  rlim_t low = 8 << 10, high = 64 << 10;  // fails, delivers
  ASSERT_TRUE(delivers_or_refuses_cleanly(arguments, address_space_limit(high),
                                          "Allocation Failure!", "64 MiB"));
  while (high - low > 16) {
    const rlim_t middle = (low + high) / 2;
    ScratchDir dir;
    const RunResult run = run_program_binary(dir.path(), "", address_space_limit(middle), {}, arguments);
    (run.status == 0 ? high : low) = middle;
  }
  for (rlim_t kib = high - 768; kib <= high; kib += 32) {
    delivers_or_refuses_cleanly(arguments, address_space_limit(kib), "Allocation Failure!\n",
                                std::to_string(kib) + " KiB of address space");
  }
}

// The memory cgroup (v1) of this process, as a directory under which a test
// may make a child group; "" if there is none it may write.
std::string own_memory_cgroup() {
  std::ifstream cgroups("/proc/self/cgroup");
  for (std::string line; std::getline(cgroups, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (("," + controllers + ",").find(",memory,") == std::string::npos) continue;
    const std::string directory = "/sys/fs/cgroup/memory" + line.substr(second + 1);
    if (::access((directory + "/memory.limit_in_bytes").c_str(), F_OK) == 0 &&
        ::access(directory.c_str(), W_OK) == 0) {
      return directory;
    }
  }
  return "";
}

// A child memory cgroup for the test's runs, removed at the end.
class LimitedGroup {
 public:
  explicit LimitedGroup(const std::string& parent)
      : path_(parent + "/quorvex_test_" + std::to_string(::getpid())) {
    made_ = ::mkdir(path_.c_str(), 0755) == 0;
  }
  ~LimitedGroup() {
    if (made_) ::rmdir(path_.c_str());
  }
  bool made() const { return made_; }
  bool limit(int64_t bytes) const {
    std::ofstream(path_ + "/memory.limit_in_bytes") << bytes;
    return std::stoll(read_file(path_ + "/memory.limit_in_bytes")) == bytes;
  }
  // In a child about to run the program: joins the group.
  void join() const {
    std::ofstream procs(path_ + "/cgroup.procs");
    procs << ::getpid() << std::flush;
    if (!procs) ::_exit(125);
  }

 private:
  std::string path_;
  bool made_ = false;
};

TEST(RunResources, CgroupLimitAroundTheNeedIsRefusedOrEnough) {
  // The check counts all the run adds after it: under any limit the run
  // either refuses at the start or completes; the kernel never kills it
  // half-way (status 137, a temporary file left).
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine are not in the run's need";
#endif
  const std::string parent = own_memory_cgroup();
  if (parent.empty()) GTEST_SKIP() << "no writable cgroup v1 memory controller here (needs root)";
  LimitedGroup group(parent);
  if (!group.made()) GTEST_SKIP() << "cannot make a memory cgroup under " << parent;
  bool delivered = false;
  for (int64_t kib = 12 << 10; kib <= (41 << 10) / 2; kib += 256) {
    ASSERT_TRUE(group.limit(kib << 10));
    delivered |= delivers_or_refuses_cleanly({"-q", "--threads", "2", "20"},
                                             [&group] { group.join(); }, "(cgroup memory limit)\n",
                                             std::to_string(kib) + " KiB cgroup limit");
  }
  EXPECT_TRUE(delivered) << "no limit up to 20.5 MiB was enough for n = 20";
}

TEST(RunResources, TeamThatCannotStartIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody with a process limit";
  if (online_processors() < 2) GTEST_SKIP() << "one processor: --threads 2 is refused earlier";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const RunResult run = run_program_binary(dir.path(), "", [] {
    // No further process or thread for the user nobody.
    const rlimit one{1, 1};
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
        ::setrlimit(RLIMIT_NPROC, &one) != 0 || ::setuid(65534) != 0) {
      ::_exit(124);
    }
  }, {"ASAN_OPTIONS=detect_leaks=0"}, {"-q", "--threads", "2", "12"});  // LeakSanitizer needs a thread
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Cannot start 2 threads: Resource temporarily unavailable\n");
  EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
