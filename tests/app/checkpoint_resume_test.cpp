// Checkpoints: a run stopped after the k-th checkpoint (killed outright, or
// by a signal it handles) and run again with the same directory goes on from
// it to the decimals of a run never stopped; a checkpoint that is not whole,
// not of this N or not of this version is refused and left as it was.
// Runs of the program's own run core in child processes; the kill points
// are the checkpoints themselves (the console hears of each), not a timer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "app/command_run.h"
#include "app/run.h"
#include "output/checkpoint_store.h"
#include "pi/computation.h"
#include "support/pi_reference.h"
#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::read_file;
using test_support::run_in_child;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

constexpr int kN = 14;  // 12 AGM passes: full ladder starts and converged prefixes
constexpr int kPasses = kN - 2;

int run_checkpoint_command(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quorvex_pi");
  return run_command_line(static_cast<int>(arguments.size()), arguments.data());
}

std::string good_plain_of(int n) {
  return "3." + pi_reference_decimals(4 * result_digit_count(n)) + "\n";
}

// Raises `signal` once the checkpoint after pass `pass` is whole on disk.
class StopAtCheckpoint final : public RunConsole {
 public:
  StopAtCheckpoint(int pass, int signal) : pass_(pass), signal_(signal) {}
  void allocation_failed() override {}
  void checkpoint_written(int passes_done) override {
    if (passes_done == pass_) ::raise(signal_);
  }

 private:
  int pass_;
  int signal_;
};

// Runs n with a checkpoint after every pass in dir/cp, stopped by `signal`
// after the checkpoint of pass `pass`.
RunResult run_stopped(const ScratchDir& dir, int n, int pass, int signal) {
  return run_in_child(dir.path(), [n, pass, signal] {
    RunRequest request;
    request.n = n;
    request.output = "pi";
    request.format = ResultFormat::plain;
    request.checkpoint = "cp";
    request.checkpoint_interval = 0;
    StopAtCheckpoint console(pass, signal);
    return run_request(request, console);
  });
}

}  // namespace

