/*
 * Runs the three residual operations on test operands and checks what they deliver against GMP
 * integers computed from the same inputs. A run step copies the operands into guard-padded arrays,
 * calls the operation with standard output captured, parses the printed text into reports and
 * trims the guards off. The fold and value helpers then turn the delivered digits, whose leading
 * one may have wrapped at 16 bits, back into one integer, using the report when there is one. The
 * expect step compares that integer with the exact one, first modulo a power of 10000 and, for
 * sound operands, without any modulus. The generators build such sound operands, so their results
 * go with the exact form of the check and the same N and buffers as the run.
 */
#include "support/residual_steps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ops/fused_ops.h"
#include "support/exact.h"
#include "transform/fft.h"
#include "transform/one_level.h"
#include "transform/two_level.h"

namespace {

// v must hold at least `from` digits. The guard 0x2b2b is 11051, outside the balanced range
// -5000..5000, so an overrunning balanced digit cannot pass for it.
bool guarded_from(const std::vector<Digit>& v, int64_t from) {
  return std::all_of(v.begin() + from, v.end(), [](Digit g) { return g == kResidualGuard; });
}

// The carries of one estimate chain together with the value they are added to.
bool matches_some_carry(const mpz_class& got, const mpz_class& value,
                        const std::set<int64_t>& carries, const mpz_class* modulus) {
  // One carry that explains the difference is enough, since the low-end estimate may legitimately
  // round either way. A null modulus demands equality; otherwise any multiple of the modulus is
  // accepted.
  for (int64_t c : carries) {
    const mpz_class diff = got - value - c;
    if (modulus ? balanced_mod(diff, *modulus) == 0 : diff == 0) return true;
  }
  return false;
}

}  // namespace

// In a one-level plan `rows` is the whole transform length, so `cols` is left out of the name.
std::string residual_plan_name(const LevelPlan& p) {
  return p.kind == PlanKind::one_level ? "one-level n " + std::to_string(p.rows)
                     : "two-level " + std::to_string(p.rows) + "x" + std::to_string(p.cols);
}

// Recomputes the forward transform of y and compares it with exact floating-point equality, not a
// tolerance, so the kept transform must come from the same sequence of operations. A mismatch ends
// only this function; the calling test goes on.
void expect_kept_transform(const LevelBuffers& buf, const std::vector<Digit>& y) {
  const LevelPlan& p = buf.plan;
  // Sized like the cache so that the same row pitch and slot index address both arrays.
  std::vector<ComplexDouble> fresh(buf.cache.size());
  if (p.kind == PlanKind::one_level) {
    weigh(p.rows, y.data(), buf.weights.data(), fresh.data());
    fft_forward(p.rows, fresh.data());
  } else {
    // Own tables and scratch, built as buf's: buf's column blocks stay untouched.
    LevelBuffers scratch(p);
    columns_forward(scratch.level(), y.data(), fresh.data());
    // The column pass comes first and fills the matrix; the rows are then transformed in place,
    // one pitch apart.
    for (int j = 0; j < p.rows; ++j) {
      fft_forward(p.cols, fresh.data() + int64_t{j} * p.matrix_pitch);
    }
  }
  // One row of n slots, or P rows of Q slots at pitch Q + 4.
  const int rows = p.kind == PlanKind::one_level ? 1 : p.rows;
  const int width = p.kind == PlanKind::one_level ? p.rows : p.cols;
  const int64_t pitch = p.kind == PlanKind::one_level ? p.rows : p.matrix_pitch;
  for (int j = 0; j < rows; ++j) {
    // Stops at `width`, not at the pitch: the padding slots between two rows carry no transform
    // values and may differ.
    for (int q = 0; q < width; ++q) {
      const ComplexDouble kept = buf.cache[static_cast<size_t>(j * pitch + q)];
      const ComplexDouble want = fresh[static_cast<size_t>(j * pitch + q)];
      ASSERT_TRUE(kept.re == want.re && kept.im == want.im) << "row " << j << " slot " << q;
    }
  }
}

// --- subtract_product_low ---

