/*
 * Measures a run as stages on one clock and logs them through logInfo. Start empties the stage
 * lists and sets the zero point, and SnapShot appends the time since then, so stage durations
 * first appear in Print, as differences of neighbouring entries. stageNames_ and stageTimes_ grow
 * in step, while usedNames_ holds the same names for the duplicate test. Once Print has logged, it
 * calls Stop, which empties the lists, so a second Print stays silent until new snapshots are
 * taken.
 */
#include "Tessel/core/WoldSnapShotTimer.h"

#include <utility>

#include "Tessel/core/WoldLogger.h"

namespace wold {

namespace {

struct UnitScale {
  double factor;
  const char* suffix;
};

UnitScale scaleOf(TimerUnit unit) {
  switch (unit) {
    case TimerUnit::Seconds:
      return {1.0, "s"};
    case TimerUnit::MilliSeconds:
      return {1000.0, "ms"};
    default:
      return {1000000.0, "us"};
  }
}

}  // namespace

WoldSnapShotTimer::WoldSnapShotTimer() = default;
WoldSnapShotTimer::WoldSnapShotTimer(TimerUnit unit) : unit_(unit) {}
WoldSnapShotTimer::WoldSnapShotTimer(std::string name) : name_(std::move(name)) {}
WoldSnapShotTimer::WoldSnapShotTimer(std::string name, TimerUnit unit) : name_(std::move(name)), unit_(unit) {}
WoldSnapShotTimer::~WoldSnapShotTimer() = default;

WoldSnapShotTimer::WoldSnapShotTimer(WoldSnapShotTimer&& other) noexcept { *this = std::move(other); }

WoldSnapShotTimer& WoldSnapShotTimer::operator=(WoldSnapShotTimer&& other) noexcept {
  if (this == &other) return *this;
  // std::exchange leaves the source's name empty for certain, where a plain move would leave it
  // unspecified.
  name_ = std::exchange(other.name_, {});
  unit_ = other.unit_;
  start_ = other.start_;
  end_ = other.end_;
  running_ = other.running_;
  usedNames_ = std::exchange(other.usedNames_, {});
  stageNames_ = std::exchange(other.stageNames_, {});
  stageTimes_ = std::exchange(other.stageTimes_, {});
  lastElapsed_ = other.lastElapsed_;
  started_ = other.started_;
  totalsOnly_ = other.totalsOnly_;
  printAtOnce_ = other.printAtOnce_;
  frameRate_ = other.frameRate_;
  clock_ = other.clock_;
  return *this;
}

void WoldSnapShotTimer::SetClock(Clock clock) { clock_ = std::move(clock); }

WoldSnapShotTimer::TimePoint WoldSnapShotTimer::now() const {
  // An empty clock_ selects the steady clock, so SetClock with an empty function restores the
  // default.
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

double WoldSnapShotTimer::ElapsedTotalSeconds() const {
  // Once stopped, the result stays fixed at end_ - start_; before the first Start both are equal
  // and it is 0.
  const TimePoint until = running_ ? now() : end_;
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(until - start_).count()) / 1e9;
}

void WoldSnapShotTimer::Start(const std::string& name) {
  usedNames_.clear();
  stageNames_.clear();
  stageTimes_.clear();
  end_ = now();
  running_ = false;
  start_ = end_ = now();
  // The zero point is the last of three clock readings, so clearing the old stages is not timed; a
  // scripted clock must supply all three.
  start_ = now();
  running_ = true;
  name_ = name;
  lastElapsed_ = 0;
  started_ = true;
}

void WoldSnapShotTimer::Stop() {
  usedNames_.clear();
  stageNames_.clear();
  stageTimes_.clear();
  end_ = now();
  running_ = false;
  lastElapsed_ = 0;
}

void WoldSnapShotTimer::SnapShot(const std::string& stage) {
  if (!started_) return;
  const std::string given = stage.empty() ? std::string("null") : stage;
  if (given == "null") {
    lastElapsed_ = ElapsedTotalSeconds();
    return;
  }
  std::string candidate = given;
  // The suffix is added to the given name, not to the last candidate: a third "cut" finds "cut"
  // and "cut[1]" taken and becomes "cut[2]".
  for (int k = 1; usedNames_.count(candidate); ++k) candidate = given + "[" + std::to_string(k) + "]";
  const double elapsed = ElapsedTotalSeconds();
  usedNames_.insert(candidate);
  stageNames_.push_back(candidate);
  stageTimes_.push_back(elapsed);
  lastElapsed_ = elapsed;
  if (printAtOnce_) PrintTime(candidate, elapsed);
}

void WoldSnapShotTimer::Print() {
  if (!started_ || stageTimes_.empty()) return;
  // The total is the last snapshot, not the present time, so work after that snapshot is left out
  // of it.
  const double total = stageTimes_.back();
  if (!totalsOnly_ && !printAtOnce_) {
    double previous = 0;
    for (size_t i = 0; i < stageNames_.size(); ++i) {
      // Cumulative times 0.2, 0.5 and 1.0 print as 0.2, 0.3 and 0.5 seconds, with shares of 20%,
      // 30% and 50%.
      PrintTime(stageNames_[i], stageTimes_[i] - previous, total);
      previous = stageTimes_[i];
    }
  }
  PrintTime("total", total);
  Stop();
}

void WoldSnapShotTimer::CurrentElapsedTime() {
  PrintTime("total", ElapsedTotalSeconds());
  Stop();
}

void WoldSnapShotTimer::PrintTime(std::string name, double seconds) const {
  if (frameRate_) {
    logInfo("{0} {1} frameRate: {2:.6f}", name_, name, 1.0 / seconds);
    return;
  }
  const UnitScale u = scaleOf(unit_);
  logInfo("{0} {1} elapsed time: {2:.6f}{3}", name_, name, seconds * u.factor, u.suffix);
}

void WoldSnapShotTimer::PrintTime(std::string name, double seconds, double totalSeconds) const {
  if (frameRate_) {
    PrintTime(std::move(name), seconds);
    return;
  }
  const UnitScale u = scaleOf(unit_);
  // Both operands of the share are in seconds, so the unit does not affect it.
  logInfo("{0} {1} elapsed time: {2:.6f}{3}({4:.2f}%)", name_, name, seconds * u.factor, u.suffix,
          seconds / totalSeconds * 100.0);
}

}  // namespace wold
