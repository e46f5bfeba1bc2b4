// The bash completion of the package, sourced into bash and asked for the
// words that follow what has been typed, as bash asks it on a tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/program_test_support.h"

namespace {

// The words of `text` in byte order, joined by blanks.
std::string sorted_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  std::sort(words.begin(), words.end());
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

using test_support::RunResult;
using test_support::ScratchDir;

// One line per case: the completions of the words typed, the last one being
// completed, each case as "typed words | completions" with the completions
// in byte order (bash gives file names in the directory's order).
std::string completions(const ScratchDir& dir, const std::string& cases) {
  test_support::write_file(dir.file("complete.sh"),
                          "source '" QUORVEX_SOURCE_DIR "/scripts/bash-completion/quorvex_pi'\n"
                          "try() {\n"
                          "  COMP_WORDS=('" QUORVEX_BINARY "' \"$@\")\n"
                          "  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          "  _quorvex_pi\n"
                          "  echo \"$* | $(printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd' ')\"\n"
                          "}\n" +
                              cases);
  const RunResult run = test_support::run_in_child(
      dir.path(), [] { return std::system("bash complete.sh") == 0 ? 0 : 1; });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(BashCompletion, OptionsThreadsFileNamesAndN) {
  ScratchDir dir;
  test_support::write_file(dir.file("pi_old.txt"), "");
  test_support::write_file(dir.file("pi_new.txt"), "");
  std::string threads = "all";
  for (int k = 1; k <= online_processors(); ++k) threads += " " + std::to_string(k);
  const std::string out = completions(dir,
                                      "try --di\n"
                                      "try --threads ''\n"
                                      "try -q --threads = a\n"
                                      "try -o pi_\n"
                                      "try --output = pi_n\n"
                                      "try --output =\n"
                                      "try -d 1\n"
                                      "try 2\n"
                                      "try --no\n");
  EXPECT_EQ(out,
            "--di | --digits\n"
            "--threads  | " + sorted_words(threads) + "\n"
            "-q --threads = a | all\n"
            "-o pi_ | pi_new.txt pi_old.txt\n"
            "--output = pi_n | pi_new.txt\n"
            "--output = | complete.sh pi_new.txt pi_old.txt\n"
            "-d 1 | " + sorted_words("1k 10k 100k 1M 10M 100M 1G") + "\n"
            "2 | 20 21 22 23 24 25 26 27 28 29\n"
            "--no | --no-check\n");
}

TEST(BashCompletion, EveryOptionOfTheHelp) {
  // The options come from the program's own --help: each one listed there,
  // short and long, completes from a lone dash.
  ScratchDir dir;
  const std::string out = completions(dir, "try -\n");
  for (const char* option : {"-d", "--digits", "-o", "--output", "--plain", "--no-check",
                             "--threads", "-q", "--quiet", "-v", "--verbose", "-h", "--help",
                             "-V", "--version"}) {
    const std::string listed = " " + sorted_words(out.substr(out.find('|') + 1)) + " ";
    EXPECT_NE(listed.find(" " + std::string(option) + " "), std::string::npos)
        << option << " in " << out;
  }
}

}  // namespace
