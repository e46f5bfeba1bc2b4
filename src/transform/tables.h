// Weight and twiddle tables: they turn the cyclic convolution of the
// transforms into a right-angle weighted one and carry its whole scale.
#pragma once

#include <cstdint>

#include "transform/complex_double.h"
#include "transform/plan_kind.h"

class WorkerPool;

// Per-level tables are plain runs of ComplexDouble inside the workspace's stores.
using WeightTable = const ComplexDouble*;
using TwiddleTable = const ComplexDouble*;

// One-level (length n): entry j = n^(-1/3) * exp(i j pi / (2n)).
// Two-level (length P): entry i = exp(i i pi / (2P)), scale 1, so entry 0 is
// exactly (1, 0). A length of 0 or less writes nothing.
void build_weight_table(PlanKind kind, int length, ComplexDouble* destination);

// The twiddles of a P x Q two-level level, N = P * Q: the twiddle of row
// slot j and column q = d + r of the block starting at column d (r < 8, the
// block width) is
//   T = N^(-1/3) exp(2 pi i (f + 1/4) q / N),  f = fftfreq_c(j, P),
// which factors as T = A(d, j) * B(j, r) with
//   A(d, j) = N^(-1/3) exp(2 pi i (f + 1/4) d / N)   (one per block and slot),
//   B(j, r) = exp(2 pi i (f + 1/4) r / N)            (one per slot and column).
// The column part of the right-angle weight rides on the twiddle. The table
// holds the N / 8 block factors, in the order the two-level passes consume
// them (column blocks d = Q - block_width, ..., 0; inside a block the row
// slots j = 0..P-1), then the 8 P column factors (slot after slot, columns
// r ascending): rows * (cols / block_width + block_width) entries. The
// column factors are read again for every block and stay in the
// second-level cache; only the block factors, 2 bytes a point, stream from
// memory. A team shares out the blocks. The roots are taken from two small
// tables kept in `scratch` (twiddle_scratch_bytes(rows, cols) bytes, 16-byte
// aligned, e.g. the level's transform area before use), so that a run
// allocates nothing here; nullptr allocates them.
void build_twiddle_table(int rows, int cols, int block_width, ComplexDouble* destination,
                         WorkerPool* team = nullptr, void* scratch = nullptr);

// Bytes of the scratch of build_twiddle_table: about 64 sqrt(P * Q).
int64_t twiddle_scratch_bytes(int rows, int cols);

// Entries of the table of a rows x cols level.
inline int64_t twiddle_table_entries(int rows, int cols, int block_width) {
  return int64_t{rows} * (cols / block_width + block_width);
}

// Index of A(d, j): P entries per block, blocks from the highest columns down.
inline int64_t twiddle_block_index(int rows, int cols, int block_width, int d, int j) {
  return int64_t{(cols - block_width - d) / block_width} * rows + j;
}

// Index of B(j, r), after the block factors.
inline int64_t twiddle_column_index(int rows, int cols, int block_width, int j, int r) {
  return int64_t{rows} * (cols / block_width) + int64_t{j} * block_width + r;
}

// The two factors of the twiddles of one column block, as the column moves
// read them: row slot j's twiddle of column d + r is
// block[j] * columns[j * block_width + r].
struct BlockTwiddles {
  const ComplexDouble* block;    // A(d, j), j = 0..P-1
  const ComplexDouble* columns;  // B(j, r), slot after slot, r ascending
};

inline BlockTwiddles block_twiddles(TwiddleTable table, int rows, int cols, int block_width,
                                    int d) {
  return {table + twiddle_block_index(rows, cols, block_width, d, 0),
          table + twiddle_column_index(rows, cols, block_width, 0, 0)};
}
