// A step of the computation whose product failed its check, or whose
// operation made a failure report, is redone from the last state known
// good: the 1/sqrt(2) ladder from its start, an AGM pass's root ladder from
// the state at the pass start (kept in memory, AgmStateReach::products) and
// its square from the average it squares, the final quotient from the sums.
// A machine that fails the same step again after kMostRedoes redoes is not
// computing reliably: the run stops there.
#pragma once

#include <exception>
#include <string>

#include "pi/agm_state.h"
#include "transform/failure_report.h"
#include "transform/product_check.h"

// The bytes of the state kept for a redo, at its largest: the run takes
// them beside the workspace (2^L + 1 digits, a twelfth of the workspace).
inline int64_t redo_state_bytes(const Workspace& ws) {
  return agm_state_largest_digits(ws, AgmStateReach::products) * int64_t{sizeof(Digit)};
}

// What the run detected and redid.
struct RedoCounts {
  long long errors = 0;         // failed attempts of a step
  long long redone = 0;         // redoes
  long long cured_reports = 0;  // failure reports made by attempts that were redone
};

// The step failed kMostRedoes + 1 times.
class HardwareError : public std::exception {
 public:
  HardwareError(std::string what_failed, std::string stage, int times)
      : what_failed_(std::move(what_failed)), stage_(std::move(stage)), times_(times) {}
  const char* what() const noexcept override { return "the machine is not computing reliably"; }
  const std::string& what_failed() const { return what_failed_; }
  const std::string& stage() const { return stage_; }
  int times() const { return times_; }

 private:
  std::string what_failed_;
  std::string stage_;
  int times_;
};

class StepRedo {
 public:
  static constexpr int kMostRedoes = 3;

  // `state` has room for the state of AgmStateReach::products (reserved);
  // `reports` are the run's failure reports (may be nullptr).
  StepRedo(AgmStateCopy& state, FailureReports* reports) : state_(state), reports_(reports) {}

  AgmStateCopy& state() { return state_; }
  const RedoCounts& counts() const { return counts_; }

  // Runs attempt() until it ends with no failed check and no new failure
  // report, calling roll_back() before every redo; throws HardwareError
  // when the last allowed redo fails too. `stage` names the step.
  template <class Attempt, class RollBack>
  void run(const std::string& stage, Attempt&& attempt, RollBack&& roll_back) {
    for (int tries = 1;; ++tries) {
      const long long reports_before = report_count();
      std::string failed;
      try {
        attempt();
      } catch (const ProductCheckFailed& failure) {
        failed = std::string("a product of ") + failure.operation();
      }
      const long long new_reports = report_count() - reports_before;
      if (failed.empty() && new_reports == 0) return;
      if (failed.empty()) failed = "an operation's cancelling digit";
      ++counts_.errors;
      if (tries > kMostRedoes) throw HardwareError(failed, stage, tries);
      counts_.cured_reports += new_reports;
      ++counts_.redone;
      roll_back();
    }
  }

 private:
  long long report_count() const { return reports_ != nullptr ? reports_->count() : 0; }

  AgmStateCopy& state_;
  FailureReports* reports_;
  RedoCounts counts_;
};