RemainderResult run_subtract_product_low(LevelBuffers& buf, const std::vector<Digit>& a,
                                         const std::vector<Digit>& b,
                                         const std::vector<Digit>& z_in, PlanKind type) {
  std::vector<Digit> z(z_in);
  z.resize(z_in.size() + kResidualGuardCount, kResidualGuard);
  // Nothing may be asserted until the capture ends. A googletest failure message goes to standard
  // output too, so it would land in `out` and be parsed as a malformed report.
  testing::internal::CaptureStdout();
  subtract_product_low(buf.level(type), a.data(), b.data(), z.data());
  const std::string out = testing::internal::GetCapturedStdout();
  RemainderResult r;
  EXPECT_TRUE(parse_failure_reports(out, &r.reports));
  r.guards_intact = guarded_from(z, static_cast<int64_t>(z_in.size()));
  z.resize(z_in.size());
  r.z = z;
  return r;
}

// The one-level report gives only the multiple of 10000, so the stored digit supplies the rest.
// With fold 4 and a true value of 41200, the digit wraps to -24336; adding 65536 gives 41200,
// which is 1200 away from 40000 and so within the allowed 5000.
int64_t remainder_fold(const LevelBuffers& buf, const RemainderResult& r) {
  const Digit stored = r.z[static_cast<size_t>(buf.N)];
  if (r.reports.empty()) return stored;
  return buf.plan.kind == PlanKind::one_level ? unwrap_fold(stored, r.reports[0].second) : r.reports[0].second;
}

// The fold is multiplied separately instead of being read as z[N], because after a report the
// stored digit is no longer the value it stands for. The N digits behind it are taken as
// delivered.
mpz_class remainder_value(const LevelBuffers& buf, const RemainderResult& r) {
  const int64_t N = buf.N;
  return mpz_class(static_cast<long>(remainder_fold(buf, r))) * power_of_10000(N) +
         digits_integer(r.z.data() + N + 1, N);
}

void expect_remainder(const LevelBuffers& buf, const std::vector<Digit>& a,
                      const std::vector<Digit>& b, const std::vector<Digit>& z_in,
                      const RemainderResult& r, bool sound) {
  const int64_t N = buf.N;
  const bool one_level = buf.plan.kind == PlanKind::one_level;
  EXPECT_TRUE(r.guards_intact);
  EXPECT_TRUE(std::equal(z_in.begin(), z_in.begin() + N, r.z.begin())) << "z[0..N-1] written";
  // The one-level path does not bring z[2N] into its result, so the digit must come back
  // unchanged, while remainder_value still reads it as the last digit.
  if (one_level) {
    EXPECT_EQ(r.z[static_cast<size_t>(2 * N)], z_in[static_cast<size_t>(2 * N)]) << "z[2N] touched";
  }
  // Fatal, because remainder_fold looks only at the first report and a second one would leave the
  // fold ambiguous.
  ASSERT_LE(r.reports.size(), 1u);
  if (!r.reports.empty()) {
    EXPECT_EQ(r.reports[0].tag, one_level ? "1isl" : "2isl");
    EXPECT_EQ(r.reports[0].first, N);
    // In the two-level path this ties the printed value to the stored digit, which must be its low
    // 16 bits. In the one-level path the fold was built from the stored digit, so the two agree by
    // construction.
    EXPECT_EQ(static_cast<Digit>(remainder_fold(buf, r)), r.z[static_cast<size_t>(N)]);
    // Without a report the fold is the stored digit, so it fits; with one it must not.
    EXPECT_FALSE(fits_fold(remainder_fold(buf, r))) << "report for a fold that fits";
  }
  const mpz_class got = remainder_value(buf, r);
  // The unit of Z and A * B is position 2N - 1. The factor 10000 moves the difference to units of
  // position 2N, where the spare digit z[2N] is added.
  const mpz_class exact = (digits_integer(z_in.data(), 2 * N) -
                           digits_integer(a.data(), N) * digits_integer(b.data(), N)) *
                              10000 +
                          z_in[static_cast<size_t>(2 * N)];
  // The fold carries the digit of position N - 1 on top of the one at N, so N + 2 digits are
  // determined and anything above them is dropped.
  EXPECT_EQ(balanced_mod(got - exact, power_of_10000(N + 2)), 0)
      << "N " << N << " a " << describe(a.data(), N) << " b " << describe(b.data(), N);
  if (sound) {
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(got, exact) << "N " << N << ": not z - a b";
  }
}

