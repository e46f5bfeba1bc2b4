// The three residual operations (root residual and reciprocal refinement,
// division remainder, reciprocal residual) called in the AGM loop's layout,
// with guard digits and captured reports, and checked against the exact
// oracles of residual_oracle.h. Shared by the fast and the slow tests.
//
// Every check comes in two strengths:
// - any operands: the delivered digits hold the defined quantity modulo the
//   power of 10000 just above the fold (only the carry above the digit that
//   should cancel is dropped), the reports name the right tag, length and
//   value, and a report appears exactly when a checked digit is too large;
// - sound operands (built as the computation's are, so the leading digits
//   cancel): the quantity itself is delivered, with no report.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "digits/digit.h"
#include "transform/level_plan.h"
#include "support/level_buffers.h"
#include "support/residual_oracle.h"

// Sentinel around every destination.
constexpr Digit kResidualGuard = 0x2b2b;
constexpr int64_t kResidualGuardCount = 8;

std::string residual_plan_name(const LevelPlan& plan);

// The kept transform in buf.cache is that of y, element for element: y
// weighted and transformed by one N-point transform (one-level), or the
// forward half and the forward row transforms (two-level), as
// multiply_cached_high and subtract_cached_product_high expect it.
void expect_kept_transform(const LevelBuffers& buf, const std::vector<Digit>& y);

// --- subtract_product_low: z[N..2N] := z - a b from position N - 1 on ---

struct RemainderResult {
  std::vector<Digit> z;  // the 2N + 1 digits after the call
  std::vector<FailureReport> reports;
  bool guards_intact = true;
};

RemainderResult run_subtract_product_low(LevelBuffers& buf, const std::vector<Digit>& a,
                                         const std::vector<Digit>& b,
                                         const std::vector<Digit>& z_in, PlanKind type);

// The folded value at z[N]: the stored digit, or after a report the value
// it describes (one-level prints the fold digit, two-level the top value).
int64_t remainder_fold(const LevelBuffers& buf, const RemainderResult& r);

// z[N..2N] with the folded value at N, in units of position 2N.
mpz_class remainder_value(const LevelBuffers& buf, const RemainderResult& r);

// Checks (Z - A B) * 10000 + z[2N] against remainder_value, Z being the
// integer of z_in[0..2N-1]: modulo 10000^(N+2), and exactly if `sound`.
void expect_remainder(const LevelBuffers& buf, const std::vector<Digit>& a,
                      const std::vector<Digit>& b, const std::vector<Digit>& z_in,
                      const RemainderResult& r, bool sound);

struct DivisionOperands {
  std::vector<Digit> a, b, z;
};

// z = S (2N digits and a spare one), a = the upper half of a denominator in
// 0.5..1, b = q0 = S/A rounded to N digits and moved by `offset` units:
// |Z - A B| <= (|offset| + 1/2) A < 1.5 * 10000^N for |offset| <= 1, so the
// fold digit is at most 2 in magnitude.
DivisionOperands division_operands(std::mt19937_64& rng, int64_t N, int offset);

// --- long_product_low_negated: digits N..2N-1 of -d y, y kept ---

struct ReciprocalResidualResult {
  std::vector<Digit> recip;  // y (N digits), then the N + 1 residual digits
  std::vector<FailureReport> reports;
  bool guards_intact = true;
  const Digit* residual() const { return recip.data() + recip.size() / 2; }
};

// y at recip[0..N-1] and residual_out = recip + N, as the computation places them.
ReciprocalResidualResult run_long_product_low_negated(LevelBuffers& buf,
                                                      const std::vector<Digit>& d,
                                                      const std::vector<Digit>& y, PlanKind type);

int64_t reciprocal_residual_fold(const LevelBuffers& buf, const ReciprocalResidualResult& r);

