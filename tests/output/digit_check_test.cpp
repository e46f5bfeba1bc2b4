// The digit check: the embedded SHA-256 table against MPFR's digits, and the
// writer's digest of both formats compared with a right and a wrong value.
#include "output/digit_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pi/computation.h"
#include "support/program_test_support.h"
#include "output/result_file.h"
#include "support/pi_reference.h"

namespace {

using test_support::digits_of;
using test_support::entries;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

std::string sha256_hex(const std::string& text) {
  DecimalsDigest digest;
  EXPECT_TRUE(digest.ready());
  digest.add(text.data(), text.size());
  return digest.finish_hex();
}

TEST(DigitCheck, Sha256OfKnownTexts) {
  // FIPS 180-2 examples, one of them fed in two pieces.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  DecimalsDigest digest;
  digest.add("ab", 2);
  digest.add("c", 1);
  EXPECT_EQ(digest.finish_hex(), sha256_hex("abc"));
}

TEST(DigitCheck, KnownValuesAreThoseOfMpfrDecimals) {
  // The table came from elsewhere: up to n = 20 (a million decimals) it must
  // agree with MPFR's Pi and the program's digit count.
  const std::string decimals = pi_reference_decimals(4 * result_digit_count(20));
  for (int n = 5; n <= 20; ++n) {
    const size_t count = 4 * static_cast<size_t>(result_digit_count(n));
    ASSERT_NE(known_decimals_sha256(n), nullptr);
    EXPECT_EQ(sha256_hex(decimals.substr(0, count)), known_decimals_sha256(n)) << "n = " << n;
  }
  for (int n = 21; n <= 29; ++n) EXPECT_EQ(std::string(known_decimals_sha256(n)).size(), 64u);
  EXPECT_EQ(known_decimals_sha256(4), nullptr);
  EXPECT_EQ(known_decimals_sha256(31), nullptr);
  // n = 30 has a value only once the table has its row: never a made-up one.
  if (const char* n30 = known_decimals_sha256(30)) {
    EXPECT_EQ(std::string(n30).size(), 64u);
  }
}

class WrittenDecimals : public ::testing::TestWithParam<ResultFormat> {
 protected:
  // Writes `digits` in the format under test with a digest, then checks
  // against `expected`; returns the check's verdict, keeps its error line.
  // `decimals` as in ResultInputs: the first ones printed, 0 for all.
  bool write_and_check(const std::vector<Digit>& digits, const char* expected,
                       int64_t decimals = 0) {
    ResultInputs in;
    in.count = static_cast<int32_t>(digits.size());
    in.decimals = decimals;
    in.digits = digits.data();
    in.top_level = 8;
    in.format = GetParam();
    DecimalsDigest digest;
    in.digest = &digest;
    int64_t bytes = 0;
    EXPECT_EQ(write_result_file(path().c_str(), in, &bytes), 0);
    EXPECT_EQ(bytes, static_cast<int64_t>(read_file(path()).size()));
    std::FILE* err = std::tmpfile();
    const bool matched =
        check_decimals(digest, expected, 4 * int64_t{in.count}, "pi_final", err, decimals);
    std::rewind(err);
    char line[512] = {};
    error_line = std::fgets(line, sizeof line, err) != nullptr ? line : "";
    std::fclose(err);
    return matched;
  }
  std::string path() const { return dir.file("pi_final"); }

