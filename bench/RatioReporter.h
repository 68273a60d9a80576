#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The console table, then one line per registered pair: the adjusted real
// time of `ours` over that of `peer`, for example "Read/BinarySTL  Tessel/IO = 5.20x".
// Names are the registered names (without "/real_time" and the like).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void AddRatio(std::string label, std::string ours, std::string peer, std::string legend) {
    pairs_.push_back({std::move(label), std::move(ours), std::move(peer), std::move(legend)});
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& p : pairs_) {
      const auto ours = times_.find(p.ours), peer = times_.find(p.peer);
      if (ours != times_.end() && peer != times_.end() && peer->second > 0)
        std::printf("%-24s %s = %.2fx\n", p.label.c_str(), p.legend.c_str(), ours->second / peer->second);
    }
  }

 private:
  struct Pair {
    std::string label, ours, peer, legend;
  };
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
};

}  // namespace bench
