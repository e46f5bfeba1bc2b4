// Split-radix transforms of 2..8192 points (portable reference form).
//
// Forward, decimation in frequency, with w = exp(+2 pi i / n) and the input
// cut into quarters a0 = a[j], a1 = a[j + n/4], a2 = a[j + n/2],
// a3 = a[j + 3n/4]:
//   even frequencies 2k:    half-length transform of a0 + a2, a1 + a3;
//   frequencies 4k+1:       quarter-length transform of w^j  ((a0-a2) + i(a1-a3));
//   frequencies 4k-1:       quarter-length transform of w^-j ((a0-a2) - i(a1-a3)).
// Each sub-transform is done in place on its own slots, which is what makes
// the output order the one fftfreq_c describes. The inverse runs the same
// recursion backwards (sub-transforms first, then the conjugate butterflies),
// so it reads the scrambled order directly and writes natural order.
#include "transform/fft.h"

#include <cmath>

namespace {

constexpr int kMaxLength = 8192;

// exp(2 pi i k / 8192) for k < 2048, from long double sine and cosine rounded
// once; a length n reads every (8192 / n)-th entry.
struct RootTable {
  complex8 w[kMaxLength / 4];
  RootTable() {
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int k = 0; k < kMaxLength / 4; ++k) {
      const long double angle = two_pi * k / kMaxLength;
      w[k] = {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
    }
  }
};

const RootTable& roots() {
  static const RootTable table;
  return table;
}

inline complex8 add(complex8 a, complex8 b) { return {a.re + b.re, a.im + b.im}; }
inline complex8 sub(complex8 a, complex8 b) { return {a.re - b.re, a.im - b.im}; }
inline complex8 mul(complex8 a, complex8 b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline complex8 mul_conj(complex8 a, complex8 b) {
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}
inline complex8 times_i(complex8 a) { return {-a.im, a.re}; }

void forward(complex8* a, int n, const complex8* w) {
  if (n == 1) return;
  if (n == 2) {
    const complex8 a0 = a[0], a1 = a[1];
    a[0] = add(a0, a1);
    a[1] = sub(a0, a1);
    return;
  }
  const int half = n / 2, quarter = n / 4, stride = kMaxLength / n;
  for (int j = 0; j < quarter; ++j) {
    const complex8 a0 = a[j], a1 = a[j + quarter], a2 = a[j + half], a3 = a[j + half + quarter];
    a[j] = add(a0, a2);
    a[j + quarter] = add(a1, a3);
    const complex8 d02 = sub(a0, a2), i_d13 = times_i(sub(a1, a3));
    const complex8 root = w[j * stride];
    a[j + half] = mul(add(d02, i_d13), root);
    a[j + half + quarter] = mul_conj(sub(d02, i_d13), root);
  }
  forward(a, half, w);
  forward(a + half, quarter, w);
  forward(a + half + quarter, quarter, w);
}

void inverse(complex8* a, int n, const complex8* w) {
  if (n == 1) return;
  if (n == 2) {
    const complex8 a0 = a[0], a1 = a[1];
    a[0] = add(a0, a1);
    a[1] = sub(a0, a1);
    return;
  }
  const int half = n / 2, quarter = n / 4, stride = kMaxLength / n;
  inverse(a, half, w);
  inverse(a + half, quarter, w);
  inverse(a + half + quarter, quarter, w);
  for (int j = 0; j < quarter; ++j) {
    const complex8 root = w[j * stride];
    const complex8 z1 = mul_conj(a[j + half], root);         // w^-j Z1[j]
    const complex8 z3 = mul(a[j + half + quarter], root);    // w^+j Z3[j]
    const complex8 u0 = a[j], u1 = a[j + quarter];
    const complex8 sum = add(z1, z3), i_diff = times_i(sub(z1, z3));
    a[j] = add(u0, sum);
    a[j + half] = sub(u0, sum);
    a[j + quarter] = sub(u1, i_diff);
    a[j + half + quarter] = add(u1, i_diff);
  }
}

bool supported(int n) { return n >= 2 && n <= kMaxLength && (n & (n - 1)) == 0; }

}  // namespace

void fft_forward(int n, complex8* a) {
  if (supported(n)) forward(a, n, roots().w);
}

void fft_inverse(int n, complex8* a) {
  if (supported(n)) inverse(a, n, roots().w);
}

void fft_multiply(int n, complex8* a, const complex8* b) {
  if (!supported(n)) return;
  for (int p = 0; p < n; ++p) a[p] = mul(a[p], b[p]);
}

unsigned fftfreq_c(unsigned p, unsigned n) {
  if (n <= 2) return p;
  if (p < n / 2) return 2 * fftfreq_c(p, n / 2);
  p -= n / 2;
  if (p < n / 4) return 4 * fftfreq_c(p, n / 4) + 1;
  return (4 * fftfreq_c(p - n / 4, n / 4) + n - 1) % n;
}