  ScratchDir dir;
  std::string error_line;
};

TEST_P(WrittenDecimals, RightDigitsPassAndTheFileHoldsThem) {
  // n = 10: 254 digits, 1016 decimals.
  const std::string decimals = pi_reference_decimals(4 * result_digit_count(10));
  EXPECT_TRUE(write_and_check(digits_of(decimals), known_decimals_sha256(10)));
  EXPECT_EQ(error_line, "");
  const std::string file = read_file(path());
  if (GetParam() == ResultFormat::plain) {
    EXPECT_EQ(file, "3." + decimals + "\n");
  } else {
    EXPECT_TRUE(file.ends_with(test_support::layout_of(decimals)));
  }
}

TEST_P(WrittenDecimals, WrongExpectedValueFailsAndKeepsTheFile) {
  const std::string decimals = pi_reference_decimals(4 * result_digit_count(10));
  const char* wrong = known_decimals_sha256(11);
  EXPECT_FALSE(write_and_check(digits_of(decimals), wrong));
  EXPECT_EQ(error_line, "Digit check failed: the 1016 decimals in pi_final have SHA-256 " +
                            std::string(known_decimals_sha256(10)) + ", expected " + wrong + "\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});
  EXPECT_FALSE(write_and_check(digits_of(decimals), nullptr));
  EXPECT_TRUE(error_line.ends_with(", expected (none known)\n")) << error_line;
}

TEST_P(WrittenDecimals, AnyWrongDigitFails) {
  const std::string decimals = pi_reference_decimals(4 * result_digit_count(10));
  const std::vector<Digit> right = digits_of(decimals);
  // The first and the last decimal one off, a carry not released (10000 for
  // 9999 + 1 with the digit before one lower), a negative digit, and digit 0
  // off in its integer part.
  struct Change {
    size_t index;
    Digit value;
  };
  const std::vector<std::vector<Change>> changes = {
      {{0, static_cast<Digit>(right[0] + 1000)}},
      {{right.size() - 1, static_cast<Digit>(right.back() ^ 1)}},
      {{1, static_cast<Digit>(right[1] - 1)}, {2, static_cast<Digit>(right[2] + 10000)}},
      {{5, static_cast<Digit>(right[5] + 1)}, {6, static_cast<Digit>(right[6] - 10000)}},
      {{0, static_cast<Digit>(right[0] - 10000)}},
  };
  for (const std::vector<Change>& change : changes) {
    std::vector<Digit> digits = right;
    for (const Change& c : change) digits[c.index] = c.value;
    EXPECT_FALSE(write_and_check(digits, known_decimals_sha256(10))) << "digit " << change[0].index;
    EXPECT_TRUE(error_line.starts_with("Digit check failed: the 1016 decimals in pi_final")) << error_line;
  }
}

TEST_P(WrittenDecimals, FewerDecimalsPrintedAllChecked) {
  // n = 10 computes 1016 decimals; a file cut at any of these still has the
  // digest of all 1016, so a wrong digit past the cut fails the check too.
  const std::string decimals = pi_reference_decimals(4 * result_digit_count(10));
  const std::vector<Digit> right = digits_of(decimals);
  for (const int64_t printed : {10, 1000, 1001, 1002, 1003, 1012, 1015}) {
    SCOPED_TRACE("printed " + std::to_string(printed));
    EXPECT_TRUE(write_and_check(right, known_decimals_sha256(10), printed));
    EXPECT_EQ(error_line, "");
    const std::string file = read_file(path());
    const std::string first = decimals.substr(0, static_cast<size_t>(printed));
    if (GetParam() == ResultFormat::plain) {
      EXPECT_EQ(file, "3." + first + "\n");
    } else {
      EXPECT_TRUE(file.ends_with("Pi = 3.\n" + test_support::layout_of(first)));
    }
    // The last decimal of the run, never printed, one off; and the last
    // decimal of a digit cut short.
    for (const size_t index : {right.size() - 1, static_cast<size_t>(printed / 4)}) {
      std::vector<Digit> wrong = right;
      wrong[index] = static_cast<Digit>(wrong[index] ^ 1);
      EXPECT_FALSE(write_and_check(wrong, known_decimals_sha256(10), printed)) << "digit " << index;
      EXPECT_TRUE(error_line.starts_with("Digit check failed: the 1016 decimals computed for "
                                         "pi_final (the first " +
                                         std::to_string(printed) + " written) have SHA-256 "))
          << error_line;
      EXPECT_EQ(read_file(path()), file) << "digit " << index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, WrittenDecimals,
                         ::testing::Values(ResultFormat::report, ResultFormat::plain),
                         [](const auto& info) {
                           return info.param == ResultFormat::plain ? "Plain" : "Report";
                         });

TEST(DigitCheck, DigestThatCannotBeMadeIsNamedAsSuch) {
  // OpenSSL configured with nothing but its null provider has no SHA-256:
  // the run says that the check cannot be made (not that memory ran out),
  // before anything is computed, and runs without the check when asked to.
  ScratchDir dir;
  write_file(dir.file("null.cnf"),
             "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
             "[provider_sect]\nnull = null_sect\n[null_sect]\nactivate = 1\n");
  const std::string conf = "OPENSSL_CONF=" + dir.file("null.cnf");
  const test_support::RunResult refused =
      test_support::run_program_binary(dir.path(), "", {}, {conf}, {"-q", "12"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Cannot compute the SHA-256 of the digit check (OpenSSL: "))
      << refused.err;
  EXPECT_TRUE(refused.err.ends_with("); --no-check runs without the check\n")) << refused.err;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"null.cnf"});
  const test_support::RunResult unchecked =
      test_support::run_program_binary(dir.path(), "", {}, {conf}, {"-q", "--no-check", "12"});
  EXPECT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_EQ(unchecked.err, "");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"null.cnf", "pi_final"}));
}

}  // namespace
