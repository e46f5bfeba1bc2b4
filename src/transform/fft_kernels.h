// Split-radix kernels behind fft_forward / fft_inverse, written once against
// the vector layer (transform/simd.h) and instantiated per width.
//
// Forward transform of S points, decimation in frequency, w = exp(+2 pi i / S),
// quarters a0 = a[j], a1 = a[j + S/4], a2 = a[j + S/2], a3 = a[j + 3S/4]:
//   a[j]          = a0 + a2                       -> S/2 transform (even freqs)
//   a[j + S/4]    = a1 + a3
//   a[j + S/2]    = ((a0 - a2) + i (a1 - a3)) w^j  -> S/4 transform (4k + 1)
//   a[j + 3S/4]   = ((a0 - a2) - i (a1 - a3)) w^-j -> S/4 transform (4k - 1)
// and the three sub-transforms run in place on their own slots; the slot
// order this produces is fftfreq_c's. The inverse is the exact mirror:
// sub-transforms first, then z1 = a[j + S/2] w^-j, z3 = a[j + 3S/4] w^j and
//   a[j] = u0 + (z1 + z3), a[j + S/2] = u0 - (z1 + z3),
//   a[j + S/4] = u1 - i (z1 - z3), a[j + 3S/4] = u1 + i (z1 - z3),
// so it reads the scrambled order and writes natural order. Nothing scales.
//
// Vectorisation. With V complex lanes per vector, a node of S >= 4V points
// runs its butterflies V at a time (j = kV .. kV + V - 1). Nodes of 2V and V
// points live inside one or two vectors and use the layer's lane moves.
// Blocks of up to Vec::kRegisterBlock points (or sixteen vectors, where that
// is more: kLargestLeaf) are loaded once, transformed entirely in registers
// and stored; larger transforms run the butterflies of their top nodes over
// memory, depth first, down to such blocks, two levels of the recursion per
// pass where the data allow.
//
// Twiddles: one table per width, computed once from long double cosine and
// sine, each value rounded to double once (no recurrences). Level S (from 4V
// up) starts at double S and holds, for every quarter vector k, the V
// twiddles w^j duplicated into re and im slots: V cosines (2V doubles) then V
// sines (2V doubles). Doubles 0..4V-1 hold the node of 2V points: lanes below
// V/2 carry w^j, the others w^-j, with w = exp(2 pi i / 2V).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "transform/complex_double.h"
#include "transform/simd.h"

namespace split_radix {

constexpr int kLargestLength = 16384;

template <class Vec>
struct Twiddles {
  alignas(64) double values[2 * kLargestLength];

  // Runs once; kept out of line so that the guarded lookup stays cheap.
  [[gnu::cold, gnu::noinline]] Twiddles() {
    constexpr int V = Vec::kLanes;
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int size = 4 * V; size <= kLargestLength; size *= 2) {
      for (int j = 0; j < size / 4; ++j) {
        const long double angle = two_pi * j / size;
        const double c = static_cast<double>(std::cos(angle));
        const double s = static_cast<double>(std::sin(angle));
        double* vector_pair = values + size + 4 * V * (j / V);
        const int lane = j % V;
        vector_pair[2 * lane] = vector_pair[2 * lane + 1] = c;
        vector_pair[2 * V + 2 * lane] = vector_pair[2 * V + 2 * lane + 1] = s;
      }
    }
    if constexpr (V >= 2) {
      for (int lane = 0; lane < V; ++lane) {
        const int j = lane % (V / 2);
        const long double angle = two_pi * j / (2 * V);
        const double c = static_cast<double>(std::cos(angle));
        const double s = static_cast<double>(std::sin(angle));
        values[2 * lane] = values[2 * lane + 1] = c;
        values[2 * V + 2 * lane] = values[2 * V + 2 * lane + 1] = lane < V / 2 ? s : -s;
      }
    }
  }
};

// Built on first use, in static storage: nothing is allocated.
template <class Vec>
const double* twiddles() {
  static const Twiddles<Vec> table;
  return table.values;
}

// Per-lane constants: (re, im) of the lanes in the low half of a vector and
// of those in the high half; or of even and odd lanes.
template <int V>
struct LaneConstants {
  alignas(64) std::array<double, 2 * V> values;
};

