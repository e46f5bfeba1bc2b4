// Rounding margin of the weighted convolution: squares a number through the
// real frames and reports how far the unweighted coefficients L and H come
// from the nearest integers. The releases round them blindly, so the margin
// to 1/2 is the whole safety of a product.
//
// Operands of N digits: random balanced digits (uniform in -5000..5000) and
// the worst cases, every digit 5000 and every digit -5000 (the largest
// coefficients, 2.5e7 * N at the middle). Paths:
//   one-level (N = 2^10 .. 2^13): weigh, fft_forward, fft_multiply (square),
//     fft_inverse, unweigh;
//   two-level (N = 2^12 .. 2^27): columns_forward, rows_square and, block by
//     block, columns_inverse and the unweighting by the row weights.
// Checks beside the distance: for the constant operands every coefficient
// must round to its exact value (25e6 * (k+1), then 25e6 * (2N-1-k)), and
// the largest error against that value is printed ("max |err|"); for
// random ones the rounded coefficients must satisfy sum P_k = (sum x)^2 and
// sum (-1)^k P_k = (sum (-1)^j x_j)^2.
//
// At 2^27 points the constant operands cannot pass: their middle
// coefficients, 2.5e7 * 2^27 = 3.4e15, lie beyond 2^51, where doubles are
// half an integer apart, so no transform in double returns them exactly
// (measured: 0.5 from the integers, FAIL). Random digits keep the margin
// (measured: 1.2e-3), and the digits of the computation behave like them;
// the failure checks of the releases stand guard for the rest.
//
// Usage: precision_probe [largest exponent, default 27 [smallest, default 10]].
// The 2^26 case needs about 1.3 GB (the work matrix, the operand and the
// twiddle table) and a minute or two; the 2^27 case twice that.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/cache_size.h"
#include "transform/back_block_layout.h"
#include "transform/level_plan.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/tables.h"
#include "transform/two_level.h"

namespace {

enum class Operand { kRandom, kAllPlus5000, kAllMinus5000 };

const char* name_of(Operand kind) {
  switch (kind) {
    case Operand::kRandom:
      return "random";
    case Operand::kAllPlus5000:
      return "all +5000";
    case Operand::kAllMinus5000:
      return "all -5000";
  }
  return "";
}

std::vector<Digit> make_operand(Operand kind, int64_t count, std::mt19937_64& rng) {
  std::vector<Digit> x(count);
  std::uniform_int_distribution<int> balanced(-5000, 5000);
  for (auto& d : x) {
    d = kind == Operand::kRandom ? static_cast<Digit>(balanced(rng))
                                 : static_cast<Digit>(kind == Operand::kAllPlus5000 ? 5000 : -5000);
  }
  return x;
}

// Collects the distances of one square's coefficients and checks them.
class CoefficientCheck {
 public:
  CoefficientCheck(Operand kind, const std::vector<Digit>& x) : kind_(kind), n_(x.size()) {
    for (size_t j = 0; j < x.size(); ++j) {
      sum_ += x[j];
      alternating_ += j % 2 == 0 ? x[j] : -x[j];
    }
  }

  // Coefficient pair of digit position m: L = P_m, H = P_(m+N) (0 for m = N-1).
  void add(int64_t m, long double low, long double high) {
    const long double rounded_low = std::rint(low), rounded_high = std::rint(high);
    worst_low_ = std::max(worst_low_, static_cast<double>(std::fabs(low - rounded_low)));
    worst_high_ = std::max(worst_high_, static_cast<double>(std::fabs(high - rounded_high)));
    const long long pl = static_cast<long long>(rounded_low),
                    ph = static_cast<long long>(rounded_high);
    if (kind_ == Operand::kRandom) {
      // P_m and P_(m+N) enter the sums with the signs of positions m and m+N.
      total_ += static_cast<__int128>(pl) + ph;
      const int sign_m = m % 2 == 0 ? 1 : -1, sign_h = (m + n_) % 2 == 0 ? 1 : -1;
      alternating_total_ += static_cast<__int128>(sign_m) * pl + static_cast<__int128>(sign_h) * ph;
    } else {
      const long long want_low = 25000000LL * (m + 1);
      const long long want_high = m + 1 < n_ ? 25000000LL * (n_ - 1 - m) : 0;
      if (pl != want_low || ph != want_high) exact_ = false;
      worst_error_ = std::max(worst_error_, static_cast<double>(std::fabs(low - want_low)));
      worst_error_ = std::max(worst_error_, static_cast<double>(std::fabs(high - want_high)));
    }
  }

