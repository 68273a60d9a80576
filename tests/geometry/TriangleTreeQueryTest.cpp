/*
 * Checks nearest-point, ray, inside, projection, tree-to-tree and filter queries on WoldAABBTree
 * and MeshAABBTree. The typed tests build a small mesh, construct the tree type under test through
 * the fixture and compare its answers with values worked out by hand. Plain tests cover an empty
 * mesh, faces removed after the build and shared ownership of the mesh. The last two load a model
 * from disk and compare the trees with a scan over its faces, and parallel queries with serial
 * ones. A mesh passed by reference is a named local declared before its tree, because MeshAABBTree
 * reads the mesh again at query time.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/Distance3.h"
#include "Tessel/math/IntrRay3Triangle3.h"
#include "TreeFixtures.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Both trees answer through one traversal; each behaviour is checked on both.
template <class T>
class TriangleTreeQuery : public ::testing::Test {
 public:
  // The mesh must outlive the returned tree, so callers pass a named local and not a temporary.
  static T make(const Tessel& mesh) { return T(mesh, false); }
};
using Trees = ::testing::Types<WoldAABBTree, MeshAABBTree>;
TYPED_TEST_SUITE(TriangleTreeQuery, Trees);

// Face 0 in z = 0 and face 1 in z = 2 above it.
Tessel twoLevels() {
  // Both triangles have the same x and y, so for a point above their interior the distance is just
  // the difference in z. Vertices 0 to 2 are the lower ones and 3 to 5 the upper ones.
  return Tessel(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}},
                std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}});
}

// Faces 0 and 1 left of x = 0, their mirror images 2 and 3 right of it, so
// the two leaves lie at the same distance from points on x = 0.
Tessel mirrored() {
  // The right-hand faces list their last two vertices swapped (6, 8, 7), which undoes the flip
  // caused by mirroring, so the four normals point towards +z.
  return Tessel(std::vector<Vector3d>{{-6, 0, 0},
                                      {-5, 0, 0},
                                      {-5, 1, 0},
                                      {-6, 100, 0},
                                      {-5, 100, 0},
                                      {-5, 101, 0},
                                      {6, 0, 0},
                                      {5, 0, 0},
                                      {5, 1, 0},
                                      {6, 100, 0},
                                      {5, 100, 0},
                                      {5, 101, 0}},
                std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}, {6, 8, 7}, {9, 11, 10}});
}

// Works on a copy, so the source mesh stays put and the face ids of both meshes correspond. The
// transform test below relies on that match.
Tessel shifted(const Tessel& mesh, const Vector3d& d) {
  Tessel m(mesh);
  m.TranslateVertex(d);
  return m;
}

}  // namespace

TYPED_TEST(TriangleTreeQuery, NearestBoundsAreExclusiveSquaredDistances) {
  const Tessel mesh = twoLevels();
  const auto tree = TestFixture::make(mesh);
  const Vector3d p(0.2, 0.2, 0.5);  // 0.5 from face 0, 1.5 from face 1
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A face of -1 means nothing found. The bound is squared before a strict comparison: 0.5 gives
  // 0.25, which does not beat itself, while -0.6 gives 0.36 and finds face 0. NaN and the huge
  // values act as no bound.
  const struct {
    double maxDist;
    int face;
  } cases[] = {{0, -1}, {0.4, -1}, {0.5, -1}, {0.6, 0}, {-0.6, 0}, {nan, 0}, {DBL_MAX, 0}, {HUGE_VAL, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxDist);
    EXPECT_EQ(tree.FindNearestTriangle(p, c.maxDist), FaceId(c.face));
  }
  double d2 = 0;
  // A failed search reports the squared bound, 0.4 * 0.4 = 0.16, and not a distance to a triangle.
  // The unbounded call then overwrites it with 0.5 * 0.5 = 0.25.
  EXPECT_EQ(tree.FindNearestTriangleWithDistSqr(p, d2, 0.4), FaceId());
  EXPECT_DOUBLE_EQ(d2, 0.16);
  EXPECT_EQ(tree.FindNearestTriangleWithDistSqr(p, d2), FaceId(0));
  EXPECT_DOUBLE_EQ(d2, 0.25);
  // Vertex 4 is (1, 0, 2), off by 0.1 on each axis. Its squared distance is 0.03, about 0.173
  // away, so the bound of 0.1 on the next line excludes it.
  EXPECT_EQ(tree.FindNearestVertex({0.9, 0.1, 1.9}), VertId(4));
  EXPECT_EQ(tree.FindNearestVertex({0.9, 0.1, 1.9}, 0.1), VertId());
}

TYPED_TEST(TriangleTreeQuery, TiesGoToTheTriangleMetFirst) {
  // Equal box distances visit the second child first; within a leaf the
  // earlier entry wins.
  const Tessel mesh = mirrored();
  const auto tree = TestFixture::make(mesh);
  // One root and two leaves. With any other shape the next check would no longer exercise a tie
  // between two sibling boxes.
  ASSERT_EQ(tree.NodeCount(), 3);
  // Faces 0 and 2 are both 5 away. Face 2 is met first in the second child, and face 0 cannot
  // replace it because an equal distance is not an improvement.
  EXPECT_EQ(tree.FindNearestTriangle({0, 0.5, 0}), FaceId(2));
  const Tessel levels = twoLevels();
  EXPECT_EQ(TestFixture::make(levels).FindNearestTriangle({0.2, 0.2, 1}), FaceId(0));
}

TYPED_TEST(TriangleTreeQuery, RayHitFillsTheRecordAndTellsTheBackFace) {
  const Tessel cube = testmesh::cube();
  const auto tree = TestFixture::make(cube);
  RaycastHitInfo3d hit;
  // At x = 0.3, y = 0.6 the ray stays clear of both diagonals of the unit square, so it crosses
  // one triangle on each side it passes through.
  ASSERT_TRUE(tree.RaycastHit(Ray3d({0.3, 0.6, -1}, {0, 0, 2}), hit));  // direction not unit
  EXPECT_EQ(cube.GetFaceVerts(hit.face), hit.verts);
  EXPECT_EQ(cube.GetTriangle3D(hit.face), hit.triangle);
  EXPECT_NEAR(hit.hitPoint.x, 0.3, 1e-12);
  EXPECT_NEAR(hit.hitPoint.y, 0.6, 1e-12);
  EXPECT_NEAR(hit.hitPoint.z, 0, 1e-12);
  // The distance is a length: from z = -1 to z = 0 is 1, although the parameter along the
  // direction (0, 0, 2) would be 0.5.
  EXPECT_NEAR(hit.distance, 1, 1e-12);
  EXPECT_NEAR(hit.barycentric.x + hit.barycentric.y + hit.barycentric.z, 1, 1e-12);
  EXPECT_EQ(hit.normal, Vector3d(0, 0, -1));
  EXPECT_FALSE(hit.backFace);
  // This ray starts inside the cube and leaves through the top, so it meets the triangle from
  // behind, against its outward normal.
  ASSERT_TRUE(tree.RaycastHit(Vector3d(0.3, 0.6, 0.5), Vector3d(0, 0, 1), hit));
  EXPECT_NEAR(hit.hitPoint.z, 1, 1e-12);
  EXPECT_TRUE(hit.backFace);
  EXPECT_EQ(tree.FindNearestHitTriangle(Ray3d({0.3, 0.6, 0.5}, {0, 0, 1})), hit.face);

  // Marker values show whether a miss writes to the record. The three misses are a ray that passes
  // the cube by, a bound of 0.5 short of the hit at 1, and a negative bound. Unlike in the
  // nearest-point search, -2 is not taken as 2, which would have reached the hit.
  RaycastHitInfo3d untouched;
  untouched.face = FaceId(77);
  untouched.distance = 5;
  EXPECT_FALSE(tree.RaycastHit(Ray3d({5, 5, 5}, {1, 0, 0}), untouched));
  EXPECT_FALSE(tree.RaycastHit(Ray3d({0.3, 0.6, -1}, {0, 0, 1}), untouched, 0.5));
  EXPECT_FALSE(tree.RaycastHit(Ray3d({0.3, 0.6, -1}, {0, 0, 1}), untouched, -2));
  EXPECT_EQ(untouched.face, FaceId(77));
  EXPECT_EQ(untouched.distance, 5);
}

TYPED_TEST(TriangleTreeQuery, UnboundedRayHitStopsAtFloatMaxButTheFaceSearchDoesNot) {
  // The triangle lies at z = 1e39, beyond the largest float (about 3.4e38) but well within double
  // range. The z axis passes through its interior, so a miss can come only from the distance
  // limit.
  const Tessel far(std::vector<Vector3d>{{-1, -1, 1e39}, {2, -1, 1e39}, {-1, 2, 1e39}},
                   std::vector<Vector3i>{{0, 1, 2}});
  const auto tree = TestFixture::make(far);
  const Ray3d up({0, 0, 0}, {0, 0, 1});
  RaycastHitInfo3d hit;
  EXPECT_FALSE(tree.RaycastHit(up, hit, DBL_MAX));
  EXPECT_EQ(tree.FindAllHitTriangles(up, DBL_MAX), 0);
  EXPECT_EQ(tree.FindNearestHitTriangle(up, DBL_MAX), FaceId(0));
  // An explicit bound still applies to the face search: 1e38 is short of 1e39.
  EXPECT_EQ(tree.FindNearestHitTriangle(up, 1e38), FaceId());
}

TYPED_TEST(TriangleTreeQuery, AllHitsAndTheInsideTest) {
  const Tessel cube = testmesh::cube();
  const auto tree = TestFixture::make(cube);
  std::vector<FaceId> hits{FaceId(99)};
  // The return value counts the new hits, here the bottom and the top, and not the length of the
  // list, which already held one entry.
  EXPECT_EQ(tree.FindAllHitTriangles(Ray3d({0.3, 0.6, -1}, {0, 0, 1}), hits), 2);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], FaceId(99));  // earlier entries stay
  // The hits lie at 1 and 2 along the ray, so a bound of 1.5 keeps the first alone.
  EXPECT_EQ(tree.FindAllHitTriangles(Ray3d({0.3, 0.6, -1}, {0, 0, 1}), 1.5), 1);
  const struct {
    Vector3d p;
    bool inside;
  } cases[] = {{{0.5, 0.5, 0.5}, true},
               {{0.1, 0.8, 0.9}, true},
               {{2, 2, 2}, false},
               {{-0.1, 0.5, 0.5}, false},
               {{0.3, 0.6, 1}, true}};  // on the top face: the hit at parameter 0 counts
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    EXPECT_EQ(tree.IsInside(c.p), c.inside);
  }
}

TYPED_TEST(TriangleTreeQuery, DistanceListsAreSortedWithoutRepeats) {
  const Tessel grid = testmesh::grid(2);  // vertex 4 at (1, 1) is shared by six faces
  const auto tree = TestFixture::make(grid);
  std::vector<VertId> verts{VertId(8)};
  // The bound is already squared here: vertex 4 is 0.1 away, and 0.01 is below 0.02. The result 2
  // is the length of the merged list, old entry included, unlike the count from
  // FindAllHitTriangles.
  EXPECT_EQ(tree.FindVeticesWithDistSqr({1, 1, 0.1}, 0.02, verts), 2);
  EXPECT_EQ(verts, (std::vector<VertId>{VertId(4), VertId(8)}));

  // The starting list is unsorted and holds 7 twice, so the query has to sort and remove repeats
  // among old entries as well as new ones.
  std::vector<FaceId> faces{FaceId(7), FaceId(0), FaceId(7)};
  const int n = tree.FindTrianglesWithDistSqr({1, 1, 0.1}, 0.02, faces);
  EXPECT_EQ(n, int(faces.size()));
  std::vector<FaceId> expected{FaceId(7)};
  // Two by two cells with two triangles each give 8 faces. Face 0 from the starting list is not
  // added to the expectation by hand, so the comparison relies on it touching vertex 4.
  for (int f = 0; f < 8; ++f)
    if (grid.IsTriangleVertex(FaceId(f), VertId(4))) expected.push_back(FaceId(f));
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(faces, expected);
  EXPECT_EQ(tree.FindTrianglesWithDistSqr({5, 5, 5}, 0.02, faces), n);  // nothing near: the sorted old list
}

TYPED_TEST(TriangleTreeQuery, ProjectGivesThePointTheFaceAndTheNormal) {
  const Tessel cube = testmesh::cube();
  const auto tree = TestFixture::make(cube);
  FaceId face;
  const Vector3d q = tree.Project({0.3, 0.6, 3}, face);
  EXPECT_NEAR((q - Vector3d(0.3, 0.6, 1)).length(), 0, 1e-15);
  EXPECT_EQ(cube.GetFaceNormal(face, true), Vector3d(0, 0, 1));
  Vector3d normal;
  // The overloads must agree bit for bit on the point, hence the exact comparison with q here and
  // for closest below.
  EXPECT_EQ(tree.Project({0.3, 0.6, 3}, normal), q);
  EXPECT_EQ(normal, Vector3d(0, 0, 1));
  Vector3d closest, weights;
  tree.Project({0.3, 0.6, 3}, closest, weights, face);
  EXPECT_EQ(closest, q);
  // The weights belong to the returned face: combining its corners with them must give the
  // projected point again.
  EXPECT_NEAR((cube.GetTriangleBarycentricPoint(face, weights) - q).length(), 0, 1e-12);
}

TYPED_TEST(TriangleTreeQuery, NearestPairAcrossTwoTreesWithAndWithoutTransform) {
  // The first cube ends at x = 1 and the shifted one begins at x = 4, which leaves a gap of 3.
  const Tessel a = testmesh::cube(), b = shifted(a, {4, 0, 0});
  const auto ta = TestFixture::make(a), tb = TestFixture::make(b), same = TestFixture::make(a);
  double dist = 0;
  const auto pair = ta.FindNearestTriangles(tb, {}, dist);
  EXPECT_NEAR(dist, 3, 1e-12);
  // Several pairs lie 3 apart (faces along the facing sides and edges).
  auto gap = [](const Tessel& m0, int f0, const Tessel& m1, int f1) {
    return std::sqrt(TriangleTriangle3Distance(m0.GetTriangle3D(FaceId(f0)), m1.GetTriangle3D(FaceId(f1))).GetSquared());
  };
  // Which pair wins is left open. The distance is recomputed from the returned ids, the first
  // belonging to the tree queried and the second to the other tree.
  EXPECT_NEAR(gap(a, int(pair[0]), b, int(pair[1])), 3, 1e-12);
  // The other tree's triangles mapped into this one's space.
  const auto mapped = ta.FindNearestTriangles(same, [](const Vector3d& p) { return p + Vector3d(4, 0, 0); }, dist);
  EXPECT_NEAR(dist, 3, 1e-12);
  // The other tree here holds the unshifted cube, but b has the same face ids at the mapped
  // position, so it can stand in for the transformed triangles.
  EXPECT_NEAR(gap(a, int(mapped[0]), b, int(mapped[1])), 3, 1e-12);
  // A bound below the gap finds nothing.
  const auto none = ta.FindNearestTriangles(tb, {}, dist, 2);
  EXPECT_EQ(int(none[0]), -1);
  EXPECT_EQ(int(none[1]), -1);
  // Without a result, dist holds the bound that was passed in.
  EXPECT_EQ(dist, 2);
  ta.FindNearestTriangles(tb, {}, dist, DBL_MAX);
  EXPECT_NEAR(dist, 3, 1e-12);
}

TYPED_TEST(TriangleTreeQuery, IntersectionsBetweenTwoTrees) {
  // Three different offsets keep the faces of the crossing cubes from being coplanar, so their
  // surfaces cut through each other. The third cube is 2 away from the first.
  const Tessel a = testmesh::cube(), crossing = shifted(a, {0.5, 0.25, 0.125}), apart = shifted(a, {3, 0, 0});
  const auto ta = TestFixture::make(a), tc = TestFixture::make(crossing), tf = TestFixture::make(apart);
  const auto result = ta.FindAllIntersections(tc, {});
  EXPECT_FALSE(result.segments.empty());
  for (const auto& s : result.segments) {
    // Each crossing lies on both triangles.
    EXPECT_LT(a.TrianglePointSquaredDistance(s.face, s.point0), 1e-18);
    // One end of the segment is tested against each mesh. The limit is on a squared distance, so
    // 1e-18 allows an error of 1e-9.
    EXPECT_LT(crossing.TrianglePointSquaredDistance(s.otherFace, s.point1), 1e-18);
  }
  const auto none = ta.FindAllIntersections(tf, {});
  EXPECT_TRUE(none.points.empty() && none.segments.empty());
}

TYPED_TEST(TriangleTreeQuery, AFilterThatRefusesEverythingFindsNothing) {
  const Tessel cube = testmesh::cube();
  auto tree = TestFixture::make(cube);
  int calls = 0;
  // The filter holds a reference to calls, so calls must outlive its use in the tree.
  tree.SetTriangleFilter([&calls](FaceId) {
    ++calls;
    return false;
  });
  RaycastHitInfo3d hit;
  EXPECT_EQ(tree.FindNearestTriangle({0.5, 0.5, 3}), FaceId());
  EXPECT_EQ(tree.FindNearestVertex({0.5, 0.5, 3}), VertId());
  EXPECT_FALSE(tree.RaycastHit(Ray3d({0.3, 0.6, -1}, {0, 0, 1}), hit));
  EXPECT_FALSE(tree.IsInside({0.5, 0.5, 0.5}));
  // With no triangle accepted, Project returns a point of DBL_MAX coordinates, which callers have
  // to recognise as no result.
  EXPECT_EQ(tree.Project({0.5, 0.5, 3}), Vector3d(DBL_MAX, DBL_MAX, DBL_MAX));
  // Proves that the filter was consulted, so the empty answers above came from its refusals.
  EXPECT_GT(calls, 0);
  // An empty function removes the filter, and the same query succeeds again.
  tree.SetTriangleFilter({});
  EXPECT_TRUE(tree.IsInside({0.5, 0.5, 0.5}));
}

TYPED_TEST(TriangleTreeQuery, ARayThatMissesEveryBoxLooksAtNoTriangle) {
  // Also without a bound: a box the ray misses is never entered.
  const Tessel sphere = testmesh::sphere(10, 12);
  auto tree = TestFixture::make(sphere);
  int calls = 0;
  // This filter accepts whatever it is given and serves as a counter of the triangles looked at.
  tree.SetTriangleFilter([&calls](FaceId) {
    ++calls;
    return true;
  });
  const Ray3d away({5, 0, 0}, {1, 0, 0});
  EXPECT_EQ(tree.FindNearestHitTriangle(away, DBL_MAX), FaceId());
  EXPECT_EQ(tree.FindAllHitTriangles(away, DBL_MAX), 0);
  EXPECT_EQ(calls, 0);
  // The same origin with the direction reversed does reach the sphere, which shows that the
  // counter works and that the zero above is meaningful.
  EXPECT_TRUE(tree.FindNearestHitTriangle(Ray3d({5, 0, 0}, {-1, 0, 0}), DBL_MAX).isValid());
  EXPECT_GT(calls, 0);
}

TEST(TriangleTreeQueryEmpty, TreesWithoutTrianglesAnswerNothingFound) {
  const Tessel empty;
  const WoldAABBTree copy(empty, false);
  const MeshAABBTree live(empty, false);
  // The live tree still has its one empty leaf as the root.
  EXPECT_EQ(copy.GetRoot(), -1);
  EXPECT_EQ(live.GetRoot(), 0);
  EXPECT_EQ(live.Entries(), std::vector<int>{0});
  const Vector3d far(DBL_MAX, DBL_MAX, DBL_MAX), p(1, 2, 3);
  RaycastHitInfo3d hit;
  EXPECT_EQ(copy.FindNearestTriangle(p), FaceId());
  EXPECT_EQ(live.FindNearestTriangle(p), FaceId());
  EXPECT_FALSE(copy.RaycastHit(Ray3d(p, {1, 0, 0}), hit));
  EXPECT_FALSE(live.RaycastHit(Ray3d(p, {1, 0, 0}), hit));
  EXPECT_EQ(copy.Project(p), far);
  EXPECT_EQ(live.Project(p), far);

  // The face outputs: untouched by the copying tree, -1 from the live one.
  Vector3d closest(7, 7, 7), weights(8, 8, 8);
  FaceId face(5);
  copy.Project(p, closest, weights, face);
  EXPECT_EQ(face, FaceId(5));
  EXPECT_EQ(closest, Vector3d(7, 7, 7));
  live.Project(p, closest, weights, face);
  EXPECT_EQ(face, FaceId());
  EXPECT_EQ(closest, Vector3d(7, 7, 7));
  EXPECT_EQ(weights, Vector3d(8, 8, 8));
  face = FaceId(5);
  EXPECT_EQ(live.Project(p, face), far);
  EXPECT_EQ(face, FaceId());

  // No pair is (-1, -1), not a large id that passes a >= 0 test.
  const Tessel cube = testmesh::cube();
  const MeshAABBTree full(cube, false);
  double dist = 0;
  // Both orders are tried, the empty tree as the one queried and as the argument. The distance
  // ends at DBL_MAX without a bound and at 3 with a bound of 3.
  EXPECT_EQ(live.FindNearestTriangles(full, {}, dist), Vector2i(-1, -1));
  EXPECT_EQ(dist, DBL_MAX);
  EXPECT_EQ(full.FindNearestTriangles(live, {}, dist, 3), Vector2i(-1, -1));
  EXPECT_EQ(dist, 3);
}

TEST(MeshAABBTree, ReadsTheLiveMeshWithItsOwnFaceIds) {
  Tessel mesh = testmesh::cube();
  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  ASSERT_EQ(mesh.RemoveFace(FaceId(1)), MeshResult::Ok);  // the bottom z = 0 is open now
  const MeshAABBTree tree(mesh, false);
  const Ray3d up({0.3, 0.6, -1}, {0, 0, 1});
  // With the bottom open, the ray enters the cube and first meets the top from inside. Looking up
  // the normal through the mesh works only if the tree returns the mesh's own ids, although faces
  // 0 and 1 are gone.
  EXPECT_EQ(mesh.GetFaceNormal(tree.FindNearestHitTriangle(up), true), Vector3d(0, 0, 1));
  // A face freed after the build is passed over.
  const FaceId top = tree.FindNearestHitTriangle(up);
  ASSERT_EQ(mesh.RemoveFace(top), MeshResult::Ok);
  RaycastHitInfo3d hit;
  hit.face = FaceId(77);
  EXPECT_FALSE(tree.RaycastHit(up, hit));
  EXPECT_EQ(hit.face, FaceId(77));
  EXPECT_NE(tree.FindNearestTriangle({0.3, 0.6, 2}), top);
}

TEST(MeshAABBTree, ASharedMeshLivesAsLongAsItsTree) {
  auto mesh = std::make_shared<Tessel>(testmesh::cube());
  // A weak pointer observes the mesh without keeping it alive, so expired() tells whether some
  // tree still owns it.
  const std::weak_ptr<Tessel> watch = mesh;
  auto tree = std::make_unique<MeshAABBTree>(mesh, false);
  mesh.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_TRUE(tree->IsInside({0.5, 0.5, 0.5}));
  const MeshAABBTree copy(*tree);
  // After this the copy is the one remaining owner, so copying a tree must share ownership of the
  // mesh.
  tree.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(copy.IsInside({0.5, 0.5, 0.5}));
}

// Brute force over every face: the trees must agree on a real mesh.
TEST(TriangleTreeCrossCheck, NearestPointsAndRayHitsMatchAFullScan) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  const WoldAABBTree& copy = mesh.GetAABBTree(true);
  const MeshAABBTree live(mesh, false);
  Box3d box = mesh.ComputeBoundBox();
  // A quarter of the box size on each side puts some sample points outside the bounding box as
  // well as inside it.
  const Vector3d margin = box.size() * 0.25;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ux(box.min.x - margin.x, box.max.x + margin.x),
      uy(box.min.y - margin.y, box.max.y + margin.y), uz(box.min.z - margin.z, box.max.z + margin.z);
  // Three independent normal values, once normalised, give directions spread evenly over the
  // sphere.
  std::normal_distribution<double> g;
  for (int i = 0; i < 2000; ++i) {
    const Vector3d p(ux(rng), uy(rng), uz(rng));
    const double best = treetest::bruteNearestSq(mesh, p);
    double d1 = 0, d2 = 0;
    const FaceId f1 = copy.FindNearestTriangleWithDistSqr(p, d1), f2 = live.FindNearestTriangleWithDistSqr(p, d2);
    // Exact equality is intended. The trees must reach the distance by the same arithmetic as the
    // scan, since a formula that rounds differently would fail here.
    ASSERT_EQ(d1, best) << i;
    ASSERT_EQ(d2, best) << i;
    ASSERT_EQ(mesh.TrianglePointSquaredDistance(f1, p), best);
    // The two trees must also settle ties alike, not just agree on the distance.
    ASSERT_EQ(f1, f2);

    Vector3d dir(g(rng), g(rng), g(rng));
    dir.normalize();
    const Ray3d ray(p, dir);
    double first = DBL_MAX;
    for (int f = 0; f < int(mesh.RawFaceCount()); ++f) {
      double s;
      if (IntrRay3Triangle3::Intersects(ray, mesh.GetTriangle3D(FaceId(f)), s)) first = std::min(first, s);
    }
    RaycastHitInfo3d hit;
    const bool found = copy.RaycastHit(ray, hit);
    ASSERT_EQ(found, first < DBL_MAX) << i;
    // After a miss hit.triangle is not filled, so the checks below must not run.
    if (!found) continue;
    double s;
    // The parameter is recomputed from the returned triangle with the routine used in the scan, so
    // it can be compared exactly.
    ASSERT_TRUE(IntrRay3Triangle3::Intersects(ray, hit.triangle, s));
    ASSERT_EQ(s, first) << i;
    ASSERT_EQ(live.FindNearestHitTriangle(ray), hit.face);
  }
}

TEST(TriangleTreeConcurrency, ParallelQueriesEqualSerialOnes) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  const WoldAABBTree& tree = mesh.GetAABBTree(true);
  const Box3d box = mesh.ComputeBoundBox();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Vector3d> points(100000);
  for (Vector3d& p : points) p = box.min + mult(box.size(), Vector3d(u(rng), u(rng), u(rng)));
  // The result vectors get their full size up front, so each parallel call writes just its own
  // index and needs no lock.
  std::vector<Vector3d> serial(points.size()), parallel(points.size());
  std::vector<FaceId> serialHits(points.size()), parallelHits(points.size());
  // Aims from each point at the next, with the last wrapping to the first. It depends on i alone,
  // so both runs cast identical rays.
  auto ray = [&](size_t i) { return Ray3d(points[i], (points[(i + 1) % points.size()] - points[i]).normalized()); };
  for (size_t i = 0; i < points.size(); ++i) {
    serial[i] = tree.Project(points[i]);
    serialHits[i] = tree.FindNearestHitTriangle(ray(i));
  }
  Parallel::For(size_t(0), points.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    parallel[i] = tree.Project(points[i]);
    parallelHits[i] = tree.FindNearestHitTriangle(ray(i));
  });
  // Exact equality: the order in which threads run must not influence a single result.
  EXPECT_EQ(parallel, serial);
  EXPECT_EQ(parallelHits, serialHits);
}
