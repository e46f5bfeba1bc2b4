// Split-radix kernels behind vertical_forward / vertical_inverse: the column
// transforms of a vertical block (transform/vertical_columns.h), one column
// per vector lane.
//
// The recursion is the one of the one-column kernels (transform/fft_kernels.h),
// so the scrambled order of fftfreq_c comes out by itself. Forward node of S
// rows, decimation in frequency, w = exp(+2 pi i / S), quarters a0 = a[j],
// a1 = a[j + S/4], a2 = a[j + S/2], a3 = a[j + 3S/4], d02 = a0 - a2,
// d13 = a1 - a3:
//   a[j] = a0 + a2, a[j + S/4] = a1 + a3                 -> node of S/2
//   a[j + S/2] = (d02 + i d13) w^j                         -> node of S/4
//   a[j + 3S/4] = (d02 - i d13) w^-j                       -> node of S/4
// and the inverse is its mirror (sub-transforms first, then the butterflies
// with conjugate twiddles). The butterflies use the formulas of the
// one-column kernels, fused on the same products, so a column's values are
// within an ulp or so of fft_forward's at every node.
//
// A "point" here is one row of the block for kRows columns: a vector of real
// parts and a vector of imaginary parts. Every butterfly is the same
// operation on all lanes and every twiddle one broadcast value, so there is
// not a single lane move. AVX-512 holds a row's 8 columns in one pair of
// vectors; narrower widths run the block as 8 / kRows groups of columns side
// by side, the groups of a row one after the other within each butterfly so
// that a pass reads each row's two cache lines once.
//
// Passes over memory: nodes of up to kLargestLeaf rows are loaded once,
// transformed in registers and stored; larger nodes run one and a half
// levels of the recursion per pass (the node with its half child: eight
// rows in flight; the forward on AVX2 one level), depth first, so that from
// 256 rows (32 KiB) down every sub-transform runs in the first-level cache.
//
// Twiddles: one table, computed once from long double cosine and sine, each
// value rounded to double once. Node size S (4 .. 16384) keeps w^j, j < S/4,
// as the pair (cos, sin) at pair index S/4 + j.
#pragma once

#include <cmath>
#include <cstring>

#include "transform/simd.h"
#include "transform/vertical_columns.h"

namespace vertical {

constexpr int kLargestLength = 16384;

struct Twiddles {
  alignas(64) double values[kLargestLength];

  [[gnu::cold, gnu::noinline]] Twiddles() {
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int size = 4; size <= kLargestLength; size *= 2) {
      for (int j = 0; j < size / 4; ++j) {
        const long double angle = two_pi * j / size;
        values[2 * (size / 4 + j)] = static_cast<double>(std::cos(angle));
        values[2 * (size / 4 + j) + 1] = static_cast<double>(std::sin(angle));
      }
    }
  }
};

// Built on first use, in static storage: nothing is allocated.
inline const double* twiddles() {
  static const Twiddles table;
  return table.values;
}

// The lanes of a Rows vector straight from memory, in memory order: every
// operation here treats all lanes alike, so the width's own lane order of
// digit rows does not matter.
template <class Rows>
[[gnu::always_inline]] inline Rows load_lanes(const double* p) {
  Rows r;
  std::memcpy(&r.v, p, sizeof r.v);
  return r;
}

template <class Rows>
[[gnu::always_inline]] inline void store_lanes(double* p, Rows r) {
  std::memcpy(p, &r.v, sizeof r.v);
}

// a * b + c, a * b - c and c - a * b, fused where the width has the
// instruction; the scalar width (machines without it) rounds twice, as the
// one-column kernels' scalar width does.
template <class Rows>
[[gnu::always_inline]] inline Rows mul_add(Rows a, Rows b, Rows c) {
  return fmadd(a, b, c);
}
template <class Rows>
[[gnu::always_inline]] inline Rows mul_sub(Rows a, Rows b, Rows c) {
  return fmsub(a, b, c);
}
[[gnu::always_inline]] inline ScalarRows mul_add(ScalarRows a, ScalarRows b, ScalarRows c) {
  return a * b + c;
}
[[gnu::always_inline]] inline ScalarRows mul_sub(ScalarRows a, ScalarRows b, ScalarRows c) {
  return a * b - c;
}
template <class Rows>
[[gnu::always_inline]] inline Rows negated_mul_add(Rows a, Rows b, Rows c) {
  return fnmadd(a, b, c);
}
[[gnu::always_inline]] inline ScalarRows negated_mul_add(ScalarRows a, ScalarRows b, ScalarRows c) {
  return c - a * b;
}

