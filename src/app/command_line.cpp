/*
 * Turns the argument strings into a run request, a wish for help or version, or one line of error
 * text, and lays out the help from the same option table that drives the parsing. The parser walks
 * the arguments once; its position is shared with the options that take the following argument as
 * their value. A table entry writes into the collected settings and returns an error text, and the
 * first non-empty one ends the walk. Rules that involve several options are checked after the
 * walk, so they hold in whatever order the options came.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/printable_name.h"
#include "app/program_version.h"
#include "app/read_power.h"
#include "pi/computation.h"

int online_processors() {
  // sysconf returns -1 when it cannot tell, which becomes 1 here. The upper limit keeps the count
  // within the four digits that --threads reads.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : online > 4096 ? 4096 : static_cast<int>(online);
}

namespace {

// Everything an argument may set, help and version included.
struct Arguments {
  RunRequest run;
  bool help = false;
  bool version = false;
  // Kept apart from the interval itself: typing the default value still counts as giving the
  // option, and combination_error has to know that.
  bool interval_given = false;
};

// The count of -d/--digits: decimal digits (leading zeros allowed) and at
// most one suffix k, M or G for 10^3, 10^6 or 10^9, from kFewestAskedDecimals
// to kMostAskedDecimals. No sign, point, exponent or blank: "1.5M" or "1e6"
// would have to be rounded to mean anything, and a count is exact.
std::optional<int64_t> parse_decimal_count(const std::string& text) {
  std::string_view digits = text;
  int64_t unit = 1;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'k': unit = 1000; break;
      case 'M': unit = 1000000; break;
      case 'G': unit = 1000000000; break;
      default: break;
    }
    // Only one suffix goes: "5kk" leaves "5k", which the digit test below refuses. A lone "k"
    // leaves nothing and is refused as empty.
    if (unit != 1) digits.remove_suffix(1);
  }
  // Leading zeros do not count towards the length limit: "007k" has the significant part "7" and
  // gives 7000. A text of zeros alone has an empty significant part, comes out as 0 and is refused
  // by the range test, not by the digit test.
  const size_t first = digits.find_first_not_of('0');
  const std::string_view significant = first == std::string_view::npos ? "" : digits.substr(first);
  // Ten significant digits are already above the most; more would overflow.
  if (digits.empty() || significant.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t count = 0;
  for (const char c : significant) count = 10 * count + (c - '0');
  count *= unit;
  if (count < kFewestAskedDecimals || count > kMostAskedDecimals) return std::nullopt;
  return count;
}

// A whole number of at most `most_digits` significant decimal digits
// (leading zeros allowed, as in N), or nullopt.
std::optional<int64_t> whole_number(const std::string& text, size_t most_digits) {
  const size_t first = text.find_first_not_of('0');
  const size_t significant = first == std::string::npos ? 0 : text.size() - first;
  if (text.empty() || significant > most_digits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The callers allow at most 18 digits, which fit in 64 bits, so std::stoll does not throw. Zeros
  // alone need their own case: `first` is npos for "000", and substr would throw on it.
  return significant == 0 ? 0 : std::stoll(text.substr(first));
}

// An argument as a usage error shows it: in single quotes, or, if it holds
// a control character, as printable_name shows it (double quotes and C
// escapes), so that it can neither split the line nor reach the terminal as
// an escape sequence.
std::string quoted(const std::string& argument) {
  const std::string shown = printable_name(argument);
  return shown == argument ? "'" + argument + "'" : shown;
}

// One option: its names, its value (if it takes one), its line in the help
// and what it does. Adding an option is adding an entry to kOptions.
struct OptionEntry {
  char short_name;         // '\0' if it has none
  const char* long_name;   // without the leading "--"
  const char* value_name;  // nullptr for an option without a value
  const char* help;
  // Applies the option with its value ("" for an option without one);
  // returns what is wrong with the value, or "" if nothing.
  std::string (*apply)(Arguments& request, const std::string& value);
};

// The order here is the order in the help, and an entry's index is its slot in Parser::seen_. The
// lambdas must capture nothing, or they would not convert to the plain function pointer `apply`.
constexpr OptionEntry kOptions[] = {
    {'o', "output", "FILE", "write the result to FILE instead of pi_final",
     [](Arguments& r, const std::string& value) -> std::string {
       if (value.empty()) return "option -o/--output needs a file name, not an empty one";
       r.run.output = value;
       return "";
     }},
    {'d', "digits", "D",
     "compute D decimals (10 to 1073741808; suffixes k, M, G)",
     [](Arguments& r, const std::string& value) -> std::string {
       const std::optional<int64_t> decimals = parse_decimal_count(value);
       if (!decimals) {
         return "-d/--digits takes a number of decimals from " +
                std::to_string(kFewestAskedDecimals) + " to " + std::to_string(kMostAskedDecimals) +
                ", with k, M or G for 10^3, 10^6, 10^9, not " + quoted(value);
       }
       // A count other than 0 is also the mark that -d was given: the parser tests it to refuse -d
       // beside N and to accept a command line without N.
       r.run.decimals = *decimals;
       r.run.n = power_for_decimals(*decimals);
       return "";
     }},
    {'\0', "plain", nullptr, "write only \"3.\" and the decimals: no report, no layout",
     [](Arguments& r, const std::string&) -> std::string {
       r.run.format = ResultFormat::plain;
       return "";
     }},
    {'\0', "no-check", nullptr, "do not check the decimals against their known SHA-256",
     [](Arguments& r, const std::string&) -> std::string {
       r.run.check = false;
       return "";
     }},
    {'\0', "threads", "N", "compute on N threads (1 to the processors online, or 'all')",
     [](Arguments& r, const std::string& value) -> std::string {
       const int most = online_processors();
       if (value == "all") {
         r.run.threads = most;
         return "";
       }
       // At most 4 significant digits: no processor count comes near 10000.
       const std::optional<int64_t> threads = whole_number(value, 4);
       // A count above the processors online is refused, not lowered, so the run never quietly
       // uses fewer threads than were asked for.
       if (!threads || *threads < 1 || *threads > most) {
         return "--threads takes a whole number from 1 to " + std::to_string(most) +
                " (the processors online) or 'all', not " + quoted(value);
       }
       r.run.threads = static_cast<int>(*threads);
       return "";
     }},
    {'\0', "checkpoint", "DIR", "keep the run's state in DIR; resume from it if found",
     [](Arguments& r, const std::string& value) -> std::string {
       if (value.empty()) return "option --checkpoint needs a directory, not an empty name";
       r.run.checkpoint = value;
       return "";
     }},
    {'\0', "checkpoint-interval", "S",
     "seconds of computing between checkpoints (30; 0: each pass)",
     [](Arguments& r, const std::string& value) -> std::string {
       const std::optional<int64_t> seconds = whole_number(value, 6);
       if (!seconds) {
         return "--checkpoint-interval takes a whole number of seconds from 0 to 999999, not " +
                quoted(value);
       }
       r.run.checkpoint_interval = static_cast<double>(*seconds);
       r.interval_given = true;
       return "";
     }},
    {'\0', "repeat", "K", "compute and check Pi K times (or 'forever'): a stress test",
     [](Arguments& r, const std::string& value) -> std::string {
       if (value == "forever") {
         r.run.repeat = kRepeatForever;
         return "";
       }
       const std::optional<int64_t> times = whole_number(value, 9);
       // Zero is refused because combination_error reads a repeat of 0 as "not a repeated run".
       if (!times || *times < 1) {
         return "--repeat takes a whole number from 1 to 999999999 or 'forever', not " +
                quoted(value);
       }
       r.run.repeat = *times;
       return "";
     }},
    {'\0', "inject-faults", "K[:SEED]",
     "corrupt K large products on purpose, to test the checks",
     [](Arguments& r, const std::string& value) -> std::string {
       // Without a colon, `colon` is npos and substr(0, npos) is the whole value. "3:42" gives 3
       // faults with seed 42, and "3" gives 3 faults with seed 0. "3:" is refused, since an empty
       // seed is not a whole number, and so is "3:4:5", whose seed text would be "4:5".
       const size_t colon = value.find(':');
       const std::optional<int64_t> faults = whole_number(value.substr(0, colon), 6);
       const std::optional<int64_t> seed =
           colon == std::string::npos ? std::optional<int64_t>(0)
                                      : whole_number(value.substr(colon + 1), 18);
       if (!faults || *faults < 1 || !seed) {
         return "--inject-faults takes a whole number K from 1 to 999999, or K:SEED with a "
                "whole number SEED of up to 18 digits, not '" + value + "'";
       }
       r.run.inject_faults = *faults;
       // Tells a seed of 0 that was typed from the 0 filled in when there is none.
       r.run.fault_seed_given = colon != std::string::npos;
       r.run.fault_seed = static_cast<uint64_t>(*seed);
       return "";
     }},
    {'q', "quiet", nullptr, "print nothing on standard output (errors still on stderr)",
     [](Arguments& r, const std::string&) -> std::string {
       r.run.quiet = true;
       return "";
     }},
    {'v', "verbose", nullptr, "print each phase's wall and processor time after the run",
     [](Arguments& r, const std::string&) -> std::string {
       r.run.verbose = true;
       return "";
     }},
    {'h', "help", nullptr, "show this help and exit",
     [](Arguments& r, const std::string&) -> std::string {
       r.help = true;
       return "";
     }},
    {'V', "version", nullptr, "show the program's name and version and exit",
     [](Arguments& r, const std::string&) -> std::string {
       r.version = true;
       return "";
     }},
};
constexpr size_t kOptionCount = std::size(kOptions);

// "-o/--output" or "--plain": how the messages name an option.
std::string display_name(const OptionEntry& entry) {
  std::string name = "--" + std::string(entry.long_name);
  // The braces make a string of two characters; in parentheses '-' would be taken as a repeat
  // count.
  if (entry.short_name != '\0') name = std::string{'-', entry.short_name} + "/" + name;
  return name;
}

// The whole-number argument N: decimal digits only (leading zeros allowed),
// from kSmallestPower to kLargestPower.
std::optional<int> parse_n(const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return std::nullopt;
  }
  return parse_power(text, kLargestPower);
}

// Parses one argument list, once: the settings, the options seen and the error are not reset
// between calls of parse(). The helpers report by setting error_, and both loops over arguments
// and grouped letters stop as soon as it is not empty.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  CommandLine parse() {
    CommandLine result;
    bool options_ended = false;
    // The loop has no step of its own: the body moves next_ past the argument, and
    // apply_with_next_value may move it once more to take a value.
    for (next_ = 0; next_ < arguments_.size() && error_.empty();) {
      const std::string& argument = arguments_[next_++];
      // Only the first "--" ends the options; a second one goes to positional() and is refused as
      // N. A lone "-" also ends up there, as it is too short for the option branches.
      if (!options_ended && argument == "--") {
        options_ended = true;
      } else if (!options_ended && argument.starts_with("--")) {
        long_option(argument);
      } else if (!options_ended && argument.size() > 1 && argument[0] == '-' &&
                 argument[1] >= '0' && argument[1] <= '9') {
        // "-20" is a negative N, not the options -2 and -0.
        error_ = "N must be a whole number from " + power_range_text() + ", not " + quoted(argument);
      } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
        short_options(argument);
      } else {
        positional(argument);
      }
    }
    // N and -d both store into run.n, so without this test the later of the two would silently
    // win.
    if (error_.empty() && n_text_ && given_.run.decimals != 0) {
      error_ = "N and -d/--digits together: give one of them";
    }
    // This runs for help and version too: "--help --repeat 2 --no-check" is a usage error. Only
    // the missing N below is excused for them.
    if (error_.empty()) error_ = combination_error();
    if (error_.empty() && !given_.help && !given_.version && !n_text_ &&
        given_.run.decimals == 0) {
      error_ = "missing N, the power of two: a whole number from " + power_range_text() +
               " (or -d/--digits D)";
    }
    if (!error_.empty()) {
      result.error = error_;
    } else if (given_.help) {
      result.action = CommandAction::help;
    } else if (given_.version) {
      result.action = CommandAction::version;
    } else {
      result.action = CommandAction::run;
      result.request = given_.run;
    }
    return result;
  }

 private:
  // Options that cannot go together.
  std::string combination_error() const {
    const RunRequest& run = given_.run;
    if (given_.interval_given && run.checkpoint.empty()) {
      return "--checkpoint-interval needs --checkpoint DIR";
    }
    if (run.repeat != 0 && !run.checkpoint.empty()) {
      return "--repeat and --checkpoint cannot go together (a repeated run starts afresh)";
    }
    if (run.repeat != 0 && !run.check) {
      return "--repeat checks every run's decimals and cannot go with --no-check";
    }
    return "";
  }

  void long_option(const std::string& argument) {
    const size_t equals = argument.find('=');
    // For "--output=x" the equals sign is at 8, so 6 characters from position 2 give "output".
    // Without one, npos takes the rest of the argument.
    const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
    const OptionEntry* entry = nullptr;
    for (const OptionEntry& e : kOptions) {
      // The whole name must match; shortened names are not accepted.
      if (name == e.long_name) entry = &e;
    }
    if (entry == nullptr) {
      error_ = "unknown option " + quoted("--" + name);
    } else if (entry->value_name == nullptr && equals != std::string::npos) {
      error_ = "option " + display_name(*entry) + " takes no value";
    } else if (equals != std::string::npos) {
      // Everything after the first '=' is the value, further equals signs included. "--output="
      // passes an empty value on, and the entry itself refuses it.
      apply(*entry, argument.substr(equals + 1));
    } else {
      apply_with_next_value(*entry);
    }
  }

  // A group of short options: "-q", "-qh", "-oFILE", "-q -o FILE".
  void short_options(const std::string& argument) {
    for (size_t k = 1; k < argument.size() && error_.empty(); ++k) {
      const OptionEntry* entry = nullptr;
      for (const OptionEntry& e : kOptions) {
        // The test for '\0' keeps entries without a short name out of the comparison.
        if (e.short_name != '\0' && argument[k] == e.short_name) entry = &e;
      }
      if (entry == nullptr) {
        error_ = "unknown option " + quoted(std::string{'-', argument[k]});
      } else if (entry->value_name == nullptr) {
        apply(*entry, "");
      } else if (k + 1 < argument.size()) {
        // The rest of the group is the value: "-qoFILE" sets quiet and then the output FILE. An
        // equals sign is not removed, so "-o=FILE" names the file "=FILE". The return keeps the
        // value's letters from being read as options.
        apply(*entry, argument.substr(k + 1));
        return;
      } else {
        apply_with_next_value(*entry);
      }
    }
  }

  void apply_with_next_value(const OptionEntry& entry) {
    if (entry.value_name != nullptr) {
      if (next_ == arguments_.size()) {
        error_ = "option " + display_name(entry) + " needs a value (" + entry.value_name + ")";
        return;
      }
      // The next argument is taken whatever it looks like: "-o -q" names a file "-q" and does not
      // set quiet.
      apply(entry, arguments_[next_++]);
    } else {
      apply(entry, "");
    }
  }

  void apply(const OptionEntry& entry, const std::string& value) {
    // The index comes from the entry's address, so `entry` must be an element of kOptions itself
    // and not a copy. The short and the long name lead to the same entry, so "-q --quiet" counts
    // as given twice.
    const size_t index = static_cast<size_t>(&entry - kOptions);
    if (seen_[index]) {
      error_ = "option " + display_name(entry) + " given twice";
      return;
    }
    seen_[index] = true;
    // This overwrites error_, which loses nothing because apply is reached only while error_ is
    // empty.
    error_ = entry.apply(given_, value);
  }

  void positional(const std::string& argument) {
    if (n_text_) {
      error_ = "N given twice: " + quoted(*n_text_) + " and " + quoted(argument);
      return;
    }
    // The text is kept as typed, so that a second N can be reported beside the first: "020" is
    // shown as "020", not as 20.
    n_text_ = argument;
    const std::optional<int> n = parse_n(argument);
    if (!n) {
      error_ = "N must be a whole number from " + power_range_text() + ", not " + quoted(argument);
      return;
    }
    given_.run.n = *n;
  }

  // A reference, so the vector must outlive the parser; in parse_command_line the parser is a
  // temporary that ends before its argument does.
  const std::vector<std::string>& arguments_;
  size_t next_ = 0;
  Arguments given_;
  bool seen_[kOptionCount] = {};
  std::optional<std::string> n_text_;
  std::string error_;
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  return Parser(arguments).parse();
}

std::string help_text() {
  std::string text =
      "Usage: quorvex_pi [options] N\n"
      "       quorvex_pi [options] -d D\n"
      "Computes 2^N decimal digits of Pi (N a whole number from " + power_range_text() +
      ") and writes\n"
      "them with a run report to pi_final. Without arguments it shows a menu and\n"
      "asks for N. With -d D it computes the smallest N whose decimals cover D and\n"
      "writes the first D decimals, truncated; the header says which N was computed\n"
      "and the digit check covers every decimal computed.\n"
      "\n"
      "Options:\n";
  // "  -o, --output FILE" and "      --plain", then the help in one column;
  // a name too long for the column has its help on the next line, so that
  // every line fits 80 columns.
  constexpr size_t kLongestInColumn = 20;
  std::vector<std::string> names;
  size_t width = 0;
  for (const OptionEntry& e : kOptions) {
    std::string name = e.short_name != '\0' ? std::string("  -") + e.short_name + ", " : "      ";
    name += "--" + std::string(e.long_name);
    if (e.value_name != nullptr) name += " " + std::string(e.value_name);
    // The column is as wide as the longest name within the limit, here 19 for "  -o, --output
    // FILE". "      --checkpoint DIR" has 22 characters and does not widen it.
    if (name.size() <= kLongestInColumn) width = std::max(width, name.size());
    names.push_back(name);
  }
  for (size_t k = 0; k < kOptionCount; ++k) {
    // The comparison is with `width`, not the limit: the padding below is an unsigned difference,
    // and for names no longer than `width` it is at least 2.
    if (names[k].size() > width) {
      text += names[k] + "\n" + std::string(width + 2, ' ') + kOptions[k].help + "\n";
    } else {
      text += names[k] + std::string(width + 2 - names[k].size(), ' ') + kOptions[k].help + "\n";
    }
  }
  // Unlike the option list, this text is written by hand, so a change to the exit statuses has to
  // be repeated here.
  text +=
      "\n"
      "Exit status:\n"
      "  0  Pi computed and written (and its decimals checked, unless --no-check)\n"
      "  1  the workspace could not be allocated, the threads could not be started,\n"
      "     or the file could not be written (no file left)\n"
      "  2  usage error or bad N, or a checkpoint refused (another N, another\n"
      "     version, or damaged): nothing computed, no file written\n"
      "  3  the digit check failed or an operation reported a failure: the file is\n"
      "     kept as FILE.failed and an earlier FILE stays as it was; with --repeat,\n"
      "     a run's decimals were wrong: no file written; or a step failed its\n"
      "     product check again after 3 redoes (\"Hardware error\"): no file left\n";
  return text;
}

std::string version_text() {
  return std::string("quorvex_pi (Quorvex_pi) version ") + kProgramVersion + "\n";
}

std::string usage_error_line(const std::string& error) {
  // The newline is added here, so the error text comes without one.
  return "quorvex_pi: " + error + "; see 'quorvex_pi --help'\n";
}
