// How a run ends when it cannot go on: a refused answer, an allocation
// failure. Through the real program. (A result file that cannot be written:
// result_target_test.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::kMenuText;
using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;

TEST(RunExitStatus, RefusedAnswerStopsBeforeAnythingIsSetUp) {
  const std::string answers[] = {
      "",             "\n",          "   \n",  "abc\n", "20abc\n", "20.5\n", "4\n",
      "30\n",         "-5\n",        "+-3\n",  "0\n",   "2147483648\n",
      "99999999999999999999999\n",   std::string(300, ' ') + "5\n",
  };
  for (const std::string& answer : answers) {
    ScratchDir dir;
    const RunResult run = run_program_binary(dir.path(), answer);
    SCOPED_TRACE("answer \"" + answer + "\"");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Invalid choice: enter a whole number from 5 to 29\n");
    EXPECT_EQ(run.out, kMenuText);  // no start stamp
    EXPECT_TRUE(entries(dir.path()).empty());
  }
}

TEST(RunExitStatus, AnswerWithBlanksAroundIsAccepted) {
  for (const std::string answer : {"5", " \t5 \t\n", "05\n", "5\nnot read\n"}) {
    ScratchDir dir;
    const RunResult run = run_program_binary(dir.path(), answer);
    SCOPED_TRACE("answer \"" + answer + "\"");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  }
}

TEST(RunExitStatus, AllocationFailureAfterTheStartLine) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer maps its shadow memory at start-up, which an
  // address-space (or data) limit forbids, and the large buffers are mapped
  // directly, past its allocator's size cap: no limit fails them here.
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#endif
  // n = 26 needs about 700 MB; the program itself starts in a few MB.
  ScratchDir dir;
  const RunResult run = run_program_binary(dir.path(), "26\n", [] {
    const rlim_t bytes = rlim_t{256} << 20;
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.substr(0, kMenuText.size()), kMenuText);
  const std::string after_menu = run.out.substr(kMenuText.size());
  const std::string starts = "Calculation starts ", failure = "Allocation Failure!\n";
  ASSERT_EQ(after_menu.size(), starts.size() + 25 + failure.size()) << run.out;
  EXPECT_EQ(after_menu.substr(0, starts.size()), starts);
  EXPECT_TRUE(test_support::is_stamp(after_menu.substr(starts.size(), 25))) << run.out;
  EXPECT_EQ(after_menu.substr(starts.size() + 25), failure);
  EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
