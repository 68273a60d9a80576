#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "Tessel/paths/IndexPriorityQueue.h"
#include "support/LogCapture.h"

using namespace wold;

namespace {

constexpr const char* kGrowWarning = "IndexPriorityQueue.Insert: tried to add node that is outside queue. auto increase.";

int warnings(const testlog::LogCapture& log) {
  int n = 0;
  for (const auto& [level, text] : log.lines()) n += level == 3 && text == kGrowWarning;
  return n;
}

template <class F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(IndexPriorityQueue, DequeuesByPriority) {
  IndexPriorityQueue<double, int> q(10);
  EXPECT_TRUE(q.Insert(5, 2.0));
  EXPECT_TRUE(q.Insert(3, 1.0));
  EXPECT_TRUE(q.Insert(8, 3.0));
  EXPECT_EQ(q.count(), 3);
  EXPECT_TRUE(q.Contains(5));
  EXPECT_FALSE(q.Contains(4));
  EXPECT_EQ(q.Dequeue(), 3);
  EXPECT_EQ(q.Dequeue(), 5);
  EXPECT_EQ(q.Dequeue(), 8);
  EXPECT_EQ(q.count(), 0);
  EXPECT_FALSE(q.Contains(8));
  EXPECT_TRUE(q.Insert(8, 0.5));  // a dequeued id can come back
  EXPECT_TRUE(q.Contains(8));
  EXPECT_EQ(q.Dequeue(), 8);
}

TEST(IndexPriorityQueue, EqualPrioritiesFavourTheNewerOrRaisedNode) {
  IndexPriorityQueue<double, int> q(4);
  q.Insert(0, 1.0);
  q.Insert(1, 1.0);  // rises above its equal parent
  EXPECT_EQ(q.Dequeue(), 1);

  IndexPriorityQueue<double, int> r(4);
  r.Insert(0, 1.0);
  r.Insert(1, 2.0);
  r.Update(0, 2.0);  // raised to its child's priority: does not sink below it
  EXPECT_EQ(r.Dequeue(), 0);
}

// Random inserts, updates both ways and dequeues against an ordered reference;
// ties are avoided so the order is unique.
TEST(IndexPriorityQueue, MatchesAnOrderedReferenceUnderRandomUpdates) {
  std::mt19937 rng(11);
  IndexPriorityQueue<double, Id<EdgeTag>> q(64);
  std::map<int, double> ref;  // id -> priority
  std::uniform_int_distribution<int> pickId(0, 63), pickOp(0, 3);
  std::uniform_real_distribution<double> pickPriority(0, 1);
  for (int step = 0; step < 5000; ++step) {
    const int op = pickOp(rng), id = pickId(rng);
    if (op <= 1) {
      const double p = pickPriority(rng);
      if (ref.count(id)) {
        q.Update(EdgeId(id), p);
      } else {
        ASSERT_TRUE(q.Insert(EdgeId(id), p));
      }
      ref[id] = p;
    } else if (op == 2 && !ref.empty()) {
      auto best = ref.begin();
      for (auto it = ref.begin(); it != ref.end(); ++it)
        if (it->second < best->second) best = it;
      ASSERT_EQ(q.Dequeue(), EdgeId(best->first)) << step;
      ref.erase(best);
    }
    ASSERT_EQ(q.count(), int(ref.size()));
    ASSERT_EQ(q.Contains(EdgeId(id)), ref.count(id) == 1) << step;
  }
}

TEST(IndexPriorityQueue, GrowsWithOneWarningPerGrowth) {
  // Size 4: id 10 grows to 11 (7 is not below 4), id 5 grows to 8. The next
  // id past the new size warns again, one inside it does not.
  const struct {
    int first, inside, outside;
  } cases[] = {{10, 9, 11}, {5, 7, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    testlog::LogCapture log;
    IndexPriorityQueue<double, int> q(4);
    EXPECT_TRUE(q.Insert(c.first, 1.0));
    EXPECT_EQ(warnings(log), 1);
    EXPECT_TRUE(q.Insert(c.inside, 2.0));
    EXPECT_EQ(warnings(log), 1);
    EXPECT_TRUE(q.Insert(c.outside, 0.5));
    EXPECT_EQ(warnings(log), 2);
    EXPECT_EQ(q.Dequeue(), c.outside);
    EXPECT_EQ(q.Dequeue(), c.first);
  }
}

TEST(IndexPriorityQueue, RejectsNegativeIdsAndThrowsOnMisuse) {
  IndexPriorityQueue<double, int> q(4);
  EXPECT_FALSE(q.Insert(-1, 1.0));
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(thrownText([&] { q.Dequeue(); }), "IndexPriorityQueue.Dequeue: queue is empty!");

  const std::string updateText = "IndexPriorityQueue.Update: tried to update node that does not exist in queue!";
  q.Insert(1, 5.0);
  for (int id : {2, -3, 99}) EXPECT_EQ(thrownText([&] { q.Update(id, 0.0); }), updateText) << id;
  EXPECT_EQ(q.count(), 1);
  EXPECT_EQ(q.Dequeue(), 1);
  EXPECT_EQ(thrownText([&] { q.Update(1, 0.0); }), updateText);
}

// A dequeued id keeps a stale slot number; once another node takes that slot
// the old id must not count as queued, or Update would change the other node.
TEST(IndexPriorityQueue, DequeuedIdDoesNotClaimItsReusedSlot) {
  IndexPriorityQueue<double, int> q(4);
  q.Insert(0, 1.0);
  q.Insert(1, 2.0);
  EXPECT_EQ(q.Dequeue(), 0);  // 0's stale slot is 2, beyond count 1
  q.Insert(2, 3.0);           // takes slot 2
  EXPECT_FALSE(q.Contains(0));
  EXPECT_THROW(q.Update(0, 0.0), std::runtime_error);
  EXPECT_EQ(q.Dequeue(), 1);
  EXPECT_EQ(q.Dequeue(), 2);
}
