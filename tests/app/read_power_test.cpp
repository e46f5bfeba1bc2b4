// The answer to the prompt: which texts give a power and which are refused.
#include "app/read_power.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct AnswerCase {
  std::string answer;
  std::optional<int> power;
};

TEST(ParsePower, AcceptsWholeNumbersFrom5To29WithBlanksAround) {
  const AnswerCase cases[] = {
      {"5", 5},          {"29", 29},     {"20\n", 20},         {" 20", 20},
      {"20 ", 20},       {"\t17\t\n", 17}, {"  \t 10 \t \n", 10}, {"05", 5},
      {"0000000029", 29}, {"\n12\n", 12}, {"20\r\n", 20}, {"\r\n 7 \r", 7},
  };
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(parse_power(c.answer), c.power) << "answer \"" << c.answer << "\"";
  }
}

TEST(ParsePower, RefusesEverythingElse) {
  const std::string refused[] = {
      "",      " ",     "\n",      "\t \n",  "4",          "30",     "0",
      "-5",    "+20",   "+-3",     "-0",     "20abc",      "abc",    "20.5",
      "20.",   "2 0",   "20 21",   "0x14",   "1e1",        "2\r0",   "2147483648",
      "99999999999999999999", "4294967301", std::string("20\0", 3), "twenty",
  };
  for (const std::string& answer : refused) {
    EXPECT_EQ(parse_power(answer), std::nullopt) << "answer \"" << answer << "\"";
  }
}

// read_power on a stream holding `input`.
std::optional<int> read_from(const std::string& input) {
  // fmemopen may refuse an empty buffer; an empty temporary file is the same.
  std::FILE* stream = input.empty()
                          ? std::tmpfile()
                          : ::fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  EXPECT_NE(stream, nullptr);
  const std::optional<int> power = read_power(stream);
  std::fclose(stream);
  return power;
}

TEST(ReadPower, ReadsOnlyTheFirstLine) {
  const AnswerCase cases[] = {
      {"", std::nullopt},       // end of input before any byte
      {"\n20\n", std::nullopt},  // an empty first line
      {"20", 20},               // end of input ends the line
      {"20\n", 20},
      {"5\n30\n", 5},           // what follows the first line is not read
      {"2\n0\n", std::nullopt},  // "2" is the whole answer
      {"7 \t\n junk", 7},
  };
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(read_from(c.answer), c.power) << "input \"" << c.answer << "\"";
  }
}

TEST(ReadPower, CapsTheLineLength) {
  // An answer padded to exactly the cap is still read; one byte more is
  // refused, whether the excess is blanks or digits.
  const std::string longest = "20" + std::string(kMaxAnswerBytes - 2, ' ');
  EXPECT_EQ(read_from(longest + "\n"), 20);
  EXPECT_EQ(read_from(longest), 20);
  EXPECT_EQ(read_from(longest + " \n"), std::nullopt);
  EXPECT_EQ(read_from(std::string(kMaxAnswerBytes - 2, '0') + "20\n"), 20);
  EXPECT_EQ(read_from(std::string(kMaxAnswerBytes - 1, '0') + "20\n"), std::nullopt);
  EXPECT_EQ(read_from(std::string(1 << 20, '7')), std::nullopt);
}

}  // namespace
