// The result file byte for byte: report header, digit layout, replacement of
// an earlier file and the failures to write.
#include "output/result_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "support/pi_reference.h"
#include "support/program_test_support.h"

namespace {

using test_support::digits_of;
using test_support::entries;
using test_support::first_difference;
using test_support::layout_of;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

class ResultFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stamps print in local time; pin the zone so the expected texts hold.
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }

  ResultInputs inputs_for(const std::vector<Digit>& digits) const {
    ResultInputs in;
    in.count = static_cast<int32_t>(digits.size());
    in.digits = digits.data();
    in.top_level = 8;
    in.memory_kib = 9;
    in.start = 1700000000;
    in.end = 1700003661;
    in.computing_time = 3.14159;
    return in;
  }

  // Writes `in` to pi_final in the scratch directory and returns the file.
  std::string write(const ResultInputs& in) {
    const int error = write_result_file(path().c_str(), in);
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"pi_final"});
    return read_file(path());
  }

  // The part of the file after "Pi = 3.\n".
  std::string body(const std::vector<Digit>& digits) {
    const std::string file = write(inputs_for(digits));
    const std::string marker = "Pi = 3.\n";
    const size_t at = file.find(marker);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? std::string() : file.substr(at + marker.size());
  }

  std::string path() const { return dir_.file("pi_final"); }

  ScratchDir dir_;
};

TEST_F(ResultFile, HeaderOfA1MRun) {
  // The figures of n = 20: L = 18, 262141 digits printed, 10369 KiB.
  std::vector<Digit> digits(262141, 0);
  digits[0] = 31415;
  ResultInputs in = inputs_for(digits);
  in.top_level = 18;
  in.memory_kib = 10369;
  const std::string file = write(in);
  const std::string header =
      "Program : Quorvex_Pi version 1.0, by Tessaly Brennwick\n"
      "Computation of 1048564 digits of Pi\n"
      "Method used : Gauss-Brent-Salamin AGM\n"
      "Size of FFT : 128 K\n"
      "Physical memory used : ~ 10369 K\n"
      "Disk memory used : ~ 0.00 Meg\n"
      "------------------------------------------------------------\n"
      "Computation run information :\n"
      "\n"
      "Start : Tue Nov 14 22:13:20 2023\n"
      "End   : Tue Nov 14 23:14:21 2023\n"
      "Duration : 3661 seconds elapsed\n"
      "============================================================\n"
      "Total computation time : 3.14 seconds\n"
      "============================================================\n"
      "Pi with 1048564 digits :\n"
      "Pi = 3.\n"
      "1415000000 0000000000 0000000000 0000000000 0000000000  : 50\n";
  EXPECT_EQ(file.substr(0, header.size()), header);
  // Spans two 1 MiB chunks: the whole digit part must still be there.
  std::string decimals(4 * digits.size(), '0');
  decimals.replace(0, 4, "1415");
  EXPECT_EQ(first_difference(file.substr(file.find("Pi = 3.\n") + 8), layout_of(decimals)), "");
}

TEST_F(ResultFile, SizeLineInUnitsKAndM) {
  // 2^(L-1) points: plain below L = 11, in K up to L = 20, in M above.
  const struct {
    int top_level;
    const char* line;
  } cases[] = {
      {3, "Size of FFT : 4\n"},      {8, "Size of FFT : 128\n"},   {10, "Size of FFT : 512\n"},
      {11, "Size of FFT : 1 K\n"},   {18, "Size of FFT : 128 K\n"}, {20, "Size of FFT : 512 K\n"},
      {21, "Size of FFT : 1 M\n"},   {27, "Size of FFT : 64 M\n"},
  };
  const std::vector<Digit> digits = digits_of(pi_reference_decimals(24));
  for (const auto& c : cases) {
    ResultInputs in = inputs_for(digits);
    in.top_level = c.top_level;
    const std::string file = write(in);
    const size_t line_start = file.find("Size of FFT");
    ASSERT_NE(line_start, std::string::npos);
    EXPECT_EQ(file.substr(line_start, file.find('\n', line_start) + 1 - line_start), c.line)
        << "L = " << c.top_level;
  }
}