template <class Rows>
struct Kernels {
  static constexpr int L = Rows::kRows;
  static constexpr int kGroups = kVerticalColumns / L;
  static_assert(kGroups * L == kVerticalColumns);
  static constexpr int kStride = kVerticalRowDoubles;

  struct Point {
    Rows re, im;
  };
  struct Twiddle {
    Rows c, s;
  };

  // Row `row` of the group whose real parts start at `a`.
  [[gnu::always_inline]] static Point load(const double* a, int row) {
    return {load_lanes<Rows>(a + row * kStride),
            load_lanes<Rows>(a + row * kStride + kVerticalColumns)};
  }
  [[gnu::always_inline]] static void store(double* a, int row, Point p) {
    store_lanes(a + row * kStride, p.re);
    store_lanes(a + row * kStride + kVerticalColumns, p.im);
  }

  // w^j of the node of `size` rows, each part in every lane.
  [[gnu::always_inline]] static Twiddle twiddle(const double* tw, int size, int j) {
    const double* pair = tw + 2 * (size / 4 + j);
    return {Rows::splat(pair[0]), Rows::splat(pair[1])};
  }

  // With p = d02 c - d13 s and q = d02 s + d13 c (complex p, q; c, s the
  // parts of w^j):  (d02 + i d13) w^j = p + i q,  (d02 - i d13) w^-j = p - i q.
  [[gnu::always_inline]] static void forward_butterfly(Point& a0, Point& a1, Point& a2, Point& a3,
                                                       Twiddle w) {
    const Point d02 = {a0.re - a2.re, a0.im - a2.im};
    const Point d13 = {a1.re - a3.re, a1.im - a3.im};
    a0 = {a0.re + a2.re, a0.im + a2.im};
    a1 = {a1.re + a3.re, a1.im + a3.im};
    const Point p = {negated_mul_add(d13.re, w.s, d02.re * w.c),
                     negated_mul_add(d13.im, w.s, d02.im * w.c)};
    const Point q = {mul_add(d02.re, w.s, d13.re * w.c), mul_add(d02.im, w.s, d13.im * w.c)};
    a2 = {p.re - q.im, p.im + q.re};
    a3 = {p.re + q.im, p.im - q.re};
  }

  // The same with w^0 = 1: p = d02, q = d13 (what the products give exactly).
  [[gnu::always_inline]] static void forward_unit_butterfly(Point& a0, Point& a1, Point& a2,
                                                            Point& a3) {
    const Point d02 = {a0.re - a2.re, a0.im - a2.im};
    const Point d13 = {a1.re - a3.re, a1.im - a3.im};
    a0 = {a0.re + a2.re, a0.im + a2.im};
    a1 = {a1.re + a3.re, a1.im + a3.im};
    a2 = {d02.re - d13.im, d02.im + d13.re};
    a3 = {d02.re + d13.im, d02.im - d13.re};
  }

  // The mirror: z1 = a2 w^-j, z3 = a3 w^j; with sum = a2 + a3 and
  // difference = a2 - a3,
  //   z = z1 + z3 = (sum.re c + difference.im s, sum.im c - difference.re s),
  //   y = i (z1 - z3) = (sum.re s - difference.im c, sum.im s + difference.re c),
  // and a0, a2 = u0 +- z, a1, a3 = u1 -+ y.
  [[gnu::always_inline]] static void inverse_butterfly(Point& a0, Point& a1, Point& a2, Point& a3,
                                                       Twiddle w) {
    const Point sum = {a2.re + a3.re, a2.im + a3.im};
    const Point difference = {a2.re - a3.re, a2.im - a3.im};
    const Point z = {mul_add(sum.re, w.c, difference.im * w.s),
                     mul_sub(sum.im, w.c, difference.re * w.s)};
    const Point y = {mul_sub(sum.re, w.s, difference.im * w.c),
                     mul_add(sum.im, w.s, difference.re * w.c)};
    a2 = {a0.re - z.re, a0.im - z.im};
    a0 = {a0.re + z.re, a0.im + z.im};
    a3 = {a1.re + y.re, a1.im + y.im};
    a1 = {a1.re - y.re, a1.im - y.im};
  }

