#pragma once

#include <algorithm>
#include <memory>
#include <utility>

#include "Tessel/core/Progress.h"

namespace wold::volume {

// One operation's hold on its caller's progress callable: the fractions
// passed on never decrease, and once the callable answered false it is never
// called again and every later report answers false, however many stages or
// threads still ask. Copies share the state. Reports come from one thread.
class ProgressLatch {
 public:
  explicit ProgressLatch(ProgressFn progress) {
    if (!progress) return;
    state_ = std::make_shared<State>();
    state_->caller = std::move(progress);
    fn_ = [state = state_](float f) {
      if (state->stopped) return false;
      state->last = std::max(state->last, f);
      state->stopped = !state->caller(state->last);
      return !state->stopped;
    };
  }

  // The callable to hand to the stages; empty when the caller's was.
  const ProgressFn& fn() const { return fn_; }
  // A sub-range [from, to] of the whole.
  ProgressFn range(float from, float to) const { return subprogress(fn_, from, to); }
  bool report(float f) const { return !fn_ || fn_(f); }
  bool stopped() const { return state_ && state_->stopped; }

 private:
  struct State {
    ProgressFn caller;
    float last = 0;
    bool stopped = false;
  };
  std::shared_ptr<State> state_;
  ProgressFn fn_;
};

}  // namespace wold::volume
