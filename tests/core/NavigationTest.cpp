/*
 * Checks half-edge walks, lookups and state queries on meshes small enough to work out by hand.
 * Edge e owns half-edges 2e and 2e+1, which are twins running in opposite directions. A face lies
 * to the left of its own half-edges, and an open side has an invalid left face. Failed lookups
 * mostly answer with a default id, though asking for the half-edge of an edgeless vertex throws.
 * The later tests edit storage directly and then query again.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/StorageEdits.h"

using namespace wold;

namespace {

// Steps around the origin of start in one direction and returns the half-edges met, start
// included. It ends on an invalid id or on return to start. The limit keeps a ring that never
// closes from looping forever: the result then holds limit + 1 entries and fails the size checks
// of the callers.
std::vector<HEdgeId> walk(const Tessel& m, HEdgeId start, bool next, int limit) {
  std::vector<HEdgeId> seen{start};
  for (HEdgeId h = start; int(seen.size()) <= limit;) {
    h = next ? m.HENextOneRing(h) : m.HEPrevOneRing(h);
    if (!h.isValid() || h == start) break;
    seen.push_back(h);
  }
  return seen;
}

}  // namespace

TEST(HalfEdgeNavigation, NextAndPrevAroundFaces) {
  Tessel m = testmesh::tetrahedron();
  for (int f = 0; f < 4; ++f) {
    for (HEdgeId h : m.HETriangleEdges(FaceId(f))) {
      ASSERT_TRUE(h.isValid());
      EXPECT_EQ(m.HELeft(h), FaceId(f));
      // Three steps forward must close the loop of a triangle, and each half-edge must end where
      // the next one begins.
      EXPECT_EQ(m.HENext(m.HENext(m.HENext(h))), h);
      EXPECT_EQ(m.HEPrev(m.HENext(h)), h);
      EXPECT_EQ(m.HEDest(h), m.HEOrg(m.HENext(h)));
    }
    const auto t = m.HELeftFace(m.HalfEdge(FaceId(f)));
    EXPECT_EQ(t, m.FaceRecords()[FaceId(f)]);
  }
  // An invalid face yields three default ids, so callers can loop over the result but must check
  // each id.
  EXPECT_EQ(m.HETriangleEdges(FaceId(-1)), (Index<HEdgeId, 3>{}));
}

TEST(HalfEdgeNavigation, OneRingAroundInteriorVertex) {
  for (int k : {3, 5, 8}) {
    SCOPED_TRACE(k);
    Tessel m = testmesh::fan(k, true);
    const HEdgeId start = m.HalfEdge(VertId(0));
    const auto next = walk(m, start, true, 3 * k);
    const auto prev = walk(m, start, false, 3 * k);
    ASSERT_EQ(next.size(), size_t(k));
    ASSERT_EQ(prev.size(), size_t(k));
    std::set<int> ends;
    for (HEdgeId h : next) {
      EXPECT_EQ(m.HEOrg(h), VertId(0));
      ends.insert(m.HEDest(h).id);
    }
    EXPECT_EQ(ends.size(), size_t(k));
    // Both walks begin at the same half-edge, so one is the other reversed after the first entry.
    // For k = 5, next[1] equals prev[4] and next[2] equals prev[3].
    for (int i = 1; i < k; ++i) EXPECT_EQ(next[size_t(i)], prev[size_t(k - i)]);
    EXPECT_EQ(m.HENextOneRing(m.HEPrevOneRing(start)), start);
  }
}

TEST(HalfEdgeNavigation, OneRingCyclesThroughABoundaryFan) {
  Tessel m = testmesh::fan(5, false);  // 4 faces, 5 outgoing half-edges from vertex 0
  const HEdgeId open = m.HalfEdge(VertId(0), VertId(5));  // no left face
  ASSERT_FALSE(m.HELeft(open).isValid());
  const HEdgeId first = m.HalfEdge(VertId(0), VertId(1));
  ASSERT_FALSE(m.HERight(first).isValid());
  // There is no face to cross between 0->5 and 0->1, so the step jumps over the gap. That is what
  // lets a walk around a boundary vertex close after 5 half-edges instead of stopping at the open
  // side.
  EXPECT_EQ(m.HENextOneRing(open), first);
  EXPECT_EQ(m.HEPrevOneRing(first), open);
  EXPECT_EQ(walk(m, first, true, 20).size(), 5u);
  EXPECT_EQ(walk(m, first, false, 20).size(), 5u);
  EXPECT_TRUE(m.IsBoundary(VertId(0)));
}

TEST(HalfEdgeNavigation, OneRingGivesUpWithFourOtherBoundaryEdges) {
  // Three separate wedges sharing vertex 0: six boundary edges there.
  std::vector<Vector3d> p{{0, 0, 0}};
  // The points sit one radian apart on the unit circle. The last is at 5 radians, short of a full
  // turn, so the wedges (0-1, 2-3 and 4-5 radians) don't overlap.
  for (int i = 0; i < 6; ++i) p.emplace_back(std::cos(i * 1.0), std::sin(i * 1.0), 0);
  Tessel m(p, std::vector<Vector3i>{{0, 1, 2}, {0, 3, 4}, {0, 5, 6}});
  const HEdgeId open = m.HalfEdge(VertId(0), VertId(2));
  ASSERT_FALSE(m.HELeft(open).isValid());
  // The other two wedges offer four boundary edges at vertex 0, so the jump has no single target
  // and both directions return the invalid id.
  EXPECT_EQ(m.HENextOneRing(open), HEdgeId());
  EXPECT_EQ(m.HEPrevOneRing(m.HalfEdge(VertId(0), VertId(1))), HEdgeId());

  // Two wedges: the jump goes to the other fan.
  Tessel two(p, std::vector<Vector3i>{{0, 1, 2}, {0, 3, 4}});
  const HEdgeId fromOpen = two.HENextOneRing(two.HalfEdge(VertId(0), VertId(2)));
  // With one other wedge the landing side depends on the direction: forward arrives at 0->3, which
  // has the face on its left, and backward at 0->4, which has it on its right.
  EXPECT_EQ(fromOpen, two.HalfEdge(VertId(0), VertId(3)));
  const HEdgeId fromFirst = two.HEPrevOneRing(two.HalfEdge(VertId(0), VertId(1)));
  EXPECT_EQ(fromFirst, two.HalfEdge(VertId(0), VertId(4)));
}

TEST(HalfEdgeNavigation, LookupsAndTheirFailures) {
  Tessel m = testmesh::grid(1);  // (0,1,3), (0,3,2)
  const EdgeId diag = m.findEdge(VertId(0), VertId(3));
  // Lookup by edge alone gives the even half-edge of the pair.
  EXPECT_EQ(m.HalfEdge(diag), HEdgeId(2 * diag.id));
  EXPECT_EQ(m.HalfEdge(EdgeId(99)), HEdgeId());
  EXPECT_EQ(m.HalfEdge(VertId(1), VertId(2)), HEdgeId());
  // Edge 0-2 exists but belongs to face 1, and vertex 2 is no corner of face 0. A lookup through a
  // face fails unless the edge or vertex is part of that face.
  EXPECT_EQ(m.HalfEdge(FaceId(0), m.findEdge(VertId(0), VertId(2))), HEdgeId());
  EXPECT_EQ(m.HalfEdge(FaceId(0), VertId(2)), HEdgeId());
  EXPECT_EQ(m.HEOrg(m.HalfEdge(FaceId(1), VertId(3))), VertId(3));
  EXPECT_EQ(m.HalfEdge(diag, VertId(1)), HEdgeId());

  const HEdgeId h0 = m.HalfEdge(FaceId(0), 0), h1 = m.HalfEdge(FaceId(0), 1);
  EXPECT_EQ(m.HESharedFace(h0, h1), FaceId(0));
  // The order of the faces matters: swapping them gives the twin, which is the same edge seen from
  // the other face.
  const HEdgeId shared = m.HESharedEdge(FaceId(0), FaceId(1));
  EXPECT_EQ(edgeOf(shared), diag);
  EXPECT_EQ(twin(shared), m.HESharedEdge(FaceId(1), FaceId(0)));
  EXPECT_EQ(m.HERight(m.HESharedEdge(FaceId(0), FaceId())), FaceId());
  const HEdgeId far0 = m.HalfEdge(VertId(0), VertId(1)), far1 = m.HalfEdge(VertId(3), VertId(2));
  EXPECT_EQ(m.HESharedFace(far0, far1), FaceId());
  EXPECT_EQ(m.HESharedFace(twin(far0), twin(far1)), FaceId());  // two open sides never match

  EdgeId a, b, c;
  m.HELeftTriangleEdge(h0, a, b, c);
  EXPECT_EQ((Index<EdgeId, 3>{a, b, c}), m.FaceEdgeRecords()[FaceId(0)]);
  // h0 runs from 0 to 1 in face (0, 1, 3), so the third corner is vertex 3 at (1, 1, 0).
  EXPECT_EQ(m.HELeftTriangle3D(h0)[2], Vector3d(1, 1, 0));
  EXPECT_EQ(m.HEDir(far0), Vector3d(1, 0, 0));

  Tessel lone(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, std::vector<Vector3i>{{0, 1, 2}});
  // Vertex 3 has no edges. Asking for its half-edge throws, while asking for the one between it
  // and another vertex just returns the invalid id, so callers need to handle the two lookups
  // differently.
  EXPECT_THROW((void)lone.HalfEdge(VertId(3)), std::out_of_range);
  EXPECT_EQ(lone.HalfEdge(VertId(3), VertId(0)), HEdgeId());
}

TEST(ValidityTests, TetrahedronClosedTriangleAllBoundary) {
  Tessel tri = testmesh::triangle();
  EXPECT_FALSE(tri.IsClosed());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(tri.IsBoundary(VertId(i)));
    EXPECT_TRUE(tri.IsBoundary(EdgeId(i)));
    // Half-edges 1, 3 and 5 are the odd sides of edges 0, 1 and 2.
    EXPECT_TRUE(tri.IsBoundary(HEdgeId(2 * i + 1)));
  }
  EXPECT_TRUE(tri.IsBoundary(FaceId(0)));

  Tessel tet = testmesh::tetrahedron();
  EXPECT_TRUE(tet.IsClosed());
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(tet.IsBoundary(VertId(i)));
    EXPECT_FALSE(tet.IsBoundary(FaceId(i)));
  }
  EXPECT_TRUE(tet.ValidMesh());
  EXPECT_TRUE(tet.IsCompact());
  // 4 vertices - 6 edges + 4 faces = 2, as for any closed surface of sphere type.
  EXPECT_EQ(testmesh::eulerCharacteristic(tet), 2);

  // A second call after an edit computes again.
  const int before = tet.GetTimeStamp();
  // These lines change storage by hand, so the time stamp has to be moved by hand too before
  // IsClosed is asked again.
  tet.deallocateFace(FaceId(0));
  tet.edgeRefs()[tet.FaceEdgeRecords()[FaceId(0)][0].id] = 1;
  tet.updateTimeStamp();
  EXPECT_NE(tet.GetTimeStamp(), before);
  EXPECT_FALSE(tet.IsClosed());
  EXPECT_FALSE(tet.IsCompact());
}

TEST(ValidityTests, StatesOfNewValidAndFreeSlots) {
  Tessel m(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}}, std::vector<Vector3i>{{0, 1, 2}});
  // A vertex that is allocated but has no edges is new rather than valid, yet ValidVertexCount
  // below still includes it: 3 used + 1 new = 4.
  EXPECT_TRUE(m.IsNew(VertId(3)));
  EXPECT_TRUE(m.IsNewOrValid(VertId(3)));
  EXPECT_FALSE(m.Valid(VertId(3)));
  EXPECT_FALSE(m.IsBoundary(VertId(3)));
  EXPECT_FALSE(m.ValidMesh());
  EXPECT_EQ(m.ValidVertexCount(), 4u);
  EXPECT_TRUE(m.IsFinVertex(VertId(0)));
  EXPECT_FALSE(m.Valid(HEdgeId(-1)));
  // A half-edge shares the validity of its edge; 5 / 2 gives edge 2.
  EXPECT_EQ(m.Valid(HEdgeId(5)), m.Valid(EdgeId(2)));
  EXPECT_TRUE(m.Invalid(VertId(-4)));
  EXPECT_TRUE(m.Invalid(FaceId(1)));
  EXPECT_EQ(m.RawHEdgeCount(), 6u);
  EXPECT_FALSE(m.Empty());
  EXPECT_TRUE(Tessel().Empty());
  EXPECT_FALSE(m.HasNormals());
}

TEST(ValidityTests, EdgeWithoutFaces) {
  // Vertex 3 joins the triangle only through an edge that has no face.
  Tessel m(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}}, std::vector<Vector3i>{{0, 1, 2}});
  const EdgeId lone = m.addEdge(VertId(3), VertId(0), FaceId(), FaceId());
  EXPECT_TRUE(m.IsNew(lone));
  EXPECT_FALSE(m.Valid(lone));
  EXPECT_FALSE(m.Valid(hedgeOf(lone, 0)));
  EXPECT_EQ(m.HalfEdge(lone), HEdgeId());
  EXPECT_FALSE(m.IsBoundary(lone));
  // One edge is enough to make a vertex valid, even though that edge, having no faces, is itself
  // only new.
  EXPECT_TRUE(m.Valid(VertId(3)));
  EXPECT_FALSE(m.IsBoundary(VertId(3)));
  EXPECT_EQ(m.HalfEdge(VertId(3)), HEdgeId());  // its first edge has no face on either side
  EXPECT_TRUE(m.IsBoundary(VertId(0)));
  EXPECT_FALSE(m.ValidMesh());

  // Freeing the edge frees no vertex or face slot: still compact.
  testmesh::freeLoneEdge(m, lone);
  EXPECT_FALSE(m.Valid(VertId(3)));
  // Edge slots don't count towards compactness: 4 raw edges with 3 valid ones still pass.
  EXPECT_TRUE(m.IsCompact());
  EXPECT_EQ(m.ValidEdgeCount(), 3u);
  EXPECT_EQ(m.RawEdgeCount(), 4u);
}

TEST(ValidityTests, RegionBoundaries) {
  Tessel m = testmesh::grid(3);  // 18 faces
  // With every face in the region, the border of the region is the border of the mesh, so both
  // forms of each query must agree.
  FaceBitSet all(m.RawFaceCount(), true);
  for (int e = 0; e < int(m.RawEdgeCount()); ++e) EXPECT_EQ(m.IsBoundary(EdgeId(e), all), m.IsBoundary(EdgeId(e)));
  for (int v = 0; v < int(m.RawVertexCount()); ++v) EXPECT_EQ(m.IsBoundary(VertId(v), &all), m.IsBoundary(VertId(v)));
  for (int f = 0; f < int(m.RawFaceCount()); ++f) EXPECT_EQ(m.IsBoundary(FaceId(f), all), m.IsBoundary(FaceId(f)));

  // One interior face alone: itself a region boundary face; a face outside
  // whose neighbours are all inside is not.
  const FaceId centre(8);
  // Guards the choice of face 8: the loop below collects its three neighbours, which exist only if
  // no side is open.
  ASSERT_FALSE(m.IsBoundary(centre));
  FaceBitSet only(m.RawFaceCount());
  only.set(centre);
  EXPECT_TRUE(m.IsBoundary(centre, only));
  FaceBitSet ring(m.RawFaceCount());
  for (HEdgeId h : m.HETriangleEdges(centre)) ring.set(m.HERight(h));
  EXPECT_FALSE(m.IsBoundary(centre, ring));
  // The set has a single slot, so face 8 lies past its end. Both faces of the tested edge count as
  // outside, and an edge between two outside faces is no boundary.
  FaceBitSet tiny(1);  // faces beyond the set count as outside
  EXPECT_FALSE(m.IsBoundary(m.FaceEdgeRecords()[centre][0], tiny));
  // The cast selects the pointer overload, where null means the whole mesh instead of a region.
  EXPECT_EQ(m.IsBoundary(EdgeId(0), static_cast<const FaceBitSet*>(nullptr)), m.IsBoundary(EdgeId(0)));
}
