#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/math/Id.h"

// The library's one layer over the task-parallel dependency. Bodies run on
// worker threads; only the thread that starts a loop ever calls its progress
// callable, never two calls at once, and the reported fractions never
// decrease. After a false answer no chunk starts another element (a chunk on
// another thread may still finish the one it started).
namespace wold {

namespace Parallel {

// Selects the plain call of the body with one index.
struct CallSimplyMaker {};

// The current global limit on worker threads (1 under a one-thread limit).
inline size_t allowedParallelism() {
  return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
}

namespace detail {

template <class T>
constexpr int64_t toIndex(T v) noexcept {
  if constexpr (std::is_integral_v<T>)
    return int64_t(v);
  else
    return int64_t(v.id);
}

template <class T>
constexpr T fromIndex(int64_t i) noexcept {
  if constexpr (std::is_integral_v<T>)
    return T(i);
  else
    return T(int(i));
}

// Shared state of one loop run with progress; lives on the launcher's stack.
struct ProgressState {
  std::thread::id launcher = std::this_thread::get_id();
  std::atomic<int> busy{0};
  std::atomic<bool> keepGoing{true};
  std::atomic<int64_t> counter{0};
  int64_t interval = 1;
  int64_t total = 0;
};

}  // namespace detail

// Makes a chunk the reporting one when it runs on the launching thread and no
// other chunk of that thread reports; releases the flag however the chunk ends.
class ProgressThreadGuard {
 public:
  explicit ProgressThreadGuard(detail::ProgressState& s) : state_(&s) {
    int expected = 0;
    acquired_ = std::this_thread::get_id() == s.launcher && s.busy.compare_exchange_strong(expected, 1);
  }
  ~ProgressThreadGuard() {
    if (acquired_) state_->busy.store(0);
  }
  ProgressThreadGuard(const ProgressThreadGuard&) = delete;
  ProgressThreadGuard& operator=(const ProgressThreadGuard&) = delete;
  bool acquired() const noexcept { return acquired_; }

 private:
  detail::ProgressState* state_;
  bool acquired_ = false;
};

namespace detail {

inline void answer(ProgressState& s, const ProgressFn& progress, int64_t done) {
  if (!progress(float(double(done) / double(s.total)))) s.keepGoing.store(false, std::memory_order_relaxed);
}

// One chunk [lo, hi) of a loop with progress; step(i) processes element i.
template <class Step>
void runChunk(ProgressState& s, const ProgressFn& progress, int64_t lo, int64_t hi, Step& step) {
  const ProgressThreadGuard guard(s);
  int64_t local = 0, untilReport = s.interval;
  for (int64_t i = lo; i < hi && s.keepGoing.load(std::memory_order_relaxed); ++i) {
    step(i);
    ++local;
    if (--untilReport > 0) continue;
    untilReport = s.interval;
    if (guard.acquired()) {
      answer(s, progress, s.counter.load() + local);
    } else {
      s.counter.fetch_add(local);
      local = 0;
    }
  }
  const int64_t done = s.counter.fetch_add(local) + local;
  if (guard.acquired()) answer(s, progress, done);
}

// Runs chunkBody(blocked_range<int64_t>) over [first, end) of `units`.
template <class ChunkBody>
void run(int64_t first, int64_t end, const ChunkBody& chunkBody) {
  if (first >= end) return;
  tbb::task_group_context context;
  tbb::parallel_for(tbb::blocked_range<int64_t>(first, end, 1), chunkBody, tbb::auto_partitioner(), context);
}

constexpr int64_t kWordBits = 64;

// Calls eachChunk(lo, hi) for every chunk of whole aligned 64-id words of
// [first, end), clipped to the range, so two chunks never share a word.
template <class EachChunk>
void runWordChunks(int64_t first, int64_t end, const EachChunk& eachChunk) {
  if (first >= end) return;
  run(first / kWordBits, (end + kWordBits - 1) / kWordBits, [&](const tbb::blocked_range<int64_t>& r) {
    eachChunk(std::max(first, r.begin() * kWordBits), std::min(end, r.end() * kWordBits));
  });
}

}  // namespace detail

// Calls body(i) for every i of [begin, end) (int, 64-bit unsigned or a typed
// id), in no defined order across threads.
template <class T, class Body>
void For(T begin, std::type_identity_t<T> end, const CallSimplyMaker&, const Body& body) {
  detail::run(detail::toIndex(begin), detail::toIndex(end), [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t i = r.begin(); i < r.end(); ++i) body(detail::fromIndex<T>(i));
  });
}

// Reports every `reportInterval` elements of a chunk and at its end (an
// interval below 1 counts as 1). False once any answer was false.
template <class T, class Body>
bool For(T begin, std::type_identity_t<T> end, const CallSimplyMaker& maker, const Body& body, ProgressFn progress,
         int64_t reportInterval) {
  if (!progress) {
    For(begin, end, maker, body);
    return true;
  }
  const int64_t first = detail::toIndex(begin), last = detail::toIndex(end);
  if (first >= last) return true;
  detail::ProgressState s;
  s.interval = std::max<int64_t>(1, reportInterval);
  s.total = last - first;
  auto step = [&](int64_t i) { body(detail::fromIndex<T>(i)); };
  detail::run(first, last, [&](const tbb::blocked_range<int64_t>& r) {
    detail::runChunk(s, progress, r.begin(), r.end(), step);
  });
  return s.keepGoing.load();
}

// Runs the steps side by side where there are threads: one thread fills a
// fresh array at the speed of one core, so independent arrays fill together.
template <class... Steps>
void Together(const Steps&... steps) {
  const std::function<void()> list[] = {std::function<void()>(std::cref(steps))...};
  For(size_t(0), sizeof...(Steps), CallSimplyMaker{}, [&](size_t k) { list[k](); });
}

}  // namespace Parallel

