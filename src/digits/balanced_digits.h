// Digit-serial operations on balanced base-10000 numbers (no transforms).
//
// Every carrying loop runs from the least significant digit towards digit 0,
// so each carry is added before its digit is finished. Digits are computed in
// 32-bit integers or in long double and stored back in 16 bits.
#pragma once

#include <cstdint>

#include "digits/digit.h"

class PieceTeam;  // digits/serial_pieces.h

// x[0]*10^-4 + x[1]*10^-8 + x[2]*10^-12 + x[3]*10^-16 in long double.
long double leading_value(const Digit* x);

// Writes x[0..count-1] from u (the value already scaled by 10000): each digit
// is the nearest integer to the remainder, so the digits come out balanced.
void seed_digits(long double u, int count, DigitArray x);

// out = factor * in over D digits (factor 2 or 3), the last carry folded
// into digit 0. in and out may be the same array.
void scale_small(const Digit* in, DigitArray out, int64_t D, int factor);

// out = in / 2 truncated after D digits; in and out are distinct.
void halve(const Digit* in, DigitArray out, int64_t D);

// a = (a + b) / 2 over digits F..M-1; an odd sum pushes -5000 into the digit
// below (a[M] is the spare digit). Digits below F are not touched. A team
// runs the loop in pieces (digits/serial_pieces.h); the digits are the same.
void average_into(DigitArray a, const Digit* b, int64_t F, int64_t M,
                  const PieceTeam* team = nullptr);

// The first index below F at which a and b differ, or F if they agree on
// 0..F-1. In a resumed AGM pass b's first F digits are copied from a, but a
// carry released later into b[F-1] can leave the two equal in value with
// different digits at F-1 and F (b = ..., 3728, -5000 against a = ..., 3727,
// 5000); averaging from this index instead of F keeps the mean exact.
int64_t averaging_start(const Digit* a, const Digit* b, int64_t F);

// The fused AGM update over digits F..M-1 (den and s from 2F on):
//   den += f * (b2 - s),  b2 := 2 b2 - s,  s := (b2_old + b2_new) / 2.
// A team runs the loop in pieces, as average_into.
void agm_sums_update(int64_t M, int64_t F, DigitArray b2, DigitArray s, DigitArray den,
                     long double f, const PieceTeam* team = nullptr);

// Moves the rint carry of x[i] into x[i-1].
void release_digit_carry(DigitArray x, int64_t i);

// x[i] += nearest integer to e (ties to even).
void add_rounded(DigitArray x, int64_t i, long double e);

// x = 4x with digits 1..M-1 in 0..9999 (floor carries) and the integer part
// plus the first four decimals in digit 0.
void normalize_times_four(DigitArray x, int64_t M);

// to[0..m-1] = from[0..m-1].
void copy_prefix(const Digit* from, DigitArray to, int64_t m);
