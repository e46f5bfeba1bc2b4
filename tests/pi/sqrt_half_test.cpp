// 1/sqrt(2) by the Newton ladder and the first AGM step, against exact values.
#include <gtest/gtest.h>

#include <string>

#include "pi/stages.h"
#include "pi/workspace.h"
#include "support/exact.h"

namespace {

// After the first AGM step, for D = 2^L digits and X = 10000^D / sqrt(2):
//   agm_b = X, agm_a = (10000^D + X) / 2, agm_s = 3 * 10000^D / 16 + 3 X / 4,
//   agm_den = 2 X - 10000^D / 2 (all scaled by 10000^D).
struct StartValues {
  mpz_class b, a, s, den;
};

StartValues exact_start(int64_t D) {
  const mpz_class unit = power_of_10000(D);
  mpz_class x;
  const mpz_class half_square = unit * unit / 2;
  mpz_sqrt(x.get_mpz_t(), half_square.get_mpz_t());
  return {x, (unit + x) / 2, 3 * unit / 16 + 3 * x / 4, 2 * x - unit / 2};
}

// Decimals of a balanced digit array of value < 1, as "0.xxxx...".
std::string leading_decimals(const Digit* x, int64_t D, int decimals) {
  mpz_class scaled = digits_value(x, D);
  const mpz_class unit = power_of_10000(D);
  std::string text = "0.";
  for (int i = 0; i < decimals; ++i) {
    scaled *= 10;
    const mpz_class digit = scaled / unit;
    text += static_cast<char>('0' + digit.get_si());
    scaled -= digit * unit;
  }
  return text;
}

class SqrtHalfRun {
 public:
  explicit SqrtHalfRun(int n) {
    plan_workspace(n, ws_);
    allocated_ = allocate_workspace(ws_);
    if (!allocated_) return;
    fill_tables(ws_);
    testing::internal::CaptureStdout();
    compute_sqrt_half_and_agm_start(ws_);
    console_ = testing::internal::GetCapturedStdout();
  }
  ~SqrtHalfRun() { release_workspace(ws_); }

  bool allocated() const { return allocated_; }
  const Workspace& ws() const { return ws_; }
  const std::string& console() const { return console_; }
  int64_t digits() const { return int64_t{1} << ws_.top_level; }

 private:
  Workspace ws_;
  bool allocated_ = false;
  std::string console_;
};

// The ladder leaves 1/sqrt(2) good to a few units of its last digit; the
// first AGM step is exact digit-serial arithmetic on it (halving truncates).
void expect_start_values(int n) {
  SqrtHalfRun run(n);
  ASSERT_TRUE(run.allocated());
  const Workspace& ws = run.ws();
  const int64_t D = run.digits();
  const StartValues exact = exact_start(D);
  const mpz_class b_error = digits_value(ws.agm_b, D) - exact.b;
  EXPECT_LE(abs(b_error), 4) << "n = " << n << ": 1/sqrt(2) off by " << b_error << " units";
  EXPECT_LE(abs(digits_value(ws.agm_a, D) - exact.a), 4) << "n = " << n;
  EXPECT_LE(abs(digits_value(ws.agm_s, D) - exact.s), 8) << "n = " << n;
  EXPECT_LE(abs(digits_value(ws.agm_den, D) - exact.den), 10) << "n = " << n;
  EXPECT_EQ(run.console(), "") << "n = " << n << ": no failure report";
}

}  // namespace

TEST(SqrtHalf, LadderAndFirstAgmStepAreExactToTheLastDigits) {
  for (int n = 5; n <= 20; ++n) expect_start_values(n);
}

TEST(SqrtHalf, StartValuesHaveTheKnownDecimals) {
  SqrtHalfRun run(12);
  ASSERT_TRUE(run.allocated());
  const Workspace& ws = run.ws();
  const int64_t D = run.digits();
  EXPECT_EQ(leading_decimals(ws.agm_b, D, 20), "0.70710678118654752440");
  EXPECT_EQ(leading_decimals(ws.agm_a, D, 20), "0.85355339059327376220");
  EXPECT_EQ(leading_decimals(ws.agm_s, D, 20), "0.71783008588991064330");
  EXPECT_EQ(leading_decimals(ws.agm_den, D, 20), "0.91421356237309504880");
  EXPECT_EQ(ws.agm_den[0], 9142);
  // Halving 1/sqrt(2) gives the quotient 5339 in digit 1, balanced to -4661
  // with digit 0 raised.
  EXPECT_EQ(ws.agm_a[0], 8536);
  EXPECT_EQ(ws.agm_a[1], -4661);
}
