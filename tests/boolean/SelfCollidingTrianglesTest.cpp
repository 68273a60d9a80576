/*
 * Runs the search for faces of one mesh that pass through each other, in its three forms: a yes/no
 * answer with an optional pair list, the pair list alone, and the set of faces involved.
 * Two-triangle meshes fix what counts as a collision, two overlapping spheres supply enough pairs
 * for the order and progress checks, and dental arches are compared with CGAL's result. The search
 * returns an expected value, so a cancelled run is an error and not a "no". With a null list it
 * only answers whether a pair exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <tbb/global_control.h>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Face 0 is (0, 0, 0), (2, 0, 0), (0, 2, 0); face 1 is built from the rest.
Tessel withFirstTriangle(const std::vector<Vector3d>& more, const std::vector<int>& second) {
  // These take vertex ids 0 to 2, so the points in `more` start at id 3. A second face {0, 3, 4}
  // therefore shares vertex 0 with face 0, and {3, 4, 5} shares none.
  std::vector<Vector3d> pts{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  pts.insert(pts.end(), more.begin(), more.end());
  std::vector<int> idx{0, 1, 2};
  idx.insert(idx.end(), second.begin(), second.end());
  return Tessel(pts, idx);
}

// Two spheres overlapping in one mesh: many crossing pairs.
Tessel overlappingSpheres(int rings, int segments, double shift) {
  const generated::FlatMesh s = generated::sphere(rings, segments);
  std::vector<double> coords = s.coords;
  std::vector<int> idx = s.indices;
  // Coordinates are flat, three to a vertex, so this is the vertex count of one sphere and the
  // offset of the second copy's ids.
  const int n = int(s.coords.size() / 3);
  // Reads from s.coords because coords grows inside the loop.
  for (size_t i = 0; i < s.coords.size(); i += 3) {
    coords.push_back(s.coords[i] + shift);
    coords.push_back(s.coords[i + 1] + 0.1);
    coords.push_back(s.coords[i + 2]);
  }
  // With the offset the two spheres have no vertex in common, so pairs between them are never
  // neighbours.
  for (int v : s.indices) idx.push_back(v + n);
  return Tessel(coords, idx);
}

// Brings pair lists from different sources into one form: (9, 4) becomes (4, 9), then pairs are
// ordered by first and second id. Duplicates stay, so a pair reported twice still makes two lists
// differ.
std::vector<FacePair> sortedPairs(std::vector<FacePair> pairs) {
  for (auto& p : pairs)
    if (p[1].id < p[0].id) std::swap(p[0], p[1]);
  std::sort(pairs.begin(), pairs.end(), [](const FacePair& x, const FacePair& y) {
    return x[0].id != y[0].id ? x[0].id < y[0].id : x[1].id < y[1].id;
  });
  return pairs;
}

}  // namespace

// Faces that merely share an edge or a corner must not count. The list starts with one made-up
// pair, which has to survive a search that finds nothing.
TEST(SelfCollidingTriangles, ClosedConvexMeshHasNone) {
  const Tessel sphere = testmesh::sphere(20, 40);
  std::vector<FacePair> pairs{{FaceId(7), FaceId(8)}};
  const auto r = findSelfCollidingTriangles(sphere, &pairs);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_FALSE(*findSelfCollidingTriangles(sphere, nullptr));
}

// A collision needs a real crossing: lying in one plane or touching it with a corner is not
// enough. In the last case the corner at z = -1 is joined to two corners at z = 1, and those sides
// meet z = 0 at (0.55, 0.5) and (0.5, 0.55), both inside face 0. In the second case the side
// opposite the shared vertex meets it at (0.55, 0.5) too.
TEST(SelfCollidingTriangles, NeighboursCoplanarAndSharedVertexCases) {
  const struct {
    const char* what;
    Tessel mesh;
    bool collide;
  } cases[] = {
      {"folded across a shared edge", withFirstTriangle({{0.5, 1.2, 0.001}}, {1, 0, 3}), false},
      {"shared vertex, opposite edge through the face", withFirstTriangle({{0.5, 0.5, -1}, {0.6, 0.5, 1}}, {0, 3, 4}),
       true},
      {"shared vertex, apart", withFirstTriangle({{1, 1, 1}, {1, 2, 1}}, {0, 3, 4}), false},
      {"coplanar overlap without a shared vertex",
       withFirstTriangle({{0.2, 0.2, 0}, {1, 0.2, 0}, {0.2, 1, 0}}, {3, 4, 5}), false},
      {"corner on the plane, rest on one side",
       withFirstTriangle({{0.5, 0.5, 0}, {0.6, 0.5, 1}, {0.5, 0.6, 1}}, {3, 4, 5}), false},
      {"upright through the middle",
       withFirstTriangle({{0.5, 0.5, -1}, {0.6, 0.5, 1}, {0.5, 0.6, 1}}, {3, 4, 5}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Had the build dropped a face, the cases that expect no collision would pass without testing
    // anything.
    ASSERT_EQ(c.mesh.ValidFaceCount(), 2u);
    const auto pairs = findSelfCollidingTrianglePairs(c.mesh);
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->size(), c.collide ? 1u : 0u);
    EXPECT_EQ(*findSelfCollidingTriangles(c.mesh, nullptr), c.collide);
  }
}

// The two faces do cross, as in the upright case above, but a pair counts only if both of its
// faces are in the region.
TEST(SelfCollidingTriangles, RegionLimitsTheFacesTested) {
  const Tessel mesh = withFirstTriangle({{0.5, 0.5, -1}, {0.6, 0.5, 1}, {0.5, 0.6, 1}}, {3, 4, 5});
  FaceBitSet onlyFirst(2);
  onlyFirst.set(FaceId(0), true);
  EXPECT_FALSE(*findSelfCollidingTriangles(RegionMesh<FaceTag>(mesh, &onlyFirst), nullptr));
}

TEST(SelfCollidingTriangles, PairOrderDoesNotDependOnTheThreadCount) {
  const Tessel mesh = overlappingSpheres(30, 60, 0.7);
  std::vector<FacePair> single;
  {
    // The limit holds as long as this object lives, so the block must close before the second
    // search runs with the usual threads.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    ASSERT_TRUE(findSelfCollidingTriangles(mesh, &single));
  }
  const auto many = findSelfCollidingTrianglePairs(mesh);
  ASSERT_TRUE(many);
  EXPECT_GT(single.size(), 100u);
  // Compared without sorting: the order of the pairs, and of the two faces in each, must match as
  // well.
  EXPECT_EQ(*many, single);
}

TEST(SelfCollidingTriangles, ProgressStopsAndLeavesTheListAlone) {
  const Tessel mesh = overlappingSpheres(10, 20, 0.7);
  const std::vector<FacePair> before{{FaceId(1), FaceId(2)}};

  int calls = 0;
  std::vector<FacePair> pairs = before;
  // The comma expression counts the call and then returns false, which asks for a stop. One
  // refusal is enough: the callback is not called again.
  auto first = findSelfCollidingTriangles(mesh, &pairs, [&](float) { return ++calls, false; });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "Operation was canceled");
  EXPECT_EQ(calls, 1);

  // A stop only at the very end still leaves the caller's list unchanged.
  auto atEnd = [](float f) { return f < 1.0f; };
  pairs = before;
  const auto last = findSelfCollidingTriangles(mesh, &pairs, atEnd);
  ASSERT_FALSE(last);
  EXPECT_EQ(pairs, before);
  // The existence question answers before the last check.
  const auto exists = findSelfCollidingTriangles(mesh, nullptr, atEnd);
  ASSERT_TRUE(exists);
  EXPECT_TRUE(*exists);
  // Reported fractions stay in range and never go back.
  float lastSeen = 0;
  bool ordered = true;
  // Starting lastSeen at 0 also rejects a negative fraction, and the range check accepts 1 itself,
  // which has to be the final report.
  ASSERT_TRUE(findSelfCollidingTriangles(mesh, &pairs, [&](float f) {
    ordered = ordered && f >= lastSeen && f <= 1;
    lastSeen = f;
    return true;
  }));
  EXPECT_TRUE(ordered);
  EXPECT_EQ(lastSeen, 1.0f);
}

TEST(SelfCollidingTriangles, EmptyMeshAnswersFalseWithoutProgress) {
  const Tessel empty;
  int calls = 0;
  const auto r = findSelfCollidingTriangles(empty, nullptr, [&](float) { return ++calls, true; });
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(calls, 0);
}

// Faces 0 and 1 cross while face 2 lies far off at (9, 9, 9). The set ends after face 1, so its
// size is 2 although the mesh has 3 faces; code that indexes it by face must not expect the mesh's
// face count.
TEST(SelfCollidingFaces, SetReachesOnePastTheHighestFace) {
  const Tessel mesh = withFirstTriangle({{0.5, 0.5, -1}, {0.6, 0.5, 1}, {0.5, 0.6, 1}, {9, 9, 9}, {10, 9, 9}, {9, 10, 9}},
                                        {3, 4, 5, 6, 7, 8});
  const auto faces = findSelfCollidingFaces(mesh);
  ASSERT_TRUE(faces);
  EXPECT_EQ(faces->size(), 2u);
  EXPECT_EQ(faces->count(), 2u);
}

TEST(SelfCollidingTriangles, ArchesGiveTheExactKernelsPairs) {
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Mesh = CGAL::Surface_mesh<K::Point_3>;
  for (const char* name : {"dental/case0_lower.obj", "dental/case0_upper.obj"}) {
    SCOPED_TRACE(name);
    TESSEL_REQUIRE_DATA(path, name);
    const Tessel arch = testdata::readObj(path);
    Mesh sm;
    // Every raw vertex is added, used or not, so that CGAL's vertex index equals the vertex id and
    // the corners below need no translation.
    for (size_t v = 0; v < arch.RawVertexCount(); ++v) {
      const Vector3d p = arch.GetVertex(VertId(int(v)));
      sm.add_vertex(K::Point_3(p.x, p.y, p.z));
    }
    std::vector<FaceId> faceOf;
    for (size_t f = 0; f < arch.RawFaceCount(); ++f) {
      const Index<VertId, 3> c = arch.GetFaceVerts(FaceId(int(f)));
      // A negative corner marks a face slot without a face. Skipping it shifts CGAL's numbering:
      // with slot 2 empty, CGAL's face 2 is our face 3. faceOf translates back, so its push has to
      // stay paired with add_face.
      if (c[0].id < 0) continue;
      sm.add_face(Mesh::Vertex_index(c[0].id), Mesh::Vertex_index(c[1].id), Mesh::Vertex_index(c[2].id));
      faceOf.push_back(FaceId(int(f)));
    }
    std::vector<std::pair<Mesh::Face_index, Mesh::Face_index>> theirs;
    CGAL::Polygon_mesh_processing::self_intersections<CGAL::Parallel_if_available_tag>(sm, std::back_inserter(theirs));
    std::vector<FacePair> expected;
    for (const auto& [f, g] : theirs) expected.push_back({faceOf[f.idx()], faceOf[g.idx()]});

    const auto ours = findSelfCollidingTrianglePairs(arch);
    ASSERT_TRUE(ours);
    // Two empty lists would also be equal, so the arches must yield some pairs.
    EXPECT_GT(ours->size(), 0u);
    EXPECT_EQ(sortedPairs(*ours), sortedPairs(expected));
  }
}