// The delivered digits with the folded value first: N digits (one-level) or
// N + 1 (two-level, with the digit of coefficient 2N - 1).
mpz_class reciprocal_residual_value(const LevelBuffers& buf, const ReciprocalResidualResult& r);

// Checks (one - (D Y - T)) / 10000^(3N-1-K) + c against the delivered value,
// K = 2N - 1 (one-level) or 2N (two-level), T = the part of D Y from
// coefficient K on, c a carry of the low-end estimate: modulo
// 10000^(digits + 1) with one = 0; exactly, and unreported, when `one` is
// given (10000^(3N) for the residual 1 - d y).
void expect_reciprocal_residual(const LevelBuffers& buf, const std::vector<Digit>& d,
                                const std::vector<Digit>& y, const ReciprocalResidualResult& r,
                                const mpz_class* one);

struct ReciprocalOperands {
  std::vector<Digit> d, y;
};

// d in 0.5..1 (2N digits), y = 10000^(3N) / D rounded to N digits and moved
// by `offset` units: |D Y - 10000^(3N)| < 1.5 * 10000^(2N) for |offset| <= 1,
// a fold digit of at most 2. y[0] holds the integer part (up to 20000).
ReciprocalOperands reciprocal_operands(std::mt19937_64& rng, int64_t N, int offset);

// --- root_residual_and_recip: one coupled Newton step of the square root ---

struct RootStepInput {
  std::vector<Digit> y;     // N/2 digits
  std::vector<Digit> ysq;   // N digits
  std::vector<Digit> root;  // 2N + 1 digits: s, then the radicand digits N..2N
  Digit root_saved = 0;     // the radicand digit at N - 1
};

struct RootStepResult {
  std::vector<Digit> recip;  // 3N/2 digits: y' (N + 1), then the rest of ysq
  std::vector<Digit> root;   // 2N + 1 digits
  double recip_shift = 0;
  std::vector<FailureReport> reports;
  bool guards_intact = true;
};

// The computation's layout: recip = y then ysq, ysq passed as recip + N/2 and
// root_in as root. recip_shift starts at -123.25 to show a missing write.
RootStepResult run_root_residual_and_recip(LevelBuffers& buf, const RootStepInput& in, PlanKind type);

// The report of one side ("iscscsr" seam, "iscscsn" fold), or nullptr.
const FailureReport* root_step_report(const RootStepResult& r, const std::string& side);

int64_t root_step_fold(const RootStepResult& r, int64_t N);

// root[N..2N] with the folded value at N, in units of position 2N.
mpz_class root_step_residual(const RootStepResult& r, int64_t N);

// Checks, with S, Y, YSQ the integers of s, y, ysq and A_k the coefficients
// of ysq * s:
//   recip[0..N] = 2 Y 10000^(N/2+1) - 2 (S YSQ - T) / 10000^(N-1) + c
//     modulo 10000^(N/2+2) (T: the part from coefficient N on; c: a carry
//     of the estimate from -2 A_(N+1), -2 A_N),
//   root[N..2N] = V - 10000 S^2 modulo 10000^(N+2) (V: root_saved and the
//     radicand digits N..2N),
// the seam and fold digits against their reports, recip_shift, and that
// nothing else changed. With `radicand` (all 2N + 1 digits of v) both hold
// exactly, unreported, and y' is 1/(2s) to N digits.
void expect_root_step(const LevelBuffers& buf, const RootStepInput& in, const RootStepResult& r,
                      const std::vector<Digit>* radicand);

struct SoundRootStep {
  RootStepInput in;
  std::vector<Digit> radicand;  // 2N + 1 digits
};

// v in 0.1..0.5, s = sqrt(v) to N digits, y = 1/(2s) to N/2 digits, ysq =
// y^2 exactly, then s and y moved by the offsets (|offset| <= 1): the fold
// and seam digits stay within 2.
SoundRootStep sound_root_step(std::mt19937_64& rng, int64_t N, int s_offset, int y_offset);
