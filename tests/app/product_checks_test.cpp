// The program with faults injected into its products (--inject-faults):
// every fault is found and its step redone, the decimals come out right and
// the run says how many; a machine that fails every attempt ends with the
// hardware error, status 3 and no file; a repeated run counts each run's.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

RunResult run_faulty(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return run_program_binary(dir.path(), "", {}, {}, arguments);
}

bool has_whole_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(ProductChecks, InjectedFaultsAreRedoneAndTheDecimalsComeOutRight) {
  const struct {
    std::vector<std::string> arguments;
    const char* check_line;
    const char* checks_line;
  } cases[] = {
      // One-level plans only, then a two-level top level, alone and by a team.
      {{"--inject-faults", "3:13", "12"}, "Check: all 4084 decimals match their known SHA-256",
       "Product checks: 3 errors detected, 3 steps redone"},
      {{"--inject-faults=5:11", "16"}, "Check: all 65524 decimals match their known SHA-256",
       "Product checks: 5 errors detected, 5 steps redone"},
      {{"--threads", "2", "--inject-faults", "4:12", "17"},
       "Check: all 131060 decimals match their known SHA-256",
       "Product checks: 4 errors detected, 4 steps redone"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const RunResult run = run_faulty(dir, c.arguments);
    SCOPED_TRACE(c.arguments.back() + ": " + run.out + run.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(has_whole_line(run.out, c.check_line));
    EXPECT_TRUE(has_whole_line(run.out, c.checks_line));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  }
  // -q prints nothing, the line included; a run without errors leaves it out.
  ScratchDir quiet;
  const RunResult run = run_faulty(quiet, {"-q", "--inject-faults", "2:1", "14"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  ScratchDir plain;
  const RunResult clean = run_faulty(plain, {"14"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out.find("Product checks"), std::string::npos) << clean.out;
}

TEST(ProductChecks, AFaultInEveryRedoIsAHardwareErrorWithNoFileLeft) {
  ScratchDir dir;
  write_file(dir.file("pi_final"), "earlier result\n");
  // More faults than the run has large operations: every one is faulty.
  const RunResult run = run_faulty(dir, {"--inject-faults", "999999:4", "12"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "Hardware error: a product of square_low_negated failed its check in the 1/sqrt(2) "
            "ladder 4 times; the machine is not computing reliably\n");
  EXPECT_EQ(run.out.find("Product checks"), std::string::npos) << run.out;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  EXPECT_EQ(read_file(dir.file("pi_final")), "earlier result\n");
}

TEST(ProductChecks, ARepeatedRunCountsTheFaultOfItsSecondRun) {
  // Seed 2 puts the one fault among the 108 large operations of three runs
  // of n = 12 at index 58: in the second run (36 each).
  ScratchDir dir;
  const RunResult run =
      run_faulty(dir, {"--repeat", "3", "--inject-faults", "1:2", "-o", "/dev/null", "12"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::regex lines(
      "(.|\n)*Run 1 of 3: [0-9.]+ s, decimals right, 0 errors detected\n"
      "Run 2 of 3: [0-9.]+ s, decimals right, 1 errors detected\n"
      "Run 3 of 3: [0-9.]+ s, decimals right, 0 errors detected\n(.|\n)*"
      "Product checks: 1 errors detected, 1 steps redone\n(.|\n)*");
  EXPECT_TRUE(std::regex_match(run.out, lines)) << run.out;
}

}  // namespace
