// --repeat: Pi computed K times in one process, every run's decimals
// checked, one line each; the first wrong run ends the loop with status 3
// and no file. A wrong run is stood for by spoiling one digit of its result.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/command_run.h"
#include "app/run.h"
#include "pi/computation.h"
#include "support/pi_reference.h"
#include "support/program_test_support.h"
#include "transform/failure_report.h"

namespace {

using test_support::entries;
using test_support::read_file;
using test_support::run_in_child;
using test_support::RunResult;
using test_support::ScratchDir;

// The vector is taken by value, so putting the program name in front as argument 0 leaves the
// caller's list alone. The vector holds only pointers, so the strings must outlive the call; the
// test passes literals.
int run_repeated_command(std::vector<const char*> arguments, const RunHooks& hooks) {
  arguments.insert(arguments.begin(), "quorvex_pi");
  return run_command_line(static_cast<int>(arguments.size()), arguments.data(), hooks);
}

// The run whose digits are spoiled (0: none), counted by the hook's calls.
int spoiled_run = 0;
// Counted up before it is compared, so the first call is run 1 and a spoiled_run of 0 never
// matches. Nothing sets it back to zero: each case relies on run_in_child giving it a fresh count.
int runs_seen = 0;
void spoil_one_run(Digit* digits, int32_t count, FailureReports&) {
  // Adding 1 modulo 10000 changes the digit whatever it was and keeps it within four decimals:
  // 4999 becomes 5000, 9999 becomes 0.
  if (++runs_seen == spoiled_run) digits[count / 3] = static_cast<Digit>((digits[count / 3] + 1) % 10000);
}

}  // namespace

TEST(Repeat, EveryRunCheckedAndTheFirstWrongOneEndsTheLoop) {
  const std::string good = "3." + pi_reference_decimals(4 * result_digit_count(14)) + "\n";
  const struct {
    const char* times;
    int spoiled;
    int status;
    // The length of this list is also the number of runs expected, so a loop that goes on after a
    // wrong run fails the case. With "forever" it is the spoiled fourth run that ends the loop.
    std::vector<std::string> lines;  // the runs' lines, as patterns
  } cases[] = {
      {"3", 0, 0,
       {"Run 1 of 3: [0-9]+\\.[0-9]{2} s, decimals right, 0 errors detected",
        "Run 2 of 3: [0-9]+\\.[0-9]{2} s, decimals right, 0 errors detected",
        "Run 3 of 3: [0-9]+\\.[0-9]{2} s, decimals right, 0 errors detected"}},
      {"3", 2, 3,
       {"Run 1 of 3: [0-9.]+ s, decimals right, 0 errors detected",
        "Run 2 of 3: [0-9.]+ s, decimals wrong, 0 errors detected"}},
      {"3", 3, 3,
       {"Run 1 of 3: [0-9.]+ s, decimals right, 0 errors detected",
        "Run 2 of 3: [0-9.]+ s, decimals right, 0 errors detected",
        "Run 3 of 3: [0-9.]+ s, decimals wrong, 0 errors detected"}},
      {"forever", 4, 3,
       {"Run 1: [0-9.]+ s, decimals right, 0 errors detected",
        "Run 2: [0-9.]+ s, decimals right, 0 errors detected",
        "Run 3: [0-9.]+ s, decimals right, 0 errors detected",
        "Run 4: [0-9.]+ s, decimals wrong, 0 errors detected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--repeat ") + c.times + ", run " + std::to_string(c.spoiled) +
                 " spoiled");
    ScratchDir dir;
    const int spoiled = c.spoiled;
    const char* times = c.times;
    const RunResult run = run_in_child(dir.path(), [spoiled, times] {
      spoiled_run = spoiled;
      RunHooks hooks;
      hooks.digits_computed = spoil_one_run;
      return run_repeated_command({"--plain", "-o", "pi", "--repeat", times, "14"}, hooks);
    });
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> lines;
    // Cuts the output at each newline; text after the last newline is not collected.
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = run.out.substr(start, end - start);
      if (line.starts_with("Run ")) lines.push_back(line);
    }
    // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), c.lines.size()) << run.out;
    for (size_t k = 0; k < lines.size(); ++k) {
      // The pattern has to match the whole line, so extra text at either end fails too.
      EXPECT_TRUE(std::regex_match(lines[k], std::regex(c.lines[k]))) << lines[k];
    }
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(test_support::first_difference(read_file(dir.file("pi")), good), "");
      EXPECT_NE(run.out.find("Check: all " + std::to_string(4 * result_digit_count(14)) +
                             " decimals match their known SHA-256\n"),
                std::string::npos);
    } else {
      // Start and end of the message are compared, which leaves the computed hash between them
      // open.
      EXPECT_TRUE(run.err.starts_with("Run " + std::to_string(c.spoiled) +
                                      ": the decimals are wrong: their SHA-256 is "))
          << run.err;
      EXPECT_TRUE(run.err.ends_with("; no file written\n")) << run.err;
      // With run 3 or 4 spoiled, this also shows that the right runs before it left no file
      // behind.
      EXPECT_EQ(entries(dir.path()), std::vector<std::string>{}) << "no file, no temporary file";
    }
  }
}
