/*
 * Compares a product with its operands by evaluating both as polynomials at one point r modulo
 * kResiduePrime. prepare builds the tables of powers of r for a plan, which residue_of and
 * check_one_level_product then read. For each product, begin clears the atomic sums, add_forward
 * and add_formed collect partial residues in whatever order they arrive, and verify compares the
 * formed sum with the expected residue and throws on a mismatch. The atomics are relaxed, so they
 * order nothing else: begin must come before the first add, and the adds must be finished before
 * verify reads.
 */
#include "transform/product_check.h"

#include <cstring>
#include <random>

#include "transform/level.h"
#include "transform/residue_lanes.h"
#include "transform/row_lanes.h"
#include "transform/simd.h"

namespace {

using Lanes = NativeRows;
constexpr int kLanes = Lanes::kRows;

// The operand residue goes by chunks of 256 digits read straight from the
// array, kLanes at a time as doubles. Digit j of a chunk is
// multiplied by r^j split into two 24-bit halves, so that each product is
// exact and the 256 / kLanes products of a lane add up exactly
// (|digit| < 2^15: below 2^47); the chunks go by Horner's rule with r^256.
constexpr int kChunkDigits = 256;
constexpr double kHalfSplit = 0x1p24;

// Squares r once per bit of e and multiplies in the squares whose bit is set: e = 5 (binary 101)
// takes r, skips r^2 and takes r^4. An exponent of 0 gives 1.
int64_t power_of(int64_t r, int64_t e) {
  int64_t result = 1;
  while (e > 0) {
    if (e & 1) result = residue_product(result, r);
    r = residue_product(r, r);
    e >>= 1;
  }
  return result;
}

double as_double(int64_t residue) { return static_cast<double>(residue); }

}  // namespace

// The tables hold for this plan and this point only, so a change of either needs a new call. A
// plan of kind none leaves the row and column tables empty but still fills the chunk tables.
void ProductCheck::prepare(const LevelPlan& plan, int64_t point) {
  point_ = point;
  column_powers_.clear();
  row_powers_.clear();
  row_halves_.clear();
  operand_digits_ = plan.kind == PlanKind::two_level ? int64_t{plan.rows} * plan.cols : plan.rows;
  if (plan.kind == PlanKind::two_level) {
    const int64_t wrap = power_of(point, operand_digits_);
    for (int64_t q = 0, w = 1; q < plan.cols; ++q, w = residue_product(w, point)) {
      column_powers_.push_back({as_double(w), as_double(residue_product(w, wrap))});
    }
    const int64_t row_step = power_of(point, plan.cols);
    for (int64_t i = 0, w = 1; i < plan.rows; ++i, w = residue_product(w, row_step)) {
      row_powers_.push_back({as_double(w), 0});
      row_halves_.push_back({static_cast<double>(w >> 24),
                             static_cast<double>(w & ((int64_t{1} << 24) - 1))});
    }
  } else if (plan.kind == PlanKind::one_level) {
    // Here one entry serves both halves of a slot: r^j for the low coefficient P_j and r^(j+n) for
    // the wrapped one, P_(j+n).
    const int64_t wrap = power_of(point, plan.rows);
    for (int64_t j = 0, w = 1; j < plan.rows; ++j, w = residue_product(w, point)) {
      row_powers_.push_back({as_double(w), as_double(residue_product(w, wrap))});
    }
  }
  chunk_high_.assign(kChunkDigits, 0);
  chunk_low_.assign(kChunkDigits, 0);
  for (int64_t j = 0, w = 1; j < kChunkDigits; ++j, w = residue_product(w, point)) {
    chunk_high_[j] = static_cast<double>(w >> 24);
    chunk_low_[j] = static_cast<double>(w & ((int64_t{1} << 24) - 1));
  }
  chunk_power_ = as_double(power_of(point, kChunkDigits));
  kept_ = 0;
}

