// The size of the result file, known before it is written: the digit text
// exactly in both formats, the plain file exactly, the report within the room
// left for its time figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_test_support.h"
#include "output/result_file.h"

namespace {

using test_support::digits_of;
using test_support::read_file;
using test_support::ScratchDir;

std::string written(const ScratchDir& dir, const std::vector<Digit>& digits, ResultFormat format) {
  ResultInputs in;
  in.count = static_cast<int32_t>(digits.size());
  in.digits = digits.data();
  in.top_level = 27;
  in.memory_kib = 5246684;
  in.start = 1700000000;
  in.end = 1700000000 + 999999;
  in.computing_time = 987654.321;
  in.format = format;
  EXPECT_EQ(write_result_file(dir.file("pi_final").c_str(), in), 0);
  return read_file(dir.file("pi_final"));
}

TEST(ResultFileSize, DigitTextAndBoundForEveryKindOfEnd) {
  // Counts 1..260 end at every residue of the layout; 40000 digits pass
  // counts of six digits; 262141 is n = 20.
  std::vector<int32_t> counts;
  for (int32_t count = 1; count <= 260; ++count) counts.push_back(count);
  counts.push_back(40000);
  counts.push_back(262141);
  ScratchDir dir;
  for (const int32_t count : counts) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::string decimals(4 * static_cast<size_t>(count), '7');
    const std::vector<Digit> digits = digits_of(decimals);

    const std::string plain = written(dir, digits, ResultFormat::plain);
    EXPECT_EQ(plain, "3." + decimals + "\n");
    EXPECT_EQ(result_digit_text_bytes(count, ResultFormat::plain), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(result_file_bytes(count, 27, 5246684, ResultFormat::plain),
              static_cast<int64_t>(plain.size()));

    const std::string report = written(dir, digits, ResultFormat::report);
    const size_t body = report.find("Pi = 3.\n") + 8;
    EXPECT_EQ(result_digit_text_bytes(count, ResultFormat::report),
              static_cast<int64_t>(report.size() - body));
    EXPECT_EQ(static_cast<int64_t>(test_support::layout_of(decimals).size()),
              result_digit_text_bytes(count, ResultFormat::report));
    const int64_t announced = result_file_bytes(count, 27, 5246684, ResultFormat::report);
    EXPECT_GE(announced, static_cast<int64_t>(report.size()));
    EXPECT_LE(announced, static_cast<int64_t>(report.size()) + 38);
  }
}

TEST(ResultFileSize, LargestRun) {
  // n = 29: 134217724 digits, 536870896 decimals, lines counted up to nine digits.
  EXPECT_EQ(result_digit_text_bytes(134217724, ResultFormat::plain), 536870899);
  // 536870896 decimals: a blank after every tenth that does not end one of the
  // 10737417 full lines, "  : <count>\n" after each (counts of 2 to 9 digits,
  // summed one by one here), 1073741 paragraph breaks and the final newline.
  int64_t count_digits = 0;
  for (int64_t k = 50; k <= 50 * int64_t{10737417}; k += 50) count_digits += std::to_string(k).size();
  const int64_t expected = 536870896 + (53687089 - 10737417) + 5 * int64_t{10737417} + count_digits +
                           1073741 + 1;
  EXPECT_EQ(result_digit_text_bytes(134217724, ResultFormat::report), expected);
}

}  // namespace
