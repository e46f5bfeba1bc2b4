// The command line: `quorvex_pi [options] N`.
#pragma once

#include <string>
#include <vector>

#include "app/run_request.h"

// The processors online: the most --threads allows.
int online_processors();

enum class CommandAction { run, help, version, usage_error };

struct CommandLine {
  CommandAction action = CommandAction::usage_error;
  RunRequest request;  // for CommandAction::run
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
