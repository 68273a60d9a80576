/*
 * Exercises the parallel loops and the helper that rescales progress callbacks. Loop bodies may
 * run on several threads at once, so they count into atomics, and the results are compared after
 * the loop has returned. Loops that take a callback are given one made by a ProgressLog, which
 * stores every fraction and notes calls that overlap or come from another thread. Each such test
 * then checks the loop's return value or exception, and the log itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Tessel/core/Parallel.h"

using namespace wold;

namespace {

// Records every progress call; flags calls from other threads or overlaps.
struct ProgressLog {
  // Taken when the log is constructed, so the log has to be built on the thread that starts the
  // loop.
  std::thread::id launcher = std::this_thread::get_id();
  std::vector<float> fractions;
  // Atomic because it must detect overlapping calls even when they really do come from two
  // threads.
  std::atomic<int> inside{0};
  bool foreignThread = false;
  bool overlapped = false;
  // Call indices start at 0, so -1 matches none of them and every call answers true.
  int answerFalseAt = -1;  // index of the call that answers false

  ProgressFn callable() {
    // The lambda holds a pointer to this log, so the log must outlive the loop and stay where it
    // is.
    return [this](float f) {
      // fetch_add returns the value before the addition; anything but 0 means another call has not
      // left yet.
      if (inside.fetch_add(1) != 0) overlapped = true;
      if (std::this_thread::get_id() != launcher) foreignThread = true;
      fractions.push_back(f);
      // The fraction is already stored, so size minus one is this call's index: the first call
      // gives 1 - 1 = 0.
      const bool goOn = int(fractions.size()) - 1 != answerFalseAt;
      inside.fetch_sub(1);
      return goOn;
    };
  }
  // An empty log passes, so a test that needs at least one report has to check that separately.
  void expectWellFormed() const {
    EXPECT_FALSE(foreignThread);
    EXPECT_FALSE(overlapped);
    for (size_t i = 0; i < fractions.size(); ++i) {
      EXPECT_GE(fractions[i], 0.f);
      EXPECT_LE(fractions[i], 1.f);
      if (i > 0) {
        EXPECT_GE(fractions[i], fractions[i - 1]) << i;
      }
    }
  }
};

// Atomics cannot be copied, so the counts go into plain ints that EXPECT_EQ can compare; n must
// not exceed hits.size().
std::vector<int> callCounts(size_t n, const std::vector<std::atomic<int>>& hits) {
  std::vector<int> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = hits[i].load();
  return out;
}

}  // namespace

TEST(Subprogress, MapsOntoTheCallersRange) {
  std::vector<float> seen;
  ProgressFn cb = [&](float f) {
    seen.push_back(f);
    return f < 0.8f;
  };
  // An empty callback gives an empty result in all three overloads, rather than a wrapper around
  // nothing.
  EXPECT_FALSE(subprogress(ProgressFn{}, 0.5f, 0.9f));
  EXPECT_FALSE(subprogress(ProgressFn{}, 2, 4));
  EXPECT_FALSE(subprogress(ProgressFn{}, [](float x) { return x; }));

  // Halfway through 0.5 to 0.9 is 0.5 + 0.5 * 0.4 = 0.7, which cb accepts; the end, 0.9, is not
  // below 0.8, so cb answers false.
  const ProgressFn range = subprogress(cb, 0.5f, 0.9f);
  EXPECT_TRUE(range(0));
  EXPECT_TRUE(range(0.5f));
  EXPECT_FALSE(range(1));  // the caller's answer comes back unchanged
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], 0.5f);
  EXPECT_NEAR(seen[1], 0.7f, 1e-6);
  EXPECT_EQ(seen[2], 0.9f);

  seen.clear();
  // Step 2 of 4 covers 2/4 to 3/4, so its own 0 and 1 arrive as 0.5 and 0.75.
  const ProgressFn step = subprogress(cb, int64_t(2), int64_t(4));
  step(0);
  step(1);
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.75f}));

  seen.clear();
  subprogress(cb, [](float x) { return x * x; })(0.5f);
  EXPECT_EQ(seen, (std::vector<float>{0.25f}));
}

TEST(BitSetParallel, CallsTheBodyForExactlyTheRightIds) {
  // 130 bits need three 64-bit words, the last only partly used; the set bits 0, 64 and 129 put
  // one in each.
  VertBitSet bits(130);
  for (int i : {0, 64, 129}) bits.set(VertId(i));

  std::vector<std::atomic<int>> hits(130);
  EXPECT_TRUE(BitSetParallelFor(bits, [&](VertId v) { hits[size_t(v.id)]++; }));
  std::vector<int> expected(130, 0);
  expected[0] = expected[64] = expected[129] = 1;
  EXPECT_EQ(callCounts(130, hits), expected);

  for (auto& h : hits) h = 0;
  BitSetParallelForAll(bits, [&](VertId v) { hits[size_t(v.id)]++; });
  EXPECT_EQ(callCounts(130, hits), std::vector<int>(130, 1));

  // Untyped bit sets give size_t indices.
  BaseBitSet raw(70);
  raw.set(69);
  std::atomic<size_t> only{0};
  BitSetParallelFor(raw, [&](size_t i) { only = i; });
  EXPECT_EQ(only.load(), 69u);
}

TEST(BitSetParallel, RangedLoopStaysInsideItsRangeAndAlignedChunks) {
  std::vector<std::atomic<int>> hits(200);
  std::atomic<bool> badChunk{false};
  // The end is excluded, so 70 to 74 are visited; neither bound is a multiple of 64.
  BitSetParallel::ForAllRanged(IdRange<FaceId>{FaceId(70), FaceId(75)}, Parallel::CallSimplyMaker{},
                               [&](FaceId f) { hits[size_t(f.id)]++; });
  std::vector<int> expected(200, 0);
  for (int i = 70; i < 75; ++i) expected[size_t(i)] = 1;
  EXPECT_EQ(callCounts(200, hits), expected);

  // A body that also takes its chunk sees whole aligned words, clipped to the range.
  for (auto& h : hits) h = 0;
  BitSetParallel::ForAllRanged(IdRange<int>{3, 197}, Parallel::CallSimplyMaker{},
                               [&](int i, const IdRange<int>& chunk) {
                                 hits[size_t(i)]++;
                                 // A chunk may begin or end off a multiple of 64 only at the
                                 // range's own bounds, 3 and 197.
                                 const bool alignedStart = chunk.first == 3 || chunk.first % 64 == 0;
                                 const bool alignedEnd = chunk.end == 197 || chunk.end % 64 == 0;
                                 if (!alignedStart || !alignedEnd || i < chunk.first || i >= chunk.end) badChunk = true;
                               });
  EXPECT_FALSE(badChunk.load());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(hits[size_t(i)].load(), int(i >= 3 && i < 197)) << i;
}

TEST(BitSetParallel, ProgressComesFromTheLaunchingThreadAndNeverDecreases) {
  for (size_t n : {size_t(5000), size_t(300000)}) {
    SCOPED_TRACE(n);
    EdgeBitSet bits(n);
    for (size_t i = 0; i < n; i += 3) bits.set(EdgeId(i));
    ProgressLog log;
    std::atomic<size_t> calls{0};
    EXPECT_TRUE(BitSetParallelFor(bits, [&](EdgeId) { calls++; }, log.callable()));
    // Every third id from 0 is set, which is n / 3 rounded up: 5000 gives 5002 / 3 = 1667.
    EXPECT_EQ(calls.load(), (n + 2) / 3);
    EXPECT_FALSE(log.fractions.empty());
    log.expectWellFormed();
  }
}

TEST(BitSetParallel, FalseAnswerStopsTheLoop) {
  const size_t n = size_t(1) << 21;
  VertBitSet bits(n, true);
  ProgressLog log;
  log.answerFalseAt = 0;
  std::atomic<size_t> calls{0};
  EXPECT_FALSE(BitSetParallelFor(bits, [&](VertId) { calls++; }, log.callable()));
  // Other threads may still finish work they have begun, so only a count below n can be expected,
  // not an exact one.
  EXPECT_LT(calls.load(), n);
  log.expectWellFormed();
}

TEST(BitSetParallel, EmptyRangeNeverReports) {
  ProgressLog log;
  // A loop with nothing to do counts as completed, so it returns true; the reversed range 9 to 3
  // below is treated as empty too.
  EXPECT_TRUE(BitSetParallelFor(FaceBitSet(), [](FaceId) {}, log.callable()));
  EXPECT_TRUE(BitSetParallel::ForAllRanged(IdRange<int>{5, 5}, Parallel::CallSimplyMaker{}, [](int) {},
                                           log.callable()));
  EXPECT_TRUE(Parallel::For(9, 3, Parallel::CallSimplyMaker{}, [](int) {}, log.callable(), 10));
  EXPECT_TRUE(log.fractions.empty());
}

TEST(ParallelFor, EveryIndexOnceWithOrWithoutProgress) {
  const int n = 100000;
  std::vector<std::atomic<int>> hits(n);
  Parallel::For(VertId(0), VertId(n), Parallel::CallSimplyMaker{}, [&](VertId v) { hits[size_t(v.id)]++; });
  EXPECT_EQ(callCounts(n, hits), std::vector<int>(n, 1));

  ProgressLog log;
  EXPECT_TRUE(Parallel::For(size_t(0), size_t(n), Parallel::CallSimplyMaker{}, [&](size_t i) { hits[i]++; },
                            log.callable(), 100));
  // The counters are not reset after the first loop, so a second full pass brings each to 2.
  EXPECT_EQ(callCounts(n, hits), std::vector<int>(n, 2));
  log.expectWellFormed();
  // An interval of 0 reports after every element instead of dividing by it.
  ProgressLog every;
  EXPECT_TRUE(Parallel::For(0, 50, Parallel::CallSimplyMaker{}, [](int) {}, every.callable(), 0));
  every.expectWellFormed();
  EXPECT_GE(every.fractions.size(), 1u);
}

TEST(ParallelFor, ExceptionFromTheBodyReachesTheCaller) {
  auto throwing = [](int i) {
    if (i == 777) throw std::runtime_error("body");
  };
  EXPECT_THROW(Parallel::For(0, 5000, Parallel::CallSimplyMaker{}, throwing), std::runtime_error);
  ProgressLog log;
  EXPECT_THROW(Parallel::For(0, 5000, Parallel::CallSimplyMaker{}, throwing, log.callable(), 16), std::runtime_error);
  // Reports made before the exception must still be in order and from the launching thread.
  log.expectWellFormed();
}