TEST_F(ResultFile, DigitsOfPiInBlocksLinesAndParagraphs) {
  const std::string decimals = pi_reference_decimals(4 * 130);
  const std::string text = body(digits_of(decimals));
  EXPECT_EQ(text.substr(0, 61), "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n");
  EXPECT_EQ(text.substr(61, 62), "5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n");
  // Ten lines, then an empty one, then decimals 501...
  size_t line_start = 0;
  for (int line = 1; line <= 10; ++line) line_start = text.find('\n', line_start) + 1;
  EXPECT_EQ(text.substr(line_start, 11), "\n" + decimals.substr(500, 10));
  EXPECT_EQ(text, layout_of(decimals));
}

TEST_F(ResultFile, LastLineForEveryKindOfEnd) {
  const std::string pi = pi_reference_decimals(4 * 130);
  const std::string line1 = "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n";
  const std::string line2 = "5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n";
  // n = 5 prints 6 digits: the line stops inside its third block.
  EXPECT_EQ(body(digits_of(pi.substr(0, 24))), "1415926535 8979323846 2643\n");
  // count - 1 = 12 mod 25: the two decimals after the break stand alone.
  EXPECT_EQ(body(digits_of(pi.substr(0, 52))), line1 + "58\n");
  // count a multiple of 25: the count closes the last line, then the final newline.
  EXPECT_EQ(body(digits_of(pi.substr(0, 100))), line1 + line2 + "\n");
  // count a multiple of 125: the paragraph's empty line comes in between.
  const std::string end_of_500 = body(digits_of(pi.substr(0, 500)));
  EXPECT_EQ(end_of_500.substr(end_of_500.size() - 20), pi.substr(490, 10) + "  : 500\n\n\n");
  // A single digit: its four decimals and the final newline.
  EXPECT_EQ(body(digits_of("1415")), "1415\n");
}

TEST_F(ResultFile, EveryCountAgainstTheLayoutOfItsDecimals) {
  // Counts 1..260 cover every residue of i mod 5, 25 and 125 at the end;
  // digits random with the extremes 0 and 9999 mixed in.
  std::mt19937_64 rng(20240611);
  std::string decimals;
  for (int i = 0; i < 4 * 260; i += 4) {
    const int choice = static_cast<int>(rng() % 8);
    const int d = choice == 0 ? 0 : choice == 1 ? 9999 : static_cast<int>(rng() % 10000);
    char four[8];
    std::snprintf(four, sizeof four, "%04d", d);
    decimals += four;
  }
  for (int count = 1; count <= 260; ++count) {
    const std::string printed = decimals.substr(0, 4 * static_cast<size_t>(count));
    ASSERT_EQ(body(digits_of(printed)), layout_of(printed)) << "count " << count;
  }
}

TEST_F(ResultFile, FirstDecimalsOnlyEndTheHeaderCountsAndBlocksThere) {
  // 260 digits computed, fewer decimals asked for: the report cut inside a
  // digit at each of its places, at and around the ends of blocks, lines and
  // the first paragraph, and up to the last decimal; the plain file (no
  // layout) at each place of a digit. Every write syncs the file: the cuts
  // are chosen, not swept.
  const std::string pi = pi_reference_decimals(4 * 260);
  const std::vector<Digit> digits = digits_of(pi);
  std::vector<int64_t> cuts;
  for (int64_t d = 4; d <= 56; ++d) cuts.push_back(d);
  for (const int64_t d : {98, 99, 100, 101, 102, 499, 500, 501, 1036, 1037, 1038, 1039, 1040}) {
    cuts.push_back(d);
  }
  for (const int64_t decimals : cuts) {
    SCOPED_TRACE("decimals " + std::to_string(decimals));
    const std::string first = pi.substr(0, static_cast<size_t>(decimals));
    ResultInputs in = inputs_for(digits);
    in.decimals = decimals;
    const std::string report = write(in);
    const std::string count = std::to_string(decimals);
    ASSERT_NE(report.find("\nComputation of " + count + " digits of Pi\n"), std::string::npos);
    ASSERT_TRUE(report.ends_with("\nPi with " + count + " digits :\nPi = 3.\n" + layout_of(first)))
        << first_difference(report.substr(report.find("Pi = 3.\n") + 8), layout_of(first));
    const int64_t announced = result_file_bytes(in.count, in.top_level, in.memory_kib,
                                                ResultFormat::report, decimals);
    EXPECT_GE(announced, static_cast<int64_t>(report.size()));
    EXPECT_LE(announced, static_cast<int64_t>(report.size()) + 38);
    EXPECT_EQ(result_decimal_text_bytes(decimals, ResultFormat::report),
              static_cast<int64_t>(layout_of(first).size()));
    if (decimals > 8 && decimals < 1036) continue;

    in.format = ResultFormat::plain;
    const std::string plain = write(in);
    ASSERT_EQ(plain, "3." + first + "\n");
    EXPECT_EQ(result_file_bytes(in.count, in.top_level, in.memory_kib, ResultFormat::plain, decimals),
              static_cast<int64_t>(plain.size()));
  }
}

