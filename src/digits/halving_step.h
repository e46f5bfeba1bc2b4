// One digit of a halving that runs from the least significant digit up: the
// step shared by the AGM's averaging and its sums update.
#pragma once

#include <cstdint>

#include "digits/digit.h"

// v is the digit's whole value, the borrow from below already taken (a sum
// of two digits, 10000 added if it went negative). An even v halves to
// v / 2; an odd v to (v + 1) / 2, the half unit too many given back as -5000
// in the digit below: both are (v + (v & 1)) >> 1, exact. The digit below is
// held back in `below` until this push is known and stored here with it
// (16-bit wrap-around is associative, so adding the -5000 before storing
// gives the digit that adding it after would). `below` then holds this
// digit's half, pending the push from the next digit up.
inline void halve_digit(int32_t v, Digit& digit_below, int32_t& below) {
  const int32_t odd = v & 1;
  digit_below = static_cast<Digit>(below - 5000 * odd);
  below = (v + odd) >> 1;
}
