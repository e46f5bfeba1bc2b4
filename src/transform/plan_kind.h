// The kind of a level's transform plan.
#pragma once

#include <cstdint>

// one_level: one transform of `rows` points per operand. two_level: a matrix
// of rows (P) by cols (Q), with column transforms, twiddles and row
// transforms. none: no plan (the levels above a run's largest); an operation
// at such a level does nothing.
enum class PlanKind : int32_t { none = 0, one_level = 1, two_level = 2 };