// x[0] is the constant term, so both paths start from the last digit. A count of 600 is no
// multiple of 256 and goes digit by digit; 512 goes as two chunks, the upper one multiplied by
// r^256 before the lower joins.
int64_t ProductCheck::residue_of(const Digit* x, int64_t count) const {
  if (count <= 0 || count % kChunkDigits != 0) {
    // Horner's rule one digit at a time: the small operands.
    ScalarRows acc = ScalarRows::splat(0);
    const ScalarRows r = ScalarRows::splat(as_double(point_));
    for (int64_t m = count - 1; m >= 0; --m) {
      acc = times_lanes(acc, r) + ScalarRows::splat(x[m]);
    }
    return canonical_residue(acc.v);
  }
  // Two sums of each half, so that the additions overlap.
  constexpr int kSteps = kChunkDigits / kLanes;
  Lanes acc = Lanes::splat(0);
  const Lanes step = Lanes::splat(chunk_power_);
  const double* high_powers = chunk_high_.data();
  const double* low_powers = chunk_low_.data();
  for (int64_t c = count - kChunkDigits; c >= 0; c -= kChunkDigits) {
    Lanes high = Lanes::splat(0), low = Lanes::splat(0), high2 = high, low2 = low;
    // Two vectors a step: kSteps must be even, or the last load would run past the chunk.
    for (int v = 0; v < kSteps; v += 2) {
      const Lanes d = Lanes::load_digits(x + c + v * kLanes);
      const Lanes d2 = Lanes::load_digits(x + c + (v + 1) * kLanes);
      high = fmadd(d, Lanes::load_doubles(high_powers + v * kLanes), high);
      low = fmadd(d, Lanes::load_doubles(low_powers + v * kLanes), low);
      high2 = fmadd(d2, Lanes::load_doubles(high_powers + (v + 1) * kLanes), high2);
      low2 = fmadd(d2, Lanes::load_doubles(low_powers + (v + 1) * kLanes), low2);
    }
    // The high sum is reduced before the low one joins: scaled by 2^24 it can approach 2^71, where
    // a double would round the low digits away.
    const Lanes chunk = reduce_lanes((high + high2) * Lanes::splat(kHalfSplit)) + (low + low2);
    acc = times_lanes(acc, step) + chunk;
  }
  return lanes_residue(acc);
}

void ProductCheck::begin() {
  for (std::atomic<int64_t>& residue : forward_) residue.store(0, std::memory_order_relaxed);
  formed_.store(0, std::memory_order_relaxed);
  unformable_.store(false, std::memory_order_relaxed);
}

void ProductCheck::add_forward(int k, int64_t residue) {
  forward_[k].fetch_add(residue, std::memory_order_relaxed);
}

// The sum is reduced only here, so the added residues must be non-negative (% keeps the sign) and
// their plain sum must fit 64 bits.
int64_t ProductCheck::forward_residue(int k) const {
  return forward_[k].load(std::memory_order_relaxed) % kResiduePrime;
}

// A residue out of range is not added but marks the whole product as failed until the next begin,
// whatever the other parts sum to.
void ProductCheck::add_formed(int64_t residue) {
  if (residue >= kResiduePrime || residue < 0) {
    unformable_.store(true, std::memory_order_relaxed);
    return;
  }
  formed_.fetch_add(residue, std::memory_order_relaxed);
}

// expected must already lie in 0..kResiduePrime-1, since only the formed side is reduced.
void ProductCheck::verify(int64_t expected, const char* operation) const {
  const bool right = !unformable_.load(std::memory_order_relaxed) &&
                     formed_.load(std::memory_order_relaxed) % kResiduePrime == expected;
  if (!right) throw ProductCheckFailed(operation);
}

// Needs work after the inverse transform but before it is overwritten, and a check prepared for
// this level's plan. It only adds the formed residue; the comparison is left to verify.
void check_one_level_product(const Level& level, const ComplexDouble* work) {
  ProductCheck* const check = level.check;
  if (check == nullptr) return;
  const int n = level.plan.rows;
  const ComplexDouble* powers = check->row_powers();
  int j = 0;
  Lanes acc = Lanes::splat(0);
  for (; j + kLanes <= n; j += kLanes) {
    Lanes re, im, weight_re, weight_im, low_power, high_power;
    Lanes::load_parts(work + j, re, im);
    Lanes::load_parts(level.weights + j, weight_re, weight_im);
    Lanes::load_parts(powers + j, low_power, high_power);
    const RowCoefficients<Lanes> v = unweigh_lanes(re, im, weight_re, weight_im);
    acc = reduce_lanes(acc + times_lanes(v.low, low_power) + times_lanes(v.high, high_power));
  }
  int64_t formed = lanes_residue(acc);
  // Takes the slots that do not fill a vector; with n a power of two, that happens only when n is
  // below kLanes.
  for (; j < n; ++j) {
    ScalarRows re, im, weight_re, weight_im;
    ScalarRows::load_parts(work + j, re, im);
    ScalarRows::load_parts(level.weights + j, weight_re, weight_im);
    const RowCoefficients<ScalarRows> v = unweigh_lanes(re, im, weight_re, weight_im);
    const ScalarRows sum = times_lanes(v.low, ScalarRows::splat(powers[j].re)) +
                           times_lanes(v.high, ScalarRows::splat(powers[j].im));
    formed = residue_sum(formed, canonical_residue(sum.v));
  }
  check->add_formed(formed);
}

int64_t random_check_point() {
  std::random_device source;
  const uint64_t bits = (uint64_t{source()} << 32) ^ source();
  // The remainder is 0..kResiduePrime-4, so the point lies in 2..kResiduePrime-2. That leaves out
  // 0, which would see only the constant term, and 1 and -1, whose powers repeat at once, so that
  // exchanged coefficients could go unnoticed.
  return 2 + static_cast<int64_t>(bits % static_cast<uint64_t>(kResiduePrime - 3));
}
