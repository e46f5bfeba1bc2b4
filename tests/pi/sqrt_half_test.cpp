// 1/sqrt(2) by the Newton ladder and the first AGM step, against exact values.
#include <gtest/gtest.h>

#include <string>

#include "pi/workspace.h"
#include "support/exact.h"
#include "support/sqrt_half_run.h"

namespace {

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
