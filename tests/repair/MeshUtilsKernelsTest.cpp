/*
 * Checks the smoothing kernels, the angle helper and the point-based selections of MeshUtils on
 * small meshes whose results can be worked out by hand. The kernels move a vertex towards a centre
 * computed from its neighbours, by a factor from 0 to 1. The selections grow from a start face to
 * what lies within a radius of a point, and are compared with a direct distance test over all
 * slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "support/MeshBuilders.h"
#include "support/VectorExpect.h"

using namespace wold;

namespace {

using Kernel = Vector3d (*)(const Tessel&, VertId, double);
// The four kernels share one signature, so cases where they must agree run as a loop over this
// table.
constexpr Kernel kKernels[] = {MeshUtils::UniformSmooth, MeshUtils::UniformSmoothWithBoundary,
                               MeshUtils::MeanValueSmooth, MeshUtils::CotanSmooth};

// A regular closed fan of six around a centre lifted to z = 0.3.
Tessel liftedFan() {
  std::vector<Vector3d> p{{0, 0, 0.3}};
  for (int i = 0; i < 6; ++i) p.emplace_back(std::cos(M_PI * i / 3), std::sin(M_PI * i / 3), 0);
  std::vector<Index<VertId, 3>> f;
  // The modulo closes the ring: i = 5 gives the triangle 0, 6, 1.
  for (int i = 0; i < 6; ++i) f.push_back({VertId(0), VertId(1 + i), VertId(1 + (i + 1) % 6)});
  return Tessel(p, f);
}

}  // namespace

TEST(SmoothingKernels, FactorsZeroAndOneGiveThePositionAndTheCentre) {
  const Tessel mesh = liftedFan();
  for (Kernel k : kKernels) {
    // The result is the position plus the factor times the way to the centre, so with the centre
    // at the origin a factor of 0.5 takes z from 0.3 to 0.15.
    expectNear(k(mesh, VertId(0), 0), {0, 0, 0.3});
    expectNear(k(mesh, VertId(0), 1), {0, 0, 0});  // the ring's mean by symmetry
    expectNear(k(mesh, VertId(0), 0.5), {0, 0, 0.15});
  }
}

TEST(SmoothingKernels, IsolatedVertexAndIdsOutsideTheSlots) {
  const Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {4, 4, 4}},
                    std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)}});
  // Without neighbours the uniform kernels use the origin as centre: 4 x (1 - 0.25) = 3. The two
  // weighted kernels below leave the vertex where it is, and an id past the slots gives the zero
  // vector in all four.
  expectNear(MeshUtils::UniformSmooth(mesh, VertId(3), 0.25), {3, 3, 3});
  expectNear(MeshUtils::UniformSmoothWithBoundary(mesh, VertId(3), 0.25), {3, 3, 3});
  expectNear(MeshUtils::MeanValueSmooth(mesh, VertId(3), 0.25), {4, 4, 4});
  expectNear(MeshUtils::CotanSmooth(mesh, VertId(3), 0.25), {4, 4, 4});
  for (Kernel k : kKernels) expectNear(k(mesh, VertId(77), 0.5), {0, 0, 0});
}

// grid(2): vertex 1 = (1, 0) is on the border with neighbours 0, 2, 5 on the
// border and 4 = (1, 1) inside.
TEST(SmoothingKernels, BoundaryKernelAveragesBorderNeighboursOnly) {
  const Tessel mesh = testmesh::grid(2);
  // Border neighbours (0, 0), (2, 0) and (2, 1) average to (4/3, 1/3). Vertex 5 counts because it
  // is on the border itself, even though the edge to it runs inside. With (1, 1) added, the
  // uniform mean is (5/4, 2/4).
  expectNear(MeshUtils::UniformSmoothWithBoundary(mesh, VertId(1), 1), {4.0 / 3, 1.0 / 3, 0});
  expectNear(MeshUtils::UniformSmooth(mesh, VertId(1), 1), {1.25, 0.5, 0});
  // For an inside vertex the border rule does not apply, so both kernels must agree.
  expectNear(MeshUtils::UniformSmoothWithBoundary(mesh, VertId(4), 1), MeshUtils::UniformSmooth(mesh, VertId(4), 1));
}

// Lifting the centre of grid(2) keeps the right angles at the corners
// opposite its axis edges: a cotangent of 0 is a valid weight, so the centre
// moves into the plane of its ring.
TEST(SmoothingKernels, CotanCentreKeepsRightAnglesAndGivesUpOnStraightOnes) {
  Tessel mesh = testmesh::grid(2);
  mesh.SetVertex(VertId(4), {1, 1, 0.5});
  const Vector3d c = MeshUtils::CotanCentroid(mesh, VertId(4));
  EXPECT_NEAR(c.z, 0, 1e-12);
  EXPECT_NEAR(c.x, c.y, 1e-12);

  // A sliver with a straight angle opposite edge 0-1.
  const Tessel flat(std::vector<Vector3d>{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                    std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(3)}, {VertId(1), VertId(0), VertId(2)}});
  // Vertex 2 lies midway between 0 and 1, so its angle is 180 degrees and has no finite cotangent.
  // The expected result is also the position of vertex 0, so it stays put.
  expectNear(MeshUtils::CotanCentroid(flat, VertId(0)), {0, 0, 0});
}

TEST(MeshUtils, VectorTanHalfAngle) {
  EXPECT_NEAR(MeshUtils::VectorTanHalfAngle({1, 0, 0}, {0, 1, 0}), 1, 1e-15);
  EXPECT_EQ(MeshUtils::VectorTanHalfAngle({1, 0, 0}, {1, 0, 0}), 0);
  // Opposite vectors have a half angle of 90 degrees, where the tangent is unbounded; a large
  // finite value stands in for infinity.
  EXPECT_EQ(MeshUtils::VectorTanHalfAngle({1, 0, 0}, {-1, 0, 0}), std::sqrt(DBL_MAX));
}

TEST(FacePointSelections, RadiusZeroKeepsTheStartFaceAndADeadFaceGivesNothing) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(3));
  const FaceId f(4);
  const Vector3d p = mesh->GetFaceCenter(f);
  // No vertex is closer than 0, so nothing grows and the start face is left with its own three
  // corners and three edges.
  EXPECT_EQ(MeshUtils::SelectFacesOnFacePoint(mesh, p, f, 0)->Count(), 1);
  EXPECT_EQ(MeshUtils::SelectVerticesOnFacePoint(mesh, p, f, 0)->Count(), 3);
  EXPECT_EQ(MeshUtils::SelectEdgesOnFacePoint(mesh, p, f, 0)->Count(), 3);
  mesh->RemoveFace(f);
  // Radius 5 exceeds the grid's diagonal of about 4.24, so an empty result can be due to the
  // removed face alone, not to the distance. The calls below do the same with ids past the end and
  // below zero.
  EXPECT_EQ(MeshUtils::SelectFacesOnFacePoint(mesh, p, f, 5)->Count(), 0);
  EXPECT_EQ(MeshUtils::SelectVerticesOnFacePoint(mesh, p, FaceId(999), 5)->Count(), 0);
  EXPECT_EQ(MeshUtils::SelectEdgesOnFacePoint(mesh, p, FaceId(-1), 5)->Count(), 0);
}

// On a flat grid the disc around the point is connected, so the growth
// reaches exactly the vertices inside it (plus the start corners).
TEST(FacePointSelections, GrowthFollowsTheDisc) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(8));
  const Vector3d p(4.3, 3.8, 0);
  FaceId start;
  // Takes the last face whose centre is within 0.5 of the point, which avoids relying on how the
  // grid numbers its faces.
  for (FaceId f(0); f.id < int(mesh->RawFaceCount()); ++f)
    if (distance(mesh->GetFaceCenter(f), p) < 0.5) start = f;
  ASSERT_TRUE(start.isValid());
  // Around (4.3, 3.8) this disc spans x from 2.1 to 6.5 and y from 1.6 to 6.0, well inside the
  // grid of size 8, so the border does not cut it.
  const double r = 2.2;
  const auto verts = MeshUtils::SelectVerticesOnFacePoint(mesh, p, start, r);
  const auto corners = mesh->GetFaceVerts(start);
  for (VertId v(0); v.id < int(mesh->RawVertexCount()); ++v) {
    // Corners of the start face belong to the selection whatever their distance, hence the second
    // condition.
    const bool inside = distance(mesh->GetVertex(v), p) < r || std::count(corners.begin(), corners.end(), v);
    EXPECT_EQ(verts->IsSelected(v), inside) << v.id;
  }
  const auto faces = MeshUtils::SelectFacesOnFacePoint(mesh, p, start, r);
  for (FaceId f(0); f.id < int(mesh->RawFaceCount()); ++f) {
    int in = 0;
    for (VertId c : mesh->GetFaceVerts(f)) in += distance(mesh->GetVertex(c), p) < r;
    // Two corners inside require the face, none excludes it unless it is the start face. Faces
    // with exactly one corner inside are deliberately left open.
    if (in >= 2) {
      EXPECT_TRUE(faces->IsSelected(f)) << f.id;
    } else if (in == 0 && f != start) {
      EXPECT_FALSE(faces->IsSelected(f)) << f.id;
    }
  }
  const auto edges = MeshUtils::SelectEdgesOnFacePoint(mesh, p, start, r);
  for (EdgeId e(0); e.id < int(mesh->RawEdgeCount()); ++e) {
    const auto ends = mesh->GetEdge(e);
    const bool bothIn = distance(mesh->GetVertex(ends[0]), p) < r && distance(mesh->GetVertex(ends[1]), p) < r;
    // Checks one direction: edges with both ends inside must be selected, while nothing is
    // demanded of those that cross the rim of the disc or lie outside it.
    if (bothIn) {
      EXPECT_TRUE(edges->IsSelected(e)) << e.id;
    }
  }
}
