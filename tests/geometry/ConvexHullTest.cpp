/*
 * Builds convex hulls from point sets with a known answer and checks them by counts, connectivity
 * and a plane test of each input point against each face. hullOf selects all points of a list and
 * returns the hull; checkHull returns the first broken rule as text, or an empty string when the
 * hull holds. Random inputs use fixed seeds, so a failure can be repeated. The last two tests
 * drive flipEdgesIn on ready meshes, once until its predicate is satisfied and once with a
 * predicate that never is.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ConvexHull.h"
#include "Tessel/geometry/FlipEdgesIn.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Keeps the selection as long as the positions with each bit set, so the hull is asked to consider
// the whole list.
struct Points {
  WoldVector<Vector3d, VertId> positions;
  VertBitSet selected;
  explicit Points(const std::vector<Vector3d>& p) : positions(p), selected(p.size(), true) {}
};

Tessel hullOf(const std::vector<Vector3d>& p) {
  const Points pts(p);
  return alg::makeConvexHull(pts.positions, pts.selected);
}

// The three low bits of i become x, y and z: i = 5 is binary 101 and gives (1, 0, 1).
std::vector<Vector3d> cubeCorners() {
  std::vector<Vector3d> c;
  for (int i = 0; i < 8; ++i) c.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
  return c;
}

std::vector<Vector3d> randomIn(int n, double lo, double hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<Vector3d> p;
  for (int i = 0; i < n; ++i) p.emplace_back(u(rng), u(rng), u(rng));
  return p;
}

// Heights step evenly from 1 - 1/n down to 1/n - 1, so no point falls on a pole, while each turns
// about 2.4 radians from the one before. All lie on the unit sphere, hence none can be inside the
// hull of the others.
std::vector<Vector3d> fibonacciSphere(int n) {
  std::vector<Vector3d> p;
  const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double z = 1 - 2 * (i + 0.5) / n, r = std::sqrt(1 - z * z);
    p.emplace_back(r * std::cos(golden * i), r * std::sin(golden * i), z);
  }
  return p;
}

// Closed (every edge has two faces), consistent, and every given point lies
// on the inner side of every face plane.
std::string checkHull(Tessel& hull, const std::vector<Vector3d>& points, double tol) {
  // Connectivity is checked before geometry. Closed with Euler characteristic 2 means one surface
  // without handles, which the plane test alone would not show.
  if (std::string c = testmesh::checkConsistency(hull); !c.empty()) return c;
  if (!hull.IsClosed()) return "open";
  if (testmesh::eulerCharacteristic(hull) != 2) return "not a sphere";
  for (FaceId f : hull.FaceIndexIter()) {
    // One corner is enough to place the face's plane; q is outside when its offset from that
    // corner points along the normal by more than tol.
    const Vector3d n = hull.GetFaceNormal(f, true), c0 = hull.GetVertex(hull.GetFaceVerts(f)[0]);
    for (const Vector3d& q : points)
      if (dot(n, q - c0) > tol) return "a point lies outside face " + std::to_string(f.id);
  }
  return "";
}

}  // namespace

TEST(ConvexHull, TooFewPointsAndTheFirstTriangle) {
  // Two points span no triangle, and the answer is an empty mesh rather than an edge.
  EXPECT_EQ(hullOf({{0, 0, 0}, {1, 0, 0}}).ValidVertexCount(), 0u);
  const Tessel tri = hullOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ASSERT_EQ(tri.ValidVertexCount(), 3u);
  // Three points give a closed, two-sided triangle: the second face has the same corners in
  // opposite order, so its normal points the other way.
  ASSERT_EQ(tri.ValidFaceCount(), 2u);
  EXPECT_EQ(tri.GetFaceVerts(FaceId(0)), (Index<VertId, 3>{VertId(0), VertId(1), VertId(2)}));
  EXPECT_EQ(tri.GetFaceVerts(FaceId(1)), (Index<VertId, 3>{VertId(0), VertId(2), VertId(1)}));
}

TEST(ConvexHull, CubeCornersWithInnerPointsGiveTheCube) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // Inner points first, so the corners are found rather than given.
    std::vector<Vector3d> points = randomIn(300, 0.05, 0.95, seed);
    for (const Vector3d& c : cubeCorners()) points.push_back(c);
    std::shuffle(points.begin(), points.end(), std::mt19937(seed));
    Tessel hull = hullOf(points);
    // Six square sides of two triangles each make 12 faces on the 8 corners.
    EXPECT_EQ(hull.ValidVertexCount(), 8u);
    EXPECT_EQ(hull.ValidFaceCount(), 12u);
    EXPECT_EQ(checkHull(hull, points, 1e-12), "");
    for (VertId v : hull.VertexIndicesIter()) {
      // Exact comparison is right here: the hull must hand back input coordinates unrounded, and
      // inner points stay between 0.05 and 0.95, so they can never pass.
      const Vector3d p = hull.GetVertex(v);
      EXPECT_TRUE((p.x == 0 || p.x == 1) && (p.y == 0 || p.y == 1) && (p.z == 0 || p.z == 1)) << v.id;
    }
    // A side's plane is 0.5 from the cube's centre, so an outward normal gives about 0.5 and an
    // inward one about -0.5.
    for (FaceId f : hull.FaceIndexIter())
      EXPECT_GT(dot(hull.GetFaceNormal(f, true), hull.GetFaceCenter(f) - Vector3d(0.5, 0.5, 0.5)), 0.4) << f.id;
  }
}

TEST(ConvexHull, EveryPointOfASphereBecomesAVertex) {
  const std::vector<Vector3d> points = fibonacciSphere(2000);
  Tessel hull = hullOf(points);
  EXPECT_EQ(hull.ValidVertexCount(), points.size());
  // A closed triangle mesh shaped like a sphere has F = 2V - 4, here 3996 faces for 2000 vertices.
  EXPECT_EQ(hull.ValidFaceCount(), 2 * points.size() - 4);
  EXPECT_EQ(checkHull(hull, points, 1e-12), "");
}

TEST(ConvexHull, RandomCloudsAreEnclosed) {
  for (unsigned seed : {4u, 5u}) {
    SCOPED_TRACE(seed);
    const std::vector<Vector3d> points = randomIn(5000, -3, 3, seed);
    Tessel hull = hullOf(points);
    // The exact vertex count of a random cloud is not known in advance, so this is only a floor
    // that rules out a trivial hull; enclosure is the real check.
    EXPECT_GT(hull.ValidVertexCount(), 20u);
    EXPECT_EQ(checkHull(hull, points, 1e-9), "");
  }
}

TEST(ConvexHull, TheFirstTwoVerticesAreTheSmallestAndTheFarthestPoint) {
  const std::vector<Vector3d> points = randomIn(500, 0, 1, 9);
  const Tessel hull = hullOf(points);
  // Smallest means lowest x, with y and then z deciding ties.
  const Vector3d smallest = *std::min_element(points.begin(), points.end(), [](const Vector3d& a, const Vector3d& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  });
  EXPECT_EQ(hull.GetVertex(VertId(0)), smallest);
  double farthest = 0;
  for (const Vector3d& p : points) farthest = std::max(farthest, distanceSq(p, smallest));
  // Vertex 1 is compared by its distance and not by its position, so another point equally far
  // away would be accepted too.
  EXPECT_NEAR(distanceSq(hull.GetVertex(VertId(1)), smallest), farthest, 1e-6);
}

TEST(ConvexHull, FlatAndCollinearInputGiveFourVertices) {
  std::vector<Vector3d> flat, line;
  for (int i = 0; i < 30; ++i) {
    // The flat set turns by 0.7 radians per point on radii 1, 2 and 3 in z = 0: i = 4 has radius
    // 2. The line starts at (0, 1, 2) and steps by (0.5, 1, -0.25).
    flat.emplace_back(std::cos(i * 0.7) * (1 + i % 3), std::sin(i * 0.7) * (1 + i % 3), 0);
    line.emplace_back(0.5 * i, 1 + i, 2 - 0.25 * i);
  }
  for (const auto* points : {&flat, &line}) {
    const Tessel hull = hullOf(*points);
    // The result has the connectivity of a tetrahedron although the input has no volume. Only
    // counts and consistency are asserted; enclosure is not part of this expectation.
    EXPECT_EQ(hull.ValidVertexCount(), 4u);
    EXPECT_EQ(hull.ValidFaceCount(), 4u);
    EXPECT_EQ(testmesh::checkConsistency(hull), "");
  }
}

TEST(ConvexHull, IdsPastThePositionsAndNonCornersAreIgnored) {
  WoldVector<Vector3d, VertId> positions(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // Four positions but 50 set bits: ids 4 to 49 name no point and must not be read.
  VertBitSet selected(50, true);
  Tessel tetra = alg::makeConvexHull(positions, selected);
  EXPECT_EQ(tetra.ValidVertexCount(), 4u);
  EXPECT_EQ(tetra.ValidFaceCount(), 4u);
  EXPECT_TRUE(tetra.IsClosed());

  // Of the three selected ids only 1 has a position. Counting bits would suggest enough points for
  // a triangle, yet the answer must be empty.
  VertBitSet two(50);
  two.set(VertId(1));
  two.set(VertId(40));
  two.set(VertId(41));
  EXPECT_EQ(alg::makeConvexHull(positions, two).ValidVertexCount(), 0u);

  // A vertex without faces, far out, is no corner and stays out of the hull.
  Tessel cube = testmesh::cube();
  cube.AppendVertex(Vector3d(10, 10, 10));
  Tessel hull = alg::makeConvexHull(cube);
  EXPECT_EQ(hull.ValidVertexCount(), 8u);
  EXPECT_LE(hull.ComputeBoundBox().max.x, 1.0);
}

TEST(ConvexHull, NonFiniteInputEndsWithAMesh) {
  std::vector<Vector3d> points = cubeCorners();
  // The NaN sits at index 3, early in the list. Comparisons with NaN are false, so no vertex count
  // is promised, only a consistent mesh.
  points.insert(points.begin() + 3, Vector3d(std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5));
  const Tessel hull = hullOf(points);
  EXPECT_EQ(testmesh::checkConsistency(hull), "");
}

TEST(FlipEdgesIn, ConvexityFlipsMakeARaisedVertexConvex) {
  // A square pyramid's base split at a point outside the base plane: the
  // split edges are concave until flipped.
  Tessel m = hullOf({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 2}});
  // Five vertices give 2 * 5 - 4 = 6 faces: four sides and two triangles for the square base.
  ASSERT_EQ(m.ValidFaceCount(), 6u);
  FaceId bottom;
  // Either base triangle will do; if both match, the later one is kept.
  for (FaceId f : m.FaceIndexIter())
    if (m.GetFaceNormal(f, true).z < -0.99) bottom = f;
  DivideFaceInfo info;
  const Vector3d inside = m.GetFaceCenter(bottom);
  // The new vertex keeps the triangle's x and y but drops to z = -3, well below the base. Its id
  // in info.s tells flipEdgesIn where to work.
  m.DivideFace(bottom, Vector3d(inside.x, inside.y, -3), &info);
  // The predicate returns true for an edge that should be flipped, and the call returns true when
  // the walk ended by itself. The loop below then covers all edges, not just those near the new
  // vertex.
  EXPECT_TRUE(alg::flipEdgesIn(m, info.s, [](const Tessel& t, HEdgeId h) { return !alg::isLocallyConvex(t, h); }));
  for (EdgeId e : m.EdgeIndicesIter()) EXPECT_TRUE(alg::isLocallyConvex(m, hedgeOf(e, 0))) << e.id;
  EXPECT_EQ(testmesh::checkConsistency(m), "");
}

TEST(FlipEdgesIn, AWalkThatNeverEndsStopsAtTheCap) {
  Tessel m = testmesh::sphere(80, 160);  // about 12,600 vertices
  testlog::LogCapture log;
  // This predicate asks for a flip at each edge it is shown, so only the cap can end the walk. The
  // start, id 6401, is near the middle of the id range.
  const bool finished = alg::flipEdgesIn(m, VertId(1 + 40 * 160), [](const Tessel&, HEdgeId) { return true; });
  EXPECT_FALSE(finished);
  // Level and text must both match, and the message has to appear exactly once. The mesh must stay
  // consistent even when the walk is cut short.
  int capLines = 0;
  for (const auto& [level, text] : log.lines())
    capLines += level == 1 && text == "flipEdgesIn: iteration cap reached, abort (non-manifold ring?)";
  EXPECT_EQ(capLines, 1);
  EXPECT_EQ(testmesh::checkConsistency(m), "");
}
