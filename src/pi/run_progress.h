// Where a run stands, for whoever shows it: the dialogue's dots, the status
// line of the command line.
#pragma once

// The stages of a run in their order. The AGM loop is the bulk of the work:
// one stage per pass.
enum class RunStage { tables, sqrt_half, agm_pass, division, writing, check };

// Told at every stage boundary, a few dozen times a run, never inside the
// arithmetic: a call costs nothing next to the stages it separates. A plain
// RunProgress shows nothing.
class RunProgress {
 public:
  // `pass` is the AGM pass (1..n-2) for RunStage::agm_pass, else 0.
  virtual void stage_begins(RunStage stage, int pass);
  virtual void agm_pass_ends(int pass);
  virtual ~RunProgress() = default;
};