  [[gnu::always_inline]] static void inverse_unit_butterfly(Point& a0, Point& a1, Point& a2,
                                                            Point& a3) {
    const Point sum = {a2.re + a3.re, a2.im + a3.im};
    const Point difference = {a2.re - a3.re, a2.im - a3.im};
    a2 = {a0.re - sum.re, a0.im - sum.im};
    a0 = {a0.re + sum.re, a0.im + sum.im};
    a3 = {a1.re - difference.im, a1.im + difference.re};
    a1 = {a1.re + difference.im, a1.im - difference.re};
  }

  [[gnu::always_inline]] static void two_point(Point& a0, Point& a1) {
    const Point sum = {a0.re + a1.re, a0.im + a1.im};
    a1 = {a0.re - a1.re, a0.im - a1.im};
    a0 = sum;
  }

  // Butterfly j of the node of `size` rows, in either direction.
  template <bool kForward>
  [[gnu::always_inline]] static void butterfly(Point& a0, Point& a1, Point& a2, Point& a3,
                                               const double* tw, int size, int j) {
    if (j == 0) {
      if constexpr (kForward) {
        forward_unit_butterfly(a0, a1, a2, a3);
      } else {
        inverse_unit_butterfly(a0, a1, a2, a3);
      }
    } else if constexpr (kForward) {
      forward_butterfly(a0, a1, a2, a3, twiddle(tw, size, j));
    } else {
      inverse_butterfly(a0, a1, a2, a3, twiddle(tw, size, j));
    }
  }

  // A node of N rows held in registers r[0..N-1].
  template <int N>
  [[gnu::always_inline]] static void forward_block(Point* r, const double* tw) {
    if constexpr (N >= 4) {
      constexpr int q = N / 4;
#pragma GCC unroll 16
      for (int k = 0; k < q; ++k) {
        butterfly<true>(r[k], r[k + q], r[k + 2 * q], r[k + 3 * q], tw, N, k);
      }
      forward_block<N / 2>(r, tw);
      forward_block<N / 4>(r + 2 * q, tw);
      forward_block<N / 4>(r + 3 * q, tw);
    } else if constexpr (N == 2) {
      two_point(r[0], r[1]);
    }
  }

  template <int N>
  [[gnu::always_inline]] static void inverse_block(Point* r, const double* tw) {
    if constexpr (N >= 4) {
      constexpr int q = N / 4;
      inverse_block<N / 2>(r, tw);
      inverse_block<N / 4>(r + 2 * q, tw);
      inverse_block<N / 4>(r + 3 * q, tw);
#pragma GCC unroll 16
      for (int k = 0; k < q; ++k) {
        butterfly<false>(r[k], r[k + q], r[k + 2 * q], r[k + 3 * q], tw, N, k);
      }
    } else if constexpr (N == 2) {
      two_point(r[0], r[1]);
    }
  }

  // Rows held in registers at once by a leaf, two vectors per row and
  // group. AVX-512's 16 rows fill its 32 registers and spill a few
  // temporaries, yet take 0.93-0.98 of the time of 8-row leaves from 64 to
  // 8192 rows (32 rows: 1.1-1.6 times); on AVX2's 16 registers 8 rows spill
  // a few and still take 0.94 of the time of 4-row leaves forward, where 16
  // rows took 1.0-1.06 times the time of 8 (fft_bench, fastest of
  // alternating runs).
  static constexpr int kLargestLeaf = L >= 8 ? 16 : 8;

  // The forward passes above the leaves: AVX-512 runs node and half child
  // together (eight rows, sixteen vectors in flight); on AVX2 those spill
  // (the compiler loads all eight rows first) and one level per pass took
  // 0.94-0.96 of the time. The inverse loads its eight rows in two steps
  // and keeps the one-and-a-half-level pass at every width. Two levels per
  // pass (sixteen rows, loaded late) did not pay even on AVX-512: 1.0-1.1
  // times the time from 128 to 16384 rows (measured with 8-row leaves).
  static constexpr bool kForwardHalfChildPasses = L >= 8;

