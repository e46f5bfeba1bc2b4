// Root residual and reciprocal refinement: the first half of one coupled
// Newton step for s = sqrt(v) and y = 1/(2s).
//
// At a level of N digits per operand s is good to N digits and y to N/2.
// One transform of s serves two products:
//   A = y^2 * s  gives the reciprocal y' = 2y - 2 s y^2 = y + y (1 - 2 s y),
//                good to N digits, released into recip[N/2 - 1 .. N];
//   B = s^2      gives the residual v - s^2, released into root[N .. 2N].
// Coefficient k of a product belongs to digit k + 1. Above digit N/2 - 1 the
// digits of y and 2 s y^2 agree (1 - 2 s y ~ 10000^(-N/2)), and above digit
// N - 1 those of v and s^2 agree (s is good to N digits): neither part is
// formed. The first digit that must nearly cancel on each side is computed
// with its carry dropped and checked: the seam digit r joins y's last digit,
// the fold digit r2 is folded into root[N] as 10000 * r2. In a sound run both
// are 0 or +-1; |digit| > 3 means the estimates were not good enough.
#include <cstdlib>

#include "ops/fused_ops.h"
#include "transform/back_halves.h"
#include "transform/checked_operation.h"
#include "transform/failure_report.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// The fold: root[N] keeps its digit plus 10000 * r2, checked.
void fold_residual(DigitArray root, int64_t N, int32_t r2, FailureReports* reports,
                   const char* tag) {
  root[N] = fold_checked(root[N], r2, reports, tag, N);
}

// The seam: r is the digit of y - 2 s y^2 at position N/2 - 1 (the carry
// above dropped), added to y's last digit. recip_shift tells the caller how
// far the reciprocal moved, in units of digit N/2 - 1.
void join_seam(DigitArray recip, int64_t N, long double seam_value, FailureReports* reports,
               const char* tag, double* recip_shift) {
  const int64_t half = N / 2;
  const int32_t r = digit_of(seam_value);
  if (std::abs(r) > kLargestCancellingDigit) report_failure(reports, tag, N, r);
  recip[half - 1] = static_cast<Digit>(recip[half - 1] + r);
  *recip_shift = static_cast<double>(r + 0.0001 * static_cast<long double>(recip[half]));
}

// One-level back half, n >= 4. work holds y^2 s transformed back, cache s^2.
void one_level_release_root_residual_and_recip(int n, DigitArray recip, DigitArray root,
                                               const ComplexDouble* work,
                                               const ComplexDouble* cache, WeightTable weights,
                                               Digit root_saved, double* recip_shift,
                                               FailureReports* reports) {
  const int half = n / 2;

  // Carry of the low half of -2 A into coefficient n - 1, estimated from its
  // two leading coefficients A[n+1] and A[n] (imaginary parts of slots 1, 0).
  int32_t carry_recip = low_half_carry(work, weights, -2);
  int32_t carry_root = 0;

  // Both chains down to position n/2: recip[j + 1] takes -2 A[j], root[n + j + 1]
  // loses B[n + j] (B[2n - 1] = 0, so root[2n] only passes an exact +-5000 on).
  for (int j = n - 1; j >= half - 1; --j) {
    const Coefficients a = unweigh(work[j], weights[j]);
    const Coefficients b = unweigh(cache[j], weights[j]);
    const Released rec = release_value(carry_recip + (-2 * a.low));
    recip[j + 1] = static_cast<Digit>(rec.digit);
    carry_recip = rec.carry;
    const Released res = release_value(carry_root + (root[n + j + 1] - b.high));
    root[n + j + 1] = static_cast<Digit>(res.digit);
    carry_root = res.carry;
  }

  join_seam(recip, n,
            carry_recip + recip[half - 1] - 2 * unweigh(work[half - 2], weights[half - 2]).low,
            reports, "1iscscsr", recip_shift);

  for (int j = half - 2; j >= 0; --j) {
    const Coefficients b = unweigh(cache[j], weights[j]);
    const Released res = release_value(carry_root + (root[n + j + 1] - b.high));
    root[n + j + 1] = static_cast<Digit>(res.digit);
    carry_root = res.carry;
  }

  // Position n takes B[n - 1]; position n - 1 (the radicand digit the root
  // has overwritten, root_saved) takes B[n - 2] and is folded.
  const Released top =
      release_value(carry_root + (root[n] - unweigh(cache[n - 1], weights[n - 1]).low));
  root[n] = static_cast<Digit>(top.digit);
  const int32_t r2 = digit_of(top.carry + (root_saved - unweigh(cache[n - 2], weights[n - 2]).low));
  fold_residual(root, n, r2, reports, "1iscscsn");
}

