// A result that is not right never replaces the destination: the run sets
// the floating-point environment it relies on, a failed digit check or a
// failure report keeps the file aside as FILE.failed with status 3, and
// under -q the reports go to standard error. Runs of the program's own
// functions in a child, with the environment or a test hook set first.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "app/command_run.h"
#include "app/run.h"
#include "pi/computation.h"
#include "support/pi_reference.h"
#include "support/program_test_support.h"
#include "transform/failure_report.h"

namespace {

using driver_test::entries;

using driver_test::read_file;
using driver_test::run_in_child;
using driver_test::RunResult;
using driver_test::ScratchDir;
using driver_test::write_file;

// The program run with `arguments` (after its name), in this process.
int run_with(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quorvex_pi");
  return run_command_line(static_cast<int>(arguments.size()), arguments.data());
}

// A correct plain result of n = 16, as an earlier run would have left it.
std::string good_plain_16() {
  return "3." + pi_reference_decimals(4 * result_digit_count(16)) + "\n";
}

TEST(WrongResult, RoundingModeOfTheCallerDoesNotReachTheComputation) {
  // Started with upward rounding (as a preloaded library can leave it), the
  // run computes with round-to-nearest all the same, on one thread and two.
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    ScratchDir dir;
    const RunResult run = run_in_child(dir.path(), [threads] {
      std::fesetround(FE_UPWARD);
      return run_with({"-q", "--plain", "--threads", threads, "-o", "keep", "16"});
    });
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(driver_test::first_difference(read_file(dir.file("keep")), good_plain_16()), "");
  }
}

// Stands for a computation gone wrong: one digit off.
void spoil_a_digit(Digit* digits, int32_t count, FailureReports&) { digits[count / 2] = (digits[count / 2] + 1) % 10000; }

TEST(WrongResult, FailedCheckKeepsTheResultAsideAndTheEarlierFileInPlace) {
  ScratchDir dir;
  const std::string earlier = good_plain_16();
  write_file(dir.file("keep"), earlier);
  const RunResult run = run_in_child(dir.path(), [] {
    result_digits_computed = spoil_a_digit;
    return run_with({"-q", "--plain", "-o", "keep", "16"});
  });
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  const std::string decimals = std::to_string(4 * result_digit_count(16));
  EXPECT_TRUE(run.err.starts_with("Digit check failed: the " + decimals +
                                  " decimals in keep have SHA-256 "))
      << run.err;
  EXPECT_TRUE(run.err.ends_with("\nThe result is kept in keep.failed; keep is left as it was\n"))
      << run.err;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"keep", "keep.failed"}));
  EXPECT_EQ(read_file(dir.file("keep")), earlier);
  const std::string kept = read_file(dir.file("keep.failed"));
  EXPECT_EQ(kept.size(), earlier.size());
  EXPECT_NE(kept, earlier);
}

// Stands for a computation gone wrong where a run asked for fewer decimals
// does not print: the last digit computed.
void spoil_the_last_digit(Digit* digits, int32_t count) {
  digits[count - 1] = (digits[count - 1] + 1) % 10000;
}

TEST(WrongResult, CheckCoversTheDecimalsComputedButNotWritten) {
  // -d 4000 computes n = 12's 4084 decimals and writes 4000: a wrong digit
  // among the other 84 still fails the run, before the file is put in place.
  ScratchDir dir;
  const RunResult run = run_in_child(dir.path(), [] {
    result_digits_computed = spoil_the_last_digit;
    return run_with({"-q", "--plain", "-d", "4000", "-o", "keep"});
  });
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.err.starts_with("Digit check failed: the 4084 decimals computed for keep (the "
                                  "first 4000 written) have SHA-256 "))
      << run.err;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.failed"});
  // What was written is right: the fault lies beyond it.
  EXPECT_EQ(read_file(dir.file("keep.failed")), "3." + pi_reference_decimals(4000) + "\n");
}

// Stands for an operation whose cancelling digits did not cancel.
void report_a_failure(Digit*, int32_t, FailureReports& failures) {
  failures.report("test", 12, 34);
}

TEST(WrongResult, FailureReportEndsTheRunWithStatus3EvenWithoutTheCheck) {
  // --no-check: the digits are not compared, but a report says they are not
  // to be trusted. Under -q the report goes to standard error.
  const std::string report = "Program fails in test, 12 34\nPlease report by e-mail to ";
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "not quiet");
    ScratchDir dir;
    write_file(dir.file("pi_final"), "earlier result\n");
    const RunResult run = run_in_child(dir.path(), [quiet] {
      result_digits_computed = report_a_failure;
      return quiet ? run_with({"-q", "--no-check", "12"}) : run_with({"--no-check", "12"});
    });
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.ends_with("1 failure report during the run: the digits are not to be "
                                  "trusted\nThe result is kept in pi_final.failed; pi_final is "
                                  "left as it was\n"))
        << run.err;
    if (quiet) {
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with(report)) << run.err;
    } else {
      EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Result: pi_final.failed ("), std::string::npos) << run.out;
    }
    EXPECT_EQ(read_file(dir.file("pi_final")), "earlier result\n");
    EXPECT_TRUE(read_file(dir.file("pi_final.failed")).starts_with("Program : Quorvex_Pi"));
  }
}

}  // namespace
