// When the AGM loop's state is saved: the decision belongs to the
// computation, the saving to whoever keeps the state (app connects a file).
#pragma once

#include "pi/agm_state.h"
#include "pi/workspace.h"

// Keeps the whole state (AgmStateReach::whole) somewhere that outlives the
// process. Called between two passes, never inside the arithmetic.
class AgmStateSaver {
 public:
  virtual void save(const Workspace& ws, const AgmPassPoint& point) = 0;

 protected:
  ~AgmStateSaver() = default;
};

// Saves after a pass once `interval` seconds of `clock` have gone by since
// the last save (or the start), so at most once an interval (0: after every
// pass), and always after pass L - 1 (before the last pass) and after pass L
// (before the final quotient). The interval starts again when a save
// returns: the saving's own time is not counted as computing.
class CheckpointSchedule {
 public:
  CheckpointSchedule(AgmStateSaver& saver, double interval, double (*clock)())
      : saver_(saver), interval_(interval), clock_(clock), last_(clock()) {}

  // Told after every pass with the state the loop would go on from.
  void pass_ended(const Workspace& ws, const AgmPassPoint& point);

 private:
  AgmStateSaver& saver_;
  double interval_;
  double (*clock_)();
  double last_;
};
