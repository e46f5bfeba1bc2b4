// The digit-serial algorithms written out step by step, as slow references
// for the digit-for-digit checks: long double where the algorithm computes in
// long double, the rint carry of digit.h, 16-bit stores with wrap-around,
// and every adjustment of an already written digit done afterwards, in the
// algorithm's order.
#pragma once

#include <cmath>
#include <cstdint>

#include "digits/digit.h"

namespace reference {

inline Digit wrap(int64_t v) { return static_cast<Digit>(v); }

inline void scale_small(const Digit* in, Digit* out, int64_t D, int factor) {
  int32_t carry = 0;
  for (int64_t i = D - 1; i >= 0; --i) {
    const int32_t v = factor * in[i] + carry;
    const Released r = release_value(v);
    carry = r.carry;
    out[i] = wrap(r.digit);
  }
  out[0] = wrap(out[0] + 10000 * carry);
}

inline void halve(const Digit* in, Digit* out, int64_t D) {
  int32_t q = (in[0] + 10000) / 2 - 5000;
  int32_t r = in[0] - 2 * q;
  out[0] = wrap(q);
  for (int64_t i = 1; i < D; ++i) {
    const int32_t v = 10000 * r + in[i];
    q = wrap((v + 10000) / 2 - 5000);
    r = v - 2 * q;
    if (q > 5000) {
      out[i] = wrap(q - 10000);
      out[i - 1] = wrap(out[i - 1] + 1);
    } else if (q < -5000) {
      out[i] = wrap(q + 10000);
      out[i - 1] = wrap(out[i - 1] - 1);
    } else {
      out[i] = wrap(q);
    }
  }
}

inline void average_into(Digit* a, const Digit* b, int64_t F, int64_t M) {
  int32_t borrow = 0;
  for (int64_t i = M - 1; i >= F; --i) {
    int32_t v = wrap(a[i] + b[i] - borrow);
    if (v < 0) {
      v += 10000;
      borrow = 1;
    } else {
      borrow = 0;
    }
    if (v % 2 == 0) {
      a[i] = wrap(v / 2);
    } else {
      a[i] = wrap((v + 1) / 2);
      a[i + 1] = wrap(a[i + 1] - 5000);
    }
  }
  a[F] = wrap(a[F] - 5000 * borrow);
}

inline void agm_sums_update(int64_t M, int64_t F, Digit* b2, Digit* s, Digit* den, long double f) {
  long double c4 = 0.0L;
  int32_t c1 = 0, b = 0;
  auto balance = [&c1](int32_t w) {
    if (w < -5000) {
      w += 10000;
      c1 = -1;
    } else if (w > 5000) {
      w -= 10000;
      c1 = 1;
    } else {
      c1 = 0;
    }
    return w;
  };
  for (int64_t i = M - 1; i >= 2 * F; --i) {
    const long double v = den[i] + c4 + f * (b2[i] - s[i]);
    c4 = std::rint(v * 0.0001);
    den[i] = wrap(nearest_int(v + (-10000.0) * c4));
    const int32_t w = balance(wrap(c1 + 2 * b2[i] - s[i]));
    int32_t z = wrap(b2[i] - b + w);
    b2[i] = wrap(w);
    if (z < 0) {
      z += 10000;
      b = 1;
    } else {
      b = 0;
    }
    if (z % 2 == 0) {
      s[i] = wrap(z / 2);
    } else {
      s[i] = wrap((z + 1) / 2);
      s[i + 1] = wrap(s[i + 1] - 5000);
    }
  }
  if (2 * F < M) {
    den[2 * F] = wrap(den[2 * F] + std::llrint(10000 * c4));
    s[2 * F] = wrap(s[2 * F] + 5000 * (c1 - b));
  }
  for (int64_t i = 2 * F - 1; i >= F; --i) b2[i] = wrap(balance(wrap(c1 + 2 * b2[i] - s[i])));
  if (F < M) b2[F] = wrap(b2[F] + 10000 * c1);
}

// Floor carries by repeated subtraction, first of 50000 while the value is
// far above the range (far below: addition), then of 10000.
inline void normalize_times_four(Digit* x, int64_t M) {
  int32_t carry = 0;
  for (int64_t i = M - 1; i >= 1; --i) {
    int32_t v = 4 * x[i] + carry;
    carry = 0;
    while (v >= 60000) v -= 50000, carry += 5;
    while (v < -50000) v += 50000, carry -= 5;
    while (v >= 10000) v -= 10000, carry += 1;
    while (v < 0) v += 10000, carry -= 1;
    x[i] = wrap(v);
  }
  x[0] = wrap(4 * x[0] + carry);
}

}  // namespace reference
