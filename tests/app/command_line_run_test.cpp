// The program run from the command line: help, version, usage errors, the
// output path, the plain format against MPFR, the digit check, the console
// text and the status line on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/program_test_support.h"
#include "support/pi_reference.h"

namespace {

using test_support::entries;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;

// The helper hands in_child on so that a caller can alter the child process; the terminal test
// uses it to replace standard error, the other tests leave it empty. A bare output name such as
// pi_final lands in dir, which is why the tests look for leftovers there.
RunResult run_with(const ScratchDir& dir, const std::vector<std::string>& arguments,
                   const std::function<void()>& in_child = {}) {
  return test_support::run_program_binary(dir.path(), "", in_child, {}, arguments);
}

// Decimals printed for n: 4 * (2^(n-2) - n/12 - 2).
long decimals_of(int n) { return 4 * ((1L << (n - 2)) - n / 12 - 2); }

TEST(CommandLineRun, HelpAndVersionOnStandardOutput) {
  ScratchDir dir;
  for (const std::string option : {"--help", "-h"}) {
    const RunResult run = run_with(dir, {option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, help_text());
    EXPECT_EQ(run.err, "");
  }
  const RunResult run = run_with(dir, {"-V"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "quorvex_pi (Quorvex_pi) version 1.0\n");
  EXPECT_EQ(run.err, "");
  // One look after the three runs is enough: they share the directory, so a file left by one of
  // them would still be there.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(CommandLineRun, UsageErrorsStopBeforeAnything) {
  const std::vector<std::vector<std::string>> cases = {
      {"31"}, {"--plain"}, {"20", "--bogus"}, {"-o", "x", "-o", "y", "5"}, {"5", "6"}, {"-q"},
      {"-d", "1.5M"}, {"--digits", "1073741809"}, {"-d", "1M", "20"}, {"--digits="},
  };
  // Each case gets a fresh directory, so a stray file can be blamed on the arguments being traced.
  for (const auto& arguments : cases) {
    ScratchDir dir;
    const RunResult run = run_with(dir, arguments);
    SCOPED_TRACE(arguments.front());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The expected text comes from the parser called in this process, so this line checks that the
    // program reports the parser's error in full. The literal below pins the wording itself.
    EXPECT_EQ(run.err, usage_error_line(parse_command_line(arguments).error));
    EXPECT_TRUE(entries(dir.path()).empty());
  }
  ScratchDir dir;
  EXPECT_EQ(run_with(dir, {"--frobnicate", "20"}).err,
            "quorvex_pi: unknown option '--frobnicate'; see 'quorvex_pi --help'\n");
}

TEST(CommandLineRun, ConsoleTextOfACheckedRun) {
  ScratchDir dir;
  const RunResult run = run_with(dir, {"10"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");  // no status line: standard error is a file
  ASSERT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  const std::string file = read_file(dir.file("pi_final"));
  // Header, computing time, wall time, the file and the check, nothing else.
  std::vector<std::string> lines;
  // The loop condition moves end to the next newline and the step restarts just after it, so the
  // stored lines carry no newline.
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  // A fatal check, since the lines below index lines[0] to lines[4].
  ASSERT_EQ(lines.size(), 5u) << run.out;
  // For n = 10 the count is 4 * (2^8 - 10/12 - 2) = 4 * (256 - 0 - 2) = 1016; the division is a
  // whole-number one.
  EXPECT_EQ(lines[0], "Pi to 1016 decimals (n = 10): largest FFT 128 points, memory 11 KiB");
  EXPECT_TRUE(lines[1].starts_with("Computing time: ") && lines[1].ends_with(" s (processor)"));
  // The prefix is 16 characters and the suffix " s (processor)" is 14, so taking 30 off the length
  // leaves just the number. The wall time below works the same way with 11 + 2 = 13. Changing
  // either label means changing these numbers.
  EXPECT_TRUE(test_support::is_fixed_point(lines[1].substr(16, lines[1].size() - 30), 2)) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Wall time: ") && lines[2].ends_with(" s"));
  EXPECT_TRUE(test_support::is_fixed_point(lines[2].substr(11, lines[2].size() - 13), 2)) << lines[2];
  EXPECT_EQ(lines[3], "Result: pi_final (" + std::to_string(file.size()) + " bytes)");
  EXPECT_EQ(lines[4], "Check: all 1016 decimals match their known SHA-256");
  EXPECT_TRUE(file.starts_with("Program : Quorvex_Pi version 1.0, by Tessaly Brennwick\n"));

  const RunResult unchecked = run_with(dir, {"--no-check", "10"});
  EXPECT_EQ(unchecked.status, 0);
  EXPECT_TRUE(unchecked.out.ends_with("\nCheck: skipped (--no-check)\n")) << unchecked.out;
  // This run replaced the first run's pi_final, and leaving out the check must not change the size
  // of the result.
  EXPECT_EQ(read_file(dir.file("pi_final")).size(), file.size());

  const RunResult quiet = run_with(dir, {"-q", "10"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

TEST(CommandLineRun, PlainFileInAnotherDirectoryHoldsMpfrDigits) {
  // The file goes where -o says, the temporary file next to it: nothing is
  // left in the working directory or beside the result.
  ScratchDir dir, elsewhere;
  const std::string target = elsewhere.file("pi.txt");
  // These give 24, 4084 and 131060 decimals. From n = 12 on the n/12 term is no longer zero, so
  // both sides of that step are covered.
  for (const int n : {5, 12, 17}) {
    const RunResult run = run_with(dir, {"--plain", "-o", target, std::to_string(n)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(entries(dir.path()).empty());
    // The target is reused by the three runs, so the later ones also show that an existing result
    // is replaced without a second file staying behind.
    EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{"pi.txt"});
    const std::string file = read_file(target);
    // An empty string from first_difference means the texts are equal; otherwise the failure shows
    // what it returned, not two texts of up to 131060 decimals.
    EXPECT_EQ(test_support::first_difference(file, "3." + pi_reference_decimals(decimals_of(n)) + "\n"), "")
        << "n = " << n;
    EXPECT_NE(run.out.find("Result: " + target + " (" + std::to_string(file.size()) + " bytes)\n"),
              std::string::npos)
        << run.out;
  }
  // A directory that does not exist: the usual write failure, status 1.
  const RunResult run = run_with(dir, {"-o", elsewhere.file("missing/pi.txt"), "5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Cannot write " + elsewhere.file("missing/pi.txt") + ": No such file or directory\n");
}

TEST(CommandLineRun, DigitsWriteTheFirstDecimalsOfTheSmallestPowerThatCoversThem) {
  ScratchDir dir;
  // The fewest, and one past all of n = 10's: n = 11, its last digit cut.
  for (const long decimals : {10L, decimals_of(10) + 1}) {
    // 10 decimals need n = 5, which has 24. 1017 is one more than n = 10 offers, so n = 11
    // computes 2040 and the rest is dropped; 1017 = 4 * 254 + 1, so the cut falls inside a group
    // of four.
    const RunResult run = run_with(dir, {"-q", "--plain", "-d", std::to_string(decimals)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test_support::first_difference(read_file(dir.file("pi_final")),
                                            "3." + pi_reference_decimals(decimals) + "\n"),
              "")
        << decimals << " decimals";
  }
  const RunResult run = run_with(dir, {"--digits", "1k"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(
      "Pi to 1000 decimals (computed as n = 10): largest FFT 128 points, memory 11 KiB\n"))
      << run.out;
  // The known hash covers the full 1016 decimals of n = 10, so the check is made on what was
  // computed, and the message gives the shorter written count separately.
  EXPECT_TRUE(run.out.ends_with("\nCheck: all 1016 decimals computed (1000 written) match their "
                                "known SHA-256\n"))
      << run.out;
  const std::string file = read_file(dir.file("pi_final"));
  EXPECT_NE(file.find("\nComputation of 1000 digits of Pi\n"), std::string::npos);
  EXPECT_TRUE(file.ends_with("\nPi with 1000 digits :\nPi = 3.\n" +
                             test_support::layout_of(pi_reference_decimals(1000))));
  EXPECT_NE(run.out.find("Result: pi_final (" + std::to_string(file.size()) + " bytes)\n"),
            std::string::npos);
}

TEST(CommandLineRun, StatusLineOnATerminalIsErasedAtTheEnd) {
  // Standard error on a pseudo-terminal, standard output still a file.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ScratchDir dir;
  // The callback puts the terminal on descriptor 2 of the child, so the file behind run.err must
  // stay empty and the status line has to be read from the master side.
  const RunResult run = run_with(dir, {"10"}, [slave] { ::dup2(slave, 2); });
  ::close(slave);
  std::string shown;
  char buffer[4096];
  // On Linux a read from the master fails once the last slave descriptor is closed, and that ends
  // this loop. The test therefore closes its own slave first; with it open, the read would block.
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  ::close(master);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("Pi to 1016 decimals")) << run.out;
  // Every stage in order, each redrawn from the start of the line, the last
  // one blanked out.
  size_t at = 0;
  // Each search starts at the previous match, so a stage drawn too early is not found and the
  // order is enforced.
  for (const std::string stage :
       {"\rtables, 0% done, ", "\r1/sqrt(2), ", "\rAGM pass 1 of 8, ", "\rAGM pass 8 of 8, ",
        "\rdivision, ", "\rwriting, ", "\rcheck, 100% done, "}) {
    at = shown.find(stage, at);
    ASSERT_NE(at, std::string::npos) << stage << " in " << shown;
  }
  const size_t last = shown.rfind("\rcheck, 100% done, ");
  // The width is the number of characters between the last redraw's carriage return and the next
  // one. In "\rABC\r   \r" these sit at 0 and 4, giving 4 - 0 - 1 = 3.
  const size_t width = shown.find_first_of("\r", last + 1) - last - 1;
  // The comparison runs to the end of the output: the same number of blanks, a final return to
  // column one, and nothing after it.
  EXPECT_EQ(shown.substr(last + 1 + width), "\r" + std::string(width, ' ') + "\r");
}

}  // namespace
