// The status line's text at each stage, and how it redraws and erases itself.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(ProgressLine, TextOfEveryStage) {
  const struct {
    int n;
    RunStage stage;
    // Passes count from 1 and the total shown is n - 2, so n = 24 gives "of 22"; the other stages
    // pass 0, which never appears in their text.
    int pass;
    // Seconds are cut, not rounded: 599.99 reads 9:59. Hours appear from 3600 on, and 36061 = 10 *
    // 3600 + 60 + 1 reads 10:01:01.
    double elapsed;
    const char* text;
  } cases[] = {
      {24, RunStage::tables, 0, 0.2, "tables, 0% done, 0:00 elapsed"},
      {24, RunStage::sqrt_half, 0, 0.9, "1/sqrt(2), 0% done, 0:00 elapsed"},
      {24, RunStage::agm_pass, 1, 1.5, "AGM pass 1 of 22, 7% done, 0:01 elapsed"},
      {24, RunStage::agm_pass, 12, 61, "AGM pass 12 of 22, 51% done, 1:01 elapsed"},
      {24, RunStage::agm_pass, 22, 599.99, "AGM pass 22 of 22, 91% done, 9:59 elapsed"},
      {24, RunStage::division, 0, 3599, "division, 95% done, 59:59 elapsed"},
      {24, RunStage::writing, 0, 3600, "writing, 99% done, 1:00:00 elapsed"},
      {29, RunStage::check, 0, 36061, "check, 100% done, 10:01:01 elapsed"},
      {5, RunStage::agm_pass, 3, 0, "AGM pass 3 of 3, 65% done, 0:00 elapsed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine::text(c.n, c.stage, c.pass, c.elapsed), c.text);
  }
}

// The test's clock: seconds that the test sets, not the machine's, so that
// a test held up by a busy machine still reads the times it expects.
double progress_test_now = 0;
double progress_test_clock() { return progress_test_now; }

TEST(ProgressLine, RedrawsOverTheLongerTextAndErases) {
  std::FILE* terminal = std::tmpfile();
  progress_test_now = 50;
  ProgressLine line(5, terminal, progress_test_clock);
  progress_test_now = 50.9;
  line.stage_begins(RunStage::agm_pass, 2);
  progress_test_now = 111.5;
  line.stage_begins(RunStage::check, 0);
  line.erase();
  line.erase();  // nothing shown: nothing to do
  ProgressLine hidden(5, nullptr, progress_test_clock);
  hidden.stage_begins(RunStage::tables, 0);
  hidden.erase();

  std::rewind(terminal);
  std::string shown;
  for (int c; (c = std::fgetc(terminal)) != EOF;) shown += static_cast<char>(c);
  std::fclose(terminal);
  // Elapsed times from the line's start: 0.9 s, then 61.5 s.
  const std::string pass = "AGM pass 2 of 3, 48% done, 0:00 elapsed";
  const std::string check = "check, 100% done, 1:01 elapsed";
  EXPECT_EQ(shown, "\r" + pass + "\r" + check + std::string(pass.size() - check.size(), ' ') + "\r" +
                       check + "\r" + std::string(check.size(), ' ') + "\r");
}

}  // namespace
