// Shared by the benchmarks that compare us with a peer: "--rounds=K"
// registers the whole set K times over, interleaved, so that load from other
// processes hits both sides alike, and a reporter that keeps the CPU time of
// every run for a summary of medians (with the minimum beside each).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Removes "--rounds=K" from the arguments (the rest go to Google Benchmark)
// and returns K, at least 1.
inline int take_rounds_flag(int argc, char** argv, std::vector<char*>& rest) {
  int rounds = 1;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  return rounds;
}

// Collects the CPU time per iteration, in milliseconds, of every run (each
// round, each repetition) by benchmark name. CPU time, since the machine may
// be shared: wall time also counts the time others hold the core.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // No colour codes when the output goes to a file.
  MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double ms = run.GetAdjustedCPUTime() *
                        benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      samples_[run.benchmark_name()].push_back(ms);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Stat {
    double median = 0, min = 0;
    size_t count = 0;
  };

  Stat stat(const std::string& name) const {
    const auto it = samples_.find(name);
    if (it == samples_.end() || it->second.empty()) return {};
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return {v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]), v.front(), v.size()};
  }

  // "median [min]" in 19 characters, or "-" when nothing ran.
  static std::string cell(const Stat& s) {
    char text[32];
    if (s.count == 0) {
      std::snprintf(text, sizeof text, "%19s", "-");
    } else {
      std::snprintf(text, sizeof text, "%9.4g [%7.4g]", s.median, s.min);
    }
    return text;
  }

  // ours / theirs of the medians (below 1: ours faster); 0 if either is missing.
  static double ratio(const Stat& ours, const Stat& theirs) {
    return ours.count && theirs.count ? ours.median / theirs.median : 0;
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};
