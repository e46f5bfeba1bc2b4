#include "transform/fault_injector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

FaultInjector::FaultInjector(int64_t faults, int64_t operations, uint64_t seed) : state_(seed) {
  if (faults >= operations) {
    every_ = faults > 0;
    return;
  }
  // `faults` distinct indices, drawn until that many are found (faults <
  // operations; a repeated run may have billions of operations, so no
  // table of them is made).
  std::set<int64_t> chosen;
  while (static_cast<int64_t>(chosen.size()) < faults) {
    chosen.insert(static_cast<int64_t>(next_random() % static_cast<uint64_t>(operations)));
  }
  chosen_.assign(chosen.begin(), chosen.end());
}

void FaultInjector::arm_next(FaultSide side) {
  test_armed_ = true;
  test_side_ = side;
}

uint64_t FaultInjector::next_random() {
  // splitmix64: a seed gives the same faults on every machine.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void FaultInjector::operation_starts(bool large) {
  armed_ = false;
  if (test_armed_) {
    test_armed_ = false;
    armed_ = true;
    side_ = test_side_;
    return;
  }
  if (!large) return;
  const int64_t index = seen_++;
  if (every_ || std::binary_search(chosen_.begin(), chosen_.end(), index)) {
    armed_ = true;
    side_ = next_random() % 2 == 0 ? FaultSide::forward : FaultSide::inverse;
  }
}

void FaultInjector::at_point(FaultSide side, ComplexDouble* data, int64_t rows, int64_t cols,
                             int64_t pitch) {
  if (!armed_ || side != side_) return;
  armed_ = false;
  const int64_t row = static_cast<int64_t>(next_random() % static_cast<uint64_t>(rows));
  const int64_t col = static_cast<int64_t>(next_random() % static_cast<uint64_t>(cols));
  ComplexDouble& value = data[row * pitch + col];
  double& part = next_random() % 2 == 0 ? value.re : value.im;
  // The highest mantissa bit: the value moves by a quarter to a half of
  // itself. A value too small for that to show (a part near zero) is moved
  // by 2^20 instead, far more than a coefficient's rounding can absorb.
  const double before = part;
  uint64_t bits;
  std::memcpy(&bits, &part, sizeof bits);
  bits ^= uint64_t{1} << 51;
  std::memcpy(&part, &bits, sizeof bits);
  if (!(std::fabs(part - before) >= 1024)) part = before + 0x1p20;
  ++injected_;
}
