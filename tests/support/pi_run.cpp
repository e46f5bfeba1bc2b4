#include "support/pi_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "driver/computation.h"
#include "driver/workspace.h"

namespace {
void release(Workspace& ws) {
  void* buffers[] = {ws.work,          ws.cache,          ws.agm_b,          ws.agm_a,
                     ws.agm_s,         ws.agm_den,        ws.recip,          ws.weight_store,
                     ws.twiddle_store, ws.column_block_1, ws.column_block_2, ws.column_block_3,
                     ws.row_carries_1, ws.row_carries_2,  ws.row_carries_3};
  for (void* buffer : buffers) std::free(buffer);
}
}  // namespace

PiRun run_pi_computation(int n) {
  Workspace ws;
  plan_workspace(n, ws);
  PiRun run;
  if (!allocate_workspace(ws)) return run;
  fill_tables(ws);
  testing::internal::CaptureStdout();
  compute_pi(ws);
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
  release(ws);
  return run;
}

long first_mismatch(const std::string& computed, const std::string& reference) {
  const size_t length = computed.size() < reference.size() ? computed.size() : reference.size();
  for (size_t i = 0; i < length; ++i) {
    if (computed[i] != reference[i]) return static_cast<long>(i);
  }
  return computed.size() == reference.size() ? -1 : static_cast<long>(length);
}
