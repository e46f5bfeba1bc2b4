#include "support/square_oracle.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstdlib>

namespace {

// x packed as sum x[i] * 2^(64 i), signs kept.
mpz_class pack_digits(const Digit* x, int64_t n) {
  std::vector<uint64_t> positive(static_cast<size_t>(n)), negative(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    if (x[i] > 0) positive[static_cast<size_t>(i)] = static_cast<uint64_t>(x[i]);
    if (x[i] < 0) negative[static_cast<size_t>(i)] = static_cast<uint64_t>(-int64_t{x[i]});
  }
  mpz_class p, m;
  mpz_import(p.get_mpz_t(), static_cast<size_t>(n), -1, sizeof(uint64_t), 0, 0, positive.data());
  mpz_import(m.get_mpz_t(), static_cast<size_t>(n), -1, sizeof(uint64_t), 0, 0, negative.data());
  return p - m;
}

int64_t floor_div(int64_t v, int64_t d) {
  int64_t q = v / d;
  if ((v % d != 0) && ((v < 0) != (d < 0))) --q;
  return q;
}

}  // namespace

std::vector<int64_t> product_coefficients(const Digit* x, const Digit* y, int64_t n) {
  const mpz_class r = pack_digits(x, n) * pack_digits(y, n);
  const mpz_class magnitude = abs(r);
  std::vector<uint64_t> limbs(static_cast<size_t>(2 * n + 1), 0);
  size_t written = 0;
  if (magnitude != 0) {
    const size_t needed = (mpz_sizeinbase(magnitude.get_mpz_t(), 2) + 63) / 64;
    if (needed > limbs.size()) limbs.resize(needed, 0);
    mpz_export(limbs.data(), &written, -1, sizeof(uint64_t), 0, 0, magnitude.get_mpz_t());
  }
  // |r| = sum c_k 2^(64 k) with |c_k| < 2^63: each limb plus the borrow is
  // c_k modulo 2^64, read as a signed value.
  std::vector<int64_t> c(static_cast<size_t>(2 * n), 0);
  __int128 borrow = 0;
  for (size_t k = 0; k < limbs.size(); ++k) {
    const __int128 v = static_cast<__int128>(limbs[k]) + borrow;
    const int64_t ck = static_cast<int64_t>(static_cast<uint64_t>(v));
    borrow = (v - ck) >> 64;
    if (k < c.size()) {
      c[k] = ck;
    } else if (ck != 0) {
      std::abort();  // a coefficient beyond 2n-2: the packing broke
    }
  }
  if (borrow != 0) std::abort();
  if (sgn(r) < 0) {
    for (auto& v : c) v = -v;
  }
  return c;
}

std::vector<int64_t> schoolbook_coefficients(const Digit* x, const Digit* y, int64_t n) {
  std::vector<int64_t> c(static_cast<size_t>(2 * n), 0);
  for (int64_t a = 0; a < n; ++a) {
    for (int64_t b = 0; b < n; ++b) c[static_cast<size_t>(a + b)] += int64_t{x[a]} * y[b];
  }
  return c;
}

