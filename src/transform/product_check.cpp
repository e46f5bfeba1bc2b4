#include "transform/product_check.h"

#include <random>

#include "transform/level.h"
#include "transform/residue_lanes.h"
#include "transform/row_lanes.h"
#include "transform/simd.h"

namespace {

using Lanes = NativeRows;
constexpr int kLanes = Lanes::kRows;

// The operand residue goes by chunks of four tiles of kLanes x 8 digits:
// tile t of the chunk at digit c holds digit c + 8 kLanes t + 8 s + j in
// lane s, column j, whose power r^(8 kLanes t + j) (the same in every lane)
// is split into two 24-bit halves so that each digit times a half is exact
// and 32 of them add up exactly (|digit| < 2^15: below 2^44). The chunks
// go by Horner's rule with r^(32 kLanes); the lanes' own factor r^(8 s)
// comes in at the end.
constexpr int kChunkTiles = 4;
constexpr int64_t kChunkDigits = int64_t{kChunkTiles} * 8 * kLanes;
constexpr double kHalfSplit = 0x1p24;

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

void ProductCheck::prepare(const LevelPlan& plan, int64_t point) {
  point_ = point;
  column_powers_.clear();
  row_powers_.clear();
  operand_digits_ = plan.kind == PlanKind::two_level ? int64_t{plan.rows} * plan.cols : plan.rows;
  if (plan.kind == PlanKind::two_level) {
    const int64_t N = operand_digits_;
    for (int64_t q = 0, w = 1; q < plan.cols; ++q, w = residue_product(w, point)) {
      column_powers_.push_back(as_double(w));
    }
    const int64_t row_step = power_of(point, plan.cols), wrap = power_of(point, N);
    for (int64_t i = 0, w = 1; i < plan.rows; ++i, w = residue_product(w, row_step)) {
      row_powers_.push_back({as_double(w), as_double(residue_product(w, wrap))});
    }
  } else if (plan.kind == PlanKind::one_level) {
    const int64_t wrap = power_of(point, plan.rows);
    for (int64_t j = 0, w = 1; j < plan.rows; ++j, w = residue_product(w, point)) {
      row_powers_.push_back({as_double(w), as_double(residue_product(w, wrap))});
    }
  }
  tile_high_.assign(kChunkTiles * 8, 0);
  tile_low_.assign(kChunkTiles * 8, 0);
  for (int t = 0; t < kChunkTiles; ++t) {
    for (int j = 0; j < 8; ++j) {
      const int64_t w = power_of(point, int64_t{8} * kLanes * t + j);
      tile_high_[8 * t + j] = static_cast<double>(w >> 24);
      tile_low_[8 * t + j] = static_cast<double>(w & ((int64_t{1} << 24) - 1));
    }
  }
  lane_powers_.assign(kLanes, ComplexDouble{});
  for (int s = 0; s < kLanes; ++s) lane_powers_[s] = {as_double(power_of(point, 8 * s)), 0};
  chunk_power_ = as_double(power_of(point, kChunkDigits));
  kept_ = 0;
  products_ = 0;
}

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
  Lanes acc = Lanes::splat(0);
  const Lanes step = Lanes::splat(chunk_power_);
  for (int64_t c = count - kChunkDigits; c >= 0; c -= kChunkDigits) {
    Lanes high = Lanes::splat(0), low = Lanes::splat(0);
    for (int t = 0; t < kChunkTiles; ++t) {
      Lanes columns[8];
      Lanes::load_digit_tile(x + c + int64_t{8} * kLanes * t, 8, columns);
      for (int j = 0; j < 8; ++j) {
        high = fmadd(columns[j], Lanes::splat(tile_high_[8 * t + j]), high);
        low = fmadd(columns[j], Lanes::splat(tile_low_[8 * t + j]), low);
      }
    }
    const Lanes chunk = reduce_lanes(high * Lanes::splat(kHalfSplit)) + low;
    acc = times_lanes(acc, step) + chunk;
  }
  Lanes lane_power, unused;
  Lanes::load_parts(lane_powers_.data(), lane_power, unused);
  return lanes_residue(times_lanes(acc, lane_power));
}

void ProductCheck::expect(int k, int64_t a, int64_t b) {
  if (k == 0) {
    products_ = 0;
    unformable_.store(false, std::memory_order_relaxed);
  }
  expected_[k] = residue_product(a, b);
  formed_[k].store(0, std::memory_order_relaxed);
  if (products_ < k + 1) products_ = k + 1;
}

void ProductCheck::add_formed(int k, int64_t residue) {
  if (residue >= kResiduePrime || residue < 0) {
    unformable_.store(true, std::memory_order_relaxed);
    return;
  }
  formed_[k].fetch_add(residue, std::memory_order_relaxed);
}

void ProductCheck::verify(const char* operation) {
  const int products = products_;
  products_ = 0;
  bool right = !unformable_.load(std::memory_order_relaxed);
  for (int k = 0; k < products; ++k) {
    right = right && formed_[k].load(std::memory_order_relaxed) % kResiduePrime == expected_[k];
  }
  if (!right) throw ProductCheckFailed(operation);
}

void check_one_level_product(const Level& level, int k, const ComplexDouble* work) {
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
  for (; j < n; ++j) {
    ScalarRows re, im, weight_re, weight_im;
    ScalarRows::load_parts(work + j, re, im);
    ScalarRows::load_parts(level.weights + j, weight_re, weight_im);
    const RowCoefficients<ScalarRows> v = unweigh_lanes(re, im, weight_re, weight_im);
    const ScalarRows sum = times_lanes(v.low, ScalarRows::splat(powers[j].re)) +
                           times_lanes(v.high, ScalarRows::splat(powers[j].im));
    formed = residue_sum(formed, canonical_residue(sum.v));
  }
  check->add_formed(k, formed);
}

int64_t random_check_point() {
  std::random_device source;
  const uint64_t bits = (uint64_t{source()} << 32) ^ source();
  return 2 + static_cast<int64_t>(bits % static_cast<uint64_t>(kResiduePrime - 3));
}
