// a = (a + b) / 2 from digit F on, and where the driver may start it.
#include <cstring>

#include "digits/balanced_digits.h"
#include "digits/halving_step.h"

// The averaging loop of the AGM, with two rewrites that give the same digits and
// keep the loop's carried dependence to two operations:
// - the borrow out of digit i, [v0 < 0] with v0 = int16(s - borrow) and
//   s = int16(a[i] + b[i]); that is [s < 0], except that s = 0 passes the
//   borrow through and s = -32768 flips it (-32769 wraps to 32767):
//   borrow' = [s < 0] ^ (borrow & [(s & 0x7fff) == 0]);
// - the -5000 that an odd v pushes into a[i+1] is added before a[i+1] is
//   stored rather than after (halve_digit).
// v = int16(s - borrow) + 10000 borrow is the digit's value, halved by
// halve_digit.
// Digits in -5000..5000 (more precisely a[i] + b[i] in -10000..10000) leave
// a[F..M-1] in -5000..5000: v is then in -1..10000, its half in 0..5000.
void average_into(DigitArray a, const Digit* b, int64_t F, int64_t M) {
  if (M <= F) return;
  int32_t borrow = 0;
  int32_t below = a[M];  // digit i+1 of the result, stored once the push from digit i is known
  for (int64_t i = M - 1; i >= F; --i) {
    const int32_t s = static_cast<Digit>(a[i] + b[i]);
    const int32_t v0 = static_cast<Digit>(s - borrow);
    const int32_t v = v0 < 0 ? v0 + 10000 : v0;
    borrow = static_cast<int32_t>(s < 0) ^ (borrow & static_cast<int32_t>((s & 0x7fff) == 0));
    halve_digit(v, a[i + 1], below);
  }
  a[F] = static_cast<Digit>(below - 5000 * borrow);
}

// The first index below F where a and b differ, or F. Compared in chunks
// with memcmp, then digit by digit inside the first chunk that differs.
int64_t averaging_start(const Digit* a, const Digit* b, int64_t F) {
  constexpr int64_t kChunk = 1024;
  int64_t i = 0;
  while (i < F) {
    const int64_t n = F - i < kChunk ? F - i : kChunk;
    if (std::memcmp(a + i, b + i, static_cast<size_t>(n) * sizeof(Digit)) != 0) {
      while (a[i] == b[i]) ++i;
      return i;
    }
    i += n;
  }
  return F;
}
