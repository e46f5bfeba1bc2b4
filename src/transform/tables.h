// Weight and twiddle tables: they turn the cyclic convolution of the
// transforms into a right-angle weighted one and carry its whole scale.
#pragma once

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

// The twiddles of a P x Q two-level level, N = P * Q, in the order the two-level passes
// consume them: column blocks d = Q - block_width, ..., 0; inside a block the
// row slots j = 0..P-1; inside a slot the columns q = d + block_width - 1
// down to d. Entry = N^(-1/3) * exp(2 pi i (f + 1/4) q / N), f = fftfreq_c(j, P):
// the column part of the right-angle weight rides on the twiddle. A team
// shares out the blocks. The roots are taken from two small tables kept in
// `scratch` (twiddle_scratch_bytes(rows, cols) bytes, 16-byte aligned, e.g.
// the level's transform area before use), so that a run allocates nothing
// here; nullptr allocates them.
void build_twiddle_table(int rows, int cols, int block_width, ComplexDouble* destination,
                         WorkerPool* team = nullptr, void* scratch = nullptr);

// Bytes of the scratch of build_twiddle_table: about 64 sqrt(P * Q).
int64_t twiddle_scratch_bytes(int rows, int cols);

// Index of the first twiddle of the block starting at column d: the table
// holds rows * block_width entries per block, blocks from the highest
// columns down.
inline long long twiddle_block_start(int rows, int cols, int block_width, int d) {
  return static_cast<long long>((cols - block_width - d) / block_width) * rows * block_width;
}

// Index of the twiddle of block d, row slot j, column q (d <= q < d + block_width).
inline long long twiddle_index(int rows, int cols, int block_width, int d, int j, int q) {
  return twiddle_block_start(rows, cols, block_width, d) + static_cast<long long>(j) * block_width +
         (d + block_width - 1 - q);
}
