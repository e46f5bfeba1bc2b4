// File names in the program's messages.
#pragma once

#include <string>

// `name` as it is when it holds no control character; otherwise in double
// quotes with the control characters, the quote and the backslash escaped
// as in C ("\n", "\t", "\x1b", "\"", "\\"), so that a newline in a name
// cannot split a message line or forge another one.
std::string printable_name(const std::string& name);