// Two-level back half. work holds the column-stage form of y^2 s, cache that
// of s^2; digit m = q + Q i is in digit row i, column q. Every digit row keeps
// one carry chain per product (row_carries[0]: reciprocal, row_carries[1]:
// residual); at the close the chains are joined by ripples, which stop at
// the seam (recip[N/2 + 1]) and at root[N + 1]; whatever would pass those is
// added to the value set there.
void two_level_release_root_residual_and_recip(const Level& level, DigitArray recip,
                                               DigitArray root, Digit root_saved,
                                               double* recip_shift) {
  const int P = level.plan.rows;
  const int64_t N = level.operand_digits(), half = N / 2;
  const int seam_row = P / 2 - 1;  // holds digits N/2 - Q .. N/2 - 1
  const ComplexDouble* block_1 = level.column_blocks[0];
  // root[2N] is released against B[2N - 1] = 0 from a clean 0 and restored
  // at the end, so it keeps its radicand digit exactly.
  const Digit radicand_last = root[2 * N];
  root[2 * N] = 0;

  int32_t fold_first = 0;      // r2 before row 0's carry reaches position N
  long double seam_value = 0;  // the seam before row P/2's carry reaches it
  const auto first_block = [&] {
    // Residual at position N (B[N - 1]) and the first fold value (B[N - 2]),
    // both in the last digit row.
    const LastTwo b = last_two_lows(level, level.column_blocks[1], P - 1);
    const Released top = release_value(root[N] - b.last);
    root[N] = static_cast<Digit>(top.digit);
    fold_first = digit_of(top.carry + (root_saved - b.previous));
    // Reciprocal at position N/2 (-2 A[N/2 - 1]) and the seam value
    // (-2 A[N/2 - 2], not rounded), from the last two columns of the seam row.
    const LastTwo a = last_two_lows(level, level.column_blocks[0], seam_row);
    // Its own carry, not the seam row's chain: that chain stays 0, as in the
    // other rows below P/2, so that a team's join leaves the old y alone.
    int32_t seam_carry = 0;
    release_to(recip[half], seam_carry, -2 * a.last);
    seam_value = static_cast<double>(recip[half - 1] + seam_carry - 2 * a.previous);
  };
  release_blocks<2, 2>(level, level.work, level.cache, {{recip, 0}, {root, N}}, first_block,
                       [=](int i, auto m, const auto* v, auto* carry) {
                         const auto k = N + m + 1;
                         release_to(at(root, k), carry[1], carry[1] + (at(root, k) - v[1].high));
                         // Rows below P/2 hold the old y (and the seam, done on the first block).
                         if (i < P / 2) return;
                         release_to(at(recip, m + 1), carry[0], carry[0] + (-2 * v[0].low));
                       });

  // Low-half carry estimate of -2 A from A[N + 1] and A[N].
  int32_t* const carries_recip = level.row_carries[0];
  const int32_t* carries_root = level.row_carries[1];
  carries_recip[P] = low_half_carry(level, block_1, -2);

  const int32_t past_seam = ripple_rows(level, recip, 0, P, P / 2 + 1, carries_recip, half + 1);
  const Released joined =
      release_value(static_cast<long double>(recip[half]) + carries_recip[P / 2] + past_seam);
  recip[half] = static_cast<Digit>(joined.digit);
  join_seam(recip, N, joined.carry + seam_value, level.failures, "2iscscsr", recip_shift);

  const int32_t past_top = ripple_rows(level, root, N, P - 1, 1, carries_root, N + 1);
  const Released top =
      release_value(static_cast<long double>(root[N]) + carries_root[0] + past_top);
  root[N] = static_cast<Digit>(top.digit);
  fold_residual(root, N, digit_of(static_cast<long double>(fold_first) + top.carry),
                level.failures, "2iscscsn");
  root[2 * N] = radicand_last;
}

}  // namespace

// ysq = y^2 (N digits), root_in = s (N digits), read completely into work and
// cache before anything is written, so ysq may lie inside recip and root_in
// may be root (the caller passes recip + N/2 and root itself). Writes
// recip[N/2 - 1 .. N] and root[N .. 2N] (root[2N] keeps its digit, unless on
// the one-level path it is exactly +-5000); root[N] holds the fold. N >= 4.
// work and cache end as spent inverse transforms.
void root_residual_and_recip(const Level& level, const Digit* ysq, const Digit* root_in,
                             DigitArray recip, DigitArray root, Digit root_saved,
                             double* recip_shift) {
  ComplexDouble* const work = level.work;
  ComplexDouble* const cache = level.cache;
  CheckedOperation check(level, "root_residual_and_recip");
  const auto rs = check.operand(root_in, 1);
  check.expect(0, check.operand(ysq, 0), rs);
  check.expect(1, rs, rs);
  switch (level.plan.kind) {
    case PlanKind::one_level: {
      const int n = level.plan.rows;
      forward_pair_product(n, ysq, root_in, level.weights, work, cache);  // y^2 s
      fft_multiply(n, cache, cache);                                      // s^2
      forward_fault_point(level, work);
      fft_inverse(n, work);
      fft_inverse(n, cache);
      inverse_fault_point(level, work);
      check.one_level_product(level, work);
      check.one_level_product(level, cache);
      one_level_release_root_residual_and_recip(n, recip, root, work, cache, level.weights,
                                                root_saved, recip_shift, level.failures);
      break;
    }
    case PlanKind::two_level:
      columns_forward_pair(level, ysq, root_in, work, cache);
      rows_product_and_square(level, work, cache);
      two_level_release_root_residual_and_recip(level, recip, root, root_saved, recip_shift);
      break;
    case PlanKind::none:
      break;
  }
  check.verify();
}
