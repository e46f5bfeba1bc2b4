// The console dialogue of a complete run, through the real program, and the
// report it leaves in pi_final.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/pi_reference.h"
#include "support/program_test_support.h"

namespace {

using test_support::entries;
using test_support::kMenuText;
using test_support::parse_run_lines;
using test_support::read_file;
using test_support::run_program_binary;
using test_support::RunLines;
using test_support::RunResult;
using test_support::ScratchDir;

// Line `index` (0-based) of a text, without its newline.
std::string line_of(const std::string& text, int index) {
  size_t start = 0;
  for (int i = 0; i < index && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return text.substr(start, text.find('\n', start) - start);
}

TEST(RunDialogue, CompleteRunOfN5) {
  ScratchDir dir;
  const RunResult run = run_program_binary(dir.path(), "5\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.substr(0, kMenuText.size()), kMenuText);
  const std::optional<RunLines> lines = parse_run_lines(run.out.substr(kMenuText.size()));
  ASSERT_TRUE(lines) << run.out;
  ASSERT_EQ(entries(dir.path()), std::vector<std::string>{"pi_final"});

  // The report repeats the run's figures: 6 digits printed, 24 decimals,
  // transforms of 2^(L-1) = 4 points, 296 bytes of workspace, the same
  // stamps and the computing time rounded to two places.
  const std::string file = read_file(dir.file("pi_final"));
  EXPECT_EQ(line_of(file, 0), "Program : Quorvex_Pi version 1.0, by Tessaly Brennwick");
  EXPECT_EQ(line_of(file, 1), "Computation of 24 digits of Pi");
  EXPECT_EQ(line_of(file, 3), "Size of FFT : 4");
  EXPECT_EQ(line_of(file, 4), "Physical memory used : ~ 0 K");
  EXPECT_EQ(line_of(file, 9) + "\n", "Start : " + lines->start_stamp);
  EXPECT_EQ(line_of(file, 10) + "\n", "End   : " + lines->end_stamp);
  const std::string duration = line_of(file, 11);
  EXPECT_TRUE(duration.starts_with("Duration : ") && duration.ends_with(" seconds elapsed") &&
              test_support::is_fixed_point(duration.substr(11, duration.size() - 27), 0))
      << duration;
  // The console gives the time to six places, the file to two, both rounded
  // from one figure t: the file's is t rounded, for a t within half a unit
  // of the sixth place of the console's. Rounding the console's figure again
  // could cross a half of the second place that t itself does not reach.
  const double console_time = std::strtod(lines->computing_time.c_str(), nullptr);
  char below[64], above[64];
  std::snprintf(below, sizeof below, "Total computation time : %.2f seconds", console_time - 5e-7);
  std::snprintf(above, sizeof above, "Total computation time : %.2f seconds", console_time + 5e-7);
  EXPECT_TRUE(line_of(file, 13) == below || line_of(file, 13) == above)
      << line_of(file, 13) << " for a console time of " << lines->computing_time;
  EXPECT_EQ(line_of(file, 15), "Pi with 24 digits :");
  EXPECT_EQ(line_of(file, 16), "Pi = 3.");
  // Six digits of four decimals make one short line, then the final newline.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 18);
}

// ---------------------------------------------------------------------------
// The two tests below follow the computation itself through the program:
// the AGM loop prints the dots, the final stage leaves Pi in the digits.
// ---------------------------------------------------------------------------

TEST(RunDialogue, OneDotPerAgmPass) {
  for (const int n : {5, 10}) {
    ScratchDir dir;
    const RunResult run = run_program_binary(dir.path(), std::to_string(n) + "\n");
    ASSERT_EQ(run.out.substr(0, kMenuText.size()), kMenuText);
    const std::optional<RunLines> lines = parse_run_lines(run.out.substr(kMenuText.size()));
    ASSERT_TRUE(lines) << run.out;
    EXPECT_EQ(lines->dots, std::string(n - 2, '.')) << "n = " << n << ": the AGM loop makes n - 2 passes";
  }
}

TEST(RunDialogue, FileHoldsTheDecimalsOfPi) {
  // n = 5: 6 digits, 24 decimals; n = 10: 254 digits, 1016 decimals.
  for (const int n : {5, 10}) {
    ScratchDir dir;
    const RunResult run = run_program_binary(dir.path(), std::to_string(n) + "\n");
    EXPECT_EQ(run.status, 0);
    const std::string file = read_file(dir.file("pi_final"));
    const std::string marker = "Pi = 3.\n";
    const size_t at = file.find(marker);
    ASSERT_NE(at, std::string::npos);
    const int decimals = 4 * ((1 << (n - 2)) - n / 12 - 2);
    EXPECT_EQ(test_support::first_difference(file.substr(at + marker.size()),
                                            test_support::layout_of(pi_reference_decimals(decimals))),
              "")
        << "n = " << n;
  }
}

}  // namespace