template <int V>
constexpr LaneConstants<V> by_half(double low_re, double low_im, double high_re, double high_im) {
  LaneConstants<V> c{};
  for (int lane = 0; lane < V; ++lane) {
    const bool low = lane < V / 2 || V == 1;
    c.values[2 * lane] = low ? low_re : high_re;
    c.values[2 * lane + 1] = low ? low_im : high_im;
  }
  return c;
}

template <int V>
constexpr LaneConstants<V> by_parity(double even_re, double even_im, double odd_re, double odd_im) {
  LaneConstants<V> c{};
  for (int lane = 0; lane < V; ++lane) {
    c.values[2 * lane] = lane % 2 == 0 ? even_re : odd_re;
    c.values[2 * lane + 1] = lane % 2 == 0 ? even_im : odd_im;
  }
  return c;
}

template <int V>
constexpr LaneConstants<V> by_lane(std::array<double, 2 * V> values) {
  return LaneConstants<V>{values};
}

template <class Vec>
struct Kernels {
  static constexpr int V = Vec::kLanes;
  // A register block holds at least one node with whole-vector quarters.
  static_assert(Vec::kRegisterBlock >= 4 * V);

  [[gnu::always_inline]] static Vec constant(const LaneConstants<V>& c) {
    return Vec::load_table(c.values.data());
  }

  // a * w and a * conj(w) for a twiddle vector stored as (cosines, sines).
  [[gnu::always_inline]] static Vec times(Vec a, const double* w) {
    return fmaddsub(a, Vec::load_table(w), swap_re_im(a) * Vec::load_table(w + 2 * V));
  }
  [[gnu::always_inline]] static Vec times_conj(Vec a, const double* w) {
    return fmsubadd(a, Vec::load_table(w), swap_re_im(a) * Vec::load_table(w + 2 * V));
  }

  // One butterfly of a node, V lanes wide, twiddles w^j at w. The product by
  // +-i rides on the twiddle product, so one lane swap serves both outputs:
  // with d02 = a0 - a2, d13 = a1 - a3 and c, s the parts of w^j (both slots),
  //   p = d02 c - d13 s,  q = swap_re_im(d02 s + d13 c),
  //   (d02 + i d13) w^j  = p - q in re slots, p + q in im slots = addsub(p, q),
  //   (d02 - i d13) w^-j = p + q in re slots, p - q in im slots = subadd(p, q).
  [[gnu::always_inline]] static void forward_butterfly(Vec& a0, Vec& a1, Vec& a2, Vec& a3,
                                                       const double* w) {
    const Vec c = Vec::load_table(w), s = Vec::load_table(w + 2 * V);
    const Vec d02 = a0 - a2;
    const Vec d13 = a1 - a3;
    a0 = a0 + a2;
    a1 = a1 + a3;
    const Vec p = fnmadd(d13, s, d02 * c);
    const Vec q = swap_re_im(fmadd(d02, s, d13 * c));
    a2 = addsub(p, q);
    a3 = subadd(p, q);
  }

  // The mirror: z1 = a2 w^-j, z3 = a3 w^j, and with sum = a2 + a3,
  // difference = a2 - a3 and r = swap_re_im(difference),
  //   z1 + z3 = fmsubadd(sum, c, r s),  i (z1 - z3) = fmaddsub(sum, s, r c):
  // again one lane swap for the butterfly.
  [[gnu::always_inline]] static void inverse_butterfly(Vec& a0, Vec& a1, Vec& a2, Vec& a3,
                                                       const double* w) {
    const Vec c = Vec::load_table(w), s = Vec::load_table(w + 2 * V);
    const Vec sum = a2 + a3;
    const Vec r = swap_re_im(a2 - a3);
    const Vec z_sum = fmsubadd(sum, c, r * s);
    const Vec i_z_difference = fmaddsub(sum, s, r * c);
    a2 = a0 - z_sum;
    a0 = a0 + z_sum;
    // u1 + i (z1 - z3) and u1 - i (z1 - z3).
    a3 = a1 + i_z_difference;
    a1 = a1 - i_z_difference;
  }

  // Length-2 transforms on each pair of adjacent lanes: (x, y) -> (x + y, x - y),
  // as v * (1, -1) + (y, x): one lane move.
  [[gnu::always_inline]] static Vec pair_butterflies(Vec v) {
    static constexpr auto kSigns = by_parity<V>(1, 1, -1, -1);
    return fmadd(v, constant(kSigns), swap_pair_lanes(v));
  }

