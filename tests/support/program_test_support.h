// Scratch directories, file reading and running the real program, for the
// run-core tests.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "digits/digit.h"

namespace test_support {

// A fresh directory under the temporary directory, removed with everything
// in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::perror("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline void write_file(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Names of the entries of a directory, sorted.
inline std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "" if the texts are equal, else where they first differ with a little
// context: a readable failure for texts too long for a full diff.
inline std::string first_difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + "\nactual:   \"" +
         actual.substr(from, 80) + "\"\nexpected: \"" + expected.substr(from, 80) + "\"";
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal if the program was killed
  std::string out;
  std::string err;
};

// Waits for `child` and collects what it left: its status (128 + signal if
// a signal ended it) and the files its standard output and error went to.
inline RunResult finished_child(pid_t child, const std::string& out_path,
                                const std::string& err_path) {
  RunResult result;
  int wait_status = 0;
  if (child > 0 && ::waitpid(child, &wait_status, 0) == child) {
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.status = 128 + WTERMSIG(wait_status);
  }
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// In a child that is to run the program: no signal ignored and none
// blocked, as a shell starts a command. A test program started from a
// script's background job inherits SIGINT and SIGQUIT ignored, which the
// program rightly keeps ignored (as nohup asks of it): a test that signals
// the run would find it going on. Handlers stay (exec resets them; a
// sanitizer's own serve the child).
inline void default_signal_dispositions() {
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      ::signal(s, SIG_DFL);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs the program in `directory` with `input` on standard input and
// `arguments` on its command line. `in_child` runs in the child just before
// exec (limits, signal dispositions, another standard error); `environment`
// entries ("NAME=value") are added to the inherited environment.
inline RunResult run_program_binary(const std::string& directory, const std::string& input,
                                    const std::function<void()>& in_child = {},
                                    const std::vector<std::string>& environment = {},
                                    const std::vector<std::string>& arguments = {}) {
  // The three streams go through files kept outside `directory`, whose
  // contents the tests inspect.
  ScratchDir streams;
  const std::string in_path = streams.file("stdin");
  const std::string out_path = streams.file("stdout");
  const std::string err_path = streams.file("stderr");
  write_file(in_path, input);

  std::vector<char*> argv{const_cast<char*>(QUORVEX_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in_fd = ::open(in_path.c_str(), O_RDONLY);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    default_signal_dispositions();
    if (in_child) in_child();
    ::execv(QUORVEX_BINARY, argv.data());
    ::_exit(127);
  }
  return finished_child(child, out_path, err_path);
}

// Runs `body` in a child process of this test, in `directory`, with empty
// standard input and standard output and error captured: for runs of the
// program's own functions with a test hook set, or a state the program must
// undo (the floating-point environment). The child exits with what `body`
// returns.
inline RunResult run_in_child(const std::string& directory, const std::function<int()>& body) {
  ScratchDir streams;
  const std::string out_path = streams.file("stdout");
  const std::string err_path = streams.file("stderr");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    default_signal_dispositions();
    const int status = body();
    std::fflush(nullptr);
    ::_exit(status);
  }
  return finished_child(child, out_path, err_path);
}

// In a child process: gives it a mount namespace of its own, where mounts
// are seen by it and its children alone (needs root or a container that
// allows it). False if that is not possible here.
inline bool enter_private_mount_namespace() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Lines 1 to 17 of the console: the banner and the menu, exactly.
inline const std::string kMenuText =
    "        *********************************\n"
    "        *                               *\n"
    "        *     Quorvex_pi version 1.0    *\n"
    "        *     by Tessaly Brennwick      *\n"
    "        *                               *\n"
    "        *********************************\n"
    "Computation of Pi using the Gauss-Brent-Salamin AGM algorithm\n"
    "Number of digits is a power of 2\n"
    "Memory needed is roughly 10.375*number of digits\n"
    "Please enter the power of two for which the calculation will be done\n"
    "10 ( 1k digits)     17 (128k digits)     24 ( 16M digits)\n"
    "11 ( 2k digits)     18 (256k digits)     25 ( 32M digits)\n"
    "12 ( 4k digits)     19 (512k digits)     26 ( 64M digits)\n"
    "13 ( 8k digits)     20 (  1M digits)     27 (128M digits)\n"
    "14 (16k digits)     21 (  2M digits)     28 (256M digits)\n"
    "15 (32k digits)     22 (  4M digits)     29 (512M digits)\n"
    "16 (64k digits)     23 (  8M digits) \n";

// True if `text` is the 24-character form of a wall-clock stamp and its
// newline, as "Tue Nov 14 22:13:20 2023\n" (a one-digit day after a blank).
inline bool is_stamp(std::string_view text) {
  constexpr std::string_view shape = "Aaa Aaa _9 99:99:99 9999\n";
  if (text.size() != shape.size()) return false;
  for (size_t k = 0; k < shape.size(); ++k) {
    const char c = text[k];
    const bool digit = c >= '0' && c <= '9';
    bool fits = c == shape[k];
    if (shape[k] == 'A') fits = c >= 'A' && c <= 'Z';
    if (shape[k] == 'a') fits = c >= 'a' && c <= 'z';
    if (shape[k] == '9') fits = digit;
    if (shape[k] == '_') fits = digit || c == ' ';
    if (!fits) return false;
  }
  return true;
}

// True if `text` is a run of decimal digits, a point and `decimals` digits
// (or just digits if `decimals` is 0).
inline bool is_fixed_point(std::string_view text, size_t decimals) {
  const size_t point = decimals == 0 ? text.size() : text.find('.');
  if (point == 0 || point == std::string_view::npos) return false;
  if (decimals != 0 && text.size() != point + 1 + decimals) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    if (k != point && (text[k] < '0' || text[k] > '9')) return false;
  }
  return true;
}

// The console text of a run after the menu, taken apart.
struct RunLines {
  std::string start_stamp;  // with its newline
  std::string dots;
  std::string computing_time;
  std::string end_stamp;  // with its newline
};

// Splits "Calculation starts <stamp><dots>\nTotal computing time = <t>\n
// Calculation ends <stamp>Now printing final result...\n"; no value if the
// text has any other shape.
inline std::optional<RunLines> parse_run_lines(std::string_view text) {
  constexpr std::string_view starts = "Calculation starts ", total = "\nTotal computing time = ",
                             ends = "Calculation ends ", notice = "Now printing final result...\n";
  constexpr size_t stamp = 25;
  RunLines lines;
  if (!text.starts_with(starts) || text.size() < starts.size() + stamp) return std::nullopt;
  text.remove_prefix(starts.size());
  lines.start_stamp = text.substr(0, stamp);
  text.remove_prefix(stamp);
  const size_t dots = std::min(text.find_first_not_of('.'), text.size());
  lines.dots = text.substr(0, dots);
  text.remove_prefix(dots);
  if (!text.starts_with(total)) return std::nullopt;
  text.remove_prefix(total.size());
  const size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  lines.computing_time = text.substr(0, newline);
  text.remove_prefix(newline + 1);
  if (!text.starts_with(ends) || text.size() < ends.size() + stamp) return std::nullopt;
  text.remove_prefix(ends.size());
  lines.end_stamp = text.substr(0, stamp);
  text.remove_prefix(stamp);
  if (text != notice || !is_stamp(lines.start_stamp) || !is_stamp(lines.end_stamp) ||
      !is_fixed_point(lines.computing_time, 6)) {
    return std::nullopt;
  }
  return lines;
}

// The digit array of a finished run printing `decimals` (a multiple of four
// characters): digit 0 carries the integer part 3, as 3xxxx.
inline std::vector<Digit> digits_of(const std::string& decimals) {
  std::vector<Digit> digits(decimals.size() / 4);
  for (size_t i = 0; i < digits.size(); ++i) {
    digits[i] = static_cast<Digit>(std::stoi(decimals.substr(4 * i, 4)));
  }
  digits[0] = static_cast<Digit>(digits[0] + 30000);
  return digits;
}

// The digit part of the file from the decimals alone: blocks of ten
// separated by a blank, lines of fifty closed by "  : <decimals so far>", an
// empty line after every tenth line, and a final newline.
inline std::string layout_of(const std::string& decimals) {
  std::string text;
  for (size_t k = 1; k <= decimals.size(); ++k) {
    text += decimals[k - 1];
    if (k % 50 == 0) {
      text += "  : " + std::to_string(k) + "\n";
      if (k % 500 == 0) text += "\n";
    } else if (k % 10 == 0) {
      text += " ";
    }
  }
  return text + "\n";
}

}  // namespace test_support
