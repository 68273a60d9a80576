#pragma once

#include <cstdio>
#include <map>
#include <set>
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
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[name] = r.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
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
  std::set<std::string> medians_;
};

}  // namespace bench