  bool passed() const {
    if (kind_ != Operand::kRandom) return exact_;
    return total_ == static_cast<__int128>(sum_) * sum_ &&
           alternating_total_ == static_cast<__int128>(alternating_) * alternating_;
  }
  double worst_low() const { return worst_low_; }
  double worst_high() const { return worst_high_; }
  // Largest distance from the exact coefficient (constant operands only; the
  // distance to the nearest integer cannot show an error past 1/2).
  bool knows_exact() const { return kind_ != Operand::kRandom; }
  double worst_error() const { return worst_error_; }

 private:
  Operand kind_;
  int64_t n_;
  long long sum_ = 0, alternating_ = 0;
  __int128 total_ = 0, alternating_total_ = 0;
  bool exact_ = true;
  double worst_low_ = 0, worst_high_ = 0, worst_error_ = 0;
};

void print_row(int t, const char* path, Operand kind, const CoefficientCheck& check,
               double seconds) {
  char exact[32] = "-";
  if (check.knows_exact()) std::snprintf(exact, sizeof exact, "%.6e", check.worst_error());
  std::printf("2^%-3d %-9s %-10s %14.6e %14.6e %14s   %-4s %8.2f\n", t, path, name_of(kind),
              check.worst_low(), check.worst_high(), exact, check.passed() ? "ok" : "FAIL",
              seconds);
  std::fflush(stdout);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void probe_one_level(int t, std::mt19937_64& rng) {
  const int n = 1 << t;
  std::vector<ComplexDouble> weights(n), work(n);
  build_weight_table(PlanKind::one_level, n, weights.data());
  for (Operand kind : {Operand::kRandom, Operand::kAllPlus5000, Operand::kAllMinus5000}) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Digit> x = make_operand(kind, n, rng);
    weigh(n, x.data(), weights.data(), work.data());
    fft_forward(n, work.data());
    fft_multiply(n, work.data(), work.data());
    fft_inverse(n, work.data());
    CoefficientCheck check(kind, x);
    for (int j = 0; j < n; ++j) {
      const UnweighedValues c = unweigh_values(work[j], weights[j]);
      check.add(j, c.low, c.high);
    }
    print_row(t, "one-level", kind, check, seconds_since(start));
  }
}

void probe_two_level(int t, std::mt19937_64& rng) {
  const LevelPlan plan = make_level_plan(0, t, longest_row_for(second_level_cache_bytes()));
  const int rows = plan.rows, cols = plan.cols, width = plan.block_width;
  const int64_t n = static_cast<int64_t>(rows) * cols;
  std::vector<ComplexDouble> weights(plan.weight_count), twiddles(plan.twiddle_count);
  std::vector<ComplexDouble> work(static_cast<size_t>(plan.work_size));
  // Every column block of the level: the forward half stages its digit lines
  // in the one its operands leave free.
  std::vector<ComplexDouble> blocks(static_cast<size_t>(plan.block_size) * kScratchSets);
  const ComplexDouble* const block = blocks.data();
  build_weight_table(PlanKind::two_level, rows, weights.data());
  build_twiddle_table(rows, cols, width, twiddles.data());
  Level level;
  level.plan = plan;
  level.weights = weights.data();
  level.twiddles = twiddles.data();
  for (int k = 0; k < kScratchSets; ++k) {
    level.column_blocks[k] = blocks.data() + int64_t{plan.block_size} * k;
  }
  for (Operand kind : {Operand::kRandom, Operand::kAllPlus5000, Operand::kAllMinus5000}) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Digit> x = make_operand(kind, n, rng);
    columns_forward(level, x.data(), work.data());
    rows_square(level, work.data());
    CoefficientCheck check(kind, x);
    for (int d = cols - width; d >= 0; d -= width) {
      columns_inverse(level, d, work.data());
      for (int r = 0; r < width; ++r) {
        for (int i = 0; i < rows; ++i) {
          const UnweighedValues c = unweigh_values(back_block_value(plan, block, r, i), weights[i]);
          check.add(d + r + static_cast<int64_t>(cols) * i, c.low, c.high);
        }
      }
    }
    print_row(t, "two-level", kind, check, seconds_since(start));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : kLargestPlan;
  const int smallest = argc > 2 ? std::atoi(argv[2]) : 10;
  std::mt19937_64 rng(31415);
  std::printf("%-5s %-9s %-10s %14s %14s %14s   %-4s %8s\n", "N", "path", "operand", "max |L-rint|",
              "max |H-rint|", "max |err|", "chk", "seconds");
  for (int t = std::max(smallest, 10); t <= std::min(largest, 13); ++t) probe_one_level(t, rng);
  for (int t = std::max(smallest, 12); t <= std::min(largest, kLargestPlan); ++t) {
    probe_two_level(t, rng);
  }
  return 0;
}