TEST(CheckpointResume, StoppedRunsResumeToTheSameDecimals) {
  const std::string good = good_plain_of(kN);
  const struct {
    int signal;
    std::vector<int> stops;  // the passes after which successive runs stop
  } cases[] = {
      {SIGKILL, {1}},           // the first checkpoint, a full ladder start next
      {SIGKILL, {4, 9}},        // stopped again after resuming
      {SIGKILL, {kPasses - 1}}, // before the last pass
      {SIGKILL, {kPasses}},     // before the final quotient
      {SIGTERM, {6}},
      {SIGINT, {5}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const int stop : c.stops) {
      SCOPED_TRACE("signal " + std::to_string(c.signal) + " after pass " + std::to_string(stop));
      const RunResult stopped = run_stopped(dir, kN, stop, c.signal);
      ASSERT_EQ(stopped.status, 128 + c.signal) << stopped.err;
      // The last whole checkpoint stays; a handled signal removes the
      // temporary file, SIGKILL leaves it to be taken again.
      const std::vector<std::string> kept = entries(dir.file("cp"));
      if (c.signal == SIGKILL) {
        EXPECT_EQ(kept, (std::vector<std::string>{"quorvex_pi.checkpoint",
                                                  "quorvex_pi.checkpoint.new"}));
      } else {
        EXPECT_EQ(kept, std::vector<std::string>{"quorvex_pi.checkpoint"});
      }
      EXPECT_FALSE(std::filesystem::exists(dir.file("pi")));
    }
    const RunResult resumed = run_in_child(dir.path(), [] {
      return run_checkpoint_command({"--plain", "-o", "pi", "--checkpoint", "cp", "14"});
    });
    SCOPED_TRACE("signal " + std::to_string(c.signal));
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("Resuming from AGM pass " + std::to_string(c.stops.back()) + " of " +
                               std::to_string(kPasses) + " (cp)\n"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(test_support::first_difference(read_file(dir.file("pi")), good), "");
    EXPECT_EQ(entries(dir.file("cp")), std::vector<std::string>{}) << "removed after success";
  }
}

TEST(CheckpointResume, RefusedCheckpointIsLeftAsItWas) {
  // Checkpoints of n = 14 and n = 15 after pass 6, left by killed runs.
  ScratchDir source;
  std::string own, other;
  for (const int n : {kN, kN + 1}) {
    ScratchDir dir;
    ASSERT_EQ(run_stopped(dir, n, 6, SIGKILL).status, 128 + SIGKILL);
    (n == kN ? own : other) = read_file(dir.file("cp/quorvex_pi.checkpoint"));
  }
  ASSERT_GT(own.size(), 200u);
  std::string flipped = own, version = own, digest = own;
  flipped[kCheckpointHeaderBytes + 1000] ^= 0x10;
  version[40] = '0';  // "1.0" -> "0.0"
  digest[digest.size() - 1] ^= 1;
  const std::string why_damaged = "its contents do not match their SHA-256: it is damaged";
  const struct {
    const char* what;
    std::string file;
    std::string why;
  } cases[] = {
      {"one byte changed", flipped, why_damaged},
      {"digest changed", digest, why_damaged},
      {"truncated", own.substr(0, own.size() - 100),
       "it is not whole (" + std::to_string(own.size() - 100) + " bytes, not " +
           std::to_string(own.size()) + ")"},
      {"header only", own.substr(0, kCheckpointHeaderBytes),
       "it is not whole (" + std::to_string(kCheckpointHeaderBytes) + " bytes, not " +
           std::to_string(own.size()) + ")"},
      {"another N", other, "it is for N = 15, not 14"},
      {"another version", version, "it was written by version 0.0, not 1.0"},
      {"not a checkpoint", "3.14159\n", "it is not a checkpoint of this program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("cp"));
    write_file(dir.file("cp/quorvex_pi.checkpoint"), c.file);
    const RunResult run = run_in_child(dir.path(), [] {
      return run_checkpoint_command({"--plain", "-o", "pi", "--checkpoint", "cp", "14"});
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot resume from cp/quorvex_pi.checkpoint: " + c.why +
                           "; remove it or give another directory\n");
    EXPECT_EQ(run.out.find("Computing time"), std::string::npos) << "nothing computed";
    EXPECT_EQ(read_file(dir.file("cp/quorvex_pi.checkpoint")), c.file);
    EXPECT_EQ(entries(dir.file("cp")), std::vector<std::string>{"quorvex_pi.checkpoint"});
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"cp"}) << "no result file";
  }
}

// A run with a long interval still writes the checkpoints before the last
// pass and before the final quotient, and none before.
TEST(CheckpointResume, LongIntervalKeepsTheLastTwo) {
  ScratchDir dir;
  const RunResult run = run_in_child(dir.path(), [] {
    struct Written final : RunConsole {
      std::string passes;
      void allocation_failed() override {}
      void checkpoint_written(int p) override { passes += std::to_string(p) + " "; }
    } console;
    RunRequest request;
    request.n = kN;
    request.output = "pi";
    request.checkpoint = "cp";
    request.checkpoint_interval = 3600;
    const int status = run_request(request, console);
    std::printf("%s", console.passes.c_str());
    return status;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "11 12 ");
  EXPECT_EQ(entries(dir.file("cp")), std::vector<std::string>{});
}

// The room for the checkpoints is taken at the start, like the result
// file's: a directory whose file system cannot hold the temporary file, or
// the spare beside it, stops the run with status 1 before anything is
// computed or printed, and leaves neither a temporary file nor a result. A
// directory that cannot be made stops it the same way.
TEST(CheckpointResume, CheckpointWithoutRoomStopsTheRunAtTheStart) {
  constexpr int kRoomyN = 20;  // checkpoints of about 2.1 MB
  const std::string n_text = std::to_string(kRoomyN);
  const struct {
    const char* what;
    const char* room;  // the size of a file system mounted on cp, or nullptr
    const char* directory;
    std::string err;
  } cases[] = {
      {"no room for the temporary file", "size=1m", "cp",
       "Cannot write cp/quorvex_pi.checkpoint: No space left on device\n"},
      {"room for the temporary file, not the spare", "size=3m", "cp",
       "Cannot write cp/quorvex_pi.checkpoint: No space left on device\n"},
      {"directory in a missing directory", nullptr, "missing/cp",
       "Cannot write missing/cp: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("cp"));
    const RunResult run = run_in_child(dir.path(), [&c, &n_text] {
      if (c.room != nullptr && (!test_support::enter_private_mount_namespace() ||
                                ::mount("quorvex_checkpoints", "cp", "tmpfs", 0, c.room) != 0)) {
        return 125;
      }
      const int status = run_checkpoint_command({"-o", "pi", "--checkpoint", c.directory,
                                                 n_text.c_str()});
      // What the run left in its file system, seen from inside the mount.
      std::string left;
      for (const std::string& name : entries("cp")) left += name + " ";
      std::printf("left in cp: [%s]\n", left.c_str());
      return status;
    });
    if (run.status == 125) {
      std::printf("skipped \"%s\": no private mounts here\n", c.what);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "left in cp: []\n") << "nothing printed, nothing left";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"cp"}) << "no result file";
  }
}