  // The node of V points held in one vector (V = 2: one pair; V = 4: the
  // butterfly with quarter 1 lane, then the 2-point transform of lanes 0, 1).
  [[gnu::always_inline]] static Vec forward_one_vector(Vec v) {
    if constexpr (V == 2) {
      return pair_butterflies(v);
    } else {
      static_assert(V == 4);
      static constexpr auto kHalfSigns = by_half<V>(1, 1, -1, -1);
      // (s0, s1, d0, d1) = (a0 + a2, a1 + a3, a0 - a2, a1 - a3)
      const Vec t = fmadd(dup_high_half(v), constant(kHalfSigns), dup_low_half(v));
      // (s0, s0, d0, d0) + (1, -1, i, -i) (s1, s1, d1, d1)
      static constexpr auto kRe = by_lane<V>({1, 1, -1, -1, 0, 0, 0, 0});
      static constexpr auto kIm = by_lane<V>({0, 0, 0, 0, 1, 1, -1, -1});
      const Vec odd = dup_odd_lanes(t);
      return dup_even_lanes(t) + fmaddsub(odd, constant(kRe), swap_re_im(odd) * constant(kIm));
    }
  }

  [[gnu::always_inline]] static Vec inverse_one_vector(Vec v) {
    if constexpr (V == 2) {
      return pair_butterflies(v);
    } else {
      static_assert(V == 4);
      // (u0, u1, sum, difference) = (A0 + A1, A0 - A1, A2 + A3, A2 - A3)
      const Vec t = pair_butterflies(v);
      // (u0, u1, u0, u1) + (1, -i, -1, i) (sum, difference, sum, difference)
      static constexpr auto kRe = by_lane<V>({1, 1, 0, 0, -1, -1, 0, 0});
      static constexpr auto kIm = by_lane<V>({0, 0, -1, -1, 0, 0, 1, 1});
      const Vec high = dup_high_half(t);
      return dup_low_half(t) + fmaddsub(high, constant(kRe), swap_re_im(high) * constant(kIm));
    }
  }

  // Two transforms of V/2 points side by side in one vector.
  [[gnu::always_inline]] static Vec halves(Vec v) {
    if constexpr (V == 2) {
      return v;
    } else {
      return pair_butterflies(v);
    }
  }

  // The top butterfly of a node of 2V points in two vectors: the quarters are
  // the halves of r0 and r1.
  [[gnu::always_inline]] static void forward_two_vectors(Vec& r0, Vec& r1, const double* tw) {
    static constexpr auto kSigns = by_half<V>(-1, 1, 1, -1);
    const Vec d = r0 - r1;  // (d02 | d13)
    r0 = r0 + r1;           // (a0 + a2 | a1 + a3)
    // (d02 + i d13 | d02 - i d13)
    const Vec u = fmadd(swap_re_im(dup_high_half(d)), constant(kSigns), dup_low_half(d));
    if constexpr (V == 2) {
      r1 = u;  // the twiddles are w^0 = 1
    } else {
      r1 = times(u, tw);
    }
  }

  [[gnu::always_inline]] static void inverse_two_vectors(Vec& r0, Vec& r1, const double* tw) {
    Vec z;  // (z1 | z3)
    if constexpr (V == 2) {
      z = r1;
    } else {
      z = times_conj(r1, tw);
    }
    static constexpr auto kSumDifference = by_half<V>(1, 1, -1, -1);
    const Vec p = fmadd(dup_high_half(z), constant(kSumDifference), dup_low_half(z));
    // (z1 + z3 | -i (z1 - z3)), -i (x + iy) = y - ix
    static constexpr auto kSigns = by_half<V>(1, 1, 1, -1);
    const Vec t = blend_halves(p, swap_re_im(p));
    r1 = fnmadd(t, constant(kSigns), r0);
    r0 = fmadd(t, constant(kSigns), r0);
  }

