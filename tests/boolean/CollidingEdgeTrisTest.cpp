/*
 * Checks the search for places where an edge of one mesh passes through a triangle of the other,
 * and the test for a face centre lying inside another mesh. The search fills two lists, one for
 * a's edges against b's faces and one for the reverse, and the tests compare these by size, by
 * content or by exact order. An optional transform places the second mesh in the space of the
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <tbb/global_control.h>

#include "Tessel/boolean/CollidingEdgeTris.h"
#include "Tessel/boolean/PrecisePredicates.h"
#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Two faces of a sharing edge 1-2, which runs straight through b's face.
Tessel twoFacesAcross() {
  // Face 0 runs the shared edge as 1 to 2 and face 1 as 2 to 1. It meets z = 0 at (0.3, 0.3),
  // while edges 0-1 and 1-3 meet it near (-4.1, -4.1) and (4.2, 4.2), outside the flat triangle.
  return Tessel(std::vector<Vector3d>{{-5, -5, 0.2}, {0.3, 0.3, -1}, {0.3, 0.3, 1}, {5, 5, 0.2}},
                std::vector<int>{0, 1, 2, 2, 1, 3});
}

Tessel flatTriangle() {
  return Tessel(std::vector<Vector3d>{{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}}, std::vector<int>{0, 1, 2});
}

// The same xf goes to both calls, so the integer coordinates are derived for b where the search
// places it.
PreciseCollisionResult collide(const Tessel& a, const Tessel& b, const Affine3d* xf = nullptr) {
  return findCollidingEdgeTrisPrecise(a, b, getCoordinateConverters(a, b, xf).toInt, xf);
}

}  // namespace

TEST(CollidingEdgeTrisPrecise, SharedEdgeIsReportedOnceFromBackToFront) {
  const Tessel a = twoFacesAcross();
  const Tessel b = flatTriangle();
  const PreciseCollisionResult r = collide(a, b);
  ASSERT_EQ(r.aEdgesBFaces.size(), 1u);
  const EdgeTri hit = r.aEdgesBFaces[0];
  EXPECT_EQ(hit.tri, FaceId(0));
  // b's normal is +z: the reported half-edge climbs from z = -1 to z = 1.
  EXPECT_EQ(a.HEOrgPos(hit.edge).z, -1);
  EXPECT_EQ(a.HEDestPos(hit.edge).z, 1);
  // Swapping the meshes lists the same crossing on the second list.
  const PreciseCollisionResult s = collide(b, a);
  ASSERT_EQ(s.bEdgesAFaces.size(), 1u);
  EXPECT_EQ(s.bEdgesAFaces[0].edge, hit.edge);
}

TEST(CollidingEdgeTrisPrecise, DisjointBoxesAndEmptyMeshesGiveNothing) {
  const Tessel a = testmesh::cube();
  Tessel b = testmesh::cube();
  const Affine3d far = Affine3d::translation({5, 0, 0});
  const auto r = collide(a, b, &far);
  EXPECT_TRUE(r.aEdgesBFaces.empty());
  EXPECT_TRUE(r.bEdgesAFaces.empty());
  const Tessel empty;
  EXPECT_TRUE(collide(a, empty).aEdgesBFaces.empty());
  // Without xf the two cubes coincide, so the empty result here comes from the empty converter and
  // not from distance.
  EXPECT_TRUE(findCollidingEdgeTrisPrecise(a, b, {}, nullptr).aEdgesBFaces.empty());
}

TEST(CollidingEdgeTrisPrecise, TransformFindsTheCrossingsOfMovedVertices) {
  const Tessel a = testmesh::cube();
  const Tessel b = testmesh::sphere(8, 16, 0.6);
  const Affine3d shift = Affine3d::translation({0.9, 0.5, 0.45});
  Tessel moved = b;
  moved.TransformVertex(shift);
  const auto viaTransform = collide(a, b, &shift);
  const auto viaMove = collide(a, moved);
  // Two empty lists would compare equal below, so both must first hold crossings.
  EXPECT_FALSE(viaTransform.aEdgesBFaces.empty());
  EXPECT_FALSE(viaTransform.bEdgesAFaces.empty());
  // The trees differ in rounding, so only the sets must agree.
  auto sorted = [](std::vector<EdgeTri> v) {
    std::sort(v.begin(), v.end(), [](const EdgeTri& x, const EdgeTri& y) {
      // Ties on the edge are broken by triangle, since one edge can cross several faces.
      return x.edge.id != y.edge.id ? x.edge.id < y.edge.id : x.tri.id < y.tri.id;
    });
    return v;
  };
  EXPECT_EQ(sorted(viaTransform.aEdgesBFaces), sorted(viaMove.aEdgesBFaces));
  EXPECT_EQ(sorted(viaTransform.bEdgesAFaces), sorted(viaMove.bEdgesAFaces));
}

TEST(IsFaceCenterInside, ClassifiesByTheOtherMeshAndAcceptsNoFace) {
  const Tessel small = testmesh::sphere(6, 12, 0.2);
  const Tessel cube = testmesh::cube();
  EXPECT_TRUE(isFaceCenterInside(cube, FaceId(-1), small));
  Tessel far = small;
  far.TransformVertex(Affine3d::translation({5, 5, 5}));
  EXPECT_FALSE(isFaceCenterInside(far, FaceId(0), cube));
  // xf takes the cube into the sphere's space, around the sphere.
  const Affine3d cubeToSphere = Affine3d::translation({-0.5, -0.5, -0.5});
  for (int f = 0; f < 5; ++f) EXPECT_TRUE(isFaceCenterInside(small, FaceId(f), cube, &cubeToSphere));
  const Tessel empty;
  EXPECT_FALSE(isFaceCenterInside(cube, FaceId(0), empty));
}

TEST(CollidingEdgeTrisPrecise, OrderDoesNotDependOnTheThreadCount) {
  const Tessel a = testmesh::sphere(40, 80);
  const Tessel b = testmesh::sphere(30, 60, 0.7);
  const Affine3d shift = Affine3d::translation({0.6, 0.1, 0.05});
  PreciseCollisionResult single;
  {
    // The limit lasts as long as this object, so the block must close before the second run for
    // that run to use more threads.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = collide(a, b, &shift);
  }
  const PreciseCollisionResult many = collide(a, b, &shift);
  EXPECT_GT(single.aEdgesBFaces.size(), 50u);
  // Compared unsorted on purpose: the order itself must match, not just the set.
  EXPECT_EQ(many.aEdgesBFaces, single.aEdgesBFaces);
  EXPECT_EQ(many.bEdgesAFaces, single.bEdgesAFaces);
}