namespace BitSetParallel {

namespace detail {

// The body takes the id, or the id and the range of its chunk.
template <class T, class Body>
void call(const Body& body, T id, const IdRange<T>& chunk) {
  if constexpr (std::is_invocable_v<const Body&, T, const IdRange<T>&>)
    body(id, chunk);
  else
    body(id);
}

template <class T>
IdRange<T> chunkRange(int64_t lo, int64_t hi) {
  return {Parallel::detail::fromIndex<T>(lo), Parallel::detail::fromIndex<T>(hi)};
}

}  // namespace detail

inline constexpr int64_t kReportInterval = 1024;

// Calls body for every id of the range, in ascending order within chunks of
// whole aligned 64-id words.
template <class T, class Body>
void ForAllRanged(const IdRange<T>& range, const Parallel::CallSimplyMaker&, const Body& body) {
  using Parallel::detail::fromIndex;
  Parallel::detail::runWordChunks(Parallel::detail::toIndex(range.first), Parallel::detail::toIndex(range.end),
                                  [&](int64_t lo, int64_t hi) {
                                    const IdRange<T> chunk = detail::chunkRange<T>(lo, hi);
                                    for (int64_t i = lo; i < hi; ++i) detail::call(body, fromIndex<T>(i), chunk);
                                  });
}

// Reports every 1024 elements of the reporting chunk and at its end; the
// total counts every id of the range.
template <class T, class Body>
bool ForAllRanged(const IdRange<T>& range, const Parallel::CallSimplyMaker& maker, const Body& body,
                  ProgressFn progress) {
  using Parallel::detail::fromIndex;
  if (!progress) {
    ForAllRanged(range, maker, body);
    return true;
  }
  const int64_t first = Parallel::detail::toIndex(range.first), last = Parallel::detail::toIndex(range.end);
  if (first >= last) return true;
  Parallel::detail::ProgressState s;
  s.interval = kReportInterval;
  s.total = last - first;
  Parallel::detail::runWordChunks(first, last, [&](int64_t lo, int64_t hi) {
    const IdRange<T> chunk = detail::chunkRange<T>(lo, hi);
    auto step = [&](int64_t i) { detail::call(body, fromIndex<T>(i), chunk); };
    Parallel::detail::runChunk(s, progress, lo, hi, step);
  });
  return s.keepGoing.load();
}

// Id type of a bit set's indices: the typed id of a WoldBitSet, else size_t.
template <class Bits>
struct IndexOf {
  using type = size_t;
};
template <class Bits>
  requires requires { typename Bits::IdType; }
struct IndexOf<Bits> {
  using type = typename Bits::IdType;
};

}  // namespace BitSetParallel

// Calls body for every index below bits.size(), set or not. Always true
// without a progress callable.
template <class Bits, class Body>
  requires std::derived_from<Bits, BaseBitSet>
bool BitSetParallelForAll(const Bits& bits, const Body& body, ProgressFn progress = {}) {
  using T = typename BitSetParallel::IndexOf<Bits>::type;
  const IdRange<T> range{Parallel::detail::fromIndex<T>(0), Parallel::detail::fromIndex<T>(int64_t(bits.size()))};
  return BitSetParallel::ForAllRanged(range, Parallel::CallSimplyMaker{}, body, std::move(progress));
}

// Calls body for the set bits only; progress still counts every index.
template <class Bits, class Body>
  requires std::derived_from<Bits, BaseBitSet>
bool BitSetParallelFor(const Bits& bits, const Body& body, ProgressFn progress = {}) {
  using T = typename BitSetParallel::IndexOf<Bits>::type;
  const size_t n = bits.size();
  auto wrapped = [&](T id, const IdRange<T>& chunk) {
    const size_t i = size_t(Parallel::detail::toIndex(id));
    if (i < n && bits.BaseBitSet::test(i)) BitSetParallel::detail::call(body, id, chunk);
  };
  return BitSetParallelForAll(bits, wrapped, std::move(progress));
}

}  // namespace wold
