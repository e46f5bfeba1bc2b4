#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "digits/balanced_digits.h"
#include "support/digit_test_support.h"
#include "support/reference_digits.h"

namespace {

// All arrays hold M + 1 digits: s[M] is the spare digit that may receive a
// half digit; b2[M] and den[M] must stay as they are.
struct SumsCase {
  const char* what;
  int64_t F;
  long double f;
  std::vector<Digit> b2, s, den;                // before
  std::vector<Digit> b2_out, s_out, den_out;    // after
};

const SumsCase kSumsCases[] = {
    // w = 8000 - 2000 = 6000 balances to -4000 with c1 = 1, which step 4
    // folds back into b2[0]; z = 0 and s[0] gets 5000 (c1 - b); den gets
    // 8 * 2000 = 16000, the carry 2 folded into den[0].
    {"F = 0: every digit in step 1, b2[0] += 10000 c1", 0, 8,
     {4000, 0}, {2000, 0}, {0, 0},
     {6000, 0}, {5000, 0}, {16000, 0}},
    // z = -3000 borrows: s[0] = 3500, then 5000 (0 - 1) gives (-1000 - 2000) / 2.
    {"negative z borrows", 0, 8,
     {-1000, 0}, {0, 0}, {0, 0},
     {-2000, 0}, {-1500, 0}, {-8000, 0}},
    // b2 3 = 2 * 1 - 0 + ... : digit 1: den 16, b2 2, z = 3 odd: s = 2 and -5000 to the spare.
    {"odd z pushes -5000 into the spare digit", 0, 16,
     {0, 1, 0}, {0, 0, 0}, {0, 0, 0},
     {0, 2, 0}, {0, 2, -5000}, {0, 16, 0}},
    // 2F = M: step 1 is empty, step 3 updates b2[1] only (7000 = -3000 + 10000).
    {"2F = M: only b2 from F", 1, 32,
     {11, 4000, 0}, {22, 1000, 0}, {33, 44, 0},
     {11, 7000, 0}, {22, 1000, 0}, {33, 44, 0}},
    // F = 1, M = 3: digit 2 in step 1, digit 1 in step 3; digit 0 untouched.
    {"F = 1: digits above F and 2F untouched", 1, 8,
     {5, 100, 10, 0}, {6, 50, 4, 0}, {7, 8, 1, 0},
     {5, 150, 16, 0}, {6, 50, 13, 0}, {7, 8, 49, 0}},
};

TEST(AgmSumsUpdate, WorkedValues) {
  for (const SumsCase& c : kSumsCases) {
    const int64_t M = static_cast<int64_t>(c.b2.size()) - 1;
    GuardedDigits b2(c.b2), s(c.s), den(c.den);
    agm_sums_update(M, c.F, b2.data(), s.data(), den.data(), c.f);
    EXPECT_EQ(b2.digits(), c.b2_out) << c.what << ": b2 " << digits_text(b2.digits());
    EXPECT_EQ(s.digits(), c.s_out) << c.what << ": s " << digits_text(s.digits());
    EXPECT_EQ(den.digits(), c.den_out) << c.what << ": den " << digits_text(den.digits());
    EXPECT_TRUE(b2.guards_intact() && s.guards_intact() && den.guards_intact()) << c.what;
  }
}

// Outside the reference domain (2F > M) the update leaves everything alone.
TEST(AgmSumsUpdate, FBeyondHalfOfMDoesNothing) {
  GuardedDigits b2({1, 2, 3, 4}), s({5, 6, 7, 8}), den({9, 10, 11, 12});
  agm_sums_update(3, 2, b2.data(), s.data(), den.data(), 8);
  EXPECT_EQ(b2.digits(), (std::vector<Digit>{1, 2, 3, 4}));
  EXPECT_EQ(s.digits(), (std::vector<Digit>{5, 6, 7, 8}));
  EXPECT_EQ(den.digits(), (std::vector<Digit>{9, 10, 11, 12}));
  EXPECT_TRUE(b2.guards_intact() && s.guards_intact() && den.guards_intact());
}

mpz_class power_of_two(int e) {
  mpz_class p = 1;
  mpz_mul_2exp(p.get_mpz_t(), p.get_mpz_t(), static_cast<mp_bitcnt_t>(e));
  return p;
}

struct SumsOperands {
  int64_t M, F;
  int cnt;  // f = 2^cnt
  std::vector<Digit> b2, s, den;
};

// b2 and s agree in value from digit 2F on except in their last digits
// (as a'^2 and s do in the AGM, where den's carry stays small), or are
// independent (den's top digit may then wrap around 16 bits).
SumsOperands random_sums_operands(std::mt19937_64& rng, bool close, OperandKind kind) {
  SumsOperands o;
  o.M = 1 + static_cast<int64_t>(rng() % 40);
  o.F = static_cast<int64_t>(rng() % static_cast<uint64_t>(o.M / 2 + 1));
  o.cnt = 3 + static_cast<int>(rng() % 27);
  o.b2 = random_operand(rng, o.M + 1, kind);
  o.s = random_operand(rng, o.M + 1, kind);
  o.den = random_operand(rng, o.M + 1, kind);
  if (close && 2 * o.F < o.M) {
    // |f * (b2 - s)| below 10^4 units of digit 2F: b2 - s below 10^(4 len - 16).
    const int64_t len = o.M - 2 * o.F;
    mpz_class delta = 0;
    if (len > 4) {
      const std::vector<Digit> low = random_operand(rng, len - 4, kind);
      delta = digits_value(low.data(), len - 4);
    }
    const mpz_class tail = tail_value(o.s.data(), 2 * o.F, o.M) + delta;
    const std::vector<Digit> b2_tail = balanced_digits_of(tail, len);
    std::copy(b2_tail.begin(), b2_tail.end(), o.b2.begin() + 2 * o.F);
  }
  return o;
}

// Over the digits the update owns (from 2F for den and s, from F for b2):
//   den' = den + f (b2 - s)  (exactly when the carry into den[2F] is small,
//          else equal up to the 16-bit wrap-around of den[2F]),
//   b2'  = 2 b2 - s,
//   s'[2F..M] = 5000 (b2 + b2') + s[M]  (the mean, the half unit in s[M]),
// with den's released digits in -5000..5000, b2's and s's in -5001..5001 for
// balanced inputs, and nothing else touched.
TEST(AgmSumsUpdate, ExactValuesRangesAndUntouchedDigits) {
  std::mt19937_64 rng(2131);
  for (int trial = 0; trial < 6000; ++trial) {
    const bool close = trial % 2 == 0;
    const OperandKind kind = kAllKinds[rng() % std::size(kAllKinds)];
    const SumsOperands o = random_sums_operands(rng, close, kind);
    const int64_t M = o.M, F = o.F, top = 2 * F;
    const long double f = std::ldexp(1.0L, o.cnt);

    GuardedDigits b2(o.b2), s(o.s), den(o.den);
    agm_sums_update(M, F, b2.data(), s.data(), den.data(), f);

    std::vector<Digit> b2_want = o.b2, s_want = o.s, den_want = o.den;
    reference::agm_sums_update(M, F, b2_want.data(), s_want.data(), den_want.data(), f);
    SCOPED_TRACE(testing::Message() << kind_name(kind) << (close ? " close" : " independent")
                                    << " M=" << M << " F=" << F << " f=2^" << o.cnt
                                    << "\n b2=" << digits_text(o.b2) << "\n s=" << digits_text(o.s)
                                    << "\n den=" << digits_text(o.den));
    ASSERT_EQ(b2.digits(), b2_want) << "b2";
    ASSERT_EQ(s.digits(), s_want) << "s";
    ASSERT_EQ(den.digits(), den_want) << "den";

    const mpz_class fz = power_of_two(o.cnt);
    const mpz_class b_high = tail_value(o.b2.data(), F, M), s_high = tail_value(o.s.data(), F, M);
    ASSERT_EQ(tail_value(b2.data(), F, M), 2 * b_high - s_high);
    if (top < M) {
      const mpz_class b_low = tail_value(o.b2.data(), top, M);
      const mpz_class s_low = tail_value(o.s.data(), top, M);
      const mpz_class b2_new_low = 2 * b_low - s_low;
      ASSERT_EQ(tail_value(s.data(), top, M + 1),
                5000 * (b_low + b2_new_low) + o.s[static_cast<size_t>(M)]);
      const mpz_class den_want_value = tail_value(o.den.data(), top, M) + fz * (b_low - s_low);
      const mpz_class den_got = tail_value(den.data(), top, M);
      if (close) {
        ASSERT_EQ(den_got, den_want_value);
      } else {
        const mpz_class wrap = 65536 * power_of_10000(M - top - 1);
        ASSERT_TRUE(mpz_divisible_p(mpz_class(den_want_value - den_got).get_mpz_t(), wrap.get_mpz_t()));
      }
      ASSERT_TRUE(all_within(den.data(), top + 1, M, -5000, 5000));
      if (is_balanced_kind(kind) && !close) {
        ASSERT_TRUE(all_within(s.data(), top + 1, M, -5001, 5001));
      }
    } else {
      ASSERT_EQ(s.digits(), o.s);
      ASSERT_EQ(den.digits(), o.den);
    }
    if (is_balanced_kind(kind) && !close) {
      ASSERT_TRUE(all_within(b2.data(), F + 1, M, -5001, 5001));
    }
    for (int64_t i = 0; i < F; ++i) ASSERT_EQ(b2.data()[i], o.b2[static_cast<size_t>(i)]);
    for (int64_t i = 0; i < top && i <= M; ++i) {
      ASSERT_EQ(s.data()[i], o.s[static_cast<size_t>(i)]);
      ASSERT_EQ(den.data()[i], o.den[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(b2.data()[M], o.b2[static_cast<size_t>(M)]);
    ASSERT_EQ(den.data()[M], o.den[static_cast<size_t>(M)]);
    ASSERT_TRUE(b2.guards_intact() && s.guards_intact() && den.guards_intact());
  }
}

// Any 16-bit digits and any f, including f beyond 2^32 and fractional f
// (the long double path), against the reference steps.
TEST(AgmSumsUpdate, MatchesThePartOnAnyDigitsAndFactors) {
  std::mt19937_64 rng(2132);
  const long double kFactors[] = {8,     16,    std::ldexp(1.0L, 20), std::ldexp(1.0L, 29),
                                  std::ldexp(1.0L, 32), -std::ldexp(1.0L, 32), std::ldexp(1.0L, 33),
                                  std::ldexp(1.0L, 40), 12.5L, 0.3L, 1,  0,  -7};
  for (int trial = 0; trial < 6000; ++trial) {
    const int64_t M = 1 + static_cast<int64_t>(rng() % 48);
    const int64_t F = static_cast<int64_t>(rng() % static_cast<uint64_t>(M / 2 + 1));
    const long double f = kFactors[rng() % std::size(kFactors)];
    std::vector<Digit> b2 = random_int16_digits(rng, M + 1);
    std::vector<Digit> s = random_int16_digits(rng, M + 1);
    std::vector<Digit> den = random_int16_digits(rng, M + 1);
    if (trial % 3 == 0) {  // balanced digits and den digits that sit on halves
      b2 = random_operand(rng, M + 1, OperandKind::kEdges);
      s = random_operand(rng, M + 1, OperandKind::kEdges);
      den = random_operand(rng, M + 1, OperandKind::kEdges);
    }
    std::vector<Digit> b2_want = b2, s_want = s, den_want = den;
    reference::agm_sums_update(M, F, b2_want.data(), s_want.data(), den_want.data(), f);
    agm_sums_update(M, F, b2.data(), s.data(), den.data(), f);
    ASSERT_TRUE(b2 == b2_want && s == s_want && den == den_want)
        << "M=" << M << " F=" << F << " f=" << static_cast<double>(f) << "\n b2 " << digits_text(b2)
        << " want " << digits_text(b2_want) << "\n s " << digits_text(s) << " want "
        << digits_text(s_want) << "\n den " << digits_text(den) << " want " << digits_text(den_want);
  }
}

}  // namespace
