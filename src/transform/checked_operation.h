// The product check of one fused operation, as the operation states it:
//   CheckedOperation check(level, "product_high");
//   const auto y_operand = check.operand(y, 1);
//   check.expect(0, check.operand(x, 0), y_operand);
//   check.keep(y_operand);
//   ... transforms, releases (which add what they form) ...
//   check.verify();
// An operand's residue comes from its digits on the one-level path, at
// once; on the two-level path the forward half forms it from the digits it
// reads (the operand's place in columns_forward*: 0, 1 or 2), and it is
// taken when verify compares. verify throws ProductCheckFailed when the
// products do not match their operands. Without a check at the level (or
// in a build without checks) every call does nothing.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/fault_injector.h"
#include "transform/level.h"
#include "transform/product_check.h"
#include "transform/residue_lanes.h"

class CheckedOperation {
 public:
  // A residue, or the place of the operand whose residue the forward half
  // forms (forward >= 0).
  struct Operand {
    int64_t residue = 0;
    int forward = -1;
  };

  CheckedOperation(const Level& level, const char* name)
      : check_(QUORVEX_PRODUCT_CHECKS ? level.check : nullptr),
        name_(name),
        digits_(level.operand_digits()),
        two_level_(level.plan.kind == PlanKind::two_level) {
    if (check_ != nullptr) check_->begin();
    if (level.check != nullptr && level.check->faults != nullptr) {
      level.check->faults->operation_starts(level.check->large);
    }
  }

  // Operand x of the level's length, at place `forward` of the forward half.
  Operand operand(const Digit* x, int forward) const {
    if (check_ == nullptr) return {};
    if (two_level_) return {0, forward};
    return {check_->residue_of(x, digits_), -1};
  }
  // The number whose transform the level keeps (cache).
  Operand kept() const { return {check_ ? check_->kept() : 0, -1}; }

  // Product k (0, then 1 for a second) must be a * b.
  void expect(int k, Operand a, Operand b) {
    products_[k][0] = a;
    products_[k][1] = b;
    if (count_ < k + 1) count_ = k + 1;
  }
  // The level's kept transform is now that of a (once verified).
  void keep(Operand a) {
    kept_ = a;
    keeps_ = true;
  }
  // One-level: a product transformed back into work is summed here.
  void one_level_product(const Level& level, const ComplexDouble* work) const {
    if (check_) check_one_level_product(level, work);
  }
  void verify() const {
    if (check_ == nullptr) return;
    int64_t expected = 0;
    for (int k = 0; k < count_; ++k) {
      expected = residue_sum(expected, residue_product(value(products_[k][0]),
                                                       value(products_[k][1])));
    }
    if (keeps_) check_->keep(value(kept_));
    check_->verify(expected, name_);
  }

 private:
  int64_t value(Operand a) const {
    return a.forward >= 0 ? check_->forward_residue(a.forward) : a.residue;
  }

  ProductCheck* check_;
  const char* name_;
  int64_t digits_;
  bool two_level_;
  Operand products_[2][2];
  int count_ = 0;
  Operand kept_;
  bool keeps_ = false;
};