DivisionOperands division_operands(std::mt19937_64& rng, int64_t N, int offset) {
  DivisionOperands o;
  o.a = make_digits(rng, N, DigitPattern::kRandomBalanced);
  o.a[0] = static_cast<Digit>(std::uniform_int_distribution<int>(5000, 9999)(rng));
  o.z = make_digits(rng, 2 * N + 1, DigitPattern::kRandomBalanced);
  o.z[0] = static_cast<Digit>(std::uniform_int_distribution<int>(1000, 4999)(rng));
  const mpz_class A = digits_integer(o.a.data(), N);
  const mpz_class Z = digits_integer(o.z.data(), 2 * N);
  // Adding A before dividing by 2A rounds Z / A to nearest; both are positive, so GMP's truncation
  // acts as a floor. For Z = 17 and A = 5 this is 39 / 10 = 3. The ranges of a[0] and z[0] keep
  // the quotient to about 10000^N at most, so b[0] fits 16 bits.
  o.b = balanced_digits_of(mpz_class((2 * Z + A) / (2 * A) + offset), N);
  return o;
}

// --- long_product_low_negated ---

ReciprocalResidualResult run_long_product_low_negated(LevelBuffers& buf,
                                                      const std::vector<Digit>& d,
                                                      const std::vector<Digit>& y, PlanKind type) {
  const LevelPlan& p = buf.plan;
  const int64_t N = buf.N;
  // The residual area is prefilled with guards as well, so a digit the operation fails to write
  // shows up as 11051 instead of a plausible zero.
  std::vector<Digit> recip(static_cast<size_t>(2 * N + 1 + kResidualGuardCount), kResidualGuard);
  std::copy(y.begin(), y.end(), recip.begin());
  testing::internal::CaptureStdout();
  long_product_low_negated(buf.level(type), d.data(), recip.data(), recip.data() + N);
  const std::string out = testing::internal::GetCapturedStdout();
  ReciprocalResidualResult r;
  EXPECT_TRUE(parse_failure_reports(out, &r.reports));
  // One-level leaves residual_out[N]: it stays a guard there.
  r.guards_intact = guarded_from(recip, p.kind == PlanKind::one_level ? 2 * N : 2 * N + 1);
  // This exact length matters: residual() finds the first residual digit at size() / 2, and (2N +
  // 1) / 2 is N.
  recip.resize(static_cast<size_t>(2 * N + 1));
  r.recip = recip;
  return r;
}

int64_t reciprocal_residual_fold(const LevelBuffers& buf, const ReciprocalResidualResult& r) {
  const Digit stored = r.residual()[0];
  if (r.reports.empty()) return stored;
  return buf.plan.kind == PlanKind::one_level ? unwrap_fold(stored, r.reports[0].second) : r.reports[0].second;
}

mpz_class reciprocal_residual_value(const LevelBuffers& buf, const ReciprocalResidualResult& r) {
  // The one-level path delivers one digit fewer, so its last digit is worth 10000 times as much as
  // the last two-level digit; the expected value is scaled to match through K.
  const int64_t count = buf.plan.kind == PlanKind::one_level ? buf.N : buf.N + 1;
  return mpz_class(static_cast<long>(reciprocal_residual_fold(buf, r))) *
             power_of_10000(count - 1) +
         digits_integer(r.residual() + 1, count - 1);
}

