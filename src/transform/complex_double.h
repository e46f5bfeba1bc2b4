// The element of every transform buffer and table.
#pragma once

// Two doubles, real part first, laid out as the kernels expect: the vector
// loads read a buffer of them as an array of doubles.
struct ComplexDouble {
  double re;
  double im;
};
static_assert(sizeof(ComplexDouble) == 2 * sizeof(double), "the kernels read pairs of doubles");
