/*
 * Checks the read-only questions a Tessel answers about one face: its corners, edge slots and
 * neighbours, its measures, and its intersection with rays and with faces of another mesh. Live
 * faces are compared with values worked out by hand or with a second query that must agree. Dead
 * ids are put through the same queries, which must return fixed answers rather than throw. Most
 * tests ask a freed slot, a negative id and an id past the end, because each could fail in its own
 * way.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/IntrRay3Triangle3.h"
#include "Tessel/math/IntrTriangle3Triangle3.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/MeshBuilders.h"
#include "support/StorageEdits.h"

using namespace wold;

namespace {

// The position given for a face that does not exist, so it cannot be mistaken for a real point
// such as the origin.
constexpr Vector3d kFar{DBL_MAX, DBL_MAX, DBL_MAX};
constexpr double kPi = std::numbers::pi;

}  // namespace

TEST(FaceTopology, SlotsCornersAndNeighbours) {
  const Tessel mesh = testmesh::grid(2);
  for (int i = 0; i < int(mesh.RawFaceCount()); ++i) {
    const FaceId t(i);
    SCOPED_TRACE(i);
    const auto corners = mesh.GetFaceVerts(t);
    const auto slots = mesh.GetFaceEdges(t);
    for (int k = 0; k < 3; ++k) {
      // Edge slot k joins corner k to corner k + 1, and slot 2 closes the ring from corner 2 to
      // corner 0. The checks in this loop all rest on that pairing.
      const EdgeId e = slots[k];
      EXPECT_EQ(mesh.GetTrianglePrevEdge(t, mesh.GetTriangleNextEdge(t, e)), e);
      EXPECT_EQ(mesh.GetTriangleNextEdge(t, e), slots[(k + 1) % 3]);
      const VertId a = corners[k], b = corners[(k + 1) % 3], c = corners[(k + 2) % 3];
      EXPECT_EQ(mesh.GetTriangleEdge(t, a, b), e);
      // The two vertices may be named in either order; the direction of the face does not matter
      // to the lookup.
      EXPECT_EQ(mesh.GetTriangleEdge(t, b, a), e);
      EXPECT_EQ(mesh.FindEdgeFromTriangleWithTwoVertex(b, a, t), e);
      EXPECT_EQ(mesh.FindRemainingVertex(t, b, a), c);
      EXPECT_TRUE(mesh.IsTriangleEdge(t, e));
      EXPECT_TRUE(mesh.IsTriangleVertex(t, c));
    }
    // The same corner twice names no edge, even though the corner is on the face.
    EXPECT_EQ(mesh.GetTriangleEdge(t, corners[0], corners[0]), EdgeId());
    // The record-based and the half-edge-based neighbour forms agree.
    FaceId n[3];
    mesh.GetFaceFaces(t, n[0], n[1], n[2]);
    EXPECT_EQ(mesh.GetFaceFaces(t), (Index<FaceId, 3>{n[0], n[1], n[2]}));
    // Neighbour k lies across edge slot k, so it is missing exactly where that edge is on the
    // boundary.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(n[k].isValid(), !mesh.IsBoundary(slots[k]));
  }

  const FaceId t(3);
  const auto slots = mesh.GetFaceEdges(t);
  // Searches upward for the first edge that is not on face 3. Only three ids can be on it, so the
  // loop ends at id 3 at the latest.
  EdgeId foreign(0);
  while (mesh.IsTriangleEdge(t, foreign)) ++foreign;
  EXPECT_EQ(mesh.GetTriangleNextEdge(t, foreign), EdgeId());
  EXPECT_EQ(mesh.GetTrianglePrevEdge(t, foreign), EdgeId());
  EXPECT_EQ(mesh.GetTriangleEdge(t, VertId(8), mesh.GetFaceVid(t, 0)), EdgeId());
  // Indices above 2 wrap round by 3: 4 reads corner 1, 5 reads slot 2 and 3 reads slot 0. Negative
  // indices do not wrap and give the invalid id, as the last two checks show.
  EXPECT_EQ(mesh.GetFaceVid(t, 4), mesh.GetFaceVid(t, 1));
  EXPECT_EQ(mesh.GetTriangleEdge(t, 5), slots[2]);
  EXPECT_EQ(mesh.GetFaceEid(t, 3), slots[0]);
  EXPECT_EQ(mesh.GetTriangleEdgeUnsafe(t, 4), slots[1]);
  EXPECT_EQ(mesh.GetFaceVidUnsafe(t, 2), mesh.GetFaceVertsUnsafe(t)[2]);
  EXPECT_EQ(mesh.GetFaceEidUnsafe(t, 1), slots[1]);
  EXPECT_EQ(mesh.GetFaceVid(t, -1), VertId());
  EXPECT_EQ(mesh.GetTriangleEdge(t, -2), EdgeId());
}

TEST(FaceTopology, InvalidFacesAnswerMinusOneAndFalse) {
  Tessel mesh = testmesh::grid(1);
  testmesh::detachFace(mesh, FaceId(1));
  const EdgeId e = mesh.GetFaceEdges(FaceId(0))[0];
  // A freed slot inside the range, a negative id and an id past the two slots of this mesh.
  for (FaceId t : {FaceId(1), FaceId(-1), FaceId(9)}) {
    SCOPED_TRACE(t.id);
    EXPECT_EQ(mesh.GetFaceVerts(t), (Index<VertId, 3>{}));
    EXPECT_EQ(mesh.GetFaceEdges(t), (Index<EdgeId, 3>{}));
    EXPECT_EQ(mesh.GetFaceFaces(t), (Index<FaceId, 3>{}));
    // Starts from 5 so that a query which returned early without writing its outputs would be
    // noticed.
    VertId a(5), b(5), c(5);
    mesh.GetFaceVerts(t, a, b, c);
    EXPECT_EQ(a, VertId());
    EXPECT_EQ(c, VertId());
    EdgeId x(5), y(5), z(5);
    mesh.GetFaceEdges(t, x, y, z);
    EXPECT_EQ(y, EdgeId());
    FaceId f(5), g(5), h(5);
    mesh.GetFaceFaces(t, f, g, h);
    EXPECT_EQ(h, FaceId());
    EXPECT_EQ(mesh.GetFaceVid(t, 0), VertId());
    EXPECT_EQ(mesh.GetTriangleEdge(t, 0), EdgeId());
    EXPECT_EQ(mesh.GetTriangleEdge(t, VertId(0), VertId(1)), EdgeId());
    EXPECT_EQ(mesh.GetTriangleNextEdge(t, e), EdgeId());
    EXPECT_EQ(mesh.GetTrianglePrevEdge(t, e), EdgeId());
    EXPECT_EQ(mesh.FindRemainingVertex(t, VertId(0), VertId(1)), VertId());
    EXPECT_FALSE(mesh.IsTriangleEdge(t, e));
    EXPECT_FALSE(mesh.IsTriangleVertex(t, VertId(0)));
  }
  // Face 0 lost its neighbour across the diagonal.
  EXPECT_EQ(mesh.GetFaceFaces(FaceId(0)), (Index<FaceId, 3>{}));
}

TEST(FaceGeometry, InvalidFacesAnswerFarPointsZeroAndTheEmptyBox) {
  Tessel mesh = testmesh::grid(1);
  // Builds the normals while both faces are live, so the zero vector expected from the barycentric
  // normal below cannot be put down to an empty cache.
  mesh.BuildNormal();
  testmesh::detachFace(mesh, FaceId(1));
  for (FaceId t : {FaceId(1), FaceId(-1), FaceId(9)}) {
    SCOPED_TRACE(t.id);
    const Triangle3d far = mesh.GetTriangle3D(t);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(far[k], kFar);
    Triangle3d tri;
    mesh.GetTriangleVertex(t, tri);
    EXPECT_EQ(tri, far);
    EXPECT_EQ(mesh.GetFaceCenter(t), kFar);
    EXPECT_EQ(mesh.GetTriangleBarycentricPoint(t, {1, 0, 0}), kFar);
    EXPECT_EQ(mesh.GetFaceBounds(t), Box3d());
    // A missing face gives -1, whereas a live face without area gives DBL_MAX, so callers can tell
    // the two apart.
    EXPECT_EQ(mesh.GetTriangleAspectRatio(t), -1.0);
    EXPECT_EQ(mesh.GetTriangleArea(t), 0.0);
    EXPECT_EQ(mesh.GetFaceNormal(t, true), Vector3d());
    EXPECT_EQ(mesh.GetTriangleInternalAngleRadian(t, 0), -1.0);
    EXPECT_EQ(mesh.GetTriangleBarycentricNormal(t, 1.0, 0.0, 0.0), Vector3d());
    // This form leaves its outputs alone for a dead face, unlike the forms with ids, which
    // overwrite them with invalid ids.
    Vector3d a(1, 2, 3), b = a, c = a;
    mesh.GetFaceVerts(t, a, b, c);
    EXPECT_EQ(c, Vector3d(1, 2, 3));
    // Starts with values other than the expected ones, since GetTriangleInfo has to overwrite all
    // three outputs.
    Vector3d normal(1, 1, 1), centroid;
    double area = 5;
    mesh.GetTriangleInfo(t, normal, centroid, area);
    EXPECT_EQ(normal, Vector3d());
    EXPECT_EQ(centroid, kFar);
    EXPECT_EQ(area, 0.0);
    Vector3d closest, weights;
    EXPECT_EQ(mesh.TrianglePointSquaredDistance(t, {0, 0, 0}, closest, weights), DBL_MAX);
    EXPECT_EQ(mesh.TrianglePointSquaredDistance(t, {0, 0, 0}), DBL_MAX);
    EXPECT_EQ(closest, kFar);
  }
  EXPECT_EQ(mesh.GetFaceNormal(HEdgeId(-1), true), Vector3d());
  const HEdgeId open = mesh.HalfEdge(FaceId(0));
  EXPECT_EQ(mesh.GetFaceNormal(open, true), Vector3d(0, 0, 1));
  const EdgeId diagonal = mesh.GetTriangleEdge(FaceId(0), VertId(0), VertId(3));
  // With face 1 detached, only one half of the diagonal still has a face on its left. This picks
  // the other half, for which even the unsafe query must answer the zero vector.
  const HEdgeId outer = mesh.HELeft(hedgeOf(diagonal, 0)).isValid() ? hedgeOf(diagonal, 1) : hedgeOf(diagonal, 0);
  EXPECT_EQ(mesh.GetFaceNormal(outer, true), Vector3d());
  EXPECT_EQ(mesh.GetFaceNormalUnsafe(outer, false), Vector3d());
}

TEST(FaceGeometry, EquilateralRightAndDegenerateFaces) {
  const double h = std::sqrt(3.0) / 2;
  // Three separate faces in the planes z = 0, 1 and 2: side length 1 with height h, three points
  // on a line at x = 0, 1 and 3, and a right angle with two legs of length 2.
  const Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {0, 0, 1}, {1, 0, 1}, {3, 0, 1},
                                          {0, 0, 2}, {2, 0, 2}, {0, 2, 2}},
                    std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  const FaceId equilateral(0), flat(1), right(2);

  EXPECT_NEAR(mesh.GetTriangleAspectRatio(equilateral), 1.0, 1e-12);
  EXPECT_NEAR(mesh.GetTriangleArea(equilateral), h / 2, 1e-15);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh.GetTriangleInternalAngleRadian(equilateral, k), kPi / 3, 1e-12);
  // Index 7 is expected to match corner 2. Wrapping by 3, as GetFaceVid does, would pick corner 1
  // instead.
  EXPECT_EQ(mesh.GetTriangleInternalAngleRadian(equilateral, 7), mesh.GetTriangleInternalAngleRadian(equilateral, 2));

  // Collinear corners 3, 4, 5: zero area and normal, angles 0 or pi.
  EXPECT_EQ(mesh.GetTriangleArea(flat), 0.0);
  EXPECT_EQ(mesh.GetFaceNormal(flat, true), Vector3d());
  EXPECT_EQ(mesh.GetTriangleAspectRatio(flat), DBL_MAX);
  EXPECT_NEAR(mesh.GetTriangleInternalAngleRadian(flat, 0), 0, 1e-15);
  // Corner 1 lies at x = 1 between its neighbours at 0 and 3, so its two sides point in opposite
  // directions and the angle is pi.
  EXPECT_NEAR(mesh.GetTriangleInternalAngleRadian(flat, 1), kPi, 1e-15);
  EXPECT_NEAR(mesh.GetTriangleInternalAngleRadian(flat, 2), 0, 1e-15);

  // The expected value equals the circumradius over twice the inradius, which is 1 for equal
  // sides. Here the radii are about 1.414 and 0.586, giving about 1.207.
  EXPECT_NEAR(mesh.GetTriangleAspectRatio(right), (1 + std::sqrt(2.0)) / 2, 1e-12);
  // Without normalising, the result is the cross product of two sides, (2, 0, 0) x (0, 2, 0),
  // whose length 4 is twice the area.
  EXPECT_EQ(mesh.GetFaceNormal(right, false), Vector3d(0, 0, 4));
  EXPECT_EQ(mesh.GetFaceNormal(right, true), Vector3d(0, 0, 1));
  // Multiplies the corner sum by the rounded third instead of dividing by 3, because the
  // comparison is exact and the two can differ in the last bit.
  EXPECT_EQ(mesh.GetFaceCenter(right), Vector3d(2, 2, 6) * 0.3333333333333333);
  EXPECT_EQ(mesh.GetFaceBounds(right), Box3d({0, 0, 2}, {2, 2, 2}));
  EXPECT_EQ(mesh.GetTriangleBarycentricPoint(right, {1, 0, 0}), Vector3d(0, 0, 2));
  // The weights are used as given and not scaled to a sum of 1, so three ones add up the corners.
  EXPECT_EQ(mesh.GetTriangleBarycentricPoint(right, {1, 1, 1}), Vector3d(2, 2, 6));
  Vector3d normal, centroid;
  double area;
  mesh.GetTriangleInfo(right, normal, centroid, area);
  EXPECT_EQ(normal, Vector3d(0, 0, 4));
  EXPECT_EQ(centroid, mesh.GetFaceCenter(right));
  EXPECT_EQ(area, 2.0);
  Vector3d a, b, c;
  mesh.GetFaceVerts(right, a, b, c);
  EXPECT_EQ(mesh.GetTriangle3D(right), Triangle3d(a, b, c));
}

TEST(FaceGeometry, PointDistanceUsesTheCornersInOrder) {
  const Tessel mesh = testmesh::tetrahedron();
  const Vector3d p(0.9, 0.8, -0.4);
  for (int i = 0; i < 4; ++i) {
    const FaceId t(i);
    const Triangle3d tri = mesh.GetTriangle3D(t);
    Vector3d c1, w1, c2, w2;
    const double d = mesh.TrianglePointSquaredDistance(t, p, c1, w1);
    // Both results must be equal to the last bit, so the corners have to be passed on in face
    // order. The weights depend on it as well: weight k belongs to corner k.
    EXPECT_EQ(d, MeshUtils::TrianglePointSquaredDistance(tri[0], tri[1], tri[2], p, c2, w2));
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(mesh.TrianglePointSquaredDistance(t, p), d);
    const Vector3d back = mesh.GetTriangleBarycentricPoint(t, w1);
    EXPECT_NEAR(distance(back, c1), 0, 1e-15);
  }
}

TEST(FaceGeometry, BarycentricNormalBlendsTheCachedCornerNormals) {
  Tessel mesh = testmesh::sphere(8, 9);
  const FaceId t(20);
  const auto c = mesh.GetFaceVerts(t);
  EXPECT_FALSE(mesh.HasNormals());
  // The first call needs vertex normals and builds the cache itself, so the mesh cannot be const
  // here. The weights 0, 1, 0 select the second corner alone.
  const Vector3d atCorner = mesh.GetTriangleBarycentricNormal(t, 0.0, 1.0, 0.0);
  ASSERT_TRUE(mesh.HasNormals());
  EXPECT_NEAR(distance(atCorner, mesh.GetCachedVertexNormalUnsafe(c[1])), 0, 1e-15);
  // The float thirds add up to slightly more than 1, but they are equal and the blend is
  // normalised, so direction and length still come out right.
  const Vector3d mid = mesh.GetTriangleBarycentricNormal(t, 1.0f / 3, 1.0f / 3, 1.0f / 3);
  Vector3d expected = mesh.GetCachedVertexNormalUnsafe(c[0]) + mesh.GetCachedVertexNormalUnsafe(c[1]) +
                      mesh.GetCachedVertexNormalUnsafe(c[2]);
  expected.normalize();
  EXPECT_NEAR(distance(mid, expected), 0, 1e-7);
  EXPECT_NEAR(mid.length(), 1, 1e-15);
}

TEST(FaceRays, RaycastFillsTheRecordOnAHitOnly) {
  // One face in z = 0 facing +z, corners listed out of id order.
  const Tessel mesh(std::vector<Vector3d>{{9, 9, 9}, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, std::vector<Vector3i>{{2, 3, 1}});
  const FaceId t(0);
  // Raycast has no value of its own for the shared field, so the pointer must survive a hit.
  auto sentinel = std::make_shared<int>(7);
  RaycastHitInfo3d hit;
  hit.shared = sentinel;

  ASSERT_TRUE(mesh.Raycast(t, Ray3d({1, 1, 5}, {0, 0, -2}), hit));  // from the front, direction of length 2
  EXPECT_EQ(hit.face, t);
  EXPECT_LE(distance(hit.hitPoint, {1, 1, 0}), 1e-12);
  // The distance is measured in space, not in multiples of the direction given: with a direction
  // of length 2 the ray parameter would have been 2.5.
  EXPECT_DOUBLE_EQ(hit.distance, 5.0);
  EXPECT_FALSE(hit.backFace);
  EXPECT_EQ(hit.normal, Vector3d(0, 0, 1));
  EXPECT_EQ(hit.verts, (Index<VertId, 3>{VertId(2), VertId(3), VertId(1)}));
  EXPECT_EQ(hit.triangle, mesh.GetTriangle3D(t));
  // Weighting the reported corners by the barycentric values has to lead back to the hit point,
  // which ties their order together.
  EXPECT_LE(distance(hit.triangle.pointAt(hit.barycentric.x, hit.barycentric.y, hit.barycentric.z), hit.hitPoint),
            1e-12);
  EXPECT_EQ(hit.shared, sentinel);

  ASSERT_TRUE(mesh.Raycast(t, Ray3d({1, 2, -3}, {0, 0, 1}), hit));  // from behind
  EXPECT_TRUE(hit.backFace);
  EXPECT_DOUBLE_EQ(hit.distance, 3.0);

  // A copy of the second hit. Every miss below must leave the record as that hit filled it.
  const RaycastHitInfo3d before = hit;
  auto unchanged = [&] {
    EXPECT_EQ(hit.face, before.face);
    EXPECT_EQ(hit.hitPoint, before.hitPoint);
    EXPECT_EQ(hit.barycentric, before.barycentric);
    EXPECT_EQ(hit.distance, before.distance);
    EXPECT_EQ(hit.backFace, before.backFace);
    EXPECT_EQ(hit.verts, before.verts);
  };
  // The hypotenuse is x + y = 4, so (5, 5) meets the plane well outside the face.
  EXPECT_FALSE(mesh.Raycast(t, Ray3d({5, 5, 1}, {0, 0, -1}), hit));  // passes beside the face
  unchanged();
  EXPECT_FALSE(mesh.Raycast(t, Ray3d({1, 1, 1}, {0, 0, 1}), hit));  // points away
  unchanged();
  EXPECT_FALSE(mesh.Raycast(FaceId(3), Ray3d({1, 1, 1}, {0, 0, -1}), hit));
  unchanged();
}

TEST(FaceRays, IntersectionQueriesComeBackRun) {
  const Tessel mesh = testmesh::triangle();
  const auto hit = mesh.TriangleIntersection(FaceId(0), Ray3d({0.25, 0.25, 1}, {0, 0, -1}));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Status, IntersectionResult::Intersects);
  EXPECT_DOUBLE_EQ(hit->HitDistance(), 1.0);
  EXPECT_FALSE(hit->HitBackFace());
  const auto miss = mesh.TriangleIntersection(FaceId(0), Ray3d({2, 2, 1}, {0, 0, -1}));
  ASSERT_TRUE(miss);
  EXPECT_EQ(miss->Status, IntersectionResult::NoIntersection);
  // Null means the face does not exist. A ray that merely misses still gets an object, with its
  // status set to NoIntersection.
  EXPECT_EQ(mesh.TriangleIntersection(FaceId(1), Ray3d({0, 0, 1}, {0, 0, -1})), nullptr);

  // The other mesh's face stands upright through this one once moved.
  const Tessel other(std::vector<Vector3d>{{0, 0, -1}, {0, 0, 1}, {1, 1, 0}}, std::vector<Vector3i>{{0, 1, 2}});
  const auto apart = [](const Vector3d& p) { return p + Vector3d(5, 0, 0); };
  // Only the other mesh's corners are moved. Its upright edge then passes through (0.1, 0.1, 0),
  // inside the first face, and its third corner goes from (1, 1, 0) to (1.1, 1.1, 0).
  const auto crossing = [](const Vector3d& p) { return p + Vector3d(0.1, 0.1, 0); };
  const auto met = mesh.TrianglesIntersection(FaceId(0), other, FaceId(0), crossing);
  ASSERT_TRUE(met);
  EXPECT_EQ(met->Status, IntersectionResult::Intersects);
  EXPECT_EQ(met->GetTriangle1()[2], Vector3d(1.1, 1.1, 0));
  EXPECT_EQ(met->GetTriangle0(), mesh.GetTriangle3D(FaceId(0)));
  const auto far = mesh.TrianglesIntersection(FaceId(0), other, FaceId(0), apart);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->Status, IntersectionResult::NoIntersection);
  // An empty function means no move, so the corners arrive as they are stored.
  const auto untouched = mesh.TrianglesIntersection(FaceId(0), other, FaceId(0), {});
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->GetTriangle1(), other.GetTriangle3D(FaceId(0)));
  EXPECT_EQ(mesh.TrianglesIntersection(FaceId(0), other, FaceId(1), crossing), nullptr);
  EXPECT_EQ(mesh.TrianglesIntersection(FaceId(-1), other, FaceId(0), crossing), nullptr);
}
