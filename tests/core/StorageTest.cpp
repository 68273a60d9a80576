/*
 * Checks slot bookkeeping at three levels: reference counts whose freed ids go into a queue,
 * integer lists keyed by id whose nodes are recycled, and the edge and face records of a mesh. The
 * counts and mesh faces hand freed ids back oldest first, while the lists reuse cleared nodes
 * newest first, so the order of the freeing calls decides the ids expected afterwards. Small
 * generated grids supply meshes with known vertex, edge and face numbers.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Tessel/core/ArrayReference.h"
#include "Tessel/core/SmallListSet.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "support/MeshBuilders.h"

using namespace wold;

// Slots start at count 1, so a single default decrease frees each one. Ids 5, 2 and 9 return in
// the order they were freed, not sorted by number.
TEST(ArrayReference, FreedIdsAreReusedOldestFirst) {
  ArrayReference refs;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(refs.Allocate(1), i);
  refs.Decrease(5);
  refs.Decrease(2);
  refs.Decrease(9);
  EXPECT_EQ(refs.freeCount(), 3u);
  EXPECT_EQ(refs.Allocate(), 5);
  EXPECT_EQ(refs.Allocate(), 2);
  EXPECT_EQ(refs.Allocate(), 9);
  // The queue is empty again, so the array grows by one and hands out its old size, 10, as the new
  // id.
  EXPECT_EQ(refs.Allocate(), 10);
  EXPECT_EQ(refs[9], 0);
}

// The starting counts are 2, 1 and 0. A slot that drops to zero or below is freed and reads -1
// whatever the overshoot, so taking 7 from 0 gives -1 and not -7.
TEST(ArrayReference, DecreaseRules) {
  ArrayReference refs;
  refs.Allocate(2);
  refs.Allocate(1);
  refs.Allocate(0);
  refs.Decrease(0, 1);
  EXPECT_EQ(refs[0], 1);
  refs.Decrease(1, 1);
  EXPECT_EQ(refs[1], -1);
  refs.Decrease(2, 7);
  EXPECT_EQ(refs[2], -1);
  refs.Decrease(2, 1);  // already free: left alone, not queued twice
  // Ids outside the array are ignored without a throw, and the free count of 2 covers just slots 1
  // and 2.
  refs.Decrease(-1, 1);
  refs.Decrease(99, 1);
  EXPECT_EQ(refs.freeCount(), 2u);

  ArrayReference strict;
  strict.Allocate(1);
  // With false as the last argument the slot is not freed at zero. The second call would take the
  // count below zero and throws instead.
  strict.DecreaseOrThrow(0, 1, false);
  EXPECT_EQ(strict[0], 0);  // stays allocated at zero
  EXPECT_THROW(strict.DecreaseOrThrow(0, 1, false), std::invalid_argument);
  EXPECT_THROW((void)strict.At(3), std::out_of_range);
}

TEST(ArrayReference, IncreaseOnFreeOrMissingSlotLogsAndChangesNothing) {
  std::vector<std::string> lines;
  // The interceptor holds a reference to the local vector, so it has to be removed before the test
  // returns.
  WoldLogger::SetInterceptor([&](int, const std::string& t) { lines.push_back(t); });
  ArrayReference refs;
  for (int i = 0; i < 5; ++i) refs.Allocate(0);
  refs.Increase(3);
  EXPECT_EQ(refs[3], 1);
  EXPECT_TRUE(lines.empty());
  refs.Decrease(4);
  try {
    refs.Increase(4);
    FAIL() << "expected a throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "reference has worng value");
  }
  EXPECT_EQ(refs[4], -1);
  EXPECT_THROW(refs.Increase(17), std::invalid_argument);
  EXPECT_THROW(refs.Increase(-2), std::invalid_argument);
  EXPECT_EQ(refs.size(), 5u);
  WoldLogger::SetInterceptor({});
  // One line for each of the three refused calls, on ids 4, 17 and -2; the successful increase of
  // slot 3 logged nothing.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ArrayReference::Increase: id=[4] is invalid, value=0");
}

TEST(SmallListSet, AddRemoveClearAndNodeReuse) {
  SmallListSet s;
  s.reserve(10);
  EXPECT_TRUE(s.add(3, 7));
  EXPECT_FALSE(s.add(3, 7));
  EXPECT_TRUE(s.add(3, 8));
  EXPECT_TRUE(s.add(3, 9));
  // Values come back in insertion order, and removing the middle one keeps the order of the rest.
  EXPECT_EQ(std::vector<int>(s.values(3).begin(), s.values(3).end()), (std::vector<int>{7, 8, 9}));
  EXPECT_TRUE(s.remove(3, 8));
  EXPECT_FALSE(s.remove(3, 8));
  EXPECT_EQ(std::vector<int>(s.values(3).begin(), s.values(3).end()), (std::vector<int>{7, 9}));
  EXPECT_EQ(s.front(3), 7);
  EXPECT_THROW((void)s.front(4), std::out_of_range);
  EXPECT_THROW((void)s.front(-1), std::out_of_range);

  // The key count is the highest key ever added plus one. Neither reserve(10) nor the failed reads
  // of keys 4 and -1 raised it.
  EXPECT_EQ(s.keyCount(), 4u);
  EXPECT_TRUE(s.add(6000, 1));
  EXPECT_EQ(s.keyCount(), 6001u);
  s.clear(7000);
  EXPECT_FALSE(s.remove(7000, 1));

  // Cleared nodes are reused last in, first out: the former last node first.
  const int tail = s.node(s.headNode(3)).next;
  // The list is 7, 9 here, so the head's next node is the last one. Its index has to be taken
  // before this call, which unlinks the nodes and sets their value to -1.
  s.clear(3);
  EXPECT_TRUE(s.empty(3));
  EXPECT_EQ(s.node(tail).value, -1);
  EXPECT_TRUE(s.add(5, 42));
  EXPECT_EQ(s.front(5), 42);
  EXPECT_EQ(s.headNode(5), tail);
}

// The edits hint ids straight from the records, before any validity test;
// under the address sanitizer a hint that read outside the arrays would show.
TEST(SmallListSet, PrefetchHintsReadNothingOutsideAndChangeNothing) {
  // Both containers are empty on the first pass, so even 0 lies outside. On the second pass the
  // lists have four keys, which makes 3 the last key and 4 the first one past the end.
  const int ids[] = {-1, 0, 3, 4, 1 << 30};
  SmallListSet lists;
  ArrayReference counts;
  for (int id : ids) {
    lists.prefetchValues(id);
    counts.prefetch(id);
  }
  EXPECT_EQ(lists.keyCount(), 0u);
  EXPECT_EQ(counts.size(), 0u);

  ASSERT_TRUE(lists.add(2, 5));
  ASSERT_TRUE(lists.add(3, 6));
  lists.clear(3);  // a key whose run is gone
  counts.Allocate(2);
  const SmallListSet listsBefore = lists;
  const ArrayReference countsBefore = counts;
  for (int id : ids) {
    lists.prefetchValues(id);
    counts.prefetch(id);
  }
  EXPECT_EQ(lists, listsBefore);
  EXPECT_EQ(counts, countsBefore);
}

TEST(TesselStorage, ElementOperations) {
  Tessel mesh = testmesh::grid(1);  // faces (0,1,3) and (0,3,2)
  const HEdgeId h = mesh.findHalfEdge(VertId(0), VertId(3));
  const HEdgeId g = mesh.findHalfEdge(VertId(3), VertId(0));
  ASSERT_TRUE(h.isValid());
  EXPECT_EQ(twin(h), g);
  // The diagonal joins 0 and 3, so 1 and 2 share no edge and the answer is the default, invalid
  // id.
  EXPECT_EQ(mesh.findHalfEdge(VertId(1), VertId(2)), HEdgeId());

  const FaceId f(0);
  // The two vertices may be given in either order: 1, 0 finds the face's first edge, which runs
  // from 0 to 1.
  EXPECT_EQ(mesh.findTriangleNeighborEdge(f, VertId(1), VertId(0)), mesh.FaceEdgeRecords()[f][0]);
  EXPECT_EQ(mesh.findTriangleNeighborEdge(f, VertId(1), VertId(2)), EdgeId());
  EXPECT_EQ(mesh.findTriangleOtherVertex(f, VertId(0), VertId(3)), VertId(1));
  // Vertex 2 is no corner of face (0,1,3), so the call answers -1 and leaves the record as it was.
  EXPECT_EQ(mesh.replaceTriangleVertex(f, VertId(2), VertId(9)), -1);
  EXPECT_EQ(mesh.FaceRecords()[f], (Index<VertId, 3>{VertId(0), VertId(1), VertId(3)}));
  EXPECT_TRUE(mesh.triangleHasV(f, VertId(3)));
  EXPECT_FALSE(mesh.triangleHasV(f, VertId(2)));
}

TEST(TesselStorage, EdgeRecordsReadAsFlatIntegersByHalfEdge) {
  // The hot loops read vertex 4 (h / 2) + 2 (h & 1) and face + 1 of that.
  const Tessel mesh = testmesh::grid(2);
  ASSERT_GT(mesh.RawEdgeCount(), 8u);
  // This view holds only while an edge record is exactly four ints in the order e1.v, e1.f, e2.v,
  // e2.f. Adding or reordering members breaks the index arithmetic below.
  const int* flat = reinterpret_cast<const int*>(mesh.EdgeRecords().data());
  for (int h = 0; h < int(mesh.RawHEdgeCount()); ++h) {
    const HEdgeId he(h);
    EXPECT_EQ(flat[4 * (h / 2) + 2 * (h & 1)], mesh.HEOrg(he).id) << h;
    EXPECT_EQ(flat[4 * (h / 2) + 2 * (h & 1) + 1], mesh.HELeft(he).id) << h;
  }
  // Half-edge 15 belongs to edge 15 / 2 = 7 and is odd, so its origin and left face sit in e2, at
  // flat index 4 * 7 + 2 = 30, and its destination is the origin of e1.
  const EdgeRecord& r = mesh.EdgeRecords()[EdgeId(7)];
  EXPECT_EQ(mesh.HEOrg(HEdgeId(15)), r.e2.v);
  EXPECT_EQ(mesh.HELeft(HEdgeId(15)), r.e2.f);
  EXPECT_EQ(mesh.HEDest(HEdgeId(15)), r.e1.v);
}

TEST(TesselStorage, FaceSlotsAreReusedOldestFirst) {
  Tessel mesh = testmesh::grid(2);
  for (int f : {5, 2, 7}) mesh.deallocateFace(FaceId(f));
  // A 2 by 2 grid has eight faces with ids 0 to 7, so three removals leave five. Once those three
  // ids are reused, the next allocation appends id 8.
  EXPECT_EQ(mesh.ValidFaceCount(), 5u);
  EXPECT_FALSE(mesh.GetValidFaces().test(FaceId(2)));
  EXPECT_EQ(mesh.FaceRecords()[FaceId(2)], (Index<VertId, 3>{}));
  EXPECT_EQ(mesh.allocateFace(), FaceId(5));
  EXPECT_EQ(mesh.allocateFace(), FaceId(2));
  EXPECT_EQ(mesh.allocateFace(), FaceId(7));
  EXPECT_EQ(mesh.allocateFace(), FaceId(8));
}
