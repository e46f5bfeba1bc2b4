// The bridge from the computation's checkpoint schedule to the checkpoint
// file: the AGM state's stretches of the workspace, written by the store.
#pragma once

#include <string>

#include "output/checkpoint_store.h"
#include "pi/agm_state.h"
#include "pi/checkpoint_schedule.h"

class RunConsole;

// The file's contents as parts, in the order of agm_state_spans (whole).
// Returns the number of parts.
int checkpoint_parts(const Workspace& ws, int passes_done, CheckpointPart parts[kAgmStateSpans]);

// The largest checkpoint file of the workspace's run.
int64_t largest_checkpoint_file_bytes(const Workspace& ws);

// Saves every state the schedule hands it into `store` and tells the
// console. A checkpoint that cannot be written is said once on standard
// error ("Cannot write <path>: <reason>; the run goes on without
// checkpoints"): the run itself does not depend on it, and the last whole
// checkpoint stays.
class CheckpointSaver final : public AgmStateSaver {
 public:
  CheckpointSaver(CheckpointStore& store, int n, const char* version, RunConsole& console)
      : store_(store), n_(n), version_(version), console_(console) {}
  void save(const Workspace& ws, const AgmPassPoint& point) override;

 private:
  CheckpointStore& store_;
  int n_;
  std::string version_;
  RunConsole& console_;
  bool failed_ = false;
};
