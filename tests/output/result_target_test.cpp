// A run that cannot deliver its result says so before computing, and a run
// that is stopped leaves nothing behind: the early-opened result file, its
// room checks, the signals that remove it, the limits and a console that goes
// away. Through the real program, with an earlier pi_final that must survive.
#include "output/result_file.h"
#include "output/result_target.h"
#include "app/dialogue.h"
#include "pi/computation.h"
#include "pi/workspace.h"
#include "platform/worker_pool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::kMenuText;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const std::string kEarlier = "earlier result\n";

// True if this process may make a mount namespace of its own with a small
// file system in it (root, or a container that allows it); probed in a child.
bool can_mount_privately() {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = test_support::enter_private_mount_namespace() &&
                    ::mount("probe", "/tmp", "tmpfs", 0, "size=64k") == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// In a child about to run the program in `directory`: the directory becomes
// a fresh 64 KiB file system seen by that child alone.
void mount_small_file_system(const std::string& directory) {
  if (!test_support::enter_private_mount_namespace() ||
      ::mount("quorvex_small", directory.c_str(), "tmpfs", 0, "size=64k") != 0 ||
      ::chdir(directory.c_str()) != 0) {
    ::_exit(125);
  }
  write_file("pi_final", kEarlier);
}

// A signal that dumps core would leave a core file in the run's directory.
void no_core_dumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// Signals whose default action ends the process, as tried by the tests: the
// three a user sends most, and others a program meets (a timer, a quit key,
// a user-defined signal, abort, a resource limit, a real-time signal).
const std::vector<int>& terminating_signal_sample() {
  static const std::vector<int> sample = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                          SIGUSR2, SIGALRM, SIGABRT,   SIGXCPU, SIGVTALRM,
                                          SIGPROF, SIGPWR,  SIGRTMIN + 1};
  return sample;
}

