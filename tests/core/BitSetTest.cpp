/*
 * Fixes the behaviour of the bit set where mistakes are easiest: operands of different sizes, a
 * last word used only in part, and growth or shrinking across 64-bit words. The later tests cover
 * the layers indexed by typed ids, the growing vector and the numbering of half-edges.
 */
#include <gtest/gtest.h>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Vector3.h"

using namespace wold;

namespace {
BaseBitSet bits(size_t size, std::initializer_list<size_t> set) {
  BaseBitSet b(size);
  for (size_t i : set) b.set(i);
  return b;
}
}  // namespace

// Intersection cuts the longer left side down to 10 bits, union and symmetric difference grow to
// the longer operand, and difference keeps the left size. In the third block bit 1 cancels out, 65
// stays and 129 comes from the longer right side.
TEST(BitSet, AlgebraAcrossSizes) {
  BaseBitSet big = bits(200, {3, 9, 150});
  big &= bits(10, {3, 4});
  EXPECT_EQ(big.size(), 10u);
  EXPECT_EQ(big.count(), 1u);
  EXPECT_TRUE(big.test(3));

  BaseBitSet small = bits(10, {1, 9});
  small |= bits(200, {150});
  EXPECT_EQ(small.size(), 200u);
  EXPECT_TRUE(small.test(1) && small.test(9) && small.test(150));
  EXPECT_EQ(small.count(), 3u);

  BaseBitSet x = bits(70, {1, 65});
  x ^= bits(130, {1, 129});
  EXPECT_EQ(x.size(), 130u);
  EXPECT_FALSE(x.test(1));
  EXPECT_TRUE(x.test(65) && x.test(129));

  BaseBitSet d = bits(130, {1, 65, 129});
  d -= bits(66, {65, 1});
  EXPECT_EQ(d.size(), 130u);
  EXPECT_EQ(d.count(), 1u);
  EXPECT_TRUE(d.test(129));
}

// Sets are equal if the same bits are set, whatever their sizes. Bit 64 lies in a word the shorter
// set does not have, and bit 12 in its last word but past its size of 10; both must be noticed.
TEST(BitSet, EqualityIgnoresClearTail) {
  EXPECT_TRUE(bits(10, {2, 7}) == bits(200, {2, 7}));
  EXPECT_FALSE(bits(10, {2, 7}) == bits(200, {2, 7, 64}));
  EXPECT_FALSE(bits(10, {2, 7}) == bits(200, {2, 7, 12}));
  EXPECT_TRUE(BaseBitSet() == BaseBitSet(300));
}

// find_next looks strictly after the given bit, and nthSetBit counts from 0, so with four bits set
// n = 4 already gives npos.
TEST(BitSet, SearchesEndAtNpos) {
  EXPECT_EQ(BaseBitSet().find_last(), BaseBitSet::npos);
  EXPECT_EQ(BaseBitSet(77).find_last(), BaseBitSet::npos);
  const BaseBitSet b = bits(300, {5, 64, 130, 299});
  EXPECT_EQ(b.find_first(), 5u);
  EXPECT_EQ(b.find_next(5), 64u);
  EXPECT_EQ(b.find_next(64), 130u);
  EXPECT_EQ(b.find_next(299), BaseBitSet::npos);
  EXPECT_EQ(b.find_last(), 299u);
  EXPECT_EQ(b.nthSetBit(0), 5u);
  EXPECT_EQ(b.nthSetBit(2), 130u);
  EXPECT_EQ(b.nthSetBit(3), 299u);
  EXPECT_EQ(b.nthSetBit(4), BaseBitSet::npos);
}

TEST(BitSet, SubtractShiftsByWholeWords) {
  BaseBitSet a(192);
  a.set();
  // The second argument shifts by whole words: bits 0 and 5 clear bits 64 and 69, leaving 190 of
  // 192.
  a.subtract(bits(64, {0, 5}), 1);
  EXPECT_FALSE(a.test(64));
  EXPECT_FALSE(a.test(69));
  EXPECT_EQ(a.count(), 190u);
  for (size_t i = 0; i < 64; ++i) EXPECT_TRUE(a.test(i));

  BaseBitSet b(64);
  b.set();
  // Shifted down one word, bit 70 clears bit 6, while bit 3 falls below zero and is ignored, so b
  // keeps its own bit 3.
  b.subtract(bits(128, {3, 70}), -1);
  EXPECT_FALSE(b.test(6));
  EXPECT_TRUE(b.test(3));
  EXPECT_EQ(b.count(), 63u);
}

