// The precision plan of a run and the workspace buffers.
#pragma once

#include <cstdint>

#include "digits/digit.h"
#include "transform/level_plan.h"
#include "transform/complex_double.h"
#include "transform/level.h"

struct Workspace {
  int n = 0;                // 2^n decimals are asked for
  int top_level = 0;        // L = n - 2: numbers of 2^L digits
  int one_level_limit = 0;  // 11 or 13
  int longest_row = 0;      // of the two-level plans: 8192 or 16384 points
  int threads = 1;          // the team of the two-level passes, set before planning

  // plans[t] for t = 1..L-1 (level k uses plan k - 1), with the offsets of
  // each plan's tables inside the two stores.
  LevelPlan plans[kLargestPlan + 2] = {};
  int64_t weight_offset[kLargestPlan + 2] = {};
  int64_t twiddle_offset[kLargestPlan + 2] = {};

  // Element counts, all in 64 bits: at n = 30 the byte count of each
  // transform area passes 2^31, and the workspace's 2^32.
  int64_t work_elems = 0;    // one top-level matrix, or two of the level below
  int64_t number_digits = 0; // 2^L + 1: agm_b, agm_a, agm_s, agm_den
  int64_t recip_digits = 0;  // 3 * 2^(L-2) + 1
  int64_t weights = 0;
  int64_t twiddles = 0;
  int64_t block_elems = 0;
  int64_t carries_elems = 0;
  int64_t team_block_elems = 0;  // three column blocks for each thread after the first
  int64_t line_stage_digits = 0;  // the largest plan's, for each thread (Level::line_stage)
  int32_t memory_kib = 0;    // the figure the result file prints

  ComplexDouble* work = nullptr;
  ComplexDouble* cache = nullptr;
  Digit* agm_b = nullptr;
  Digit* agm_a = nullptr;
  Digit* agm_s = nullptr;
  Digit* agm_den = nullptr;
  Digit* recip = nullptr;
  ComplexDouble* weight_store = nullptr;
  ComplexDouble* twiddle_store = nullptr;
  ComplexDouble* column_blocks[kScratchSets] = {};  // the first thread's
  int32_t* row_carries[kScratchSets] = {};
  ComplexDouble* thread_blocks = nullptr;
  Digit* line_stage = nullptr;
  WorkerPool* pool = nullptr;  // the run's team (nullptr: one thread), not owned
  FailureReports* failures = nullptr;  // the run's failure reports, not owned
  // The product checks of levels 0..L (checks[k] for level k; nullptr:
  // unchecked), not owned: pi/workspace_checks.h.
  ProductCheck* checks = nullptr;

  // The context of precision level `precision` (numbers of 2^precision
  // digits): its plan, its tables and the shared scratch.
  Level level(int precision) const;
};

// The longest row transform of this machine's plans, from its second-level
// cache (longest_row_for).
int this_machines_longest_row();

// Plans levels 1..L-1 for 5 <= n <= 30 and computes every size and the
// memory figure for a team of `threads`, with rows of at most `longest_row`
// points where the shape allows (from n = 27 on, the top plan's shape and so
// the sizes depend on it); allocates nothing.
void plan_workspace(int n, Workspace& ws, int threads = 1,
                    int longest_row = this_machines_longest_row());

// Bytes of the sixteen buffers together (the reciprocal buffer included,
// unlike memory_kib): what allocate_workspace asks of the machine.
int64_t workspace_bytes(const Workspace& ws);

// Makes the sixteen allocations in order (the last, the column blocks of a
// team, empty for one thread), every one zero-filled and resident (its pages
// populated, so that missing memory shows now and not during the
// computation), and only then tests them. Returns false if any failed (the
// run then stops). A team shares out the populating.
bool allocate_workspace(Workspace& ws, WorkerPool* team = nullptr);

// Sets the five digit buffers (agm_a, agm_b, agm_s, agm_den, recip) back to
// zero, as allocate_workspace leaves them, for another computation on the
// same workspace: the first reads agm_b[2^L] before writing it, and the
// spare digit behind agm_s collects half units from every pass.
void clear_workspace_numbers(Workspace& ws);

// Gives every buffer back (the program itself never does: the process exit
// does it; tests that run many computations do).
void release_workspace(Workspace& ws);

// Fills the weight table of every level and the twiddle table of every
// two-level level, in increasing level order; a team shares out each twiddle
// table.
void fill_tables(const Workspace& ws, WorkerPool* team = nullptr);

// The plan used by the operations of level k (numbers of 2^k digits).
inline const LevelPlan& plan_of_level(const Workspace& ws, int k) { return ws.plans[k - 1]; }
inline const ComplexDouble* weights_of_level(const Workspace& ws, int k) {
  return ws.weight_store + ws.weight_offset[k - 1];
}
inline const ComplexDouble* twiddles_of_level(const Workspace& ws, int k) {
  return ws.twiddle_store + ws.twiddle_offset[k - 1];
}
