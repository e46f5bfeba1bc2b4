#include "app/read_power.h"

#include <string>

namespace {
// A carriage return counts as a blank: an answer saved by an editor that ends
// its lines with "\r\n" is still one number.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::optional<int> parse_power(std::string_view answer, int largest) {
  size_t first = 0;
  while (first < answer.size() && is_blank(answer[first])) ++first;
  size_t last = answer.size();
  while (last > first && is_blank(answer[last - 1])) --last;
  if (first == last) return std::nullopt;

  // Accumulate with a cap: once the value passes `largest` it can only be
  // refused, so no answer can overflow, however many digits it has.
  int value = 0;
  for (size_t i = first; i < last; ++i) {
    const char c = answer[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (value <= largest) value = value * 10 + (c - '0');
  }
  if (value < kSmallestPower || value > largest) return std::nullopt;
  return value;
}

std::optional<int> read_power(std::FILE* in) {
  std::string line;
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF || c == '\n') break;
    if (static_cast<int>(line.size()) == kMaxAnswerBytes) return std::nullopt;
    line.push_back(static_cast<char>(c));
  }
  return parse_power(line);
}
