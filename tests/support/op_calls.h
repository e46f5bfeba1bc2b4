// Fused operations called on a test level, on the path of its own plan.
#pragma once

#include "ops/fused_ops.h"
#include "support/level_buffers.h"

inline void run_product_high(LevelBuffers& b, const Digit* x, const Digit* y, Digit* out) {
  product_high(b.level(), x, y, out);
}

inline void run_multiply_cached_high(LevelBuffers& b, const Digit* x, Digit* z) {
  multiply_cached_high(b.level(), x, z);
}

inline void run_square_low_negated(LevelBuffers& b, const Digit* x, Digit* z) {
  square_low_negated(b.level(), x, z);
}
