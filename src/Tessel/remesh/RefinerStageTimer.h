#pragma once

#include <chrono>
#include <cstdint>

namespace wold {

// The start and end of one refiner stage in steady-clock nanoseconds; the
// refiners keep them only while their pass statistics are on.
struct RefinerStageTimer {
  int64_t start = 0, end = 0;
  bool running = false;

  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void begin() {
    start = now();
    running = true;
  }
  void finish() {
    end = now();
    running = false;
  }
  // A stage still running counts up to now.
  double seconds() const { return double((running ? now() : end) - start) * 1e-9; }
};

}  // namespace wold
