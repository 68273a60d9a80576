/*
 * Pins down the numeric answers of the MeshUtils measurements: point to triangle distance, edge
 * length statistics, area, volume, mass centre, path length and crossing faces. Most tests walk a
 * table of small shapes whose answers can be worked out by hand, with SCOPED_TRACE naming the
 * failing row; the distance function is also compared with a slower formula on random triangles.
 * Meshes are built afresh in each test, so no state passes between them. Where a test edits its
 * mesh, the order matters, because later expectations describe the mesh after the edit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <cmath>
#include <random>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Independent reference: the plane projection when it falls inside the
// triangle, else the nearest of the three edges.
double referenceSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& p) {
  // Projects p onto the line through s0 and s1 and clamps the parameter to the segment. For (0, 0,
  // 0) to (1, 0, 0) and p = (3, 0, 1), u = 3 becomes 1, giving 4 + 1 = 5. Equal ends would divide
  // by zero.
  auto segment = [&](const Vector3d& s0, const Vector3d& s1) {
    const Vector3d e = s1 - s0;
    const double u = std::clamp(dot(p - s0, e) / dot(e, e), 0.0, 1.0);
    return distanceSq(s0 + u * e, p);
  };
  // The normal keeps its raw length, which the division by dot(n, n) cancels. Collinear corners
  // make that divisor zero, so this reference suits only triangles with area.
  const Vector3d n = cross(b - a, c - a);
  const Vector3d q = p - (dot(p - a, n) / dot(n, n)) * n;
  // Each value is the area of the part triangle opposite one corner, signed against n. Reversing
  // the corner order flips both n and the inner cross products, so "inside" means non-negative for
  // either winding.
  const double wa = dot(cross(b - q, c - q), n), wb = dot(cross(c - q, a - q), n), wc = dot(cross(a - q, b - q), n);
  if (wa >= 0 && wb >= 0 && wc >= 0) return distanceSq(p, q);
  return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

}  // namespace

// The cases cover the inside, the three corners and the three edges, plus points straight beyond a
// corner. For "beyond b along ab" the offset from b is (2, 0, 1), so the squared distance is 4 + 1
// = 5.
TEST(TrianglePointDistance, EveryRegionOfTheParameterPlane) {
  const Vector3d a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  const struct {
    const char* where;
    Vector3d p, closest;
    double d2;
  } cases[] = {{"above the face", {0.2, 0.2, 3}, {0.2, 0.2, 0}, 9},
               {"in the face", {0.25, 0.25, 0}, {0.25, 0.25, 0}, 0},
               {"past corner a", {-1, -1, 0}, a, 2},
               {"past corner b", {2, -1, 0}, b, 2},
               {"past corner c", {-1, 2, 0}, c, 2},
               {"past edge ab", {0.5, -2, 0}, {0.5, 0, 0}, 4},
               {"past edge ca", {-2, 0.5, 0}, {0, 0.5, 0}, 4},
               {"past edge bc", {1, 1, 0}, {0.5, 0.5, 0}, 0.5},
               {"beyond b along ab", {3, 0, 1}, b, 5},
               {"beyond c along bc", {-1, 3, 0}, c, 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.where);
    Vector3d closest, w;
    EXPECT_NEAR(MeshUtils::TrianglePointSquaredDistance(a, b, c, k.p, closest, w), k.d2, 1e-12);
    EXPECT_LE(distance(closest, k.closest), 1e-12);
    // The weights must belong to a, b and c in that order: they have to rebuild the closest point
    // and, on the next line, sum to 1.
    EXPECT_LE(distance(w.x * a + w.y * b + w.z * c, closest), 1e-12);
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-12);
  }
}

// With no area there is no plane normal, so the answer must come from the edges or, for "one
// point", from the corner itself. In "middle corner last" the nearest point is the end at the
// origin, giving 1 + 4 = 5.
TEST(TrianglePointDistance, CollinearCornersGiveTheNearestEdgePoint) {
  const struct {
    const char* shape;
    Vector3d a, b, c, p, closest;
    double d2;
  } cases[] = {{"spread along x", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1, 0}, {1.5, 0, 0}, 1},
               {"middle corner last", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {0, 0, 0}, 5},
               {"two corners equal", {0, 0, 0}, {0, 0, 0}, {0, 0, 4}, {0, 3, 2}, {0, 0, 2}, 9},
               {"one point", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 3}, {1, 1, 1}, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shape);
    Vector3d closest, w;
    const double d2 = MeshUtils::TrianglePointSquaredDistance(k.a, k.b, k.c, k.p, closest, w);
    EXPECT_NEAR(d2, k.d2, 1e-12);
    EXPECT_LE(distance(closest, k.closest), 1e-12);
    // Many weight triples describe the same point on a degenerate triangle, so the weights are
    // checked by the point they rebuild and by their sum, not one by one.
    EXPECT_LE(distance(w.x * k.a + w.y * k.b + w.z * k.c, closest), 1e-12);
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-12);
  }
}

TEST(TrianglePointDistance, MatchesAnIndependentReferenceOnRandomTriangles) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-2, 2);
  auto point = [&] { return Vector3d(u(rng), u(rng), u(rng)); };
  for (int i = 0; i < 20000; ++i) {
    // Doubling p lets it range over twice the extent of the corners, so many samples fall outside
    // the triangle and exercise the edge and corner regions.
    const Vector3d a = point(), b = point(), c = point(), p = 2.0 * point();
    Vector3d closest, w;
    const double d2 = MeshUtils::TrianglePointSquaredDistance(a, b, c, p, closest, w);
    ASSERT_GE(d2, 0);
    // The tolerance grows with d2, because rounding in a squared distance scales with its size;
    // the added 1 keeps it usable near zero.
    ASSERT_NEAR(d2, referenceSquaredDistance(a, b, c, p), 1e-9 * (1 + d2)) << i;
    ASSERT_NEAR(distanceSq(closest, p), d2, 1e-9 * (1 + d2)) << i;
    // Only w.y and w.z are used here, measured from a, which checks them without relying on w.x.
    ASSERT_LE(distance(a + w.y * (b - a) + w.z * (c - a), closest), 1e-12) << i;
    for (double x : {w.x, w.y, w.z}) ASSERT_GE(x, -1e-12) << i;
  }
}

TEST(TrianglePointDistance, PointsOnTheTriangleGiveZeroNeverBelow) {
  // A tilted triangle whose dyadic points are exact, so the answer must be 0.
  const Vector3d a(0, 0, 0), b(4, 0, 4), c(0, 4, 4);
  // All of these satisfy z = x + y, the plane of the triangle. They include the corners, the three
  // edge midpoints and inner points such as (1, 1, 2), so each distance is exactly zero.
  const Vector3d onIt[] = {a, b, c, {2, 0, 2}, {2, 2, 4}, {0, 2, 2}, {1, 1, 2}, {3, 0.5, 3.5}, {0.5, 0.25, 0.75}};
  for (const Vector3d& p : onIt) {
    Vector3d closest, w;
    EXPECT_EQ(MeshUtils::TrianglePointSquaredDistance(a, b, c, p, closest, w), 0.0) << p.x << " " << p.y;
    EXPECT_LE(distance(closest, p), 1e-15);
  }
  // Rounded points on random triangles: the expanded quadratic may leave a
  // trace of the order of the rounding of |a - p|^2, never a negative value.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3, 3), w01(0, 1);
  for (int i = 0; i < 5000; ++i) {
    const Vector3d p0(u(rng), u(rng), u(rng)), p1(u(rng), u(rng), u(rng)), p2(u(rng), u(rng), u(rng));
    double s = w01(rng), t = w01(rng);
    // Folds the far half of the unit square back onto the triangle: s = 0.9, t = 0.6 becomes 0.1,
    // 0.4. Without it p could lie outside and the distance would not be near zero.
    if (s + t > 1) s = 1 - s, t = 1 - t;
    Vector3d closest, w;
    const Vector3d p = p0 + s * (p1 - p0) + t * (p2 - p0);
    const double d2 = MeshUtils::TrianglePointSquaredDistance(p0, p1, p2, p, closest, w);
    ASSERT_GE(d2, 0.0) << i;
    ASSERT_LE(d2, 1e-14 * (1 + distanceSq(p0, p))) << i;
  }
}

namespace {

// Two separate triangles with sides (1, 2, 2) and (3, 3, 4).
Tessel twoTriangles() {
  // Heights of the two isosceles triangles: base 1 with legs 2 gives sqrt(4 - 0.25), base 4 with
  // legs 3 gives sqrt(9 - 4).
  const double h1 = std::sqrt(4 - 0.25), h2 = std::sqrt(9 - 4);
  const std::vector<Vector3d> p{{0, 0, 0}, {1, 0, 0}, {0.5, h1, 0}, {10, 0, 0}, {14, 0, 0}, {12, h2, 0}};
  return Tessel(p, std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}});
}

// The edge of `mesh` with the given length (rounded), -1 when none.
EdgeId edgeOfLength(const Tessel& mesh, double length) {
  // Lengths 2 and 3 occur twice in twoTriangles(), so for them the first match in iteration order
  // is returned; 1 and 4 are unique.
  for (EdgeId e : mesh.EdgeIndicesIter())
    if (std::abs(mesh.GetEdgeLength(e) - length) < 1e-12) return e;
  return EdgeId();
}

std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

}  // namespace

// With nothing to measure, the minimum stays at DBL_MAX and the maximum at -DBL_MAX, so min > max
// marks an empty result, while mean and middle value are 0.
TEST(EdgeStatistics, MinMaxMeanAndMiddleValue) {
  const struct {
    const char* mesh;
    Tessel m;
    double mn, mx, mean, middle;
  } cases[] = {
      // lengths 1, 2, 2, 3, 3, 4: even count, middle (2 + 3) / 2
      {"two triangles", twoTriangles(), 1, 4, 15.0 / 6, 2.5},
      // lengths 3, 4, 5: odd count, the element in the middle
      {"right triangle", Tessel(std::vector<double>{0, 0, 0, 3, 0, 0, 0, 4, 0}, std::vector<int>{0, 1, 2}), 3, 5, 4, 4},
      {"no faces", Tessel(), DBL_MAX, -DBL_MAX, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mesh);
    double mn, mx, mean, middle;
    MeshUtils::ComputeEdgeLength(k.m, mn, mx, mean, middle);
    EXPECT_NEAR(mn, k.mn, 1e-12);
    EXPECT_NEAR(mx, k.mx, 1e-12);
    EXPECT_NEAR(mean, k.mean, 1e-12);
    EXPECT_NEAR(middle, k.middle, 1e-12);
    // The overload without the middle value must agree on the mean.
    MeshUtils::ComputeEdgeLength(k.m, mn, mx, mean);
    EXPECT_NEAR(mean, k.mean, 1e-12);
  }
}

TEST(EdgeStatistics, EdgesWithoutFacesAndBadIdsAreNotMeasured) {
  auto mesh = shared(twoTriangles());
  // A long edge without faces between two new vertices.
  const VertId far0 = mesh->AppendVertex(Vector3d(0, 100, 0)), far1 = mesh->AppendVertex(Vector3d(0, 200, 0));
  // This edge is 100 long. Were it measured, the maximum would be 100 and the mean 115 / 7 instead
  // of 15 / 6.
  const EdgeId lone = mesh->AppendEdge(far0, far1);
  ASSERT_TRUE(lone.isValid());

  double mn, mx, mean, middle;
  MeshUtils::ComputeEdgeLength(*mesh, mn, mx, mean, middle);
  EXPECT_NEAR(mx, 4, 1e-12);
  EXPECT_NEAR(mean, 2.5, 1e-12);
  EXPECT_NEAR(middle, 2.5, 1e-12);
  EXPECT_NEAR(MeshUtils::FindEdgeLengthPercentile(*mesh, 1), 4, 1e-12);

  const EdgeId e1 = edgeOfLength(*mesh, 1), e4 = edgeOfLength(*mesh, 4);
  // The list mixes valid ids with the faceless edge, a negative id and one past the slots; those
  // three must drop out of both the sum and the divisor.
  const std::vector<EdgeId> list{e1, lone, EdgeId(-1), EdgeId(999), e4, e4};
  MeshUtils::ComputeEdgeLength(*mesh, list, mn, mx, mean);
  EXPECT_NEAR(mn, 1, 1e-12);
  EXPECT_NEAR(mx, 4, 1e-12);
  EXPECT_NEAR(mean, 3, 1e-12);  // 1, 4, 4: a listed repeat counts again

  MeshEdgeSelection sel(mesh);
  sel.Select(e1, false);
  // Forced in, so that its absence from the mean, (1 + 4) / 2, shows the measurement skipping it.
  sel.Select(lone, true);
  sel.Select(e4, false);
  MeshUtils::ComputeEdgeLength(*mesh, sel, mn, mx, mean);
  EXPECT_NEAR(mean, 2.5, 1e-12);

  MeshUtils::ComputeEdgeLength(*mesh, mesh->EdgeIndicesIter(), mn, mx, mean);
  EXPECT_NEAR(mean, 2.5, 1e-12);
  MeshUtils::ComputeEdgeLength(*mesh, std::vector<EdgeId>{lone}, mn, mx, mean);
  EXPECT_EQ(mn, DBL_MAX);
  EXPECT_EQ(mx, -DBL_MAX);
  EXPECT_EQ(mean, 0);
}

// The index is p * (n - 1), rounded and held within the list. With four lengths, 0.5 gives 1.5,
// rounded up to index 2, length 3; 0.16 gives 0.48, index 0; 0.17 gives 0.51, index 1.
TEST(EdgeStatistics, PercentileRoundsToTheNearestIndexAndClamps) {
  const Tessel mesh = twoTriangles();
  // Yields four lengths in ascending order, so an index maps straight to a length. The coroutine
  // reads mesh through the lambda's capture, so both must outlive the iterator; each case calls it
  // again for a fresh sequence.
  auto oneToFour = [&]() -> Iterator<EdgeId> {
    for (double l : {1.0, 2.0, 3.0, 4.0}) co_yield edgeOfLength(mesh, l);
  };
  const struct {
    double p, expected;
  } cases[] = {{0.5, 3}, {0, 1}, {2, 4}, {-1, 1}, {0.49, 2}, {0.16, 1}, {0.17, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.p);
    EXPECT_NEAR(MeshUtils::FindEdgeLengthPercentile(mesh, oneToFour(), k.p), k.expected, 1e-12);
  }
  EXPECT_EQ(MeshUtils::FindEdgeLengthPercentile(Tessel(), 0.5), 0);
}

// An inward cube must still report volume +1, so orientation may not show in the sign. The shifts
// check that a closed mesh's volume does not depend on its distance from the origin.
TEST(SurfaceMeasures, CubeAreaAndVolumeWhateverPositionAndOrientation) {
  const struct {
    const char* what;
    Vector3d shift;
    bool inward;
  } cases[] = {{"at the origin", {0, 0, 0}, false},
               {"far away", {-40.5, 17.25, 1000}, false},
               {"inward", {0, 0, 0}, true},
               {"inward and far away", {3, -7, 11}, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Tessel cube = testmesh::cube();
    cube.TranslateVertex(k.shift);
    if (k.inward) cube.FlipNormal();
    EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(cube), 6, 1e-9);
    EXPECT_NEAR(MeshUtils::ComputeMeshVolume(cube), 1, 1e-9);
    const Vector3d centre = MeshUtils::ComputeMeshMassCenter(cube);
    EXPECT_LE(distance(centre, Vector3d(0.5, 0.5, 0.5) + k.shift), 1e-12);
  }
}

TEST(SurfaceMeasures, SelectionsAndSetsCountOnlyTheirLiveFaces) {
  auto cube = shared(testmesh::cube());
  // The two faces of the bottom square (z = 0) and of the top one.
  FaceBitSet bottomTop(cube->RawFaceCount());
  MeshFaceSelection sel(cube);
  for (FaceId f : cube->FaceIndexIter()) {
    const Vector3d c = cube->GetFaceCenter(f);
    // Side faces have centres at z = 1/3 or 2/3, so these bounds pick just the four horizontal
    // triangles, each of area 0.5.
    if (c.z < 1e-9 || c.z > 1 - 1e-9) {
      bottomTop.set(f);
      sel.Select(f, false);
    }
  }
  ASSERT_EQ(bottomTop.count(), 4u);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*cube, &bottomTop), 2, 1e-12);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*cube, sel), 2, 1e-12);
  // The top square spans 1/3 of the unit tetrahedra volume to the origin,
  // the bottom one (in z = 0) none; an open part depends on the origin.
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*cube, &bottomTop), 1.0 / 3, 1e-12);
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*cube, sel), 1.0 / 3, 1e-12);

  // A free slot and ids past the slots are ignored by both forms.
  const FaceId gone = bottomTop.findFirst();
  // The removed face stays marked in both the set and the selection. Its 0.5 must vanish from each
  // sum: 2 becomes 1.5, and the whole cube 5.5.
  ASSERT_EQ(cube->RemoveFace(gone), MeshResult::Ok);
  bottomTop.resize(100);
  bottomTop.set(FaceId(99));
  sel.Select(FaceId(99), true);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*cube, &bottomTop), 1.5, 1e-12);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*cube, sel), 1.5, 1e-12);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*cube), 5.5, 1e-12);
}

TEST(SurfaceMeasures, EmptyMeshAndFreeSlotsGiveNeutralAnswers) {
  Tessel mesh = testmesh::triangle();
  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  EXPECT_EQ(MeshUtils::ComputeMeshSurfaceArea(mesh), 0);
  EXPECT_EQ(MeshUtils::ComputeMeshVolume(mesh), 0);
  EXPECT_EQ(MeshUtils::ComputeMeshMassCenter(mesh), Vector3d());
  const std::vector<Box3d> boxes = MeshUtils::GetFaceBoundingBoxes(mesh);
  // Boxes are indexed by face id, so a freed slot keeps its place and holds an empty box. Leaving
  // it out would shift the boxes of later faces.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Box3d::empty());

  const Tessel cube = testmesh::cube();
  const std::vector<Box3d> cubeBoxes = MeshUtils::GetFaceBoundingBoxes(cube);
  ASSERT_EQ(cubeBoxes.size(), cube.RawFaceCount());
  for (FaceId f : cube.FaceIndexIter()) {
    const Triangle3d t = cube.GetTriangle3D(f);
    Box3d expected;
    for (int k = 0; k < 3; ++k) expected.include(t[k]);
    EXPECT_EQ(cubeBoxes[size_t(f.id)], expected);
  }
}

TEST(MassCentre, CountsFaceCornersInTheGivenSet) {
  Tessel cube = testmesh::cube();
  cube.AppendVertex(Vector3d(100, 100, 100));  // no face: never counted
  VertBitSet lowCorners(cube.RawVertexCount());
  // Id 8 is the appended vertex after the cube's corners. It is in the set but has no face, so the
  // centre stays midway between corners 0 and 1.
  for (VertId v : {VertId(0), VertId(1), VertId(8)}) lowCorners.set(v);
  EXPECT_LE(distance(MeshUtils::ComputeMeshMassCenter(cube), Vector3d(0.5, 0.5, 0.5)), 1e-12);
  EXPECT_LE(distance(MeshUtils::ComputeMeshMassCenter(cube, &lowCorners), Vector3d(0.5, 0, 0)), 1e-12);
  // The set is shorter than the vertex slots and has no members; the result must be the zero
  // vector, not a division by a zero count.
  const VertBitSet none(2);
  EXPECT_EQ(MeshUtils::ComputeMeshMassCenter(cube, &none), Vector3d());
}

TEST(VertexDistances, FreeAndMissingSlotsReadAsTheOrigin) {
  Tessel mesh(std::vector<Vector3d>{{3, 4, 0}, {0, 0, 0}, {6, 8, 0}, {3, 4, 12}}, std::vector<Vector3i>{{0, 1, 2}});
  EXPECT_NEAR(MeshUtils::GetDistance(mesh, VertId(0), VertId(2)), 5, 1e-12);
  EXPECT_NEAR(MeshUtils::GetDistance(mesh, VertId(3), VertId(0)), 12, 1e-12);  // unused vertex, still a slot
  // Id 57 has no slot and reads as (0, 0, 0), so the distance is the length of (6, 8, 0), which is
  // 10.
  EXPECT_NEAR(MeshUtils::GetDistance(mesh, VertId(2), VertId(57)), 10, 1e-12);
  EXPECT_NEAR(MeshUtils::GetDistance(mesh, VertId(-1), VertId(0)), 5, 1e-12);
}

// The chosen vertices form a closed loop, so the last joins back to the first of the range: the
// whole path gives (3 + 5 + 4) / 3 = 4, and start 1 with count 2 gives (5 + 5) / 2. In the case
// with id 40, two segments are skipped and leave the divisor too, so the mean is 3 / 1.
TEST(PathLength, MeanOfTheClosedRangeFromItsStart) {
  // a, b, c with |ab| = 3, |bc| = 5, |ca| = 4.
  const Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, std::vector<Vector3i>{{0, 1, 2}});
  const std::vector<VertId> abc{VertId(0), VertId(1), VertId(2)};
  const struct {
    const char* what;
    std::vector<VertId> path;
    int start, count;
    double mean;
  } cases[] = {{"whole path closes back", abc, 0, 3, 4},
               {"two vertices go and return", abc, 0, 2, 3},
               {"the range starts at its start", abc, 1, 2, 5},
               {"a range past the end is cut", abc, 0, 10, 4},
               {"one vertex measures a zero segment", abc, 2, 1, 0},
               {"negative start and count", abc, -4, -1, 0},
               {"start beyond the path", abc, 7, 3, 0},
               {"an end off the slots is skipped", {VertId(0), VertId(1), VertId(40)}, 0, 3, 3},
               {"empty path", {}, 0, 3, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_NEAR(MeshUtils::ComputeAverageUnsafePathLength(mesh, k.path, k.start, k.count), k.mean, 1e-12);
  }
}

TEST(SelfIntersections, ListCrossingFacesAscendingAndNothingOnACleanMesh) {
  testlog::LogCapture log;
  // Neighbouring faces of the cube touch along edges and at corners, and that must not count as
  // crossing.
  const Tessel cube = testmesh::cube();
  EXPECT_FALSE(MeshUtils::HasSelfIntersection(cube));
  EXPECT_TRUE(MeshUtils::FindSelfIntersections(cube).empty());
  // Face 1 stands upright through the middle of face 0; face 2 lies apart.
  const Tessel crossing(std::vector<Vector3d>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.6, 0.5, 1},
                                              {0.5, 0.6, 1}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                        std::vector<int>{6, 7, 8, 0, 1, 2, 3, 4, 5});
  EXPECT_TRUE(MeshUtils::HasSelfIntersection(crossing));
  // The index list starts with corners 6, 7, 8, so id 0 is the distant triangle, and ids 1 and 2
  // are the pair that cross around (0.5, 0.5, 0).
  EXPECT_EQ(MeshUtils::FindSelfIntersections(crossing), (std::vector<FaceId>{FaceId(1), FaceId(2)}));
  EXPECT_TRUE(log.lines().empty());
}
