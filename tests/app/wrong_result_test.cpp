// A result that is not right never replaces the destination: the run sets
// the floating-point environment it relies on, a failed digit check or a
// failure report keeps the file aside as FILE.failed with status 3, and
// under -q the reports go to standard error. Runs of the program's own
// functions in a child, with the environment or a test hook set first.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <filesystem>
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
using test_support::write_file;

// The program run with `arguments` (after its name), in this process,
// `digits_computed` standing for the computation's last step if given.
int run_with(std::vector<const char*> arguments,
             decltype(RunHooks::digits_computed) digits_computed = nullptr) {
  arguments.insert(arguments.begin(), "quorvex_pi");
  RunHooks hooks;
  hooks.digits_computed = digits_computed;
  return run_command_line(static_cast<int>(arguments.size()), arguments.data(), hooks);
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
    EXPECT_EQ(test_support::first_difference(read_file(dir.file("keep")), good_plain_16()), "");
  }
}

// Stands for a computation gone wrong: one digit off.
void spoil_a_digit(Digit* digits, int32_t count, FailureReports&) {
  digits[count / 2] = (digits[count / 2] + 1) % 10000;
}

TEST(WrongResult, FailedCheckKeepsTheResultAsideAndTheEarlierFileInPlace) {
  ScratchDir dir;
  const std::string earlier = good_plain_16();
  write_file(dir.file("keep"), earlier);
  const RunResult run = run_in_child(dir.path(), [] {
    return run_with({"-q", "--plain", "-o", "keep", "16"}, spoil_a_digit);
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

// The entry of `directory` that is not among the names `before` it (the
// last one, if the run added more).
std::string added_entry(const std::string& directory, const std::vector<std::string>& before) {
  std::string added;
  for (const std::string& entry : entries(directory)) {
    if (std::find(before.begin(), before.end(), entry) == before.end()) added = entry;
  }
  return added;
}

TEST(WrongResult, NameTooLongForTheFailedSuffixKeepsTheTemporaryName) {
  // "<name>.failed" must fit a file name (255 bytes). When it does not, the
  // wrong result stays under the temporary name the run made for it: cutting
  // the name short could give the destination itself (248 characters and
  // ".failed") or a file the run did not make.
  const std::string p248(248, 'p');
  const struct {
    const char* what;
    std::string destination;
    std::string bystander;  // a file that must not be touched ("" for none)
  } cases[] = {
      {"destination ending in .failed", p248 + ".failed", ""},
      {"a file named like the cut name", std::string(255, 'q'), std::string(248, 'q') + ".failed"},
      {"one byte too long", std::string(249, 'r'), std::string(248, 'r') + ".failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file(c.destination), "GOOD\n");
    if (!c.bystander.empty()) write_file(dir.file(c.bystander), "bystander\n");
    const std::vector<std::string> before = entries(dir.path());
    const std::string destination = c.destination;
    const RunResult run = run_in_child(dir.path(), [&destination] {
      return run_with({"-q", "--plain", "-o", destination.c_str(), "12"}, spoil_a_digit);
    });
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(read_file(dir.file(c.destination)).substr(0, 80), "GOOD\n");
    if (!c.bystander.empty()) {
      EXPECT_EQ(read_file(dir.file(c.bystander)).substr(0, 80), "bystander\n");
    }
    const std::vector<std::string> after = entries(dir.path());
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::string kept = added_entry(dir.path(), before);
    // The temporary name: the destination cut to leave room for ".XXXXXX".
    EXPECT_EQ(kept.size(), std::min<size_t>(c.destination.size() + 7, 255)) << kept;
    EXPECT_TRUE(kept.starts_with(c.destination.substr(0, 248) + ".")) << kept;
    EXPECT_TRUE(read_file(dir.file(kept)).starts_with("3.1415926535")) << kept;
    EXPECT_TRUE(run.err.ends_with("\nThe result is kept in " + kept + "; " + c.destination +
                                  " is left as it was\n"))
        << run.err;
  }
}

TEST(WrongResult, FailedNameThatCannotBeUsedKeepsTheTemporaryName) {
  // keep.failed cannot take the file (a directory; a mount point, in a mount
  // namespace of the run's own): the result is still wrong (status 3) and
  // stays under its temporary name, and standard error says both.
  const struct {
    const char* what;
    const char* reason;
    bool mount;
  } cases[] = {
      {"a directory", "Is a directory", false},
      {"a mount point", "Device or resource busy", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("keep"), "earlier result\n");
    if (c.mount) {
      write_file(dir.file("keep.failed"), "mounted\n");
      write_file(dir.file("elsewhere"), "elsewhere\n");
    } else {
      std::filesystem::create_directory(dir.file("keep.failed"));
    }
    const std::vector<std::string> before = entries(dir.path());
    const bool mount = c.mount;
    const RunResult run = run_in_child(dir.path(), [mount] {
      if (mount && (!test_support::enter_private_mount_namespace() ||
                    ::mount("elsewhere", "keep.failed", nullptr, MS_BIND, nullptr) != 0)) {
        return 125;
      }
      return run_with({"-q", "--plain", "-o", "keep", "12"}, spoil_a_digit);
    });
    if (run.status == 125) {
      std::printf("skipped \"%s\": no private mount namespace here\n", c.what);
      continue;
    }
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string kept = added_entry(dir.path(), before);
    ASSERT_EQ(kept.size(), std::string("keep.XXXXXX").size()) << kept;
    EXPECT_TRUE(read_file(dir.file(kept)).starts_with("3.1415926535"));
    EXPECT_EQ(read_file(dir.file("keep")), "earlier result\n");
    EXPECT_TRUE(run.err.ends_with(std::string("\nCannot write keep.failed: ") + c.reason +
                                  "\nThe result is kept in " + kept +
                                  "; keep is left as it was\n"))
        << run.err;
  }
}

// A console that sends the process SIGTERM once the run has told it the
// file is in place (the summary): a user's Ctrl-C at that moment.
class TerminatedAtTheSummary final : public RunConsole {
 public:
  void allocation_failed() override {}
  void finished(const RunOutcome&) override { ::kill(::getpid(), SIGTERM); }
};

TEST(WrongResult, SignalAfterTheFileIsInPlaceEndsWithTheRunsStatus) {
  // Once the result is renamed into place the run has done its work: a
  // terminating signal then ends it with the status of what is on the disk
  // (0, or 3 for a result kept aside), never as a run whose file was not
  // written. On one thread and with a team (a signal to the process may
  // reach any of its threads).
  for (const bool wrong : {false, true}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::string(wrong ? "wrong result, " : "right result, ") +
                   std::to_string(threads) + " threads");
      ScratchDir dir;
      write_file(dir.file("keep"), "earlier result\n");
      const RunResult run = run_in_child(dir.path(), [wrong, threads] {
        std::signal(SIGTERM, SIG_DFL);
        RunRequest request;
        if (wrong) request.hooks.digits_computed = spoil_a_digit;
        request.n = 12;
        request.output = "keep";
        request.format = ResultFormat::plain;
        request.threads = threads;
        TerminatedAtTheSummary console;
        return run_request(request, console);
      });
      EXPECT_EQ(run.status, wrong ? 3 : 0) << run.err;
      const std::vector<std::string> expected =
          wrong ? std::vector<std::string>{"keep", "keep.failed"} : std::vector<std::string>{"keep"};
      EXPECT_EQ(entries(dir.path()), expected);
      EXPECT_EQ(read_file(dir.file(wrong ? "keep.failed" : "keep")).substr(0, 12), "3.1415926535");
    }
  }
}

// Stands for a computation gone wrong where a run asked for fewer decimals
// does not print: the last digit computed.
void spoil_the_last_digit(Digit* digits, int32_t count, FailureReports&) {
  digits[count - 1] = (digits[count - 1] + 1) % 10000;
}

TEST(WrongResult, CheckCoversTheDecimalsComputedButNotWritten) {
  // -d 4000 computes n = 12's 4084 decimals and writes 4000: a wrong digit
  // among the other 84 still fails the run, before the file is put in place.
  ScratchDir dir;
  const RunResult run = run_in_child(dir.path(), [] {
    return run_with({"-q", "--plain", "-d", "4000", "-o", "keep"}, spoil_the_last_digit);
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
      return quiet ? run_with({"-q", "--no-check", "12"}, report_a_failure)
                   : run_with({"--no-check", "12"}, report_a_failure);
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

// The lines a terminal shows for `text`: a carriage return goes back to
// the start of the line, later characters overwrite earlier ones, a newline
// ends the line. Trailing blanks (an erased line's) are dropped.
std::vector<std::string> terminal_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  const auto end_line = [&] {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    line.clear();
    column = 0;
  };
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      end_line();
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  if (!line.empty()) end_line();
  return lines;
}

TEST(WrongResult, FailureReportOnATerminalHasLinesOfItsOwn) {
  // Standard output and error on one terminal, where the status line is
  // drawn: a report made while the line shows clears it first instead of
  // being appended to it.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ScratchDir dir;
  const RunResult run = run_in_child(dir.path(), [slave] {
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    return run_with({"--no-check", "12"}, report_a_failure);
  });
  ::close(slave);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  ::close(master);
  EXPECT_EQ(run.status, 3);
  ASSERT_NE(shown.find("\rdivision, "), std::string::npos) << shown;
  const std::vector<std::string> lines = terminal_lines(shown);
  const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Program fails in test, 12 34") != std::string::npos;
  });
  ASSERT_NE(report, lines.end()) << shown;
  EXPECT_EQ(*report, "Program fails in test, 12 34") << shown;
  EXPECT_TRUE(report[1].starts_with("Please report by e-mail to ")) << shown;
}

}  // namespace
