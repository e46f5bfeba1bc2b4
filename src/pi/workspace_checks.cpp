/*
 * Prepares one product check per level, all at one point, for the workspace to use; a run's setup
 * first picks the point and builds any fault injector, because the checks are given a raw pointer
 * to it.
 */
#include "pi/workspace_checks.h"

#include <ctime>

#include "platform/clock.h"
#include "transform/fault_injector.h"
#include "transform/residue_lanes.h"

// Defined here because the header only forward-declares FaultInjector, which unique_ptr must see
// complete to delete.
WorkspaceChecks::WorkspaceChecks() = default;
WorkspaceChecks::~WorkspaceChecks() = default;

void WorkspaceChecks::prepare(Workspace& ws, int64_t point, FaultInjector* faults) {
  // One extra entry makes the index the level; entry 0 is not prepared.
  checks_ = std::make_unique<ProductCheck[]>(static_cast<size_t>(ws.top_level + 1));
  for (int k = 1; k <= ws.top_level; ++k) {
    checks_[k].prepare(plan_of_level(ws, k), point);
    checks_[k].faults = faults;
    checks_[k].large = k == ws.top_level;
  }
  ws.checks = checks_.get();
}

void WorkspaceChecks::prepare_run(Workspace& ws, const InjectedFaults& faults) {
  int64_t point = 0;
  if (faults.seed_given) {
    const uint64_t mixed = (faults.seed + 1) * 0x9E3779B97F4A7C15ull;
    // The remainder is at most kResiduePrime - 4, so the point lies in 2..kResiduePrime - 2.
    point = 2 + static_cast<int64_t>((mixed ^ (mixed >> 29)) %
                                     static_cast<uint64_t>(kResiduePrime - 3));
  } else {
    point = random_check_point();
  }
  injector_.reset();
  if (faults.count > 0) {
    const uint64_t seed = faults.seed_given
                              ? faults.seed
                              : static_cast<uint64_t>(monotonic_seconds() * 1e9) ^
                                    static_cast<uint64_t>(std::time(nullptr));
    injector_ = std::make_unique<FaultInjector>(faults.count, large_operations(ws) * faults.runs,
                                                seed);
  }
  prepare(ws, point, injector_.get());
}

// For example, L = 8 gives 3 * 8 + 6 = 30.
int64_t large_operations(const Workspace& ws) { return 3 * int64_t{ws.top_level} + 6; }
