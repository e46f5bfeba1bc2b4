// The product check of one fused operation, as the operation states it:
//   CheckedOperation check(level, "product_high");
//   check.expect(0, check.residue(x), check.residue(y));
//   ... transforms, releases (which add what they form) ...
//   check.verify();
// verify throws ProductCheckFailed when a product does not match its
// operands. Without a check at the level (or in a build without checks)
// every call does nothing.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/fault_injector.h"
#include "transform/level.h"
#include "transform/product_check.h"

class CheckedOperation {
 public:
  CheckedOperation(const Level& level, const char* name)
      : check_(QUORVEX_PRODUCT_CHECKS ? level.check : nullptr),
        name_(name),
        digits_(level.operand_digits()) {
    if (level.check != nullptr && level.check->faults != nullptr) {
      level.check->faults->operation_starts(level.check->large);
    }
  }

  // X(r) of an operand of the level's length.
  int64_t residue(const Digit* x) const { return check_ ? check_->residue_of(x, digits_) : 0; }
  // Product k (0, then 1 for a second) must be a * b (residues).
  void expect(int k, int64_t a, int64_t b) const {
    if (check_) check_->expect(k, a, b);
  }
  // The level's kept transform is now that of the number of residue a.
  void keep(int64_t a) const {
    if (check_) check_->keep(a);
  }
  int64_t kept() const { return check_ ? check_->kept() : 0; }
  // One-level: a product transformed back into work is summed here.
  void one_level_product(const Level& level, const ComplexDouble* work) const {
    if (check_) check_one_level_product(level, work);
  }
  void verify() const {
    if (check_) check_->verify(name_);
  }

 private:
  ProductCheck* check_;
  const char* name_;
  int64_t digits_;
};
