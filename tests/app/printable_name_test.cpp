// File names in messages: a name with control characters is quoted, so a
// newline in it cannot split or forge a line.
#include "app/printable_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_test_support.h"

namespace {

using test_support::run_program_binary;
using test_support::RunResult;
using test_support::ScratchDir;

TEST(PrintableName, ControlCharactersAreQuotedAndEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"pi_final", "pi_final"},
      {"with blank and \"quote\" and \\", "with blank and \"quote\" and \\"},  // printable: as is
      {"a\nb", "\"a\\nb\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\r", "\"cr\\r\""},
      {"esc\x1b[31m", "\"esc\\x1b[31m\""},
      {"del\x7f", "\"del\\x7f\""},
      {"q\"\n\\", "\"q\\\"\\n\\\\\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 is not a control character
  };
  for (const auto& c : cases) EXPECT_EQ(printable_name(c.name), c.shown) << c.shown;
}

TEST(PrintableName, ResultAndErrorLinesStayOneLine) {
  ScratchDir dir;
  const RunResult done = run_program_binary(dir.path(), "", {}, {}, {"-o", "a\nb", "10"});
  EXPECT_EQ(done.status, 0);
  EXPECT_NE(done.out.find("\nResult: \"a\\nb\" ("), std::string::npos) << done.out;
  const RunResult refused = run_program_binary(dir.path(), "", {}, {}, {"-q", "-o", "x\ny/z", "10"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Cannot write \"x\\ny/z\": No such file or directory\n");
}

}  // namespace
