// A program started with standard input, output or error closed: the
// descriptors are taken by /dev/null first, so the result file never gets
// one of them and no console text lands in it. Through the real program.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/pi_reference.h"
#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::kMenuText;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;

TEST(StandardStreams, ClosedConsoleNeverWritesIntoTheResult) {
  const std::string plain_10 = "3." + pi_reference_decimals(1016) + "\n";
  const struct {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> arguments;
    std::string file_start;  // what the result file begins with
  } cases[] = {
      {"output closed", {1}, {"-o", "a", "10"}, "Program : Quorvex_Pi version 1.0"},
      {"output closed, plain", {1}, {"--plain", "-o", "a", "10"}, plain_10},
      {"output and error closed", {1, 2}, {"-o", "a", "10"}, "Program : Quorvex_Pi version 1.0"},
      {"all three closed", {0, 1, 2}, {"--plain", "-o", "a", "10"}, plain_10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const RunResult run = run_program_binary(dir.path(), "", [&c] {
      for (const int fd : c.closed) ::close(fd);
    }, {}, c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a"});
    const std::string file = read_file(dir.file("a"));
    EXPECT_TRUE(file.starts_with(c.file_start)) << file.substr(0, 120);
    if (c.file_start == plain_10) {
      EXPECT_EQ(file, plain_10);
    }
  }
  // The dialogue with its console closed: the menu and the dots go nowhere,
  // pi_final holds the report alone.
  ScratchDir dir;
  const RunResult run = run_program_binary(dir.path(), "10\n", [] { ::close(1); });
  EXPECT_EQ(run.status, 0);
  const std::string file = read_file(dir.file("pi_final"));
  EXPECT_TRUE(file.starts_with("Program : Quorvex_Pi version 1.0")) << file.substr(0, 120);
  EXPECT_EQ(file.find(kMenuText.substr(0, 20)), std::string::npos);
  EXPECT_EQ(file.find("Calculation starts"), std::string::npos);
}

TEST(StandardStreams, ClosedStreamWithoutDevNullStopsAndSaysWhy) {
  // /dev without a null device (an empty tmpfs on /dev, in a mount namespace
  // of the run's own): a closed stream cannot be filled, so the run stops
  // with status 125 before opening anything, and says why on standard error
  // unless that is the closed one.
  const struct {
    const char* name;
    int closed;
    const char* message;
  } cases[] = {
      {"input closed", 0,
       "Cannot open /dev/null in place of the closed standard input: No such file or directory\n"},
      {"output closed", 1,
       "Cannot open /dev/null in place of the closed standard output: No such file or "
       "directory\n"},
      {"error closed", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int closed = c.closed;
    const RunResult run = run_program_binary(dir.path(), "", [closed] {
      if (!test_support::enter_private_mount_namespace() ||
          ::mount("quorvex_empty_dev", "/dev", "tmpfs", 0, nullptr) != 0) {
        ::_exit(124);
      }
      ::close(closed);
    }, {}, {"-o", "a", "10"});
    if (run.status == 124) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(run.status, 125);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