void limit_file_size(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

struct EarlyFailure {
  const char* name;
  std::string answer;
  const char* message;
  std::function<void(const ScratchDir&)> prepare;  // in the test, before the run
  std::function<void(const std::string&)> in_child;  // in the child, before exec
  bool needs_private_mount = false;
};

// Every way the destination can be known unwritable at the start: the run
// stops after the menu, before the start line, with the reason on standard
// error and status 1; the earlier pi_final is intact and nothing is added.
TEST(ResultTarget, UnwritableResultIsReportedBeforeAnythingIsComputed) {
  const bool private_mounts = can_mount_privately();
  const EarlyFailure cases[] = {
      {"directory without write permission", "12\n", "Permission denied",
       [](const ScratchDir& dir) { ::chmod(dir.path().c_str(), 0555); },
       [](const std::string&) {
         // Root writes anywhere: run as nobody.
         if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(124);
       }},
      {"pi_final is a directory", "12\n", "Is a directory",
       [](const ScratchDir& dir) {
         std::filesystem::remove(dir.file("pi_final"));
         std::filesystem::create_directory(dir.file("pi_final"));
       },
       {}},
      {"current directory removed", "12\n", "No such file or directory", {},
       [](const std::string& directory) { std::filesystem::remove_all(directory); }},
      {"file-size limit below the result", "12\n", "File too large", {},
       // The result of n = 12 is about 6 kB; the console capture is below 2 kB.
       [](const std::string&) { limit_file_size(4096); }},
      {"file system without room for the result", "20\n", "No space left on device", {},
       // 1.4 MB for n = 20 in a 64 KiB file system.
       mount_small_file_system, true},
  };
  for (const EarlyFailure& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_private_mount && !private_mounts) {
      std::printf("skipped \"%s\": no private mounts here\n", c.name);
      continue;
    }
    ScratchDir dir;
    write_file(dir.file("pi_final"), kEarlier);
    const std::vector<std::string> before = entries(dir.path());
    if (c.prepare) c.prepare(dir);
    const std::string path = dir.path();
    const RunResult run = run_program_binary(dir.path(), c.answer, [&] {
      if (c.in_child) c.in_child(path);
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Cannot write pi_final: ") + c.message + "\n");
    EXPECT_EQ(run.out, kMenuText);  // no start line: nothing was set up
    if (std::filesystem::exists(dir.path())) {
      EXPECT_EQ(entries(dir.path()), before);
      if (std::filesystem::is_regular_file(dir.file("pi_final"))) {
        EXPECT_EQ(read_file(dir.file("pi_final")), kEarlier);
      }
    }
  }
}

TEST(ResultTarget, FileInMemoryCountsAsMemory) {
  // A file on tmpfs takes memory, charged like the run's own: its whole size
  // counts in the run's memory need. One on a disk takes none.
  if (!can_mount_privately()) GTEST_SKIP() << "no private mounts here";
  constexpr int64_t kBytes = int64_t{3} << 20;
  const struct {
    const char* what;
    const char* type;  // mounted on the directory; nullptr for the disk
    int64_t memory;
  } cases[] = {{"tmpfs", "tmpfs", kBytes},
               {"ramfs", "ramfs", kBytes},
               {"the disk of the scratch directory", nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.path();
    struct statfs fs {};
    if (c.type == nullptr && (::statfs(path.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC)) {
      std::printf("skipped \"%s\": the temporary directory is in memory here\n", c.what);
      continue;
    }
    const test_support::RunResult run = test_support::run_in_child(dir.path(), [&c, &path] {
      if (c.type != nullptr && (!test_support::enter_private_mount_namespace() ||
                                ::mount("quorvex_memory", path.c_str(), c.type, 0, nullptr) != 0 ||
                                ::chdir(path.c_str()) != 0)) {
        return 125;
      }
      ResultTarget target;
      if (open_result_target("pi_final", kBytes, target) != 0) return 124;
      const int64_t memory = result_memory_bytes(target);
      discard_result_target(target);
      std::printf("%lld", static_cast<long long>(memory));
      return 0;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::to_string(c.memory));
  }
}

TEST(ResultTarget, FileSystemWithoutBlockCountsTakesTheFile) {
  // ramfs, and tmpfs without a size, give no block counts (0 in all and 0
  // free): they have no limit to check against, not no room.
  if (!can_mount_privately()) GTEST_SKIP() << "no private mounts here";
  const struct {
    const char* type;
    const char* options;
  } file_systems[] = {{"ramfs", nullptr}, {"tmpfs", "size=0"}};
  for (const auto& fs : file_systems) {
    SCOPED_TRACE(fs.type);
    ScratchDir dir;
    const std::string path = dir.path();
    const RunResult run = run_program_binary(
        dir.path(), "",
        [&] {
          if (!test_support::enter_private_mount_namespace() ||
              ::mount("quorvex_unsized", path.c_str(), fs.type, 0, fs.options) != 0 ||
              ::chdir(path.c_str()) != 0) {
            ::_exit(125);
          }
        },
        {}, {"-o", "pi_final", "16"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\nResult: pi_final ("), std::string::npos) << run.out;
  }
}

TEST(ResultTarget, SizeOfTheFileIsKnownBeforeTheRun) {
  // The figure the room check uses against the files actually written: never
  // smaller, and larger only by the room left for the two time figures.
  ScratchDir dir;
  std::vector<Digit> digits(3000, 1234);
  digits[0] = 31415;
  for (const int32_t count : {1, 2, 7, 12, 13, 25, 26, 124, 125, 126, 250, 1249, 2501, 3000}) {
    ResultInputs in;
    in.count = count;
    in.digits = digits.data();
    in.top_level = 11;
    in.memory_kib = 39;
    in.start = 1700000000;
    in.end = 1700000000 + 12345;
    in.computing_time = 12345.678;
    ASSERT_EQ(write_result_file(dir.file("pi_final").c_str(), in), 0);
    const int64_t written = static_cast<int64_t>(read_file(dir.file("pi_final")).size());
    const int64_t expected = result_file_bytes(count, in.top_level, in.memory_kib);
    EXPECT_GE(expected, written) << "count " << count;
    EXPECT_LE(expected - written, 38) << "count " << count;
  }
  // n = 29: each full line of 50 decimals takes 58 bytes and its count of
  // up to nine digits, each paragraph one more: 1.357 bytes per decimal.
  const int32_t count_29 = (int32_t{1} << 27) - 29 / 12 - 2;
  const int64_t bytes_29 = result_file_bytes(count_29, 27, 5246684);
  EXPECT_GT(bytes_29, int64_t{4} * count_29 * 1355 / 1000);
  EXPECT_LT(bytes_29, int64_t{4} * count_29 * 1360 / 1000);
}

// A run whose standard output is a full pipe: it blocks at its first console
// flush, which comes after the result file has been opened and the workspace
// set up, and stays there until the test reads the pipe.
class BlockedRun {
 public:
  BlockedRun(const std::string& directory, const std::string& answer,
             const std::function<void()>& in_child = {},
             const std::vector<std::string>& arguments = {}) {
    write_file(streams_.file("stdin"), answer);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    // One page of capacity, filled: the program's first write must wait.
    ::fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
    const int capacity = ::fcntl(pipe_fds[1], F_GETPIPE_SZ);
    const std::string filler(static_cast<size_t>(capacity), '#');
    if (::write(pipe_fds[1], filler.data(), filler.size()) != capacity) return;
    filler_bytes_ = static_cast<size_t>(capacity);

    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      const int in_fd = ::open(streams_.file("stdin").c_str(), O_RDONLY);
      const int err_fd = ::open(streams_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || err_fd < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
      ::dup2(in_fd, 0);
      ::dup2(pipe_fds[1], 1);
      ::dup2(err_fd, 2);
      ::close(pipe_fds[0]);
      test_support::default_signal_dispositions();
      no_core_dumps();
      if (in_child) in_child();
      std::vector<char*> argv{const_cast<char*>(QUORVEX_BINARY)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QUORVEX_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
  }
  ~BlockedRun() {
    if (child_ > 0 && status_ < 0) {
      ::kill(child_, SIGKILL);
      finish();
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }

  pid_t pid() const { return child_; }

  // Waits (up to a minute) until `directory` holds a temporary result file
  // beside `name` and the program sleeps, blocked on its full console: the
  // file is created first and reserved on the disk right after, so a test
  // that acts as soon as the name shows could land in between (seen under
  // load: a lowered size limit then failed the reservation instead of the
  // write). Its name, or "" if none came.
  std::string wait_for_temporary(const std::string& directory,
                                 const std::string& name = "pi_final") const {
    for (int tries = 0; tries < 6000; ++tries) {
      if (sleeping()) {
        for (const std::string& entry : entries(directory)) {
          if (entry.starts_with(name + ".")) return entry;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  // True if the program's main thread sleeps (state S in /proc/PID/stat,
  // the field after the parenthesised command name).
  bool sleeping() const {
    const std::string stat = read_file("/proc/" + std::to_string(child_) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
  }

  // Reads the console to its end and waits for the exit; returns the status
  // (128 + signal if killed).
  int finish() {
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(out_fd_, chunk, sizeof chunk);
      if (got > 0) out_.append(chunk, static_cast<size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    int wait_status = 0;
    if (::waitpid(child_, &wait_status, 0) == child_) {
      status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }
    return status_;
  }

  // The console text after the filler.
  std::string out() const { return out_.size() > filler_bytes_ ? out_.substr(filler_bytes_) : ""; }
  std::string err() const { return read_file(streams_.file("stderr")); }

 private:
  ScratchDir streams_;
  pid_t child_ = -1;
  int out_fd_ = -1;
  size_t filler_bytes_ = 0;
  std::string out_;
  int status_ = -1;
};

TEST(ResultTarget, SignalRemovesTheTemporaryFileAndEndsTheRun) {
  for (const int signal_number : terminating_signal_sample()) {
    SCOPED_TRACE(::strsignal(signal_number));
    ScratchDir dir;
    write_file(dir.file("pi_final"), kEarlier);
    BlockedRun run(dir.path(), "16\n");
    ASSERT_GT(run.pid(), 0);
    ASSERT_NE(run.wait_for_temporary(dir.path()), "");
    ::kill(run.pid(), signal_number);
    EXPECT_EQ(run.finish(), 128 + signal_number);
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
    EXPECT_EQ(read_file(dir.file("pi_final")), kEarlier);
  }
}

TEST(ResultTarget, SignalDuringTheWriteRemovesThePartialFile) {
  // Each run in a child of this test, which stops it once the first 1 MiB of
  // the file (n = 20 writes 1.4 MB) is written; the signal then comes with
  // the partial file on disk. The children compute side by side: each is
  // stopped at its own first chunk before any is signalled.
  struct Stopped {
    int signal_number;
    ScratchDir dir, streams;
    pid_t child = -1;
  };
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM};
  std::vector<std::unique_ptr<Stopped>> runs;
  for (const int signal_number : signals) {
    auto run = std::make_unique<Stopped>();
    run->signal_number = signal_number;
    write_file(run->dir.file("pi_final"), kEarlier);
    write_file(run->streams.file("stdin"), "20\n");
    std::fflush(nullptr);
    run->child = ::fork();
    if (run->child == 0) {
      const int in_fd = ::open(run->streams.file("stdin").c_str(), O_RDONLY);
      const int out_fd =
          ::open(run->streams.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || ::chdir(run->dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(out_fd, 2);
      for (const int s : terminating_signal_sample()) std::signal(s, SIG_DFL);
      no_core_dumps();
      RunHooks hooks;
      hooks.result_chunk_written = [] { ::raise(SIGSTOP); };
      ::_exit(run_dialogue(hooks));
    }
    ASSERT_GT(run->child, 0);
    runs.push_back(std::move(run));
  }
  Workspace ws;
  plan_workspace(20, ws);
  const int64_t whole = result_file_bytes(result_digit_count(20), ws.top_level, ws.memory_kib);
  for (const std::unique_ptr<Stopped>& run : runs) {
    SCOPED_TRACE(::strsignal(run->signal_number));
    int status = 0;
    ASSERT_EQ(::waitpid(run->child, &status, WUNTRACED), run->child);
    ASSERT_TRUE(WIFSTOPPED(status)) << read_file(run->streams.file("stdout"));
    const std::vector<std::string> during = entries(run->dir.path());
    ASSERT_EQ(during.size(), 2u);
    // One chunk is written, but the whole file's room was reserved at the
    // start: a disk filling up in between cannot fail the write.
    struct stat partial {};
    ASSERT_EQ(::stat(run->dir.file(during[1]).c_str(), &partial), 0);
    EXPECT_GE(partial.st_size, whole);
    EXPECT_GE(int64_t{partial.st_blocks} * 512, whole);

    ::kill(run->child, run->signal_number);
    ::kill(run->child, SIGCONT);
    ASSERT_EQ(::waitpid(run->child, &status, 0), run->child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), run->signal_number);
    EXPECT_TRUE(read_file(run->streams.file("stdout")).ends_with("Now printing final result...\n"));
    EXPECT_EQ(entries(run->dir.path()), std::vector<std::string>{"pi_final"});
    EXPECT_EQ(read_file(run->dir.file("pi_final")), kEarlier);
  }
}

// How deep overflow_the_stack may go: farther than any stack reaches, read
// at run time so that the compiler sees a recursion that ends.
volatile int stack_frames_allowed = 1 << 30;

// Recurses until the stack runs out: every frame holds a kibibyte that the
// compiler may not drop.
int overflow_the_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= stack_frames_allowed) return frame[0];
  return overflow_the_stack(depth + 1) + frame[0];
}

TEST(ResultTarget, StackOverflowRemovesTheTemporaryFile) {
  // A thread whose stack has run out faults with no room on it for a signal
  // frame: the handler still removes the file, from an alternate stack, and
  // the run ends with SIGSEGV. On the thread that made the file and on a
  // worker of a team made after it, as a run makes its team.
  for (const bool on_worker : {false, true}) {
    SCOPED_TRACE(on_worker ? "on a worker" : "on the thread that made the file");
    ScratchDir dir;
    write_file(dir.file("pi_final"), kEarlier);
    const RunResult run = test_support::run_in_child(dir.path(), [on_worker] {
      no_core_dumps();
      ResultTarget target;
      if (open_result_target("pi_final", 4096, target) != 0) return 124;
      if (on_worker) {
        WorkerPool team(2);
        team.for_each_range(2, [](int64_t, int64_t, int thread) {
          if (thread == 1) overflow_the_stack(0);
        });
      } else {
        overflow_the_stack(0);
      }
      return 0;
    });
    EXPECT_EQ(run.status, 128 + SIGSEGV) << run.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
    EXPECT_EQ(read_file(dir.file("pi_final")), kEarlier);
  }
}

TEST(ResultTarget, TinyStackLimitLeavesNothingBehind) {
  // Under `ulimit -s` of a few KiB a run of n = 20 may overflow its stack
  // (and a team's threads get stacks of that size too), at a point that
  // moves with the addresses the kernel picks. Whatever the point, the run
  // either ends well or ends with SIGSEGV leaving the earlier file alone.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's larger frames overflow such a stack before the run begins, "
                  "where its own handler reports it";
#endif
  for (const int threads : {1, 2}) {
    for (rlim_t kib = 17; kib <= 23; ++kib) {
      SCOPED_TRACE(std::to_string(kib) + " KiB of stack, " + std::to_string(threads) + " threads");
      ScratchDir dir;
      write_file(dir.file("pi_final"), kEarlier);
      const RunResult run = run_program_binary(
          dir.path(), "",
          [kib] {
            no_core_dumps();
            const rlimit stack{kib << 10, kib << 10};
            ::setrlimit(RLIMIT_STACK, &stack);
          },
          {}, {"-q", "--threads", std::to_string(threads), "20"});
      EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
      if (run.status == 0) {
        EXPECT_TRUE(read_file(dir.file("pi_final")).starts_with("Program : Quorvex_Pi"));
      } else {
        EXPECT_EQ(run.status, 128 + SIGSEGV) << run.err;
        EXPECT_EQ(read_file(dir.file("pi_final")), kEarlier);
      }
    }
  }
}

TEST(ResultTarget, IgnoredHangupStaysIgnored) {
  // As under nohup: the run survives the hangup and delivers its result.
  ScratchDir dir;
  write_file(dir.file("pi_final"), kEarlier);
  BlockedRun run(dir.path(), "16\n", [] { std::signal(SIGHUP, SIG_IGN); });
  ASSERT_GT(run.pid(), 0);
  ASSERT_NE(run.wait_for_temporary(dir.path()), "");
  ::kill(run.pid(), SIGHUP);
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(run.out().ends_with("Now printing final result...\n")) << run.out();
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  EXPECT_TRUE(read_file(dir.file("pi_final")).starts_with("Program : Quorvex_Pi"));
}

TEST(ResultTarget, FileSizeLimitLoweredDuringTheRunFailsTheWrite) {
  // The limit comes after the start, so only the write itself can meet it:
  // with SIGXFSZ ignored it fails with EFBIG and is reported like any write
  // error. The limit also holds for the captured standard error (a few
  // dozen bytes).
  ScratchDir dir;
  write_file(dir.file("pi_final"), kEarlier);
  BlockedRun run(dir.path(), "16\n");
  ASSERT_GT(run.pid(), 0);
  ASSERT_NE(run.wait_for_temporary(dir.path()), "");
  const rlimit limit{4096, 4096};
  ASSERT_EQ(::prlimit(run.pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(run.finish(), 1);
  EXPECT_EQ(run.err(), "Cannot write pi_final: File too large\n");
  EXPECT_TRUE(run.out().ends_with("Now printing final result...\n")) << run.out();
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  EXPECT_EQ(read_file(dir.file("pi_final")), kEarlier);
}

// Standard output that fails every write: a pipe nobody reads any more, or a
// full device. The computation and the file go on; the status says the
// result was written.
TEST(ResultTarget, ConsoleThatGoesAwayDoesNotStopTheRun) {
  const struct {
    const char* name;
    std::function<void()> in_child;
  } consoles[] = {
      {"closed pipe",
       [] {
         int pipe_fds[2];
         if (::pipe(pipe_fds) != 0) ::_exit(125);
         ::close(pipe_fds[0]);
         ::dup2(pipe_fds[1], 1);
         std::signal(SIGPIPE, SIG_DFL);  // as a shell leaves it
       }},
      {"/dev/full",
       [] {
         const int fd = ::open("/dev/full", O_WRONLY);
         if (fd < 0) ::_exit(125);
         ::dup2(fd, 1);
       }},
  };
  const std::string first_line = "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n";
  for (const auto& console : consoles) {
    SCOPED_TRACE(console.name);
    ScratchDir dir;
    write_file(dir.file("pi_final"), kEarlier);
    const RunResult run = run_program_binary(dir.path(), "12\n", console.in_child);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
    const std::string file = read_file(dir.file("pi_final"));
    EXPECT_NE(file.find("Pi = 3.\n" + first_line), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(ResultTarget, DirectoryMovedDuringTheRunStillGetsItsResult) {
  // The run holds its directory, not its path: moved, the directory gets the
  // result where it is now; stopped, it keeps nothing but the earlier file.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped after the move" : "completed after the move");
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("dd"));
    write_file(dir.file("dd/pi_final"), kEarlier);
    BlockedRun run(dir.path(), "", {}, {"-o", "dd/pi_final", "16"});
    ASSERT_GT(run.pid(), 0);
    ASSERT_NE(run.wait_for_temporary(dir.file("dd")), "");
    std::filesystem::rename(dir.file("dd"), dir.file("moved"));
    if (stop) ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.finish(), stop ? 128 + SIGTERM : 0) << run.err();
    EXPECT_EQ(entries(dir.file("moved")), std::vector<std::string>{"pi_final"});
    const std::string file = read_file(dir.file("moved/pi_final"));
    if (stop) {
      EXPECT_EQ(file, kEarlier);
    } else {
      EXPECT_TRUE(file.starts_with("Program : Quorvex_Pi")) << file.substr(0, 80);
    }
  }
}

// The system calls of a run, as strace shows them ("" if strace cannot
// trace here).
std::string traced_calls(const ScratchDir& dir, const std::vector<std::string>& arguments,
                         const std::string& calls) {
  ScratchDir trace;
  std::vector<std::string> strace_arguments = {"-f", "-qq", "-o", trace.file("calls"), "-e",
                                               "trace=" + calls, QUORVEX_BINARY};
  strace_arguments.insert(strace_arguments.end(), arguments.begin(), arguments.end());
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // LeakSanitizer cannot run under ptrace
    std::vector<char*> argv{const_cast<char*>("strace")};
    for (const std::string& a : strace_arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp("strace", argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "";
  }
  return read_file(trace.file("calls"));
}

TEST(ResultTarget, FileIsOnTheDiskBeforeItReplacesTheEarlierOne) {
  // After a crash or a power cut, the name holds the earlier file or the
  // whole new one: the file's data is synced before the rename, and the
  // directory after it. The space is reserved at the start.
  ScratchDir dir;
  write_file(dir.file("pi_final"), kEarlier);
  const std::string calls =
      traced_calls(dir, {"-q", "12"}, "fallocate,fdatasync,fsync,rename,renameat,renameat2");
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace the program here";
  const size_t reserve = calls.find("fallocate(");
  const size_t sync = calls.find("fdatasync(");
  const size_t rename = calls.find("rename");
  const size_t directory_sync = calls.find("fsync(", rename == std::string::npos ? 0 : rename);
  ASSERT_NE(reserve, std::string::npos) << calls;
  ASSERT_NE(sync, std::string::npos) << calls;
  ASSERT_NE(rename, std::string::npos) << calls;
  ASSERT_NE(directory_sync, std::string::npos) << calls;
  EXPECT_LT(reserve, sync);
  EXPECT_LT(sync, rename);
  EXPECT_NE(calls.find("pi_final\"", rename), std::string::npos) << calls;
  EXPECT_TRUE(read_file(dir.file("pi_final")).starts_with("Program : Quorvex_Pi"));
}

}  // namespace