::testing::AssertionResult same_value(const Digit* z, const std::vector<int64_t>& expected) {
  const int64_t count = static_cast<int64_t>(expected.size());
  __int128 carry = 0;
  for (int64_t i = count - 1; i >= 0; --i) {
    const __int128 v = static_cast<__int128>(expected[static_cast<size_t>(i)]) - z[i] + carry;
    if (i > 0 ? v % 10000 != 0 : v != 0) {
      return ::testing::AssertionFailure()
             << "values differ; lowest differing digit " << i << " of " << count << ": got "
             << z[i] << ", expected coefficient " << expected[static_cast<size_t>(i)]
             << " (difference carried up to there: " << static_cast<long long>(v) << ")";
    }
    carry = v / 10000;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_value(const Digit* a, const Digit* b, int64_t count) {
  std::vector<int64_t> expected(a, a + count);
  return same_value(b, expected);
}

::testing::AssertionResult balanced_between(const Digit* z, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; ++i) {
    if (z[i] < -5000 || z[i] > 5000) {
      return ::testing::AssertionFailure() << "digit " << i << " = " << z[i]
                                           << " is outside -5000..5000";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<int64_t> carry_candidates(int64_t v) {
  const int64_t below = floor_div(v, 10000);
  const int64_t rest = v - 10000 * below;  // 0..9999
  if (rest == 5000) return {below, below + 1};
  return {rest < 5000 ? below : below + 1};
}

std::vector<int64_t> estimate_candidates(int64_t first, int64_t second) {
  std::vector<int64_t> out;
  for (int64_t t1 : carry_candidates(second)) {
    for (int64_t t0 : carry_candidates(first + t1)) {
      bool seen = false;
      for (int64_t o : out) seen = seen || o == t0;
      if (!seen) out.push_back(t0);
    }
  }
  return out;
}

GuardedDigits::GuardedDigits(int64_t count)
    : count_(count), storage_(static_cast<size_t>(count + 2 * kGuard), kSentinel) {
  for (int64_t i = 0; i < count; ++i) data()[i] = kUnwritten;
}

::testing::AssertionResult GuardedDigits::guards_intact() const {
  for (int64_t g = 0; g < kGuard; ++g) {
    if (storage_[static_cast<size_t>(g)] != kSentinel) {
      return ::testing::AssertionFailure() << "guard digit " << (g - kGuard) << " overwritten";
    }
    if (storage_[static_cast<size_t>(kGuard + count_ + g)] != kSentinel) {
      return ::testing::AssertionFailure()
             << "guard digit " << (count_ + g) << " (just past the end) overwritten";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<Digit> edge_square_prefix(std::mt19937_64& rng, int q) {
  // Digit k releases v_k = S_k + c_(k+1) and must leave -5000 with v_k > 0,
  // so v_k = 10000 c_k - 5000 with carry c_k >= 1, and c_q = 0 (the chain
  // starts there). With D = 2 x_0 and cross_k = sum over 0 < a < k of
  // x_a x_(k-a), S_k = D x_k + cross_k, hence
  //   c_(k+1) = R_k - D x_k,  R_k = 10000 c_k - 5000 - cross_k.
  // Each x_k keeps c_(k+1) in 1..3D; the last must make c_q = 0 exactly,
  // which needs R_(q-1) divisible by D: retry until it is. D >= 16000 keeps
  // every x_k near (10000 c_k - cross_k) / D, inside 16 bits (for q = 8 one
  // try in about 10^4 succeeds).
  std::uniform_int_distribution<int64_t> lead(8000, 16000);
  std::uniform_int_distribution<int64_t> slack(0, 1);
  std::vector<int64_t> x(static_cast<size_t>(q));
  for (;;) {
    x[0] = lead(rng);
    const int64_t D = 2 * x[0];
    // S_0 + c_1 = 10000 c_0 - 5000 with c_1 >= 1.
    const int64_t c0 = floor_div(x[0] * x[0] + 5000, 10000) + 1 + slack(rng);
    int64_t c = 10000 * c0 - 5000 - x[0] * x[0];
    bool ok = true;
    for (int k = 1; k < q && ok; ++k) {
      int64_t cross = 0;
      for (int a = 1; a < k; ++a) cross += x[static_cast<size_t>(a)] * x[static_cast<size_t>(k - a)];
      const int64_t R = 10000 * c - 5000 - cross;
      int64_t xk;
      if (k < q - 1) {
        xk = floor_div(R - 1, D) - slack(rng);  // c_(k+1) = R - D xk >= 1
        c = R - D * xk;
      } else {
        ok = R % D == 0;
        xk = R / D;
      }
      ok = ok && xk >= -32767 && xk <= 32767;
      x[static_cast<size_t>(k)] = xk;
    }
    if (ok) break;
  }
  return std::vector<Digit>(x.begin(), x.end());
}

std::vector<Digit> square_ripple_prefix(std::mt19937_64& rng, int q) {
  for (;;) {
    std::vector<Digit> x = edge_square_prefix(rng, q);
    // S_q = 2 x_0 x_q + (terms of the prefix): take the most negative x_q.
    x.push_back(-32767);
    int64_t s_q = 0;
    for (int a = 0; a <= q; ++a) s_q += int64_t{x[static_cast<size_t>(a)]} * x[static_cast<size_t>(q - a)];
    // Row 1's chain ends with the carry of S_q + S_(q+1)/10^4 + ...; the
    // tail is below 2 * 10^6 in magnitude (at most q + 2 products of 16-bit
    // digits over 10^4), so S_q <= -10^8 makes it negative whatever follows
    // in digits q+1 and up, as long as those stay small.
    if (s_q <= -100000000) return x;
  }
}

std::vector<Digit> square_ripple_operand(std::mt19937_64& rng, const std::vector<Digit>& prefix,
                                         int64_t count) {
  std::uniform_int_distribution<int> small(-10, 10);
  std::vector<Digit> x(static_cast<size_t>(count));
  for (auto& d : x) d = static_cast<Digit>(small(rng));
  std::copy(prefix.begin(), prefix.end(), x.begin());
  return x;
}
