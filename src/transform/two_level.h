// Two-level transform of N = P * Q points: the building blocks shared by the
// two-level paths of every fused operation.
//
// Layout. Digit m = q + Q * i of an operand sits in digit row i, column q.
// A work matrix has P rows of pitch Q + 4 (elements Q..Q+3 of a row are never
// touched); row j holds output slot j of the length-P column transforms,
// i.e. first-level frequency fftfreq_c(j, P). A column block holds
// block_width (8) matrix columns as contiguous rows of pitch P + 2
// (elements P and P + 1 are never touched).
//
// Forward half: weigh each digit by the row weight W[i] = exp(i i pi / (2P)),
// run the P-point transforms down the columns (8 at a time, gathered into a
// column block), multiply by the twiddle T = N^(-1/3) exp(2 pi i (f + 1/4) q / N)
// and scatter into the matrix. A row pass then finishes the N-point transform
// with Q-point row transforms, multiplies, and transforms the rows back. The
// back half untwiddles (conj T), runs the inverse column transforms and
// unweighs with conj W[i]: the pair (L_m, H_m) of digit m comes back exactly
// as on the one-level path. The twiddles are formed as the passes go, from
// two factors (transform/tables.h): the block factors are read strictly in
// sequence, block after block, by the forward half and again by the back
// half; the column factors stay in the second-level cache.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/level.h"
#include "transform/tables.h"

// Forward half of one operand x (N digits) into work, through column_blocks[0].
void columns_forward(const Level& level, const Digit* x, ComplexDouble* work);

// The same for two operands sharing each weight and twiddle read (column
// blocks 0 and 1).
void columns_forward_pair(const Level& level, const Digit* x, const Digit* y, ComplexDouble* work,
                          ComplexDouble* work2);

// The same for three operands (column blocks 0, 1 and 2).
void columns_forward_triple(const Level& level, const Digit* x, const Digit* y, const Digit* z,
                            ComplexDouble* work, ComplexDouble* work2, ComplexDouble* work3);

// Row passes: for each row j = 0..P-1, the Q-point steps of the name.
// work := work^2, cache := transform of the operand (a new kept transform).
void rows_square_keep(const Level& level, ComplexDouble* work, ComplexDouble* cache);
// work := work * cache (cache kept, unchanged).
void rows_multiply_cached(const Level& level, ComplexDouble* work, const ComplexDouble* cache);
// work := work * work2, work2 := work2^2.
void rows_product_and_square(const Level& level, ComplexDouble* work, ComplexDouble* work2);
// work := work * work2; work2 stays transformed (usable as a kept transform).
void rows_product_keep_second(const Level& level, ComplexDouble* work, ComplexDouble* work2);
// work := work^2, nothing kept.
void rows_square(const Level& level, ComplexDouble* work);
// work := work * cache and work2 := work2 * cache; cache stays transformed.
void rows_pair_product_keep_third(const Level& level, ComplexDouble* work, ComplexDouble* work2,
                                  ComplexDouble* cache);

// Back half, first steps for the block of columns d..d+block_width-1:
// untwiddle with the conjugated twiddles of that block and run the inverse
// column transforms into column_blocks[0], so that its element (r, i)
// (back_block_value, transform/back_block_layout.h: a vertical block where
// the vector moves apply, column-major elsewhere) holds, for digit rows
// i = 0..P-1, the value whose unweighting by W[i] gives L_m, H_m of digit
// m = d + r + Q * i. The work matrix is only read.
void columns_inverse(const Level& level, int d, const ComplexDouble* work);

// The same for two matrices sharing each twiddle read, into column blocks 0
// and 1 (work's and work2's).
void columns_inverse_pair(const Level& level, int d, const ComplexDouble* work, const ComplexDouble* work2);

// Either of the two (work2 == nullptr: one matrix) into the column blocks of
// thread `thread` of the level's team.
void columns_inverse_of_thread(const Level& level, int thread, int d, const ComplexDouble* work,
                               const ComplexDouble* work2);

// Ripple a carry into z from position k towards index 0, releasing each digit
// by the carry rule, until the carry vanishes; never touches an index below
// `first`. Returns the carry that would have passed `first` (0 almost
// always), which the caller adds to the value it sets there at its close.
inline int32_t ripple_carry(DigitArray z, int64_t k, int64_t first, int32_t carry) {
  while (carry != 0 && k >= first) {
    const Released r = release_value(z[k] + carry);
    z[k] = static_cast<Digit>(r.digit);
    carry = r.carry;
    --k;
  }
  return carry;
}
