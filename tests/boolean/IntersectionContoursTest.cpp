/*
 * Tests how crossings between one mesh's edges and another's faces are chained into contours. The
 * helper runs the stages in turn: converters, crossing lists, accumulative set, links, ordering.
 * Contour lengths are held against the raw crossing counts, which shows whether a crossing was
 * lost or repeated. Closed loops, open curves, inputs without a contour and a hand-linked chain
 * are covered, and several of the same inputs also go through findIntersectionContours.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tessel/boolean/IntersectionContours.h"
#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/VectorExpect.h"

using namespace wold;
using namespace wold::alg;

namespace {

struct Linked {
  PreciseCollisionResult crossings;
  ContinuousContours contours;
};

Linked link(const Tessel& a, const Tessel& b, const Affine3d* xf = nullptr) {
  Linked r;
  const CoordinateConverters conv = getCoordinateConverters(a, b, xf);
  r.crossings = findCollidingEdgeTrisPrecise(a, b, conv.toInt, xf);
  AccumulativeSet set = buildAccumulativeSet(a, b, r.crossings.aEdgesBFaces, r.crossings.bEdgesAFaces);
  // Ordering follows the links stored in the set, so linking must come after the set is built and
  // before it is ordered, with the same two lists throughout.
  parallelPrepareLinkedLists(r.crossings.aEdgesBFaces, r.crossings.bEdgesAFaces, set);
  r.contours = orderIntersectionContours(set, r.crossings.aEdgesBFaces, r.crossings.bEdgesAFaces);
  return r;
}

// The plane z = h over [0, n]^2 of the grid, tilted by `slope` along x.
Tessel tiltedGrid(int n, double h, double slope) {
  Tessel g = testmesh::grid(n);
  for (int v = 0; v < int(g.RawVertexCount()); ++v) {
    const Vector3d p = g.GetVertex(VertId(v));
    // The tilt pivots on the middle of the grid, where the height stays h. With n = 6, h = 0.013
    // and slope = 0.3 it runs from -0.887 at x = 0 to 0.913 at x = 6.
    g.SetVertex(VertId(v), {p.x, p.y, h + slope * (p.x - n / 2.0)});
  }
  return g;
}

}  // namespace

TEST(IntersectionContours, NoCrossingsGiveNoContour) {
  const Tessel a = testmesh::sphere(8, 16);
  Tessel b = testmesh::sphere(8, 16);
  b.TransformVertex(Affine3d::translation({5, 0, 0}));
  EXPECT_TRUE(link(a, b).contours.empty());
  EXPECT_TRUE(findIntersectionContours(a, b).empty());
  // Without a common extent there is no grid to work on: no contour.
  const Tessel empty;
  EXPECT_TRUE(findIntersectionContours(empty, empty).empty());
  Tessel point = testmesh::triangle();
  // Collapsing the corners leaves a mesh that has a face but a bounding box of zero size, unlike
  // the empty mesh above.
  for (int v = 0; v < 3; ++v) point.SetVertex(VertId(v), {1, 1, 1});
  EXPECT_TRUE(findIntersectionContours(point, point).empty());
}

TEST(IntersectionContours, TwoClosedMeshesCrossingInOneLoopGiveOneClosedContour) {
  const Tessel a = testmesh::sphere(16, 32);
  const Tessel b = testmesh::sphere(12, 24, 0.8);
  const Affine3d shift = Affine3d::translation({0.9, 0.05, 0.03});
  const Linked r = link(a, b, &shift);
  ASSERT_EQ(r.contours.size(), 1u);
  const IntersectionContour& c = r.contours[0];
  const size_t crossings = r.crossings.aEdgesBFaces.size() + r.crossings.bEdgesAFaces.size();
  // A closed contour repeats its first element at the end, hence one entry more than there are
  // crossings.
  EXPECT_EQ(c.size(), crossings + 1);
  EXPECT_EQ(c.front(), c.back());
  // The curve crosses edges of both meshes, and each element's successor
  // lies in the face on the left of its edge.
  bool kinds[2] = {false, false};
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    kinds[c[i].isEdgeATriB] = true;
    const Tessel& edgeMesh = c[i].isEdgeATriB ? a : b;
    const FaceId left = edgeMesh.HELeft(c[i].edge);
    const VariableEdgeTri& n = c[i + 1];
    // A next crossing on the same mesh must sit on an edge bounding the left face; one on the
    // other mesh's edge must pierce that left face itself.
    if (n.isEdgeATriB == c[i].isEdgeATriB)
      EXPECT_EQ(edgeMesh.HELeft(n.edge) == left || edgeMesh.HERight(n.edge) == left, true) << i;
    else
      EXPECT_EQ(n.tri, left) << i;
  }
  EXPECT_TRUE(kinds[0] && kinds[1]);

  const auto points = findIntersectionContours(a, b, &shift);
  ASSERT_EQ(points.size(), 1u);
  ASSERT_EQ(points[0].size(), c.size());
  EXPECT_EQ(points[0].front(), points[0].back());
  // Every point lies on both spheres.
  for (const Vector3d& p : points[0]) {
    EXPECT_NEAR(p.length(), 1.0, 0.02);
    EXPECT_NEAR((p - Vector3d(0.9, 0.05, 0.03)).length(), 0.8, 0.02);
  }
  // The same points with b moved beforehand.
  Tessel moved = b;
  moved.TransformVertex(shift);
  const auto again = findIntersectionContours(a, moved);
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].size(), points[0].size());
  double farthest = 0;
  // The two loops may start at different crossings, so points are matched by nearest distance and
  // not by index.
  for (const Vector3d& p : points[0]) {
    double best = 1e9;
    for (const Vector3d& q : again[0]) best = std::min(best, (p - q).length());
    farthest = std::max(farthest, best);
  }
  EXPECT_LT(farthest, 1e-6);
}

TEST(IntersectionContours, CurveIntoTheBoundaryOfOpenMeshesIsOpen) {
  const Tessel a = tiltedGrid(6, 0.01, 0.0);
  // A turn about z keeps heights, so the sheets meet where 0.013 + 0.3 * (x - 3) = 0.01, at x =
  // 2.99 in b's own coordinates: one straight line just beside its vertices at x = 3.
  Tessel b = tiltedGrid(6, 0.013, 0.3);
  // Swing b a quarter turn about z so its rows cross a's.
  const Affine3d turn(Matrix3d(Vector3d(0, -1, 0), Vector3d(1, 0, 0), Vector3d(0, 0, 1)), Vector3d(6.3, 0.2, 0));
  const Linked r = link(a, b, &turn);
  ASSERT_EQ(r.contours.size(), 1u);
  const IntersectionContour& c = r.contours[0];
  EXPECT_EQ(c.size(), r.crossings.aEdgesBFaces.size() + r.crossings.bEdgesAFaces.size());
  EXPECT_NE(c.front(), c.back());
  // The ends are crossings of boundary edges.
  for (const VariableEdgeTri& end : {c.front(), c.back()}) {
    const Tessel& edgeMesh = end.isEdgeATriB ? a : b;
    EXPECT_TRUE(edgeMesh.IsBoundary(end.edge));
  }
}

TEST(OrderIntersectionContours, ChainLoopingPastItsStartStops) {
  // Three crossings linked 0 -> 1 -> 2 -> 1: a loop that does not come back to 0.
  const Tessel mesh = testmesh::cube();
  const std::vector<EdgeTri> listA{{HEdgeId(0), FaceId(0)}, {HEdgeId(2), FaceId(0)}, {HEdgeId(4), FaceId(0)}};
  AccumulativeSet set = buildAccumulativeSet(mesh, mesh, listA, {});
  // Hand-written {previous, next} pairs, with -1 for none, replace the linking step. Element 2
  // leads back to 1, which is already in the chain, so the walk must end with three elements.
  set.linksA = {{-1, 1}, {0, 2}, {1, 1}};
  const ContinuousContours contours = orderIntersectionContours(set, listA, {});
  ASSERT_EQ(contours.size(), 1u);
  ASSERT_EQ(contours[0].size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(contours[0][size_t(i)].edge, listA[size_t(i)].edge);
}