  template <bool kForward, int N>
  static void leaf(double* a, const double* tw) {
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
      double* group = a + g * L;
      Point r[N];
#pragma GCC unroll 16
      for (int k = 0; k < N; ++k) r[k] = load(group, k);
      if constexpr (kForward) {
        forward_block<N>(r, tw);
      } else {
        inverse_block<N>(r, tw);
      }
#pragma GCC unroll 16
      for (int k = 0; k < N; ++k) store(group, k, r[k]);
    }
  }

  // Node N alone over memory: its butterflies j < N/4 on four rows each.
  template <int N>
  static void forward_one_level(double* a, const double* tw) {
    constexpr int q = N / 4;
    for (int j = 0; j < q; ++j) {
      double* at = a + j * kStride;
#pragma GCC unroll 8
      for (int g = 0; g < kGroups; ++g) {
        double* group = at + g * L;
        Point a0 = load(group, 0), a1 = load(group, q);
        Point a2 = load(group, 2 * q), a3 = load(group, 3 * q);
        butterfly<true>(a0, a1, a2, a3, tw, N, j);
        store(group, 0, a0);
        store(group, q, a1);
        store(group, 2 * q, a2);
        store(group, 3 * q, a3);
      }
    }
  }

  // Node N with its half child over memory: for j < N/8 the butterflies j
  // and j + N/8 of node N, then butterfly j of node N/2 on the four of its
  // rows among them (eight rows in flight); the quarter children of both
  // follow depth first.
  template <int N>
  static void forward_node(double* a, const double* tw) {
    if constexpr (N <= kLargestLeaf) {
      leaf<true, N>(a, tw);
    } else if constexpr (!kForwardHalfChildPasses) {
      constexpr int q = N / 4;
      forward_one_level<N>(a, tw);
      forward_node<N / 2>(a, tw);
      forward_node<N / 4>(a + 2 * q * kStride, tw);
      forward_node<N / 4>(a + 3 * q * kStride, tw);
    } else {
      constexpr int e = N / 8;
      for (int j = 0; j < e; ++j) {
        double* at = a + j * kStride;
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
          double* group = at + g * L;
          Point b0 = load(group, 0), b1 = load(group, 2 * e);
          Point b2 = load(group, 4 * e), b3 = load(group, 6 * e);
          Point c0 = load(group, e), c1 = load(group, 3 * e);
          Point c2 = load(group, 5 * e), c3 = load(group, 7 * e);
          butterfly<true>(b0, b1, b2, b3, tw, N, j);
          forward_butterfly(c0, c1, c2, c3, twiddle(tw, N, j + e));
          store(group, 4 * e, b2);
          store(group, 6 * e, b3);
          store(group, 5 * e, c2);
          store(group, 7 * e, c3);
          butterfly<true>(b0, c0, b1, c1, tw, N / 2, j);
          store(group, 0, b0);
          store(group, e, c0);
          store(group, 2 * e, b1);
          store(group, 3 * e, c1);
        }
      }
      forward_node<N / 4>(a, tw);
      forward_node<N / 8>(a + 2 * e * kStride, tw);
      forward_node<N / 8>(a + 3 * e * kStride, tw);
      forward_node<N / 4>(a + 4 * e * kStride, tw);
      forward_node<N / 4>(a + 6 * e * kStride, tw);
    }
  }

  template <int N>
  static void inverse_node(double* a, const double* tw) {
    if constexpr (N <= kLargestLeaf) {
      leaf<false, N>(a, tw);
    } else {
      constexpr int e = N / 8;
      inverse_node<N / 4>(a, tw);
      inverse_node<N / 8>(a + 2 * e * kStride, tw);
      inverse_node<N / 8>(a + 3 * e * kStride, tw);
      inverse_node<N / 4>(a + 4 * e * kStride, tw);
      inverse_node<N / 4>(a + 6 * e * kStride, tw);
      for (int j = 0; j < e; ++j) {
        double* at = a + j * kStride;
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
          double* group = at + g * L;
          Point b0 = load(group, 0), c0 = load(group, e);
          Point b1 = load(group, 2 * e), c1 = load(group, 3 * e);
          butterfly<false>(b0, c0, b1, c1, tw, N / 2, j);
          Point b2 = load(group, 4 * e), b3 = load(group, 6 * e);
          Point c2 = load(group, 5 * e), c3 = load(group, 7 * e);
          butterfly<false>(b0, b1, b2, b3, tw, N, j);
          inverse_butterfly(c0, c1, c2, c3, twiddle(tw, N, j + e));
          store(group, 0, b0);
          store(group, e, c0);
          store(group, 2 * e, b1);
          store(group, 3 * e, c1);
          store(group, 4 * e, b2);
          store(group, 5 * e, c2);
          store(group, 6 * e, b3);
          store(group, 7 * e, c3);
        }
      }
    }
  }
};

}  // namespace vertical