void expect_reciprocal_residual(const LevelBuffers& buf, const std::vector<Digit>& d,
                                const std::vector<Digit>& y, const ReciprocalResidualResult& r,
                                const mpz_class* one) {
  const int64_t N = buf.N;
  const bool one_level = buf.plan.kind == PlanKind::one_level;
  EXPECT_TRUE(r.guards_intact);
  EXPECT_TRUE(std::equal(y.begin(), y.end(), r.recip.begin())) << "y changed";
  ASSERT_LE(r.reports.size(), 1u);
  if (!r.reports.empty()) {
    EXPECT_EQ(r.reports[0].tag, one_level ? "1is0c" : "2is0c");
    EXPECT_EQ(r.reports[0].first, N);
    EXPECT_EQ(static_cast<Digit>(reciprocal_residual_fold(buf, r)), r.residual()[0]);
    EXPECT_FALSE(fits_fold(reciprocal_residual_fold(buf, r))) << "report for a fold that fits";
  }
  // K is the first coefficient that enters only through the carry estimate. Coefficient K - 1 has
  // weight 10000^(3N-1-K) in D * Y and becomes the unit after the division below. The division
  // leaves no remainder, because the tail from K on has been added back and 10000^(3N) is a
  // multiple too, so truncation of negative values plays no part.
  const int64_t K = one_level ? 2 * N - 1 : 2 * N;
  const mpz_class dy = digits_integer(d.data(), 2 * N) * digits_integer(y.data(), N);
  const mpz_class value =
      ((one ? *one : mpz_class(0)) - dy + product_tail(d.data(), 2 * N, y.data(), N, K)) /
      power_of_10000(3 * N - 1 - K);
  std::vector<int64_t> estimate;
  // Runs from the lowest weight up, as the carry does: coefficients 2N+1, 2N and 2N-1 for
  // one-level, only the first two for two-level. For example, entries -12000 and then 27000 give
  // the carry -1, then nearest(2.6999) = 3; the reverse order would give another result.
  for (int64_t k = 2 * N + 1; k >= K; --k) {
    estimate.push_back(-coefficient_of(d.data(), 2 * N, y.data(), N, k));
  }
  const std::set<int64_t> carries = carry_chain_outcomes(estimate);
  const mpz_class got = reciprocal_residual_value(buf, r);
  // One digit more than is delivered, because the fold also holds the digit above the first one.
  const mpz_class modulus = power_of_10000((one_level ? N : N + 1) + 1);
  EXPECT_TRUE(matches_some_carry(got, value, carries, &modulus))
      << "N " << N << " d " << describe(d.data(), 2 * N) << " y " << describe(y.data(), N);
  // With `one` given the leading digits cancel, so nothing is lost above the fold and the modulus
  // is dropped.
  if (one) {
    EXPECT_TRUE(r.reports.empty());
    EXPECT_TRUE(matches_some_carry(got, value, carries, nullptr)) << "N " << N << ": not 1 - d y";
  }
}

ReciprocalOperands reciprocal_operands(std::mt19937_64& rng, int64_t N, int offset) {
  ReciprocalOperands o;
  o.d = make_digits(rng, 2 * N, DigitPattern::kRandomBalanced);
  // At least 5000, so that y[0] stays near 20000 or below. A leading digit of 3000 would make it
  // about 33333, beyond a 16-bit digit.
  o.d[0] = static_cast<Digit>(std::uniform_int_distribution<int>(5000, 9999)(rng));
  const mpz_class D = digits_integer(o.d.data(), 2 * N);
  // Adding D before dividing by 2D rounds 10000^(3N) / D to nearest; `offset` then moves y by
  // whole units of its last digit.
  o.y = balanced_digits_of(mpz_class((2 * power_of_10000(3 * N) + D) / (2 * D) + offset), N);
  return o;
}

// --- root_residual_and_recip ---

RootStepResult run_root_residual_and_recip(LevelBuffers& buf, const RootStepInput& in, PlanKind type) {
  // N must be even: y has N/2 digits and ysq follows it directly in the same array.
  const int64_t N = buf.N;
  std::vector<Digit> recip(in.y);
  recip.insert(recip.end(), in.ysq.begin(), in.ysq.end());
  recip.resize(static_cast<size_t>(3 * N / 2 + kResidualGuardCount), kResidualGuard);
  std::vector<Digit> root(in.root);
  root.resize(static_cast<size_t>(2 * N + 1 + kResidualGuardCount), kResidualGuard);
  RootStepResult r;
  r.recip_shift = -123.25;
  testing::internal::CaptureStdout();
  // Input and output overlap here: the new reciprocal overwrites y and the first N/2 + 1 digits of
  // ysq, and the residual overwrites the radicand digits behind s. The checks therefore take the
  // old values from `in`, not from these arrays.
  root_residual_and_recip(buf.level(type), recip.data() + N / 2, root.data(), recip.data(),
                          root.data(), in.root_saved, &r.recip_shift);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(parse_failure_reports(out, &r.reports));
  r.guards_intact = guarded_from(recip, 3 * N / 2) && guarded_from(root, 2 * N + 1);
  recip.resize(static_cast<size_t>(3 * N / 2));
  root.resize(static_cast<size_t>(2 * N + 1));
  r.recip = recip;
  r.root = root;
  return r;
}