TEST(BitSet, SetGrowingGrowsEvenWhenClearing) {
  BaseBitSet a;
  a.setGrowing(100, false);
  EXPECT_EQ(a.size(), 101u);
  EXPECT_TRUE(a.none());

  BaseBitSet b(10);
  b.setGrowing(5, true);
  EXPECT_EQ(b.size(), 10u);
  EXPECT_TRUE(b.test(5));

  BaseBitSet c;
  c.reserve(64);
  // Multiples of 3 from 0 to 999 number 334. Growth runs well past the 64 bits reserved.
  for (size_t i = 0; i < 1000; ++i) c.setGrowing(i, i % 3 == 0);
  EXPECT_EQ(c.size(), 1000u);
  EXPECT_EQ(c.count(), 334u);
  EXPECT_GE(c.capacity(), 1000u);

  // Growing inside the last word exposes only clear bits, whatever the word
  // held before a shrink or a complement.
  BaseBitSet d(64);
  d.set();
  // Bits 10 to 63 were set before the shrink and must not reappear when the size grows to 21.
  d.resize(10);
  d.setGrowing(20, false);
  EXPECT_EQ(d.size(), 21u);
  EXPECT_EQ(d.count(), 10u);
  BaseBitSet e(10);
  e.flip();
  e.setGrowing(40, true);
  EXPECT_EQ(e.count(), 11u);
  EXPECT_TRUE(e.test(40));
  EXPECT_FALSE(e.test(39));
}

// A fill value applies to new bits only, and bits past the end stay clear. The final flip gives
// 130 - 3 = 127; a higher count would mean it leaked into the unused rest of the last word.
TEST(BitSet, ResizeKeepsTailClear) {
  BaseBitSet a(70, true);
  EXPECT_EQ(a.count(), 70u);
  a.resize(66);
  EXPECT_EQ(a.count(), 66u);
  a.resize(200, true);
  EXPECT_EQ(a.count(), 200u);
  a.resize(3);
  a.resize(130);
  EXPECT_EQ(a.count(), 3u);
  a.flip();
  EXPECT_EQ(a.count(), 127u);
}

// Testing an id out of range, even -1, answers false, iteration runs in ascending order, and a
// search in an empty set gives the invalid id.
TEST(WoldBitSet, TypedIdsAndIteration) {
  FaceBitSet f(10);
  f.set(FaceId(3)).set(FaceId(7));
  EXPECT_TRUE(f.test(FaceId(3)));
  EXPECT_FALSE(f.test(FaceId(10)));
  EXPECT_FALSE(f.test(FaceId(-1)));
  EXPECT_EQ(f.size(), 10u);
  std::vector<int> seen;
  for (FaceId id : f) seen.push_back(id.id);
  EXPECT_EQ(seen, (std::vector<int>{3, 7}));
  EXPECT_EQ(f.findLast(), FaceId(7));
  EXPECT_EQ(FaceBitSet().findFirst(), FaceId());
}

TEST(WoldVector, SetGrowingFillsGapsWithDefaults) {
  WoldVector<Vector3d, VertId> pos(2);
  // Writing id 5 to a vector of 2 makes the size 6 and leaves defaults in slots 2 to 4.
  pos.setGrowing(VertId(5), {1, 2, 3});
  ASSERT_EQ(pos.size(), 6u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(pos[VertId(i)], Vector3d());
  EXPECT_EQ(pos[VertId(5)], Vector3d(1, 2, 3));

  WoldVector<Index<VertId, 3>, FaceId> corners;
  corners.setGrowing(FaceId(2), {VertId(0), VertId(1), VertId(2)});
  // A skipped face slot has -1 at every corner, not vertex 0, so it cannot pass for a real face.
  EXPECT_EQ(corners[FaceId(0)], (Index<VertId, 3>{VertId(-1), VertId(-1), VertId(-1)}));
  pos.setGrowing(VertId(6), {4, 5, 6});
  EXPECT_EQ(pos.size(), 7u);
}

// Edge e owns half-edges 2e and 2e + 1. Half-edge 15 is thus side 1 of edge 7, and its twin is 14.
TEST(HalfEdgeIds, TwinAndSideRule) {
  EXPECT_EQ(hedgeOf(EdgeId(7), 0), HEdgeId(14));
  EXPECT_EQ(hedgeOf(EdgeId(7), 1), HEdgeId(15));
  EXPECT_EQ(twin(HEdgeId(15)), HEdgeId(14));
  EXPECT_EQ(edgeOf(HEdgeId(15)), EdgeId(7));
  EXPECT_EQ(sideOf(HEdgeId(15)), 1);
  EXPECT_EQ((Index<HEdgeId, 3>{}[1]), HEdgeId(-1));
}
