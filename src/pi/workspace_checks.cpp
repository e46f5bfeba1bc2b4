#include "pi/workspace_checks.h"

void WorkspaceChecks::prepare(Workspace& ws, int64_t point, FaultInjector* faults) {
  checks_ = std::make_unique<ProductCheck[]>(static_cast<size_t>(ws.top_level + 1));
  for (int k = 1; k <= ws.top_level; ++k) {
    checks_[k].prepare(plan_of_level(ws, k), point);
    checks_[k].faults = faults;
    checks_[k].large = k == ws.top_level;
  }
  ws.checks = checks_.get();
}

int64_t large_operations(const Workspace& ws) { return 3 * int64_t{ws.top_level} + 6; }
