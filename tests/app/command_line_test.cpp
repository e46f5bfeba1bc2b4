// The option parser: argument lists against what they ask for, and the help
// text built from the same table of options.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "pi/computation.h"

namespace {

// One row of the table below: an argument list and the request it must parse to. The rows use
// aggregate initialization, so the order of the fields matters, and check and quiet, both bool,
// could be swapped without a compile error.
struct RunCase {
  std::vector<std::string> arguments;
  int n;
  std::string output;
  ResultFormat format;
  bool check;
  bool quiet;
};

// Brackets keep the argument boundaries visible in a failure trace: {"20", ""} becomes "[20][]",
// where plain joining would hide the empty argument.
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& a : arguments) text += "[" + a + "]";
  return text;
}

TEST(CommandLine, RunsWithTheirOptions) {
  const ResultFormat report = ResultFormat::report, plain = ResultFormat::plain;
  // The rows cover the ways a value can reach an option: as the next argument, after "=", attached
  // as in -oFILE, or at the end of a group as in -qo f and -qof. "--output=a=b" is split at the
  // first "=", so the value keeps the second. "024" must be 24, so N is read as decimal; read as
  // octal it would be 20. After "--" the remaining argument is N.
  const RunCase cases[] = {
      {{"20"}, 20, "pi_final", report, true, false},
      {{"5"}, 5, "pi_final", report, true, false},
      {{"29"}, 29, "pi_final", report, true, false},
      {{"30"}, 30, "pi_final", report, true, false},
      {{"024"}, 24, "pi_final", report, true, false},
      {{"-o", "out/pi.txt", "16"}, 16, "out/pi.txt", report, true, false},
      {{"16", "--output", "x"}, 16, "x", report, true, false},
      {{"--output=a=b", "16"}, 16, "a=b", report, true, false},
      {{"-oFILE", "16"}, 16, "FILE", report, true, false},
      {{"-o", "-q", "16"}, 16, "-q", report, true, false},  // a value, not an option
      {{"--plain", "-q", "--no-check", "7"}, 7, "pi_final", plain, false, true},
      {{"--quiet", "7"}, 7, "pi_final", report, true, true},
      {{"-qo", "f", "7"}, 7, "f", report, true, true},
      {{"-qof", "7"}, 7, "f", report, true, true},
      {{"--", "7"}, 7, "pi_final", report, true, false},
      {{"-q", "--", "7"}, 7, "pi_final", report, true, true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    // A fatal check: the request means something only when the action is run, and the streamed
    // error says why the parser refused. It ends the whole test, so later rows are not tried after
    // such a failure.
    ASSERT_EQ(command.action, CommandAction::run) << command.error;
    EXPECT_EQ(command.request.n, c.n);
    EXPECT_EQ(command.request.output, c.output);
    EXPECT_EQ(command.request.format, c.format);
    EXPECT_EQ(command.request.check, c.check);
    EXPECT_EQ(command.request.quiet, c.quiet);
  }
}

// -d/--digits D: D decimals, n the smallest power whose decimals cover them.
TEST(CommandLine, DigitsChooseTheSmallestPowerThatCoversThem) {
  // The expected n follows from 4 * (2^(n-2) - n/12 - 2) decimals for a power. For n = 20 that is
  // 4 * (262144 - 1 - 2) = 1048564, so 1048564 stays at 20 and 1048565 moves to 21. 16M needs 24,
  // since 23 gives 8388596 and 24 gives 16777200. Leading zeros do not count, and the suffixes are
  // powers of ten, not of two.
  const struct {
    std::vector<std::string> arguments;
    int64_t decimals;
    int n;
  } cases[] = {
      {{"-d", "10"}, 10, 5},
      {{"--digits", "1M"}, 1000000, 20},
      {{"--digits=1k"}, 1000, 10},
      {{"-d16M", "-q"}, 16000000, 24},
      {{"--plain", "-d", "1G"}, 1000000000, 30},
      {{"-qd", "0001000"}, 1000, 10},
      {{"-d", "1073741808"}, 1073741808, 30},
      {{"-d", "1048564"}, 1048564, 20},
      {{"-d", "1048565"}, 1048565, 21},
      {{"20"}, 0, 20},  // without -d: all of n's decimals
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    ASSERT_EQ(command.action, CommandAction::run) << command.error;
    // The count is kept as asked, not rounded up to what n yields; 0 stands for no -d at all.
    EXPECT_EQ(command.request.decimals, c.decimals);
    EXPECT_EQ(command.request.n, c.n);
  }
  // At each power's last decimal and one past it, up to the largest count.
  EXPECT_EQ(kMostAskedDecimals, 1073741808);
  for (int n = 5; n <= 30; ++n) {
    // A result digit holds four decimals, hence the factor. For n = 5 this gives 24, so 24 must
    // choose 5 and 25 must choose 6; the loop repeats that pair of checks at each power.
    const int64_t all = int64_t{4} * result_digit_count(n);
    SCOPED_TRACE("n = " + std::to_string(n) + ", " + std::to_string(all) + " decimals");
    const CommandLine at = parse_command_line({"-d", std::to_string(all)});
    ASSERT_EQ(at.action, CommandAction::run) << at.error;
    EXPECT_EQ(at.request.n, n);
    EXPECT_EQ(at.request.decimals, all);
    const CommandLine past = parse_command_line({"-d", std::to_string(all + 1)});
    // At n = 30 there is no larger power to move to, so one decimal more has to be refused instead
    // of giving n = 31.
    if (n < 30) {
      ASSERT_EQ(past.action, CommandAction::run) << past.error;
      EXPECT_EQ(past.request.n, n + 1);
    } else {
      EXPECT_EQ(past.action, CommandAction::usage_error);
    }
  }
}

TEST(CommandLine, DigitsRefuseWhatIsNotAnExactCount) {
  // The prefix stops before the quoted value, which is added for each case below. The limits are
  // spelled out as text, so a change of the range has to be made here as well.
  const std::string allowed =
      "-d/--digits takes a number of decimals from 10 to 1073741808, with k, M or G for 10^3, "
      "10^6, 10^9, not ";
  // The values fail for different reasons: 2G and 1073741809 are over the limit, 9 and 0k are
  // under 10, and 1K and 1m have a suffix in the wrong case. 1.5M is refused although it would be
  // a whole count, because fractions are not read. The twenty nines do not fit 64 bits, so the
  // parser must notice the overflow and not let the number wrap into the allowed range.
  for (const std::string value : {"1073741809", "2G", "1.5M", "-5", "1e6", "0", "", "9", "0k",
                                  "000", "k", "1K", "1m", "1MM", "1kM", " 10", "10 ", "+10",
                                  "0x10", "99999999999999999999", "99999999999k"}) {
    SCOPED_TRACE("'" + value + "'");
    const CommandLine command = parse_command_line({"--digits", value});
    EXPECT_EQ(command.action, CommandAction::usage_error);
    EXPECT_EQ(command.error, allowed + "'" + value + "'");
  }
  // N and -d exclude each other in either order, and also when N comes after "--". A repeated -d
  // is an error even when both values agree. A missing value has its own message, unlike the empty
  // value above, which is quoted as a bad count.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"-d", "1M", "20"}, "N and -d/--digits together: give one of them"},
      {{"20", "--digits=1M"}, "N and -d/--digits together: give one of them"},
      {{"-d", "1M", "--", "20"}, "N and -d/--digits together: give one of them"},
      {{"-d", "1M", "-d", "1M"}, "option -d/--digits given twice"},
      {{"--digits"}, "option -d/--digits needs a value (D)"},
      {{"-q", "-d"}, "option -d/--digits needs a value (D)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    EXPECT_EQ(command.action, CommandAction::usage_error);
    EXPECT_EQ(command.error, c.error);
  }
}

// --threads: 1 to the processors online, or "all"; one thread without it.
TEST(CommandLine, ThreadsFromOneToTheProcessorsOnline) {
  // The upper limit depends on the machine, so the tables and messages below are built from it at
  // run time. On a single processor, rows such as "all" and "1" expect the same result.
  const int most = online_processors();
  ASSERT_GE(most, 1);
  const struct {
    std::vector<std::string> arguments;
    // The thread count the request must hold: "all" is already turned into a number by the parser,
    // so users of the request need no special case for it.
    int threads;
  } runs[] = {
      {{"20"}, 1},
      {{"--threads", "1", "20"}, 1},
      {{"20", "--threads=all"}, most},
      {{"--threads", "all", "-q", "20"}, most},
      {{"--threads", std::to_string(most), "20"}, most},
      {{"--threads", "0" + std::to_string(most), "20"}, most},
      // Leading zeros, as N takes them: only the significant digits count.
      {{"--threads", "0000" + std::to_string(most), "20"}, most},
      {{"--threads=000000000001", "20"}, 1},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    ASSERT_EQ(command.action, CommandAction::run) << command.error;
    EXPECT_EQ(command.request.threads, c.threads);
  }
  const std::string allowed =
      "--threads takes a whole number from 1 to " + std::to_string(most) +
      " (the processors online) or 'all', not ";
  // The word is case-sensitive, so "ALL" is refused. "00000" and "000099999" show that dropping
  // leading zeros does not get a value past the range check, and most + 1 is the first count over
  // the limit. The 99999 rows rely on the machine having fewer processors online than that.
  for (const std::string& value : {std::string("0"), std::string("-1"), std::string("two"),
                                   std::string(""), std::string("2.0"), std::string("ALL"),
                                   std::string("99999"), std::string("00000"),
                                   std::string("000099999"), std::to_string(most + 1)}) {
    SCOPED_TRACE(value);
    const CommandLine command = parse_command_line({"--threads", value, "20"});
    EXPECT_EQ(command.action, CommandAction::usage_error);
    EXPECT_EQ(command.error, allowed + "'" + value + "'");
  }
  // Repeating the option is an error even with the same value, and neither the "=" form nor an N
  // in between hides the repetition.
  EXPECT_EQ(parse_command_line({"--threads", "1", "20", "--threads=1"}).error,
            "option --threads given twice");
  // As the last argument the option has nothing to take; N before it is not used as its value.
  EXPECT_EQ(parse_command_line({"20", "--threads"}).error, "option --threads needs a value (N)");
}

// -v/--verbose: the phase times after the run; off without it.
TEST(CommandLine, VerboseAsksForThePhaseTimes) {
  // The two flags are independent: -qv sets both, and neither cancels the other. In "-vo f" the
  // group ends with an option that needs a value, which is then the next argument.
  const struct {
    std::vector<std::string> arguments;
    bool verbose;
    bool quiet;
  } cases[] = {
      {{"20"}, false, false},          {{"-v", "20"}, true, false},
      {{"20", "--verbose"}, true, false}, {{"-qv", "20"}, true, true},
      {{"-vo", "f", "20"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    ASSERT_EQ(command.action, CommandAction::run) << command.error;
    EXPECT_EQ(command.request.verbose, c.verbose);
    EXPECT_EQ(command.request.quiet, c.quiet);
  }
  // The short and long spellings count as one option, so using one of each is a repetition.
  EXPECT_EQ(parse_command_line({"-v", "--verbose", "20"}).error, "option -v/--verbose given twice");
  EXPECT_EQ(parse_command_line({"--verbose=1", "20"}).error, "option -v/--verbose takes no value");
}

TEST(CommandLine, HelpAndVersionNeedNoN) {
  // Help and version take effect wherever they stand, inside a group as in -qh, and with or
  // without an N. In "-V --help" the result is help although version came first. The rows hold no
  // usage error, because that would take precedence.
  const struct {
    std::vector<std::string> arguments;
    CommandAction action;
  } cases[] = {
      {{"--help"}, CommandAction::help},        {{"-h"}, CommandAction::help},
      {{"-V"}, CommandAction::version},         {{"--version"}, CommandAction::version},
      {{"20", "-h"}, CommandAction::help},      {{"-V", "--help"}, CommandAction::help},
      {{"-qh"}, CommandAction::help},           {{"--plain", "-V", "9"}, CommandAction::version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    EXPECT_EQ(parse_command_line(c.arguments).action, c.action);
  }
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  // A lone "-" is taken as N, and a dash followed by digits is too, while a dash and a letter is
  // an option group. In "-qx" the message names -x alone, since -q was understood. Long names must
  // be complete: --out is not accepted for --output. An output value that is present but empty
  // gets a different message from one that is absent.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"-q"}, "missing N, the power of two: a whole number from 5 to 30 (or -d/--digits D)"},
      {{"--plain", "--"}, "missing N, the power of two: a whole number from 5 to 30 (or -d/--digits D)"},
      {{"4"}, "N must be a whole number from 5 to 30, not '4'"},
      {{"31"}, "N must be a whole number from 5 to 30, not '31'"},
      {{"abc"}, "N must be a whole number from 5 to 30, not 'abc'"},
      {{" 20"}, "N must be a whole number from 5 to 30, not ' 20'"},
      {{"20.0"}, "N must be a whole number from 5 to 30, not '20.0'"},
      {{"+20"}, "N must be a whole number from 5 to 30, not '+20'"},
      {{""}, "N must be a whole number from 5 to 30, not ''"},
      {{"-"}, "N must be a whole number from 5 to 30, not '-'"},
      {{"99999999999999999999"}, "N must be a whole number from 5 to 30, not '99999999999999999999'"},
      {{"--", "-5"}, "N must be a whole number from 5 to 30, not '-5'"},
      // A dash and digits is a negative N, not a group of options.
      {{"-5"}, "N must be a whole number from 5 to 30, not '-5'"},
      {{"-q", "-20"}, "N must be a whole number from 5 to 30, not '-20'"},
      {{"20", "21"}, "N given twice: '20' and '21'"},
      {{"--frobnicate", "20"}, "unknown option '--frobnicate'"},
      {{"--out", "x", "20"}, "unknown option '--out'"},
      {{"-x", "20"}, "unknown option '-x'"},
      {{"-qx", "20"}, "unknown option '-x'"},
      {{"--help=yes"}, "option -h/--help takes no value"},
      {{"20", "--plain=1"}, "option --plain takes no value"},
      {{"20", "-o"}, "option -o/--output needs a value (FILE)"},
      {{"20", "--output"}, "option -o/--output needs a value (FILE)"},
      {{"20", "--output="}, "option -o/--output needs a file name, not an empty one"},
      {{"20", "-o", ""}, "option -o/--output needs a file name, not an empty one"},
      {{"20", "--plain", "--plain"}, "option --plain given twice"},
      {{"20", "-o", "a", "--output=b"}, "option -o/--output given twice"},
      {{"-qq", "20"}, "option -q/--quiet given twice"},
      {{"--no-check", "20", "--no-check"}, "option --no-check given twice"},
      {{"-h", "--help"}, "option -h/--help given twice"},
      // A usage error wins over help and version.
      {{"-h", "--bogus"}, "unknown option '--bogus'"},
      {{"-V", "31"}, "N must be a whole number from 5 to 30, not '31'"},
      // A control character in what is shown is escaped, in double quotes,
      // as in a file name: it can neither split the line nor reach the
      // terminal as an escape sequence.
      {{"2\n0"}, "N must be a whole number from 5 to 30, not \"2\\n0\""},
      {{"20", "\x1b[2J"}, "N given twice: '20' and \"\\x1b[2J\""},
      {{"--\rx", "20"}, "unknown option \"--\\rx\""},
      {{"-q\x7f", "20"}, "unknown option \"-\\x7f\""},
      {{"--threads", "2\t", "20"},
       "--threads takes a whole number from 1 to " + std::to_string(online_processors()) +
           " (the processors online) or 'all', not \"2\\t\""},
      {{"-d", "1\nM"},
       "-d/--digits takes a number of decimals from 10 to 1073741808, with k, M or G for 10^3, "
       "10^6, 10^9, not \"1\\nM\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    EXPECT_EQ(command.action, CommandAction::usage_error);
    // The parser gives the bare message; the program name, the pointer to --help and the newline
    // are added by usage_error_line, checked once after the loop.
    EXPECT_EQ(command.error, c.error);
  }
  EXPECT_EQ(usage_error_line("N given twice: '20' and '21'"),
            "quorvex_pi: N given twice: '20' and '21'; see 'quorvex_pi --help'\n");
}

// --checkpoint, --checkpoint-interval and --repeat: their values, their
// defaults, and the combinations that make no sense.
TEST(CommandLine, CheckpointAndRepeatOptions) {
  // Without their options the request holds an empty checkpoint name, an interval of 30 seconds
  // and a repeat of 0. An interval of 0 is a valid value, not a missing one. "0000000" has seven
  // characters but is accepted, as leading zeros do not use up the six digits allowed.
  const struct {
    std::vector<std::string> arguments;
    std::string checkpoint;
    // The interval is a floating-point field, but the option accepts whole seconds up to 999999,
    // which a double holds exactly, so the plain equality check below is sound.
    double interval;
    int64_t repeat;
  } runs[] = {
      {{"20"}, "", 30, 0},
      {{"--checkpoint", "cp", "20"}, "cp", 30, 0},
      {{"--checkpoint=a b", "--checkpoint-interval", "0", "20"}, "a b", 0, 0},
      {{"20", "--checkpoint-interval=007", "--checkpoint", "d/"}, "d/", 7, 0},
      {{"--checkpoint", "d", "--checkpoint-interval", "999999", "20"}, "d", 999999, 0},
      {{"--repeat", "3", "20"}, "", 30, 3},
      {{"--repeat=1", "20"}, "", 30, 1},
      {{"--repeat", "999999999", "-o", "/dev/null", "20"}, "", 30, 999999999},
      {{"--repeat", "forever", "20"}, "", 30, kRepeatForever},
      {{"--repeat", "0000000000003", "20"}, "", 30, 3},
      {{"--checkpoint", "d", "--checkpoint-interval", "0000000", "20"}, "d", 0, 0},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    ASSERT_EQ(command.action, CommandAction::run) << command.error;
    EXPECT_EQ(command.request.checkpoint, c.checkpoint);
    EXPECT_EQ(command.request.checkpoint_interval, c.interval);
    EXPECT_EQ(command.request.repeat, c.repeat);
  }
  // These rows sit just outside the limits, 1000000 seconds and 1000000000 runs, or combine
  // options that exclude each other. "-1" and "-3" are taken as the option's value and refused by
  // its range, not read as a negative N. The interval's need for --checkpoint is enforced even
  // beside -h.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } errors[] = {
      {{"--checkpoint", "", "20"}, "option --checkpoint needs a directory, not an empty name"},
      {{"20", "--checkpoint"}, "option --checkpoint needs a value (DIR)"},
      {{"--checkpoint-interval", "5", "20"}, "--checkpoint-interval needs --checkpoint DIR"},
      {{"--checkpoint", "d", "--checkpoint-interval", "-1", "20"},
       "--checkpoint-interval takes a whole number of seconds from 0 to 999999, not '-1'"},
      {{"--checkpoint", "d", "--checkpoint-interval", "1.5", "20"},
       "--checkpoint-interval takes a whole number of seconds from 0 to 999999, not '1.5'"},
      {{"--checkpoint", "d", "--checkpoint-interval", "1000000", "20"},
       "--checkpoint-interval takes a whole number of seconds from 0 to 999999, not '1000000'"},
      {{"--checkpoint", "d", "--checkpoint-interval=", "20"},
       "--checkpoint-interval takes a whole number of seconds from 0 to 999999, not ''"},
      {{"--checkpoint", "a", "--checkpoint", "b", "20"}, "option --checkpoint given twice"},
      {{"--repeat", "0", "20"}, "--repeat takes a whole number from 1 to 999999999 or 'forever', not '0'"},
      {{"--repeat", "-3", "20"}, "--repeat takes a whole number from 1 to 999999999 or 'forever', not '-3'"},
      {{"--repeat", "Forever", "20"},
       "--repeat takes a whole number from 1 to 999999999 or 'forever', not 'Forever'"},
      {{"--repeat", "1000000000", "20"},
       "--repeat takes a whole number from 1 to 999999999 or 'forever', not '1000000000'"},
      {{"--repeat", "2", "--checkpoint", "d", "20"},
       "--repeat and --checkpoint cannot go together (a repeated run starts afresh)"},
      {{"--repeat", "forever", "--no-check", "20"},
       "--repeat checks every run's decimals and cannot go with --no-check"},
      // A usage error wins over help.
      {{"-h", "--checkpoint-interval", "3"}, "--checkpoint-interval needs --checkpoint DIR"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    EXPECT_EQ(command.action, CommandAction::usage_error);
    EXPECT_EQ(command.error, c.error);
  }
}

// --inject-faults K or K:SEED.
TEST(CommandLine, InjectFaultsOption) {
  // The seed_given flag is needed because 0 is a valid seed: "5" gives no seed and "1:0" gives the
  // seed 0, and both leave the seed field at 0.
  const struct {
    std::vector<std::string> arguments;
    int64_t faults;
    bool seed_given;
    uint64_t seed;
  } runs[] = {
      {{"20"}, 0, false, 0},
      {{"--inject-faults", "5", "20"}, 5, false, 0},
      {{"--inject-faults=1:0", "20"}, 1, true, 0},
      {{"20", "--inject-faults", "999999:123456789012345678"}, 999999, true, 123456789012345678},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(joined(c.arguments));
    const CommandLine command = parse_command_line(c.arguments);
    ASSERT_EQ(command.action, CommandAction::run) << command.error;
    EXPECT_EQ(command.request.inject_faults, c.faults);
    EXPECT_EQ(command.request.fault_seed_given, c.seed_given);
    EXPECT_EQ(command.request.fault_seed, c.seed);
  }
  // The text ends with the opening quote, so the loop adds the value and the closing quote.
  const std::string rule =
      "--inject-faults takes a whole number K from 1 to 999999, or K:SEED with a whole number "
      "SEED of up to 18 digits, not '";
  // Both halves must be present: "5:" lacks the seed and ":5" lacks K. In "5:1:2" a second colon
  // is not part of a number. The last value has 19 digits and would still fit in 64 bits; it is
  // the limit of 18 digits that refuses it.
  for (const char* value : {"0", "", "-1", "1000000", "5:", ":5", "5:x", "5:1:2", "five",
                            "5:1234567890123456789"}) {
    SCOPED_TRACE(value);
    const CommandLine command = parse_command_line({"--inject-faults", value, "20"});
    EXPECT_EQ(command.action, CommandAction::usage_error);
    EXPECT_EQ(command.error, rule + value + "'");
  }
}

TEST(CommandLine, HelpListsEveryOptionAndExitStatus) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Usage: quorvex_pi [options] N\n"
                               "       quorvex_pi [options] -d D\n"))
      << help;
  // Each entry is matched with its exact spacing and newlines, so a shifted column or a rewrapped
  // description fails here. An entry may span several lines where a long option name or a status
  // text needs them. The list does not follow the order of the help text, which is not checked.
  for (const char* line : {
           "  -d, --digits D     compute D decimals (10 to 1073741808; suffixes k, M, G)\n",
           "  -o, --output FILE  write the result to FILE instead of pi_final\n",
           "      --plain        write only \"3.\" and the decimals: no report, no layout\n",
           "      --no-check     do not check the decimals against their known SHA-256\n",
           "      --threads N    compute on N threads (1 to the processors online, or 'all')\n",
           "  -q, --quiet        print nothing on standard output (errors still on stderr)\n",
           "  -v, --verbose      print each phase's wall and processor time after the run\n",
           "  -h, --help         show this help and exit\n",
           "  -V, --version      show the program's name and version and exit\n",
           "  0  Pi computed and written (and its decimals checked, unless --no-check)\n",
           "  1  the workspace could not be allocated, the threads could not be started,\n"
           "     or the file could not be written (no file left)\n",
           "      --checkpoint DIR\n"
           "                     keep the run's state in DIR; resume from it if found\n",
           "      --checkpoint-interval S\n"
           "                     seconds of computing between checkpoints (30; 0: each pass)\n",
           "      --repeat K     compute and check Pi K times (or 'forever'): a stress test\n",
           "  2  usage error or bad N, or a checkpoint refused (another N, another\n"
           "     version, or damaged): nothing computed, no file written\n",
           "  3  the digit check failed or an operation reported a failure: the file is\n"
           "     kept as FILE.failed and an earlier FILE stays as it was; with --repeat,\n"
           "     a run's decimals were wrong: no file written; or a step failed its\n"
           "     product check again after 3 redoes (\"Hardware error\"): no file left\n",
           "      --inject-faults K[:SEED]\n"
           "                     corrupt K large products on purpose, to test the checks\n",
       }) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  // Every line fits a terminal of 80 columns.
  size_t start = 0;
  // The length leaves out the newline, so a line of exactly 80 characters passes. The failing line
  // is printed alone, not the whole help text.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  // The same literal is expected from the program's -V in the command-line run test, so a new
  // version number means changing both.
  EXPECT_EQ(version_text(), "quorvex_pi (Quorvex_pi) version 1.0\n");
}

}  // namespace
