#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Tessel/TesselApi.h"

namespace wold {

enum class TimerUnit : int32_t { Seconds = 0, MilliSeconds = 1, MicroSeconds = 2 };

// Stage timer: Start, a SnapShot after each stage, then Print logs one info
// line per stage with its share of the total and a total line. Stage times
// are cumulative seconds since the start. Not synchronised.
class TESSEL_API WoldSnapShotTimer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The steady clock unless replaced (tests set a clock they control).
  using Clock = std::function<TimePoint()>;

  WoldSnapShotTimer();
  explicit WoldSnapShotTimer(TimerUnit unit);
  explicit WoldSnapShotTimer(std::string name);
  WoldSnapShotTimer(std::string name, TimerUnit unit);
  WoldSnapShotTimer(const WoldSnapShotTimer&) = default;
  WoldSnapShotTimer& operator=(const WoldSnapShotTimer&) = default;
  // The source keeps no name and no stages.
  WoldSnapShotTimer(WoldSnapShotTimer&& other) noexcept;
  WoldSnapShotTimer& operator=(WoldSnapShotTimer&& other) noexcept;
  ~WoldSnapShotTimer();

  void SetUnit(TimerUnit unit) { unit_ = unit; }
  TimerUnit Unit() const noexcept { return unit_; }
  void SetClock(Clock clock);

  // Display options, all off unless set: no per-stage lines; a line per
  // snapshot when taken (Print then prints only the total); frame rates
  // (1 / seconds) in place of elapsed times.
  void SetTotalsOnly(bool on) { totalsOnly_ = on; }
  void SetPrintAtOnce(bool on) { printAtOnce_ = on; }
  void SetFrameRate(bool on) { frameRate_ = on; }

  // Forgets the stages, starts the clock and names the measurement.
  void Start(const std::string& name);
  // Ignored before the first Start. An empty name or "null" only updates the
  // last elapsed time; a used name gets "[1]", "[2]" ... appended.
  void SnapShot(const std::string& stage);
  // Stops the clock and forgets the stages; the timer stays started.
  void Stop();
  // Stage lines and the total, then Stop; nothing (clock left running) when
  // never started or no stage is recorded.
  void Print();
  // A "total" line with the seconds elapsed now, then Stop.
  void CurrentElapsedTime();

  double ElapsedTotalSeconds() const;
  double ElapsedTotalMilliSeconds() const { return ElapsedTotalSeconds() * 1000.0; }
  double LastElapsed() const noexcept { return lastElapsed_; }
  bool Running() const noexcept { return running_; }
  bool Started() const noexcept { return started_; }
  const std::string& Name() const noexcept { return name_; }
  const std::vector<std::string>& StageNames() const noexcept { return stageNames_; }
  const std::vector<double>& StageTimes() const noexcept { return stageTimes_; }

 private:
  TimePoint now() const;
  void PrintTime(std::string name, double seconds) const;
  void PrintTime(std::string name, double seconds, double totalSeconds) const;

  std::string name_;
  TimerUnit unit_ = TimerUnit::Seconds;
  TimePoint start_{};
  TimePoint end_{};
  bool running_ = false;
  std::unordered_set<std::string> usedNames_;
  std::vector<std::string> stageNames_;
  std::vector<double> stageTimes_;
  double lastElapsed_ = 0;
  bool started_ = false;
  bool totalsOnly_ = false;
  bool printAtOnce_ = false;
  bool frameRate_ = false;
  Clock clock_;
};

}  // namespace wold
