#include "transform/tables.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/worker_pool.h"
#include "transform/fft.h"

namespace {
// The double nearest to -1/3: the weights of a product enter three times
// (once per operand, once on the way back), and s^3 = 1/n cancels the
// unscaled inverse transform.
constexpr double kMinusThird = -0.3333333333333333;
constexpr double kHalfPi = 1.5707963267948966;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

struct LongComplex {
  long double re, im;
};

// exp(2 pi i k / M) for 0 <= k < M, M a power of two, as the product of two
// long double roots from tables of about sqrt(M) entries: k = hi * S + lo,
// root(k) = high[hi] * low[lo]. Each table entry is cosl/sinl of an angle
// below 2 pi, within about 2^-63 of the root; the product adds a few 2^-64,
// so the root is known to about 2^-61, far inside the 2^-53 half-ulp of the
// double it is rounded to. Only 2 sqrt(M) sines are taken, not M: the fill
// of a 2^26-entry table costs a complex long double product per entry.
class UnitRoots {
 public:
  // `scratch`: unit_roots_scratch_bytes(m) bytes, or nullptr to allocate.
  UnitRoots(int64_t m, void* scratch)
      : low_bits_(std::bit_width(static_cast<uint64_t>(m)) / 2),
        low_count_(int64_t{1} << low_bits_),
        owned_(scratch == nullptr ? low_count_ + (m >> low_bits_) : 0),
        low_(scratch == nullptr ? owned_.data() : static_cast<LongComplex*>(scratch)),
        high_(low_ + low_count_) {
    fill(low_, low_count_, 1, m);
    fill(high_, m >> low_bits_, low_count_, m);
  }

  LongComplex operator()(int64_t k) const {
    const LongComplex h = high_[k >> low_bits_];
    const LongComplex l = low_[k & (low_count_ - 1)];
    return {h.re * l.re - h.im * l.im, h.re * l.im + h.im * l.re};
  }

  // Bytes of both tables for M.
  static int64_t scratch_bytes(int64_t m) {
    const int low_bits = std::bit_width(static_cast<uint64_t>(m)) / 2;
    return ((int64_t{1} << low_bits) + (m >> low_bits)) * int64_t{sizeof(LongComplex)};
  }

 private:
  // roots[e] = exp(2 pi i (e * step) / m) for e = 0..count-1.
  static void fill(LongComplex* roots, int64_t count, int64_t step, int64_t m) {
    for (int64_t e = 0; e < count; ++e) {
      const long double angle = kTwoPi * static_cast<long double>(e * step) / m;
      roots[e] = {std::cos(angle), std::sin(angle)};
    }
  }

  int low_bits_;
  int64_t low_count_;
  std::vector<LongComplex> owned_;
  LongComplex* low_;
  LongComplex* high_;
};
}  // namespace

void build_weight_table(PlanKind kind, int length, ComplexDouble* destination) {
  if (length <= 0) return;
  const double scale = kind == PlanKind::one_level ? std::pow(static_cast<double>(length), kMinusThird) : 1.0;
  const double step = kHalfPi / length;
  for (int j = 0; j < length; ++j) {
    const long double angle = static_cast<long double>(j) * step;
    destination[j] = {static_cast<double>(scale * std::cos(angle)),
                      static_cast<double>(scale * std::sin(angle))};
  }
}

// The angle 2 pi (f + 1/4) q / N is 2 pi k / (4N) with the exact integer
// k = q (4f + 1) < 4N (f < P, q < Q): no rounded step, no argument reduction.
int64_t twiddle_scratch_bytes(int rows, int cols) {
  return UnitRoots::scratch_bytes(4 * static_cast<int64_t>(rows) * cols);
}

void build_twiddle_table(int rows, int cols, int block_width, ComplexDouble* destination,
                         WorkerPool* team, void* scratch) {
  const int64_t total = static_cast<int64_t>(rows) * cols;
  const double scale = std::pow(static_cast<double>(total), kMinusThird);
  const UnitRoots root(4 * total, scratch);
  const auto turn = [rows](int j) { return 4 * static_cast<int64_t>(fftfreq_c(j, rows)) + 1; };
  const auto fill_blocks = [&](int64_t begin, int64_t end, int) {
    ComplexDouble* out = destination + begin * rows;
    for (int64_t b = begin; b < end; ++b) {
      const int d = cols - block_width - static_cast<int>(b) * block_width;
      for (int j = 0; j < rows; ++j) {
        const LongComplex t = root(d * turn(j));
        *out++ = {static_cast<double>(scale * t.re), static_cast<double>(scale * t.im)};
      }
    }
  };
  const int64_t blocks = cols / block_width;
  if (team != nullptr) {
    team->for_each_range(blocks, fill_blocks);
  } else {
    fill_blocks(0, blocks, 0);
  }
  ComplexDouble* out = destination + twiddle_column_index(rows, cols, block_width, 0, 0);
  for (int j = 0; j < rows; ++j) {
    for (int r = 0; r < block_width; ++r) {
      const LongComplex t = root(r * turn(j));
      *out++ = {static_cast<double>(t.re), static_cast<double>(t.im)};
    }
  }
}
