#include "support/pi_run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "pi/computation.h"
#include "pi/workspace.h"
#include "platform/worker_pool.h"

namespace {

class PassCounter final : public RunProgress {
 public:
  explicit PassCounter(int& passes) : passes_(passes) {}
  void agm_pass_ends(int) override { ++passes_; }

 private:
  int& passes_;
};

}  // namespace

PiRun run_pi_computation(int n, int threads) {
  WorkerPool pool(threads);
  Workspace ws;
  plan_workspace(n, ws, threads);
  ws.pool = &pool;
  PiRun run;
  if (!allocate_workspace(ws)) return run;
  fill_tables(ws);
  testing::internal::CaptureStdout();
  PassCounter counter(run.agm_passes);
  compute_pi(ws, counter);
  run.console = testing::internal::GetCapturedStdout();

  const int32_t count = result_digit_count(n);
  run.decimals.reserve(static_cast<size_t>(4 * count));
  char group[16];
  std::snprintf(group, sizeof group, "%04d", ws.agm_b[0] - 30000);
  run.decimals += group;
  for (int32_t i = 1; i < count; ++i) {
    std::snprintf(group, sizeof group, "%04d", ws.agm_b[i]);
    run.decimals += group;
  }
  release_workspace(ws);
  return run;
}

long first_mismatch(const std::string& computed, const std::string& reference) {
  const size_t length = computed.size() < reference.size() ? computed.size() : reference.size();
  for (size_t i = 0; i < length; ++i) {
    if (computed[i] != reference[i]) return static_cast<long>(i);
  }
  return computed.size() == reference.size() ? -1 : static_cast<long>(length);
}
