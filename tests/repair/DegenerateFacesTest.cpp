/*
 * Checks two mesh queries that return bit sets: faces whose aspect ratio reaches a threshold, and
 * interior vertices with a given number of edges. Small hand-made meshes fix the exact ids
 * expected, while a larger sphere drives the progress callback. The tests also settle the size of
 * each result and how regions with freed or surplus bits are treated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/DegenerateFaces.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Face 0 equilateral, face 1 a sliver, face 2 of zero area (collinear corners).
Tessel threeShapes() {
  // Height of an equilateral triangle with side 1, about 0.866. The sliver has the same base
  // length but a height of just 0.01.
  const double h = std::sqrt(3.0) / 2;
  const std::vector<Vector3d> p{{0, 0, 0}, {1, 0, 0}, {0.5, h, 0},  {3, 0, 0},
                                {4, 0, 0}, {3.5, 0.01, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}};
  return Tessel(p, std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
}

std::vector<FaceId> ids(const FaceBitSet& s) { return std::vector<FaceId>(s.begin(), s.end()); }

}  // namespace

TEST(DegenerateFaces, ThresholdsAreAtLeastComparisons) {
  const Tessel mesh = threeShapes();
  ASSERT_EQ(mesh.ValidFaceCount(), 3u);
  const double sliver = mesh.GetTriangleAspectRatio(FaceId(1));
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double threshold;
    std::vector<FaceId> marked;
  } cases[] = {
      {"below every ratio", 0.5, {FaceId(0), FaceId(1), FaceId(2)}},
      {"equal to the sliver's", sliver, {FaceId(1), FaceId(2)}},
      {"just above the sliver's", std::nextafter(sliver, inf), {FaceId(2)}},
      {"huge but finite", 1e300, {FaceId(2)}},
      {"infinite", inf, {}},
      {"not a number", std::nan(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FaceBitSet whole = alg::findDegenerateFaces(mesh, c.threshold);
    EXPECT_EQ(whole.size(), mesh.RawFaceCount());
    EXPECT_EQ(ids(whole), c.marked);
    const auto region = alg::findDegenerateFaces(RegionMesh<FaceTag>(mesh), c.threshold, {});
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(*region, whole);
  }
}

TEST(DegenerateFaces, RegionFacesOnlyAndNoneBeyondTheSlots) {
  Tessel mesh = threeShapes();
  mesh.RemoveFace(FaceId(1));
  // The region has 200 bits past the mesh's slots and still contains freed face 1, while face 2 is
  // taken out. Just face 0 is both live and in the region, and the result is sized by the mesh,
  // not by the region.
  FaceBitSet region(mesh.RawFaceCount() + 200, true);
  region.reset(FaceId(2));
  const auto marked = alg::findDegenerateFaces(RegionMesh<FaceTag>(mesh, &region), 0.5, {});
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->size(), mesh.RawFaceCount());
  EXPECT_EQ(ids(*marked), std::vector<FaceId>{FaceId(0)});
}

TEST(DegenerateFaces, CancellationAndProgress) {
  const Tessel mesh = testmesh::sphere(80, 120);
  const auto canceled = alg::findDegenerateFaces(RegionMesh<FaceTag>(mesh), 0.5, [](float) { return false; });
  ASSERT_FALSE(canceled.has_value());
  EXPECT_EQ(canceled.error(), "Operation was canceled");

  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> otherThread{false};
  std::vector<float> seen;
  // The callback appends to a plain vector without a lock, which relies on it running on the
  // calling thread; otherThread checks exactly that.
  const auto done = alg::findDegenerateFaces(RegionMesh<FaceTag>(mesh), 0.5, [&](float f) {
    otherThread = otherThread || std::this_thread::get_id() != caller;
    seen.push_back(f);
    return true;
  });
  ASSERT_TRUE(done.has_value());
  // A threshold of 0.5 lies below every aspect ratio, so a completed run marks each face.
  EXPECT_EQ(done->count(), mesh.ValidFaceCount());
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 1.0f);
}

TEST(NRingVerts, InteriorVerticesOfExactValence) {
  // The poles of a sphere with three segments have three edges; ring
  // vertices have more.
  const Tessel sphere = testmesh::sphere(5, 3);
  const VertBitSet three = alg::findNRingVerts(sphere, 3, nullptr);
  EXPECT_EQ(three.size(), sphere.GetValidVerts().size());
  EXPECT_EQ(std::vector<VertId>(three.begin(), three.end()),
            (std::vector<VertId>{VertId(0), VertId(int(sphere.RawVertexCount()) - 1)}));
  const VertBitSet all = alg::findNRingVerts(testmesh::tetrahedron(), 3, nullptr);
  EXPECT_EQ(all.count(), 4u);

  // Corner 0 of a unit square has three edges but lies on the boundary.
  const Tessel square = testmesh::grid(1);
  // Two sides and the diagonal meet here, so the count matches and being on the boundary is the
  // one reason to leave the vertex out.
  ASSERT_EQ(square.GetVertexEdgesCount(VertId(0)), 3);
  EXPECT_TRUE(alg::findNRingVerts(square, 3, nullptr).none());
}

// A count of 0 finds nothing, even with an isolated vertex present, whereas a negative count finds
// the isolated vertices. A null set means the whole mesh is searched, but an empty set means
// nothing is.
TEST(NRingVerts, ZeroOrLessAndSearchedSets) {
  Tessel mesh = testmesh::tetrahedron();
  const VertId lone = mesh.AppendVertex(Vector3d(5, 5, 5));
  EXPECT_TRUE(alg::findNRingVerts(mesh, 0, nullptr).none());
  VertBitSet searched(mesh.RawVertexCount() + 10, true);
  const VertBitSet noEdges = alg::findNRingVerts(mesh, -2, &searched);
  // The result takes the size of the searched set, here 10 bits more than the mesh has vertex
  // slots, and those extra bits stay unset.
  EXPECT_EQ(noEdges.size(), searched.size());
  EXPECT_EQ(std::vector<VertId>(noEdges.begin(), noEdges.end()), std::vector<VertId>{lone});
  VertBitSet two(mesh.RawVertexCount());
  two.set(VertId(1));
  two.set(lone);
  // Vertex 1 has three edges and the isolated vertex has none, so one of the two is found.
  EXPECT_EQ(alg::findNRingVerts(mesh, 3, &two).count(), 1u);
  const VertBitSet empty;
  EXPECT_TRUE(alg::findNRingVerts(mesh, 3, &empty).none());
}
