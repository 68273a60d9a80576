/*
 * Checks that growing a large full array keeps its values, for plain numbers and for strings that
 * own memory, and that small arrays or ones with enough room keep their block. The last test
 * reaches the same growth through WoldVector.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/WoldVector.h"

namespace wold {
namespace {

TEST(FreshMemory, LargeArrayMovesWithItsValuesAndDoubles) {
  std::vector<int> v(size_t(3) << 20);  // 12 MB, full
  std::iota(v.begin(), v.end(), -7);
  v.shrink_to_fit();
  const std::vector<int> before = v;
  // Asks for one element more, yet the capacity must at least double, so that repeated appends do
  // not copy the array each time.
  detail::growFor(v, v.size() + 1);
  EXPECT_GE(v.capacity(), 2 * before.size());
  EXPECT_EQ(v, before);
}

TEST(FreshMemory, MovesElementsThatOwnMemory) {
  std::vector<std::string> v(200000, std::string(40, 'x'));
  v.back() = "last";
  v.shrink_to_fit();
  detail::growFor(v, v.size() + 10);
  ASSERT_EQ(v.size(), 200000u);
  EXPECT_EQ(v.front(), std::string(40, 'x'));
  EXPECT_EQ(v.back(), "last");
}

TEST(FreshMemory, SmallOrRoomyArraysAreLeftToTheVector) {
  std::vector<int> small(1000, 5);
  small.shrink_to_fit();
  const int* data = small.data();
  detail::growFor(small, 1001);
  EXPECT_EQ(small.data(), data);
  std::vector<int> roomy;
  roomy.reserve(size_t(2) << 20);
  roomy.assign(10, 1);
  data = roomy.data();
  detail::growFor(roomy, size_t(2) << 20);
  EXPECT_EQ(roomy.data(), data);
}

TEST(FreshMemory, WoldVectorGrowsPastALargeFullBlock) {
  WoldVector<double, Id<VertTag>> w(size_t(1) << 20, 2.5);  // 8 MB
  w.setGrowing(Id<VertTag>(int(w.size())), 9.0);
  // Writes three places past the end: index 2^20 + 4 makes the size 2^20 + 5.
  w.setGrowing(Id<VertTag>(int(w.size()) + 3), 4.0);
  ASSERT_EQ(w.size(), (size_t(1) << 20) + 5);
  EXPECT_EQ(w[Id<VertTag>(0)], 2.5);
  EXPECT_EQ(w[Id<VertTag>(int(size_t(1) << 20))], 9.0);
  EXPECT_EQ(w[Id<VertTag>(int(w.size()) - 1)], 4.0);
}

}  // namespace
}  // namespace wold
