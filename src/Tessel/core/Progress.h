#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <utility>

namespace wold {

// Takes a fraction in [0, 1] and answers whether to go on. An empty callable
// is allowed everywhere: it reports nothing and never cancels.
using ProgressFn = std::function<bool(float)>;

// Calls progress when it is set; an empty callable counts as a true answer.
inline bool reportProgress(const ProgressFn& progress, float fraction) { return !progress || progress(fraction); }

// The three sub-range forms map a stage's own 0..1 onto part of the caller's
// range; each forwards the caller's answer and is empty when progress is.
inline ProgressFn subprogress(ProgressFn progress, float from, float to) {
  if (!progress) return {};
  return [progress = std::move(progress), from, to](float x) { return progress(std::lerp(from, to, x)); };
}

// Step `index` of `count`: reports (index + x) / count.
template <std::integral I, std::integral J>
ProgressFn subprogress(ProgressFn progress, I index, J count) {
  if (!progress) return {};
  const float i = float(int64_t(index)), n = float(int64_t(count));
  return [progress = std::move(progress), i, n](float x) { return progress((i + x) / n); };
}

template <class Map>
  requires std::invocable<Map&, float> && (!std::integral<Map>) && (!std::floating_point<Map>)
ProgressFn subprogress(ProgressFn progress, Map map) {
  if (!progress) return {};
  return [progress = std::move(progress), map = std::move(map)](float x) mutable { return progress(float(map(x))); };
}

// Forwards to progress and sets `stopped` once it answers false, for
// operators whose stage functions do not tell a stop from an empty run.
// Empty when progress is; `stopped` must outlive the callable.
inline ProgressFn recordingStops(ProgressFn progress, bool& stopped) {
  if (!progress) return {};
  return [progress = std::move(progress), &stopped](float f) {
    const bool goOn = progress(f);
    stopped = stopped || !goOn;
    return goOn;
  };
}

}  // namespace wold
