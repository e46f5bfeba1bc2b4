/*
 * Scans the name for control bytes first, and builds a quoted, escaped copy only if one is found.
 */
#include "app/printable_name.h"

#include <algorithm>
#include <cstdio>

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string printable_name(const std::string& name) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count as
  // control.
  const auto control = [](char c) { return is_control(static_cast<unsigned char>(c)); };
  if (std::none_of(name.begin(), name.end(), control)) return name;
  std::string quoted = "\"";
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '\r': quoted += "\\r"; break;
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      default:
        if (is_control(u)) {
          // Backslash, x, two hex digits and the terminating null: 0x1b fills it as \x1b.
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", u);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}
