/*
 * Runs one computation through run_request with a scratch output file, then reads the decimals
 * back from that file. PassCounter adds up the finished passes, while captured standard output
 * shows whether anything was printed. expect_all_decimals_right compares all of it with the
 * reference.
 */
#include "support/pi_run.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "pi/computation.h"
#include "support/program_test_support.h"

namespace {

// Shows nothing and counts the passes.
class PassCounter final : public RunConsole {
 public:
  explicit PassCounter(int& passes) : passes_(passes) {}
  void allocation_failed() override {}
  void agm_pass_ends(int) override { ++passes_; }

 private:
  int& passes_;
};

}  // namespace

PiRun run_pi_computation(int n, int threads) {
  test_support::ScratchDir directory;
  RunRequest request;
  request.n = n;
  request.output = directory.file("pi");
  request.format = ResultFormat::plain;  // "3.", the decimals and a newline
  request.check = false;                 // the tests compare every decimal themselves
  request.threads = threads;
  PiRun run;
  // The counter writes through a reference into run, so run must be declared first and outlive it.
  PassCounter counter(run.agm_passes);
  testing::internal::CaptureStdout();
  run.status = run_request(request, counter);
  run.console = testing::internal::GetCapturedStdout();

  const std::string file = test_support::read_file(request.output);
  // A file of any other shape leaves decimals empty, which the length check of the caller catches.
  // Three characters are cut: "3." and the newline.
  if (file.size() >= 3 && file.starts_with("3.") && file.back() == '\n') {
    run.decimals = file.substr(2, file.size() - 3);
  }
  return run;
}

long first_mismatch(const std::string& computed, const std::string& reference) {
  const size_t length = computed.size() < reference.size() ? computed.size() : reference.size();
  for (size_t i = 0; i < length; ++i) {
    if (computed[i] != reference[i]) return static_cast<long>(i);
  }
  // If one string is a prefix of the other, the mismatch is at the shorter length: "1415" against
  // "14159" gives 4.
  return computed.size() == reference.size() ? -1 : static_cast<long>(length);
}

void expect_all_decimals_right(int n, const std::string& reference) {
  const PiRun run = run_pi_computation(n);
  const long decimals = 4L * result_digit_count(n);
  EXPECT_EQ(run.status, 0) << "n = " << n;
  ASSERT_EQ(static_cast<long>(run.decimals.size()), decimals) << "n = " << n;
  EXPECT_EQ(first_mismatch(run.decimals, reference.substr(0, decimals)), -1) << "n = " << n;
  EXPECT_EQ(run.console, "") << "n = " << n << ": no failure report";
  EXPECT_EQ(run.agm_passes, n - 2) << "n = " << n;
}