// Matches the tag without its leading path digit, so one name serves both plans. The pointer
// refers into r.reports and is valid only while r is alive and unchanged.
const FailureReport* root_step_report(const RootStepResult& r, const std::string& side) {
  for (const FailureReport& f : r.reports) {
    // The size test also keeps substr(1) from throwing on an empty tag.
    if (f.tag.size() > 1 && f.tag.substr(1) == side) return &f;
  }
  return nullptr;
}

// Unlike the other two folds, this one is unwrapped from the stored digit for both plans.
int64_t root_step_fold(const RootStepResult& r, int64_t N) {
  const FailureReport* f = root_step_report(r, "iscscsn");
  const Digit stored = r.root[static_cast<size_t>(N)];
  return f ? unwrap_fold(stored, f->second) : stored;
}

mpz_class root_step_residual(const RootStepResult& r, int64_t N) {
  return mpz_class(static_cast<long>(root_step_fold(r, N))) * power_of_10000(N) +
         digits_integer(r.root.data() + N + 1, N);
}

void expect_root_step(const LevelBuffers& buf, const RootStepInput& in, const RootStepResult& r,
                      const std::vector<Digit>* radicand) {
  const int64_t N = buf.N, half = N / 2;
  const bool one_level = buf.plan.kind == PlanKind::one_level;
  EXPECT_TRUE(r.guards_intact);
  // Leaves out y's last digit, which takes up the seam digit and is checked through seam_digit.
  EXPECT_TRUE(std::equal(in.y.begin(), in.y.end() - 1, r.recip.begin())) << "y above the seam";
  EXPECT_TRUE(std::equal(in.ysq.begin() + half + 1, in.ysq.end(), r.recip.begin() + N + 1))
      << "recip written beyond digit N";
  EXPECT_TRUE(std::equal(in.root.begin(), in.root.begin() + N, r.root.begin())) << "s changed";
  // root[2N] keeps the radicand digit; one-level passes an exact +-5000 on.
  const Digit last = in.root[static_cast<size_t>(2 * N)];
  if (!one_level || (last != 5000 && last != -5000)) {
    EXPECT_EQ(r.root[static_cast<size_t>(2 * N)], last) << "root[2N] changed";
  }

  // Reports: the seam before the fold, each with its path's tag and N.
  const FailureReport* seam = root_step_report(r, "iscscsr");
  const FailureReport* fold = root_step_report(r, "iscscsn");
  // Also fails when a known tag is reported twice, since each side counts at most once here.
  EXPECT_EQ(r.reports.size(), (seam ? 1u : 0u) + (fold ? 1u : 0u)) << "unknown report";
  for (const FailureReport& f : r.reports) {
    EXPECT_EQ(f.first, N);
    EXPECT_EQ(f.tag[0], one_level ? '1' : '2');
  }
  if (seam && fold) {
    EXPECT_EQ(&r.reports[0], seam) << "fold reported before seam";
  }

  // The seam digit joined y's last digit; it is reported when above 3.
  const int64_t seam_digit =
      r.recip[static_cast<size_t>(half - 1)] - in.y[static_cast<size_t>(half - 1)];
  EXPECT_EQ(seam != nullptr, std::abs(seam_digit) > 3) << "seam digit " << seam_digit;
  if (seam) {
    EXPECT_EQ(seam->second, seam_digit);
  }
  // Compared exactly, with the product and sum in long double and one final rounding to double. A
  // seam digit of 2 followed by -1500 gives 1.85.
  EXPECT_EQ(r.recip_shift,
            static_cast<double>(seam_digit + 0.0001 * static_cast<long double>(
                                                          r.recip[static_cast<size_t>(half)])));

  // The fold is reported exactly when the folded value does not fit a digit.
  EXPECT_EQ(fold != nullptr, !fits_fold(root_step_fold(r, N))) << "fold " << root_step_fold(r, N);

  const mpz_class S = digits_integer(in.root.data(), N);
  // root[N-1] already holds the last digit of s, so the radicand digit of that position comes from
  // root_saved. Higher radicand digits are not needed modulo 10000^(N+2).
  const mpz_class V =
      mpz_class(in.root_saved) * power_of_10000(N + 1) + digits_integer(in.root.data() + N, N + 1);
  const mpz_class residual = root_step_residual(r, N);
  EXPECT_EQ(balanced_mod(residual - (V - 10000 * S * S), power_of_10000(N + 2)), 0)
      << "residual, N " << N;

  const Digit* s = in.root.data();
  const Digit* q = in.ysq.data();
  // Keeps the coefficients of ysq * s below N; the last of them, N - 1, becomes the unit, and the
  // division is exact.
  const mpz_class upper =
      (S * digits_integer(q, N) - product_tail(q, N, s, N, N)) / power_of_10000(N - 1);
  // Y fills the first N/2 of the N + 1 delivered digits, so it is shifted up by the remaining N/2
  // + 1.
  const mpz_class value =
      2 * digits_integer(in.y.data(), half) * power_of_10000(half + 1) - 2 * upper;
  const std::set<int64_t> carries = carry_chain_outcomes(
      {-2 * coefficient_of(q, N, s, N, N + 1), -2 * coefficient_of(q, N, s, N, N)});
  const mpz_class R = digits_integer(r.recip.data(), N + 1);
  // Covers the N/2 + 1 digits behind y plus the seam digit that was added into y's last place.
  const mpz_class modulus = power_of_10000(half + 2);
  EXPECT_TRUE(matches_some_carry(R, value, carries, &modulus)) << "reciprocal, N " << N;

  if (radicand) {
    EXPECT_TRUE(r.reports.empty());
    EXPECT_TRUE(matches_some_carry(R, value, carries, nullptr))
        << "reciprocal not 2y - 2 s y^2, N " << N;
    EXPECT_EQ(residual, digits_integer(radicand->data(), 2 * N + 1) - 10000 * S * S)
        << "residual not v - s^2, N " << N;
    // y' = (1 - eps^2) / (2s) with |eps| < 2.2 * 10000^(-N/2), and the cut
    // and the estimate below one unit of digit N each.
    EXPECT_TRUE(abs(R * 2 * S - power_of_10000(2 * N + 1)) < 6 * power_of_10000(N + 1))
        << "y' not 1/(2s) to N digits, N " << N;
  }
}