  // A node of N points held in N / V registers r[].
  template <int N>
  [[gnu::always_inline]] static void forward_block(Vec* r, const double* tw) {
    if constexpr (N >= 4 * V) {
      constexpr int q = N / (4 * V);
#pragma GCC unroll 16
      for (int k = 0; k < q; ++k) {
        forward_butterfly(r[k], r[k + q], r[k + 2 * q], r[k + 3 * q], tw + N + 4 * V * k);
      }
      forward_block<N / 2>(r, tw);
      forward_block<N / 4>(r + 2 * q, tw);
      forward_block<N / 4>(r + 3 * q, tw);
    } else if constexpr (N == 2 * V && V == 1) {
      const Vec sum = r[0] + r[1];
      r[1] = r[0] - r[1];
      r[0] = sum;
    } else if constexpr (N == 2 * V) {
      forward_two_vectors(r[0], r[1], tw);
      r[0] = forward_one_vector(r[0]);
      r[1] = halves(r[1]);
    } else if constexpr (N == V && V >= 2) {
      r[0] = forward_one_vector(r[0]);
    }
  }

  template <int N>
  [[gnu::always_inline]] static void inverse_block(Vec* r, const double* tw) {
    if constexpr (N >= 4 * V) {
      constexpr int q = N / (4 * V);
      inverse_block<N / 2>(r, tw);
      inverse_block<N / 4>(r + 2 * q, tw);
      inverse_block<N / 4>(r + 3 * q, tw);
#pragma GCC unroll 16
      for (int k = 0; k < q; ++k) {
        inverse_butterfly(r[k], r[k + q], r[k + 2 * q], r[k + 3 * q], tw + N + 4 * V * k);
      }
    } else if constexpr (N == 2 * V && V == 1) {
      const Vec sum = r[0] + r[1];
      r[1] = r[0] - r[1];
      r[0] = sum;
    } else if constexpr (N == 2 * V) {
      r[0] = inverse_one_vector(r[0]);
      r[1] = halves(r[1]);
      inverse_two_vectors(r[0], r[1], tw);
    } else if constexpr (N == V && V >= 2) {
      r[0] = inverse_one_vector(r[0]);
    }
  }

  // Two levels of the recursion in one pass over memory: a node of N points
  // runs together with its half child and the three nodes of N/4 points
  // below them (its quarter children and the half child's half child), on
  // the sixteen vectors at a[j + k N/16], k < 16; the two nodes of N/8 points
  // left beside them run on their own. AVX-512 holds the sixteen in
  // registers; AVX2 holds all but a few in the order of kLateLoads below
  // (loading all sixteen first, it spilled more and already took 0.90-0.98
  // of the time of the one-and-a-half-level pass from 64 to 2048 points). The
  // sixteen vectors lie N bytes apart: from N = 4096 on they fall into one
  // set of a 4 KiB-way first-level cache and evict each other (1.4-1.7 times
  // the time), so larger nodes keep the one-and-a-half-level passes.
  static constexpr int kLargestTwoLevelPass = 2048;

  // The first pass of a transform of up to 2048 points (the top call's
  // two-level pass) asks for each of its sixteen streams 16 points ahead:
  // the rows of a two-level matrix come from memory and the column blocks
  // from the second-level cache, and the hardware prefetchers do not keep up
  // with sixteen streams. Deeper passes find their data in the first-level
  // cache and prefetch nothing. (Whole run, n = 24: 0.98 of the time on both
  // widths; 32 or 64 points ahead were 1.01-1.02 times 16.)
  static constexpr int kPrefetchAhead = 16;

  // On AVX2 (sixteen vectors more than a register block) the butterflies of
  // the pass go in an order that loads each stream late and stores it as
  // soon as it is final: at most 14 of the 16 vectors are live at once
  // instead of all 16 from the first load, which on 16 registers leaves room
  // for the butterflies' temporaries (the AVX2 pass of 1024 points went from
  // 26 stack accesses to 4). Forward: the first level's butterflies on
  // streams 0, 2 (mod 4), the half child's on 0, 2, 4, 6; the same on the
  // odd streams; then the three nodes of N/4. The inverse runs the mirror
  // order (fft_bench pairs on AVX2: 0.95-0.97 of the time from 64 to 4096
  // points, fastest of 5 alternating runs each). AVX-512's 32 registers hold the sixteen and their temporaries:
  // there all loads go first and the butterflies run level by level, since
  // the late order took 1.01-1.10 times the time at 1024 and 2048 points.
  // The values do not depend on the order.
  static constexpr bool kLateLoads = 16 * V > Vec::kRegisterBlock;

