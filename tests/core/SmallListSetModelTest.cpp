#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "Tessel/core/SmallListSet.h"

using namespace wold;

namespace {

using Model = std::vector<std::vector<int>>;

std::vector<int> walkNodes(const SmallListSet& s, int key) {
  std::vector<int> out;
  for (int at = s.headNode(key); at >= 0; at = s.node(at).next) out.push_back(s.node(at).value);
  return out;
}

// Every observable answer of the store against the plain lists.
void expectMatches(const SmallListSet& s, const Model& model, std::mt19937& rng) {
  ASSERT_EQ(s.keyCount(), model.size());
  for (int k = 0; k < int(model.size()); ++k) {
    const std::vector<int>& list = model[size_t(k)];
    const SmallListSet::ValueRange r = s.values(k);
    ASSERT_EQ(std::vector<int>(r.begin(), r.end()), list) << "key " << k;
    ASSERT_EQ(walkNodes(s, k), list) << "key " << k;
    ASSERT_EQ(s.count(k), list.size());
    ASSERT_EQ(s.empty(k), list.empty());
    const int probe = std::uniform_int_distribution<int>(0, 80)(rng);
    ASSERT_EQ(s.contains(k, probe), std::find(list.begin(), list.end(), probe) != list.end());
    // Hot keys hold long lists, so the common-value test crosses blocks of
    // eight on both sides.
    const int other = std::uniform_int_distribution<int>(0, int(model.size()))(rng);
    const std::vector<int> none;
    const std::vector<int>& them = size_t(other) < model.size() ? model[size_t(other)] : none;
    const bool shared =
        std::any_of(list.begin(), list.end(), [&](int x) { return std::find(them.begin(), them.end(), x) != them.end(); });
    ASSERT_EQ(s.shareValue(k, other), shared) << "keys " << k << ", " << other;
    ASSERT_EQ(s.shareValue(other, k), shared) << "keys " << other << ", " << k;
    if (list.empty())
      ASSERT_THROW((void)s.front(k), std::out_of_range);
    else
      ASSERT_EQ(s.front(k), list.front());
  }
}

// Random adds, removes and clears, each checked against the plain lists. A
// few hot keys grow long lists, so runs move and grow in place.
void editAtRandom(SmallListSet& s, Model& model, std::mt19937& rng, int steps) {
  for (int step = 0; step < steps; ++step) {
    const bool hot = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    const int key = hot ? std::uniform_int_distribution<int>(0, 2)(rng) : std::uniform_int_distribution<int>(0, 40)(rng);
    const int value = std::uniform_int_distribution<int>(0, hot ? 80 : 12)(rng);
    const int op = std::uniform_int_distribution<int>(0, 19)(rng);
    if (size_t(key) >= model.size() && op < 12) model.resize(size_t(key) + 1);
    std::vector<int>* list = size_t(key) < model.size() ? &model[size_t(key)] : nullptr;
    if (op < 12) {
      const bool fresh = std::find(list->begin(), list->end(), value) == list->end();
      ASSERT_EQ(s.add(key, value), fresh) << step;
      if (fresh) list->push_back(value);
    } else if (op < 19) {
      const auto at = list ? std::find(list->begin(), list->end(), value) : std::vector<int>::iterator();
      const bool there = list && at != list->end();
      ASSERT_EQ(s.remove(key, value), there) << step;
      if (there) list->erase(at);
    } else {
      const int last = list && !list->empty() ? s.headNode(key) + int(list->size()) - 1 : -1;
      s.clear(key);
      if (list) list->clear();
      // The next new list starts in the slot of the cleared list's last value.
      if (last >= 0) {
        const int fresh = int(model.size());
        model.push_back({value});
        ASSERT_TRUE(s.add(fresh, value));
        ASSERT_EQ(s.headNode(fresh), last) << step;
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectMatches(s, model, rng)) << step;
  }
}

}  // namespace

TEST(SmallListSet, RandomEditsMatchPlainLists) {
  std::mt19937 rng(11);  // fixed seed: failures replay
  SmallListSet s;
  s.reserve(8);
  Model model;
  ASSERT_NO_FATAL_FAILURE(editAtRandom(s, model, rng, 6000));
  const SmallListSet copy = s;
  EXPECT_EQ(copy, s);
  SmallListSet other = s;
  ASSERT_TRUE(other.add(0, 1000));
  EXPECT_FALSE(other == s);
}

// Lists assigned in bulk: the short ones sit in their home blocks, which the
// common-value test reads without the run records, and edits then move some
// out while others stay.
TEST(SmallListSet, RandomEditsAfterAssignMatchPlainLists) {
  std::mt19937 rng(5);
  Model model(41);
  for (std::vector<int>& list : model) {
    const int size = std::uniform_int_distribution<int>(0, 11)(rng);
    for (int value = 0; int(list.size()) < size; ++value)
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) list.push_back(value);
  }
  std::vector<int> offsets{0}, values;
  for (const std::vector<int>& list : model) {
    values.insert(values.end(), list.begin(), list.end());
    offsets.push_back(int(values.size()));
  }
  SmallListSet s;
  s.assign(offsets, values);
  for (int k = 0; k < int(model.size()); ++k) {
    if (!model[size_t(k)].empty() && model[size_t(k)].size() < 8) {
      EXPECT_EQ(s.headNode(k), 8 * k) << k;
      // A home block never spans two cache lines.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s.values(k).begin()) % 32, 0u) << k;
    }
  }
  ASSERT_NO_FATAL_FAILURE(expectMatches(s, model, rng));
  ASSERT_NO_FATAL_FAILURE(editAtRandom(s, model, rng, 3000));
}

