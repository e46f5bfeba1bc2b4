// The command line: `quorvex_pi [options] N`.
#pragma once

#include <string>
#include <vector>

#include "driver/result_file.h"

// What a run from the command line is asked to do.
struct RunOptions {
  int n = 0;                        // 2^n decimals, 5..29
  std::string output = "pi_final";  // the result file, as given
  ResultFormat format = ResultFormat::report;
  bool check = true;                // compare the decimals with their known SHA-256
  bool quiet = false;               // nothing on standard output
  int threads = 1;                  // the team of the two-level passes
};

// The processors online: the most --threads allows.
int online_processors();

enum class CommandAction { run, help, version, usage_error };

struct CommandLine {
  CommandAction action = CommandAction::usage_error;
  RunOptions options;  // for CommandAction::run
  std::string error;   // for CommandAction::usage_error: what is wrong, one line
};

// Parses the arguments after the program name. Options and N may come in any
// order; "--" ends the options. An option's value follows it as the next
// argument, or joined: "-oFILE", "--output=FILE". Short options without a
// value may be grouped ("-q" and "--plain" as "-q --plain"; "-qh").
// A usage error wins over everything else; then help, then version; a run
// needs exactly one N. No option may be given twice.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The text of --help and of --version, each ending with a newline.
std::string help_text();
std::string version_text();

// "quorvex_pi: <error>; see 'quorvex_pi --help'\n", the usage error's line
// on standard error.
std::string usage_error_line(const std::string& error);
