// Two-level back halves shared by several operations: the counterparts of the
// one-level releases R2, R3 and R1.
//
// Each follows one skeleton: for the column blocks d = Q-8, ..., 0 run
// columns_inverse, then release the block digit row by digit row, from the
// block's last column up, each digit row i keeping its own carry chain in
// row_carries[i]. At the close the chains are joined by ripples from the
// highest row down. The work matrix is only read.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/complex8.h"
#include "transform/tables.h"

// z[0..N-1] = high half of the product, z[N] = digit of coefficient N-1 with
// the low-half carry estimated from H_1 and H_0.
void release_product_high(int rows, int cols, int block_pitch, int matrix_pitch, int block_width,
                          DigitArray z, const complex8* work, WeightTable weights,
                          TwiddleTable twiddles, int32_t* row_carries, complex8* column_block);

// z[0..N] -= the same N + 1 digits; z[0] is not normalised.
void release_product_high_subtract(int rows, int cols, int block_pitch, int matrix_pitch,
                                   int block_width, DigitArray z, const complex8* work,
                                   WeightTable weights, TwiddleTable twiddles,
                                   int32_t* row_carries, complex8* column_block);

// z[N..2N-1] = negated low half of a square (as R1), z[2N] = release of
// H_(N-1); the top value (digit N with the fold and row 0's carry) is checked
// to fit 16 bits (tag 2is0l).
void release_square_low_negated(int rows, int cols, int block_pitch, int matrix_pitch,
                                int block_width, DigitArray z, const complex8* work,
                                WeightTable weights, TwiddleTable twiddles, int32_t* row_carries,
                                complex8* column_block);
