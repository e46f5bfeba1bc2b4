// 1/sqrt(2) and the first AGM step to 2^22 digits (n = 24) against the exact
// values.
#include <gtest/gtest.h>

#include "support/sqrt_half_run.h"

TEST(SqrtHalfSlow, LadderAndFirstAgmStepAreExactToTheLastDigitsUpToN24) {
  for (int n = 21; n <= 24; ++n) expect_start_values(n);
}
