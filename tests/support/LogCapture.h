#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Tessel/core/WoldLogger.h"

namespace testlog {

// Collects every log line (from any thread) while alive, in place of the
// console; removes its interceptor when destroyed.
class LogCapture {
 public:
  LogCapture() {
    wold::WoldLogger::SetInterceptor([this](int level, const std::string& text) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(level, text);
    });
  }
  ~LogCapture() { wold::WoldLogger::SetInterceptor({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::pair<int, std::string>> lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(l.second);
    return out;
  }
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;
};

}  // namespace testlog
