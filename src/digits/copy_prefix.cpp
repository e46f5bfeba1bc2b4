// The prefix copy of the resumed AGM start (the root takes a's converged digits).
#include <cstring>

#include "digits/balanced_digits.h"

void copy_prefix(const Digit* from, DigitArray to, int64_t m) {
  if (m > 0) std::memmove(to, from, static_cast<size_t>(m) * sizeof(Digit));
}