SoundRootStep sound_root_step(std::mt19937_64& rng, int64_t N, int s_offset, int y_offset) {
  SoundRootStep o;
  o.radicand = make_digits(rng, 2 * N + 1, DigitPattern::kRandomBalanced);
  o.radicand[0] = static_cast<Digit>(std::uniform_int_distribution<int>(1000, 5000)(rng));
  const mpz_class V = digits_integer(o.radicand.data(), 2 * N + 1);
  // The integer square root rounds down and ignores the spare last digit. The next line compares S
  // and S + 1 against the full V and keeps the nearer one.
  mpz_class S = sqrt(mpz_class(V / 10000));
  if (abs(V - 10000 * (S + 1) * (S + 1)) < abs(V - 10000 * S * S)) S += 1;
  S += s_offset;
  // Uses S after its offset, so y belongs to the moved s; adding S before dividing by 2S rounds to
  // nearest. With v near 0.1, Y is about 1.58 * 10000^(N/2), so the leading digit of Y * Y reaches
  // about 25000 and still fits 16 bits.
  const mpz_class Y = (power_of_10000(3 * N / 2) + S) / (2 * S) + y_offset;
  o.in.y = balanced_digits_of(Y, N / 2);
  o.in.ysq = balanced_digits_of(mpz_class(Y * Y), N);
  o.in.root = balanced_digits_of(S, N);
  // Digits N..2N of the radicand follow s. The digit at N - 1, whose place s has taken, is handed
  // over separately as root_saved.
  o.in.root.insert(o.in.root.end(), o.radicand.begin() + N, o.radicand.end());
  o.in.root_saved = o.radicand[static_cast<size_t>(N - 1)];
  return o;
}
