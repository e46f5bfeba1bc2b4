// The whole contract of each squaring operation on one result, checked
// against the exact coefficients of square_oracle.h: one check per
// operation, called by its fast tests and by its slow ones over larger plans.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "support/square_oracle.h"

// square_full: z[0..2N] is x^2 exactly (S_k belongs to digit k + 1), z[2N]
// written as 0, digits 1..2N balanced, nothing written around z.
void expect_square_full_contract(const Digit* x, const GuardedDigits& z, int64_t n);

// square_by_halves on x of 2N digits: with h = x[0..N-1], l = x[N..2N-1],
// S = h*h and X = h*l coefficientwise, digit k + 1 receives S_k (k < N) or
// S_k + 2 X_(k-N) (N <= k < 2N), and digit 2N also the carry t0 of 2 X_N,
// 2 X_(N+1), ... estimated from the first two by the carry rule (either
// neighbour where one is an exact half). z[2N] written, digits 1..2N
// balanced, nothing written around z.
void expect_square_by_halves_contract(const Digit* x, const GuardedDigits& z, int64_t n);

// product_high_and_square: product[0..N] holds P_0..P_(N-1) of x*y at digits
// 1..N plus the low-half carry t0 at digit N, derived from the true leading
// low coefficients P_N and P_(N+1) by the carry rule (where one of them is an
// exact half the rounding noise may send it either way, so every such value
// is accepted); square[0..2N] is y^2 exactly with square[2N] = 0; both
// balanced from digit 1, nothing written around either.
void expect_product_high_and_square_contract(const Digit* x, const Digit* y,
                                             const GuardedDigits& product,
                                             const GuardedDigits& square, int64_t n);