TEST(SmallListSet, AssignOfEmptyListsOnlyLeavesKeysThatTakeValues) {
  SmallListSet s;
  // Garbage first, so that records left unset would show.
  for (int k = 0; k < 3; ++k) s.add(k, 40 + k);
  s.assign(std::vector<int>{0, 0, 0, 0}, std::vector<int>{});
  EXPECT_EQ(s.keyCount(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(s.empty(k)) << k;
  EXPECT_TRUE(s.add(1, 5));
  EXPECT_EQ(s.front(1), 5);
  EXPECT_EQ(s.count(1), 1u);
}

TEST(SmallListSet, RefusesTheEmptyMarkerAndNegativeKeys) {
  SmallListSet s;
  EXPECT_FALSE(s.add(-1, 3));
  EXPECT_FALSE(s.add(2, INT_MIN));
  EXPECT_EQ(s.keyCount(), 0u);
  EXPECT_TRUE(s.add(2, -7));
  EXPECT_EQ(s.front(2), -7);
}

// The edits append ids known to be in no list; that must leave the store
// exactly as add would, slot for slot.
TEST(SmallListSet, AppendOfAbsentValuesLaysOutAsAdd) {
  std::mt19937 rng(23);
  SmallListSet byAdd, byAppend;
  Model model;
  for (int step = 0; step < 4000; ++step) {
    const int key = std::uniform_int_distribution<int>(0, 30)(rng);
    const int value = std::uniform_int_distribution<int>(0, 60)(rng);
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (size_t(key) >= model.size()) model.resize(size_t(key) + 1);
    std::vector<int>& list = model[size_t(key)];
    const auto at = std::find(list.begin(), list.end(), value);
    if (op < 6 && at == list.end()) {
      ASSERT_TRUE(byAdd.add(key, value));
      ASSERT_TRUE(byAppend.append(key, value));
      list.push_back(value);
    } else if (op < 9 && at != list.end()) {
      ASSERT_TRUE(byAdd.remove(key, value));
      ASSERT_TRUE(byAppend.remove(key, value));
      list.erase(at);
    } else if (op == 9) {
      byAdd.clear(key);
      byAppend.clear(key);
      list.clear();
    }
    ASSERT_EQ(byAppend, byAdd) << step;
    for (int k = 0; k < int(model.size()); ++k) {
      ASSERT_EQ(byAppend.headNode(k), byAdd.headNode(k)) << step;
      ASSERT_EQ(walkNodes(byAppend, k), model[size_t(k)]) << step;
    }
  }
  EXPECT_FALSE(byAppend.append(-1, 3));
  EXPECT_FALSE(byAppend.append(2, INT_MIN));
}

// The bulk build hands its lists over in any order and asks for them sorted:
// lists at home, longer ones and a long one alike come out ascending, and
// without the request in the order given.
TEST(SmallListSet, AssignSortsEachListWhenAsked) {
  std::mt19937 rng(17);
  Model model(30);
  std::vector<int> offsets{0}, values;
  for (size_t k = 0; k < model.size(); ++k) {
    const int size = k + 1 == model.size() ? 40 : int(k % 13);
    for (int v = 0; v < size; ++v) model[k].push_back(v * 7 + int(k));
    std::shuffle(model[k].begin(), model[k].end(), rng);
    values.insert(values.end(), model[k].begin(), model[k].end());
    offsets.push_back(int(values.size()));
  }
  SmallListSet given, sorted;
  given.assign(offsets, values);
  sorted.assign(offsets, values, true);
  for (int k = 0; k < int(model.size()); ++k) {
    std::vector<int> ascending = model[size_t(k)];
    std::sort(ascending.begin(), ascending.end());
    EXPECT_EQ(std::vector<int>(given.values(k).begin(), given.values(k).end()), model[size_t(k)]) << k;
    EXPECT_EQ(std::vector<int>(sorted.values(k).begin(), sorted.values(k).end()), ascending) << k;
    EXPECT_EQ(sorted.headNode(k), given.headNode(k)) << k;
  }
}