  template <int N, bool kPrefetch>
  [[gnu::always_inline]] static void forward_two_levels(ComplexDouble* a, const double* tw) {
    constexpr int m = N / 16;
    for (int j = 0; j < m; j += V) {
      if constexpr (kPrefetch) {
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) __builtin_prefetch(a + j + k * m + kPrefetchAhead, 1, 3);
      }
      Vec r[16];
      if constexpr (kLateLoads) {
        ComplexDouble* const at = a + j;
        const auto load = [&](int k) { r[k] = Vec::load(at + k * m); };
        const auto store = [&](int k) { Vec::store(at + k * m, r[k]); };
        const auto first = [&](int k) {
          forward_butterfly(r[k], r[k + 4], r[k + 8], r[k + 12], tw + N + 4 * (j + k * m));
        };
        const auto half = [&](int k) {
          forward_butterfly(r[k], r[k + 2], r[k + 4], r[k + 6], tw + N / 2 + 4 * (j + k * m));
        };
        const auto quarter = [&](int q) {
          forward_butterfly(r[q], r[q + 1], r[q + 2], r[q + 3], tw + N / 4 + 4 * j);
        };
        const auto load_first = [&](int k) {
          load(k), load(k + 4), load(k + 8), load(k + 12), first(k);
        };
        const auto quarter_store = [&](int q) {
          quarter(q), store(q), store(q + 1), store(q + 2), store(q + 3);
        };
        load_first(0), load_first(2), half(0), store(4), store(6);
        load_first(1), load_first(3), half(1), store(5), store(7);
        quarter_store(0), quarter_store(8), quarter_store(12);
      } else {
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) r[k] = Vec::load(a + j + k * m);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          forward_butterfly(r[k], r[k + 4], r[k + 8], r[k + 12], tw + N + 4 * (j + k * m));
        }
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
          forward_butterfly(r[k], r[k + 2], r[k + 4], r[k + 6], tw + N / 2 + 4 * (j + k * m));
        }