TEST_F(ResultFile, OutOfRangeDigitsPrintAsTheirFormatsSay) {
  // A finished run never has them, but the text must still be what "%04ld"
  // and "%02ld" make of the value, as 16-bit digit 0 - 30000 for digit 0.
  std::vector<Digit> digits(13, 1111);
  digits[0] = 0;       // 0 - 30000 = -30000
  digits[1] = -1;      // "%04ld"
  digits[2] = 12345;   // "%02ld %02ld": 123 and 45
  digits[4] = 10000;   // "%04ld "
  digits[7] = -705;    // -7 and -5 in the split form
  digits[12] = -1;     // split across the line break: 0 and -1
  EXPECT_EQ(body(digits),
            "-30000-001123 451111" "10000 "
            "11111111-7 -511111111 "
            "11111111"
            "00  : 50\n"
            "-1\n");
  digits[0] = -20000;  // -50000 wraps to 15536 as a 16-bit value
  EXPECT_EQ(body(digits).substr(0, 5), "15536");
}

TEST_F(ResultFile, NewFileGetsTheUsualModeAndReplacedFileKeepsItsOwn) {
  const std::vector<Digit> digits = digits_of(pi_reference_decimals(24));
  const mode_t saved = ::umask(022);
  write(inputs_for(digits));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  // An earlier file's mode stays, whatever the umask.
  for (const mode_t mode : {0600u, 0640u, 0664u}) {
    write_file(path(), std::string(100000, 'x'));
    ::chmod(path().c_str(), mode);
    ::umask(077);
    const std::string file = write(inputs_for(digits));
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(file.substr(file.size() - 27), "1415926535 8979323846 2643\n");
  }
  ::umask(saved);
}

TEST_F(ResultFile, PathThatCannotBeCreatedIsReported) {
  const std::vector<Digit> digits = digits_of(pi_reference_decimals(24));
  write_file(dir_.file("plain_file"), "keep");
  ASSERT_EQ(::mkdir(dir_.file("pi_final").c_str(), 0755), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir_.file("missing/pi_final"), ENOENT},     // no such directory
      {dir_.file("plain_file/pi_final"), ENOTDIR},  // a file where the directory should be
      {dir_.file("pi_final"), EISDIR},              // the name belongs to a directory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_result_file(c.path.c_str(), inputs_for(digits)), c.error) << c.path;
    // Nothing added, nothing left half-written.
    EXPECT_EQ(entries(dir_.path()), (std::vector<std::string>{"pi_final", "plain_file"}));
    EXPECT_EQ(read_file(dir_.file("plain_file")), "keep");
    EXPECT_TRUE(entries(dir_.file("pi_final")).empty());
  }
}

TEST_F(ResultFile, FailedWriteKeepsTheEarlierFile) {
  // The file-size limit makes writes fail for root too: the first write past
  // it is cut short, the next one fails with EFBIG. One limit falls inside
  // the first 1 MiB chunk, the other inside the second. The limit comes
  // after the file is opened (a limit known at the start refuses the opening).
  std::vector<Digit> digits(400000, 1234);
  digits[0] = 31415;
  const ResultInputs in = inputs_for(digits);
  for (const rlim_t limit : {rlim_t{1000}, rlim_t{1536 * 1024}}) {
    write_file(path(), "earlier result\n");
    const pid_t child = ::fork();
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      ResultTarget target;
      const int64_t bytes = result_file_bytes(in.count, in.top_level, in.memory_kib);
      if (open_result_target(path().c_str(), bytes, target) != 0 || !reserve_result_buffer(target)) {
        ::_exit(125);
      }
      const rlimit size_limit{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &size_limit);
      ::_exit(write_result(target, in));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG) << "limit " << limit;
    EXPECT_EQ(read_file(path()), "earlier result\n");
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"pi_final"});
  }
  // Without the limit the same inputs go through: the failures came from it.
  const std::string file = write(in);
  EXPECT_GT(file.size(), size_t{1536 * 1024});
}

}  // namespace
