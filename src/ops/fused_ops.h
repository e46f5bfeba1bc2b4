// The fused operations of the Newton ladders, the AGM loop and the division.
//
// Every operation takes, in this order: the six first fields of its level's
// plan (type, rows, cols, block_pitch, matrix_pitch, block_width), its digit
// arrays (operands, then destinations), the work and cache buffers, the
// level's weight and twiddle tables, the two-level scratch, and trailing
// scalars. type 1 runs the one-level path (n = rows points), type 2 the
// two-level path (N = rows * cols), any other type does nothing. Each
// operation reads all its operands into its transform buffers before writing
// a destination digit, so destinations may be the operand arrays.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/complex8.h"
#include "transform/tables.h"

// z[N..2N-1] = -x^2 reduced modulo 10000^(N+1) (for a Newton iterate of
// 1/sqrt(2): the residual 1/2 - x^2), the digit above folded into z[N] and
// checked; two-level also writes z[2N]. cache := transform of x.
void square_low_negated(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                        int block_width, const Digit* x, DigitArray z, complex8* work,
                        complex8* cache, WeightTable weights, TwiddleTable twiddles,
                        int32_t* row_carries, complex8* column_block);

// z[0..N-1] = high half of x * y, y being the number whose transform is in
// cache; two-level also writes z[N].
void multiply_cached_high(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                          int block_width, const Digit* x, DigitArray z, complex8* work,
                          const complex8* cache, WeightTable weights, TwiddleTable twiddles,
                          int32_t* row_carries, complex8* column_block);

// z[0..N-1] -= high half of x * y (y from cache), z[0] not normalised;
// two-level also rewrites z[N].
void subtract_cached_product_high(int type, int rows, int cols, int block_pitch,
                                  int matrix_pitch, int block_width, const Digit* x, DigitArray z,
                                  complex8* work, const complex8* cache, WeightTable weights,
                                  TwiddleTable twiddles, int32_t* row_carries,
                                  complex8* column_block);

// z[0..2N] = x^2, every digit.
void square_full(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                 int block_width, const Digit* x, DigitArray z, complex8* work,
                 WeightTable weights, TwiddleTable twiddles, int32_t* row_carries_1,
                 int32_t* row_carries_2, complex8* column_block_1);

// One coupled Newton step of the square root: recip[0..N] := 2y - 2 s y^2
// (seam digit checked), root[N..2N] := v - s^2 from position N-1 on (fold
// digit checked), *recip_shift := seam digit + 0.0001 * recip[N/2].
void root_residual_and_recip(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                             int block_width, const Digit* ysq, const Digit* root_in,
                             DigitArray recip, DigitArray root, complex8* work, complex8* cache,
                             WeightTable weights, TwiddleTable twiddles, int32_t* row_carries_1,
                             int32_t* row_carries_2, complex8* column_block_1,
                             complex8* column_block_2, Digit root_saved, double* recip_shift);

// z[N..2N-1] := z - a*b from position N-1 on (fold checked); cache := transform of b.
void subtract_product_low(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                          int block_width, const Digit* a, const Digit* b, DigitArray z,
                          complex8* work, complex8* cache, WeightTable weights,
                          TwiddleTable twiddles, int32_t* row_carries_1,
                          complex8* column_block_1, complex8* column_block_2);

// product_out[0..N] = high half of x*y and the digit of coefficient N-1;
// square_out[0..2N] = y^2.
void product_high_and_square(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                             int block_width, const Digit* x, const Digit* y,
                             DigitArray product_out, DigitArray square_out, complex8* work,
                             complex8* cache, WeightTable weights, TwiddleTable twiddles,
                             int32_t* row_carries_1, int32_t* row_carries_2,
                             int32_t* row_carries_3, complex8* column_block_1,
                             complex8* column_block_2);

// square_out[0..2N] = x^2 for x of 2N digits, with transforms of N points.
void square_by_halves(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                      int block_width, const Digit* x, DigitArray square_out, complex8* work,
                      complex8* cache, WeightTable weights, TwiddleTable twiddles,
                      int32_t* row_carries_1, int32_t* row_carries_2, complex8* column_block_1,
                      complex8* column_block_2);

// residual_out[0..N-1] = digits N..2N-1 of -d*y (d of 2N digits), digit N-1
// folded into residual_out[0] and checked; two-level also writes
// residual_out[N]. cache := transform of y. work holds two matrices.
void long_product_low_negated(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                              int block_width, const Digit* d, const Digit* y,
                              DigitArray residual_out, complex8* work, complex8* cache,
                              WeightTable weights, TwiddleTable twiddles,
                              int32_t* row_carries_1, complex8* column_block_1,
                              complex8* column_block_2, complex8* column_block_3);

// product_out[0..N-1] = high half of x*y; two-level also writes product_out[N].
void product_high(int type, int rows, int cols, int block_pitch, int matrix_pitch,
                  int block_width, const Digit* x, const Digit* y, DigitArray product_out,
                  complex8* work, complex8* cache, WeightTable weights, TwiddleTable twiddles,
                  int32_t* row_carries_1, complex8* column_block_1, complex8* column_block_2);