#pragma GCC unroll 3
        for (int q : {0, 8, 12}) {
          forward_butterfly(r[q], r[q + 1], r[q + 2], r[q + 3], tw + N / 4 + 4 * j);
        }
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) Vec::store(a + j + k * m, r[k]);
      }
    }
  }

  template <int N>
  [[gnu::always_inline]] static void inverse_two_levels(ComplexDouble* a, const double* tw) {
    constexpr int m = N / 16;
    for (int j = 0; j < m; j += V) {
      Vec r[16];
      if constexpr (kLateLoads) {
        ComplexDouble* const at = a + j;
        const auto load = [&](int k) { r[k] = Vec::load(at + k * m); };
        const auto store = [&](int k) { Vec::store(at + k * m, r[k]); };
        const auto quarter = [&](int q) {
          inverse_butterfly(r[q], r[q + 1], r[q + 2], r[q + 3], tw + N / 4 + 4 * j);
        };
        const auto half = [&](int k) {
          inverse_butterfly(r[k], r[k + 2], r[k + 4], r[k + 6], tw + N / 2 + 4 * (j + k * m));
        };
        const auto first = [&](int k) {
          inverse_butterfly(r[k], r[k + 4], r[k + 8], r[k + 12], tw + N + 4 * (j + k * m));
        };
        const auto load_quarter = [&](int q) {
          load(q), load(q + 1), load(q + 2), load(q + 3), quarter(q);
        };
        const auto first_store = [&](int k) {
          first(k), store(k), store(k + 4), store(k + 8), store(k + 12);
        };
        load_quarter(12), load_quarter(8), load_quarter(0);
        load(5), load(7), half(1), first_store(3), first_store(1);
        load(4), load(6), half(0), first_store(2), first_store(0);
      } else {
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) r[k] = Vec::load(a + j + k * m);
#pragma GCC unroll 3
        for (int q : {0, 8, 12}) {
          inverse_butterfly(r[q], r[q + 1], r[q + 2], r[q + 3], tw + N / 4 + 4 * j);
        }
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
          inverse_butterfly(r[k], r[k + 2], r[k + 4], r[k + 6], tw + N / 2 + 4 * (j + k * m));
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          inverse_butterfly(r[k], r[k + 4], r[k + 8], r[k + 12], tw + N + 4 * (j + k * m));
        }
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) Vec::store(a + j + k * m, r[k]);
      }
    }
  }

  // The largest node transformed from one load of its points to one store:
  // a register block, or sixteen vectors where a block is smaller. AVX2's
  // 32 points spill a few vectors, but the pass over memory that a node of
  // two blocks needs costs more (fft_bench pair: 0.90 of the time at 32
  // points, 0.97-0.98 at 256 and 2048, whose recursions meet 32-point
  // nodes); AVX-512's 128 points in 32 vectors took 1.26 times the time.
  static constexpr int kLargestLeaf = std::max(Vec::kRegisterBlock, 16 * V);

  // Transforms of N points in memory, N >= V: leaves (above) at the
  // bottom; a node of two register blocks runs its butterflies over memory alone;
  // from four blocks up to kLargestTwoLevelPass points a node runs two
  // levels in one pass (above); larger nodes run their butterflies together
  // with those of their half child, so the first half is loaded and stored
  // once for two nodes.
  template <int N>
  static void forward(ComplexDouble* a, const double* tw) {
    forward_node<N, true>(a, tw);
  }

  template <int N, bool kTop = false>
  static void forward_node(ComplexDouble* a, const double* tw) {
    if constexpr (N <= kLargestLeaf) {
      Vec r[N / V];
#pragma GCC unroll 16
      for (int k = 0; k < N / V; ++k) r[k] = Vec::load(a + k * V);
      forward_block<N>(r, tw);
#pragma GCC unroll 16
      for (int k = 0; k < N / V; ++k) Vec::store(a + k * V, r[k]);
    } else if constexpr (N / 2 <= Vec::kRegisterBlock) {
      constexpr int q = N / 4;
      for (int j = 0; j < q; j += V) {
        Vec a0 = Vec::load(a + j), a1 = Vec::load(a + j + q);
        Vec a2 = Vec::load(a + j + 2 * q), a3 = Vec::load(a + j + 3 * q);
        forward_butterfly(a0, a1, a2, a3, tw + N + 4 * j);
        Vec::store(a + j, a0);
        Vec::store(a + j + q, a1);
        Vec::store(a + j + 2 * q, a2);
        Vec::store(a + j + 3 * q, a3);
      }
      forward_node<N / 2>(a, tw);
      forward_node<N / 4>(a + 2 * q, tw);
      forward_node<N / 4>(a + 3 * q, tw);
    } else if constexpr (N >= 4 * Vec::kRegisterBlock && N <= kLargestTwoLevelPass) {
      forward_two_levels<N, kTop>(a, tw);
      constexpr int m = N / 16;
#pragma GCC unroll 4
      for (int quarter : {0, 8, 12}) {
        forward_node<N / 8>(a + quarter * m, tw);
        forward_node<N / 16>(a + quarter * m + 2 * m, tw);
        forward_node<N / 16>(a + quarter * m + 3 * m, tw);
      }
      forward_node<N / 8>(a + 4 * m, tw);
      forward_node<N / 8>(a + 6 * m, tw);
    } else {
      constexpr int e = N / 8;  // the quarter of the half child
      for (int j = 0; j < e; j += V) {
        // Node N, butterflies j and j + N/8.
        Vec b0 = Vec::load(a + j), b1 = Vec::load(a + j + 2 * e);
        Vec b2 = Vec::load(a + j + 4 * e), b3 = Vec::load(a + j + 6 * e);
        Vec c0 = Vec::load(a + j + e), c1 = Vec::load(a + j + 3 * e);
        Vec c2 = Vec::load(a + j + 5 * e), c3 = Vec::load(a + j + 7 * e);
        forward_butterfly(b0, b1, b2, b3, tw + N + 4 * j);
        forward_butterfly(c0, c1, c2, c3, tw + N + 4 * (j + e));
        Vec::store(a + j + 4 * e, b2);
        Vec::store(a + j + 6 * e, b3);
        Vec::store(a + j + 5 * e, c2);
        Vec::store(a + j + 7 * e, c3);
        // Node N/2 on a[j], a[j + N/8], a[j + N/4], a[j + 3N/8].
        forward_butterfly(b0, c0, b1, c1, tw + N / 2 + 4 * j);
        Vec::store(a + j, b0);
        Vec::store(a + j + e, c0);
        Vec::store(a + j + 2 * e, b1);
        Vec::store(a + j + 3 * e, c1);
      }
      forward_node<N / 4>(a, tw);
      forward_node<N / 8>(a + 2 * e, tw);
      forward_node<N / 8>(a + 3 * e, tw);
      forward_node<N / 4>(a + 4 * e, tw);
      forward_node<N / 4>(a + 6 * e, tw);
    }
  }

  template <int N>
  static void inverse(ComplexDouble* a, const double* tw) {
    if constexpr (N <= kLargestLeaf) {
      Vec r[N / V];
#pragma GCC unroll 16
      for (int k = 0; k < N / V; ++k) r[k] = Vec::load(a + k * V);
      inverse_block<N>(r, tw);
#pragma GCC unroll 16
      for (int k = 0; k < N / V; ++k) Vec::store(a + k * V, r[k]);
    } else if constexpr (N / 2 <= Vec::kRegisterBlock) {
      constexpr int q = N / 4;
      inverse<N / 2>(a, tw);
      inverse<N / 4>(a + 2 * q, tw);
      inverse<N / 4>(a + 3 * q, tw);
      for (int j = 0; j < q; j += V) {
        Vec a0 = Vec::load(a + j), a1 = Vec::load(a + j + q);
        Vec a2 = Vec::load(a + j + 2 * q), a3 = Vec::load(a + j + 3 * q);
        inverse_butterfly(a0, a1, a2, a3, tw + N + 4 * j);
        Vec::store(a + j, a0);
        Vec::store(a + j + q, a1);
        Vec::store(a + j + 2 * q, a2);
        Vec::store(a + j + 3 * q, a3);
      }
    } else if constexpr (N >= 4 * Vec::kRegisterBlock && N <= kLargestTwoLevelPass) {
      constexpr int m = N / 16;
      inverse<N / 8>(a + 4 * m, tw);
      inverse<N / 8>(a + 6 * m, tw);
#pragma GCC unroll 4
      for (int quarter : {0, 8, 12}) {
        inverse<N / 8>(a + quarter * m, tw);
        inverse<N / 16>(a + quarter * m + 2 * m, tw);
        inverse<N / 16>(a + quarter * m + 3 * m, tw);
      }
      inverse_two_levels<N>(a, tw);
    } else {
      constexpr int e = N / 8;
      inverse<N / 4>(a, tw);
      inverse<N / 8>(a + 2 * e, tw);
      inverse<N / 8>(a + 3 * e, tw);
      inverse<N / 4>(a + 4 * e, tw);
      inverse<N / 4>(a + 6 * e, tw);
      for (int j = 0; j < e; j += V) {
        // Node N/2 on a[j], a[j + N/8], a[j + N/4], a[j + 3N/8] first.
        Vec b0 = Vec::load(a + j), c0 = Vec::load(a + j + e);
        Vec b1 = Vec::load(a + j + 2 * e), c1 = Vec::load(a + j + 3 * e);
        inverse_butterfly(b0, c0, b1, c1, tw + N / 2 + 4 * j);
        // Node N, butterflies j and j + N/8.
        Vec b2 = Vec::load(a + j + 4 * e), b3 = Vec::load(a + j + 6 * e);
        Vec c2 = Vec::load(a + j + 5 * e), c3 = Vec::load(a + j + 7 * e);
        inverse_butterfly(b0, b1, b2, b3, tw + N + 4 * j);
        inverse_butterfly(c0, c1, c2, c3, tw + N + 4 * (j + e));
        Vec::store(a + j, b0);
        Vec::store(a + j + e, c0);
        Vec::store(a + j + 2 * e, b1);
        Vec::store(a + j + 3 * e, c1);
        Vec::store(a + j + 4 * e, b2);
        Vec::store(a + j + 5 * e, c2);
        Vec::store(a + j + 6 * e, b3);
        Vec::store(a + j + 7 * e, c3);
      }
    }
  }

  // a[p] *= b[p] for p < n, n a multiple of V; b may be a.
  static void multiply(int n, ComplexDouble* a, const ComplexDouble* b) {
    for (int p = 0; p < n; p += V) {
      const Vec x = Vec::load(a + p), y = Vec::load(b + p);
      Vec::store(a + p, complex_times(x, y));
    }
  }
};

}  // namespace split_radix
