// The product checks of a workspace's levels (transform/product_check.h),
// all at one point drawn for the run.
#pragma once

#include <cstdint>
#include <memory>

#include "pi/workspace.h"
#include "transform/product_check.h"

class FaultInjector;

// Faults to inject on purpose (--inject-faults K[:SEED]).
struct InjectedFaults {
  int64_t count = 0;  // K, 0 for none
  bool seed_given = false;
  uint64_t seed = 0;  // SEED; the clock gives one when none is given
  int64_t runs = 1;   // the computations they fall among (a repeated run)
};

class WorkspaceChecks {
 public:
  WorkspaceChecks();
  ~WorkspaceChecks();

  // A check for every level 1..L of ws (planned) at `point`, handed to ws
  // (ws.checks), which must let go of them before this object goes. The top
  // level's operations are the large ones that `faults` (if any) may hit.
  void prepare(Workspace& ws, int64_t point, FaultInjector* faults);

  // The same for a run: the point drawn at random, or, with a fault seed,
  // one that follows from the seed (so that such a run repeats exactly),
  // and faults.count faults among the large operations of faults.runs runs.
  void prepare_run(Workspace& ws, const InjectedFaults& faults);

 private:
  std::unique_ptr<FaultInjector> injector_;
  std::unique_ptr<ProductCheck[]> checks_;
};

// The large operations (those of the top level) of a run of ws without a
// redone step: 2 in the 1/sqrt(2) ladder (a square and a product with the
// kept transform), 3 in every AGM pass (the root step, the root's high half,
// the square of a), 4 in the final quotient: 3 L + 6.
int64_t large_operations(const Workspace& ws);
