// Column transforms of a whole column block at once, one column per lane.
//
// A vertical block holds `rows` rows of kVerticalColumns columns. Row i is
// kVerticalRowDoubles doubles: the real parts of columns 0..7, then their
// imaginary parts (128 bytes). Laid out so, the column transforms of a block
// need no lane shuffles: every butterfly and twiddle product is the same
// operation on all eight columns, the twiddle one broadcast value.
//
// Contract: each column is transformed exactly as fft_forward(rows, column)
// (resp. fft_inverse) transforms it (transform/fft.h): same direction, same
// scrambled order, no scaling; values within rounding of those. Lengths are
// 2, 4, ..., 16384 rows (every column length of the plans); any other length
// leaves the block untouched. Nothing is allocated after the first call (the
// twiddles are built once, from long double sines and cosines).
#pragma once

constexpr int kVerticalColumns = 8;
constexpr int kVerticalRowDoubles = 2 * kVerticalColumns;

void vertical_forward(int rows, double* block);
void vertical_inverse(int rows, double* block);
