#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The console report, then for every pair of runs named "<case>/Tessel" and
// "<case>/<peer>" the ratio of their real times: "<case>  Tessel/<peer> = 0.64x"
// (below 1 means Tessel is faster). A case run several times is timed by the
// median of its repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A case's aggregates are reported after its runs, so its median, when
    // it has one, is the time that stays.
    for (const Run& r : runs)
      if (!r.error_occurred && (r.run_type == Run::RT_Iteration ||
                                (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")))
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string ours = "/Tessel";
    for (const auto& [name, time] : times_) {
      if (name.size() <= ours.size() || name.compare(name.size() - ours.size(), ours.size(), ours) != 0) continue;
      const std::string prefix = name.substr(0, name.size() - ours.size() + 1);
      for (const auto& [other, peerTime] : times_)
        if (other != name && other.rfind(prefix, 0) == 0 && peerTime > 0)
          std::printf("%s  Tessel/%s = %.2fx\n", prefix.substr(0, prefix.size() - 1).c_str(),
                      other.substr(prefix.size()).c_str(), time / peerTime);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace bench
