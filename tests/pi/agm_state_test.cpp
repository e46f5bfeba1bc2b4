// The AGM loop's state at a pass boundary: kept, the workspace wrecked, put
// back, the run goes on to the digits of a run never stopped. Wrecking every
// buffer the state does not claim to hold shows that nothing else is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pi/agm_state.h"
#include "pi/checkpoint_schedule.h"
#include "pi/computation.h"
#include "pi/stages.h"
#include "pi/workspace.h"

namespace {

// A workspace for n, allocated and with its tables; given back at the end.
struct TestWorkspace {
  explicit TestWorkspace(int n) {
    plan_workspace(n, ws);
    allocated = allocate_workspace(ws);
    if (allocated) fill_tables(ws);
  }
  ~TestWorkspace() { release_workspace(ws); }
  Workspace ws;
  bool allocated = false;
};

// Keeps a copy of the state at every pass end, whatever the schedule says.
class EveryState final : public AgmStateSaver {
 public:
  EveryState(const Workspace& ws, AgmStateReach reach) : copies_(ws.top_level + 1) {
    for (AgmStateCopy& copy : copies_) copy.reserve(ws, reach);
  }
  void save(const Workspace& ws, const AgmPassPoint& point) override {
    copies_[point.passes_done].keep(ws, point);
  }
  const AgmStateCopy& at(int passes_done) const { return copies_[passes_done]; }

 private:
  std::vector<AgmStateCopy> copies_;
};

double no_time() { return 0; }

// Fills a buffer with digits no run leaves (balanced digits lie in
// -5001..5001 or so), different at every position.
void wreck(Digit* digits, int64_t count, int seed) {
  for (int64_t i = 0; i < count; ++i) digits[i] = static_cast<Digit>(20011 + 37 * i + seed);
}

void wreck_numbers(Workspace& ws, bool sums_too, bool a_too = true) {
  if (a_too) wreck(ws.agm_a, ws.number_digits, 1);
  wreck(ws.agm_b, ws.number_digits, 2);
  wreck(ws.recip, ws.recip_digits, 3);
  if (sums_too) {
    wreck(ws.agm_s, ws.number_digits, 4);
    wreck(ws.agm_den, ws.number_digits, 5);
  }
  // The transforms' matrices too: no pass may read one an earlier pass left.
  std::fill(ws.work, ws.work + ws.work_elems, ComplexDouble{});
}

std::vector<Digit> pi_digits(const Workspace& ws) {
  return std::vector<Digit>(ws.agm_b, ws.agm_b + (int64_t{1} << ws.top_level));
}

}  // namespace

// n = 14 has one-level and two-level ladders, the full starts of passes 1
// to 4 and the converged prefixes after; every pass boundary is a resume.
TEST(AgmState, RunResumedFromEveryPassEndsWithTheSameDigits) {
  TestWorkspace run(14);
  ASSERT_TRUE(run.allocated);
  Workspace& ws = run.ws;
  EveryState states(ws, AgmStateReach::whole);
  CheckpointSchedule every_pass(states, 0, no_time);
  RunProgress silent;
  compute_pi(ws, silent, &every_pass);
  const std::vector<Digit> straight = pi_digits(ws);

  for (int p = 1; p <= ws.top_level; ++p) {
    ASSERT_TRUE(states.at(p).holds_state()) << "pass " << p;
    wreck_numbers(ws, true);
    const AgmPassPoint point = states.at(p).restore(ws);
    EXPECT_EQ(point.passes_done, p);
    compute_pi(ws, silent, nullptr, point);
    EXPECT_EQ(pi_digits(ws), straight) << "resumed after pass " << p;
  }
}

// The smaller state for a roll-back leaves out agm_s and agm_den, which a
// pass changes only in its last step, agm_a, which it changes only after
// the root's ladder, and agm_den in the final quotient: with those as the
// step found them (here from the whole copy), the rest wrecked and put back
// from the smaller copy redoes the step to the same digits, from the AGM
// start (0) to before the final quotient (L).
TEST(AgmState, ProductsStateRedoesEveryStep) {
  TestWorkspace run(14);
  ASSERT_TRUE(run.allocated);
  Workspace& ws = run.ws;
  EveryState whole(ws, AgmStateReach::whole), products(ws, AgmStateReach::products);
  struct Both final : AgmStateSaver {
    EveryState& a;
    EveryState& b;
    Both(EveryState& a, EveryState& b) : a(a), b(b) {}
    void save(const Workspace& w, const AgmPassPoint& point) override {
      a.save(w, point);
      b.save(w, point);
    }
  } both(whole, products);
  CheckpointSchedule every_pass(both, 0, no_time);
  RunProgress silent;
  compute_sqrt_half_and_agm_start(ws);
  both.save(ws, AgmPassPoint{});
  run_agm_loop(ws, silent, AgmPassPoint{}, &every_pass);
  compute_final_quotient(ws);
  const std::vector<Digit> straight = pi_digits(ws);

  for (int p = 0; p <= ws.top_level; ++p) {
    wreck_numbers(ws, true);
    whole.at(p).restore(ws);
    // The final quotient's state (p = L) holds agm_s only and a pass's
    // state no agm_a.
    wreck_numbers(ws, false, p == ws.top_level);
    if (p == ws.top_level) wreck(ws.agm_s, ws.number_digits, 6);
    const AgmPassPoint point = products.at(p).restore(ws);
    EXPECT_EQ(point.passes_done, p);
    run_agm_loop(ws, silent, point);
    compute_final_quotient(ws);
    EXPECT_EQ(pi_digits(ws), straight) << "redone after pass " << p;
  }
}

// The schedule: after every pass with interval 0; otherwise only once the
// interval has gone by, and always after the last two passes.
TEST(CheckpointSchedule, SavesWhenTheIntervalIsOverAndBeforeTheLastTwoSteps) {
  static double now = 0;
  struct Case {
    double interval;
    double step;  // clock seconds per pass
    std::vector<int> saved;
  };
  const Case cases[] = {
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {100, 1, {7, 8}},
      {2, 1, {2, 4, 6, 7, 8}},
      {2.5, 1, {3, 6, 7, 8}},
  };
  Workspace ws;
  ws.top_level = 8;
  for (const Case& c : cases) {
    struct Recorder final : AgmStateSaver {
      std::vector<int> passes;
      void save(const Workspace&, const AgmPassPoint& point) override {
        passes.push_back(point.passes_done);
      }
    } recorder;
    now = 0;
    CheckpointSchedule schedule(recorder, c.interval, [] { return now; });
    for (int p = 1; p <= 8; ++p) {
      now += c.step;
      schedule.pass_ended(ws, AgmPassPoint{p, 0});
    }
    EXPECT_EQ(recorder.passes, c.saved) << "interval " << c.interval;
  }
}

// The roll-back copy stays within 2^L + 1 digits at every n (512 MiB at
// n = 30, about a twentieth of the run's memory); the whole state within 4.
TEST(AgmState, LargestStatesFitTheirBounds) {
  for (const int n : {5, 14, 22, 30}) {
    Workspace ws;
    plan_workspace(n, ws);
    EXPECT_EQ(agm_state_largest_digits(ws, AgmStateReach::products), ws.number_digits)
        << "n = " << n;
    EXPECT_EQ(agm_state_largest_digits(ws, AgmStateReach::whole), 4 * ws.number_digits)
        << "n = " << n;
  }
}
