// Every product of a transform checked against its operands as it is formed.
//
// The weighted convolution of two N-digit numbers x and y gives, slot by
// slot, the low coefficients L_j = P_j and the wrapped ones H_j = P_(j+N)
// of the full product P_k = sum x[a] y[b] (a + b = k). So for the prime
// p = 2^48 - 59 and a point r drawn at random once per run,
//   sum_j (L_j r^j + H_j r^(j+N)) == X(r) Y(r)  (mod p),
// X(r) = sum_i x[i] r^i, must hold exactly for the rounded coefficients that
// the releases use. A wrong coefficient pattern E(r) = sum_k e_k r^k, not all
// e_k zero mod p, is a nonzero polynomial of degree below 2N: it vanishes at
// no more than 2N - 1 of the p points, so a fault escapes with probability
// below 2N / p (2^-20 at the largest plan, far less below), and a single
// wrong coefficient e (|e| < p, a flipped bit) never escapes: e r^k != 0.
// docs/arithmetic.md gives the costs and where each part is formed.
//
// An operation begins, its two-level forward half forms its operands'
// residues as it reads their digits (add_forward), the releases add what
// they form (add_formed), both from every thread of a team, and the
// operation ends with verify, which throws ProductCheckFailed on a mismatch:
// the pi layer redoes the step from its last good state. An operation of
// two products is checked on their sum (formed_residue.h).
// transform/checked_operation.h is how an operation says all this.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "digits/digit.h"
#include "transform/complex_double.h"
#include "transform/level_plan.h"

// A build for benchmarks may leave the checks out (cmake
// -DQUORVEX_PRODUCT_CHECKS=OFF); a normal build always checks.
#ifndef QUORVEX_PRODUCT_CHECKS
#define QUORVEX_PRODUCT_CHECKS 1
#endif

class FaultInjector;
struct Level;

// The operation whose product did not match its operands.
class ProductCheckFailed : public std::exception {
 public:
  explicit ProductCheckFailed(const char* operation) : operation_(operation) {}
  const char* what() const noexcept override { return "a product failed its check"; }
  const char* operation() const { return operation_; }

 private:
  const char* operation_;
};

// The check of one level: the powers of r that its plan needs and the state
// of the operation running there.
class ProductCheck {
 public:
  // Tables for `plan` (one- or two-level) at the point r, 1 < r < p.
  void prepare(const LevelPlan& plan, int64_t point);

  // X(r) mod p of count digits (any count): the one-level operands, which
  // lie in the caches; the two-level ones are formed by the forward half.
  int64_t residue_of(const Digit* x, int64_t count) const;

  // A new operation: nothing formed yet.
  void begin();
  // The two-level forward half: adds to the residue of its operand k
  // (0..2), and the residue so formed.
  void add_forward(int k, int64_t residue);
  int64_t forward_residue(int k) const;
  // The residue of the number whose transform the level keeps (cache).
  void keep(int64_t residue) { kept_ = residue; }
  int64_t kept() const { return kept_; }

  // Adds a residue formed by a release (any thread); kResiduePrime (no
  // residue: a value that is not an integer) fails the check.
  void add_formed(int64_t residue);
  // Ends the operation: throws ProductCheckFailed(operation) if its
  // products formed a residue other than `expected`.
  void verify(int64_t expected, const char* operation) const;

  // Two-level: {r^q, r^(q + N)} for the columns q < Q, and {r^(Q i), 0}
  // for the digit rows i < P, r^(Q i) also split into its halves
  // {floor(w / 2^24), w mod 2^24} (row_halves). One-level: {r^j, r^(j + n)}
  // for the slots j < n.
  const ComplexDouble* column_powers() const { return column_powers_.data(); }
  const ComplexDouble* row_powers() const { return row_powers_.data(); }
  const ComplexDouble* row_halves() const { return row_halves_.data(); }

  // Where the run's injected faults come from (nullptr: none), and whether
  // this level's products are among those they may hit.
  FaultInjector* faults = nullptr;
  bool large = false;

 private:
  int64_t point_ = 0;
  int64_t operand_digits_ = 0;
  std::vector<ComplexDouble> column_powers_;
  std::vector<ComplexDouble> row_powers_;
  std::vector<ComplexDouble> row_halves_;
  // The operand residue by chunks of digits (see product_check.cpp).
  std::vector<double> chunk_high_, chunk_low_;
  double chunk_power_ = 0;

  std::atomic<int64_t> forward_[3] = {};
  std::atomic<int64_t> formed_{0};
  std::atomic<bool> unformable_{false};
  int64_t kept_ = 0;
};

// The check of a one-level product: the slots of work (transformed back)
// unweighed and rounded as the releases do it, summed with their powers.
void check_one_level_product(const Level& level, const ComplexDouble* work);

// A fresh point for a run: 2 <= r < p - 1, from the system's random source.
int64_t random_check_point();
