/*
 * Checks how a list of points on a mesh becomes a contour that can cut it. Consecutive points are
 * joined by a path function, either the built-in search or a callback from the test, and the edges
 * crossed on the way become records between the points. A record holds a position and the face,
 * half-edge or vertex it lies on. The optional pivots list gives for each input point the index of
 * its record, or -1 if the point was dropped. Free 3D points go through the same kind of
 * conversion after projection onto the surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "Tessel/boolean/CutMesh.h"
#include "Tessel/boolean/SurfacePointContours.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

// A point inside the face f of the mesh, at fixed off-centre weights.
MeshFacePoint inFace(const Tessel& m, FaceId f) { return {m.HalfEdge(f), TriPoint<double>(0.3, 0.25)}; }

// The face holding the point (i + 0.7, j + 0.2) of a grid.
FaceId cellFace(const Tessel& m, int i, int j) {
  // Off both diagonals of the cell, so the point is strictly inside one triangle whichever way the
  // cell is split.
  const Vector3d c(i + 0.7, j + 0.2, 0);
  for (const FaceId f : m.FaceIndexIter()) {
    const MeshFacePoint p = getMeshFacePoint(m, f, c);
    // Accepts a face if the point comes back unchanged from its coordinates in that face. If none
    // does, the caller gets an invalid id.
    if (distance(facePoint(m, p), c) < 1e-12) return f;
  }
  return FaceId();
}

// Wraps the geodesic search and records which input indices each call was made for. The returned
// function refers to this object and to the mesh, so both must outlive it. Path errors are turned
// into texts because the callback reports errors as strings.
struct CountingPath {
  std::vector<std::pair<int, int>> calls;
  MeshTriPointsPathFn fn(const Tessel& mesh) {
    return [this, &mesh](const MeshFacePoint& s, const MeshFacePoint& e, int i, int j) {
      calls.emplace_back(i, j);
      return computeGeodesicPath(mesh, s, e).map_error([](PathError err) { return toString(err); });
    };
  }
};

}  // namespace

TEST(SurfacePointContours, ClosedContourOnASpherePassesEveryPointAndCuts) {
  const Tessel sphere = testmesh::sphere(16, 32);
  std::vector<MeshFacePoint> picked;
  for (int k = 0; k < 6; ++k) {
    // Six points 1.05 rad apart, the last at 5.38, leave a closing gap of about 1.03 rad, so the
    // ring is nearly even.
    const double lon = 0.13 + 1.05 * k, lat = 0.4;
    const Vector3d p(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    picked.push_back(getMeshFacePoint(sphere, sphere.GetAABBTree(true).FindNearestTriangle(p), p));
  }
  // Repeating the first point is what asks for a closed contour.
  picked.push_back(picked.front());
  std::vector<int> pivots;
  const auto contour = convertMeshTriPointsToMeshContour(sphere, picked, SearchPathSettings{}, &pivots);
  ASSERT_TRUE(contour) << contour.error();
  ASSERT_TRUE(contour->closed);
  ASSERT_EQ(pivots.size(), picked.size());
  EXPECT_EQ(contour->points.front().element, contour->points.back().element);
  // The repeated point maps to the first record, not to the closing one at the back.
  EXPECT_EQ(pivots.back(), pivots.front());
  for (size_t i = 0; i < picked.size(); ++i) {
    ASSERT_GE(pivots[i], 0) << i;
    const OneMeshContourPoint& p = contour->points[size_t(pivots[i])];
    EXPECT_LT(distance(p.position, facePoint(sphere, picked[i])), 1e-12) << i;
    EXPECT_TRUE(std::holds_alternative<FaceId>(p.element)) << i;
  }
  // Every record is oriented as the cut needs: the contour cuts cleanly.
  Tessel copy(sphere);
  // The cut changes the mesh it is given, hence the copy.
  const CutMeshResult cut = cutMesh(copy, {*contour});
  EXPECT_FALSE(cut.failed);
  EXPECT_FALSE(cut.failedFaces.any());
  EXPECT_TRUE(testmesh::consistent(copy));
}

// The list a, b, a is closed but has only two distinct points, too few for a loop. All three lists
// succeed with an empty contour instead of an error, so callers have to check for emptiness
// themselves.
TEST(SurfacePointContours, ShortListsGiveAnEmptyContourWithoutPaths) {
  const Tessel grid = testmesh::grid(4);
  const MeshFacePoint a = inFace(grid, FaceId(0)), b = inFace(grid, FaceId(9));
  for (const std::vector<MeshFacePoint>& pts : {std::vector<MeshFacePoint>{}, std::vector<MeshFacePoint>{a},
                                                 std::vector<MeshFacePoint>{a, b, a}}) {
    CountingPath counting;
    const auto c = convertMeshTriPointsToMeshContour(grid, pts, counting.fn(grid));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->points.empty());
    EXPECT_FALSE(c->closed);
    EXPECT_TRUE(counting.calls.empty());
  }
}

TEST(SurfacePointContours, ConsecutivePointsOnOneEdgeLoseTheFirst) {
  const Tessel grid = testmesh::grid(4);
  const HEdgeId h = grid.HalfEdge(VertId(6), VertId(7));  // inside edge (1,1)-(2,1)
  // A zero second weight puts both points on the half-edge itself, at 0.3 and 0.6 of its length.
  const MeshFacePoint onEdge1(h, TriPoint<double>(0.3, 0)), onEdge2(h, TriPoint<double>(0.6, 0));
  const MeshFacePoint far = inFace(grid, cellFace(grid, 3, 3));
  CountingPath counting;
  std::vector<int> pivots;
  const auto c = convertMeshTriPointsToMeshContour(grid, {onEdge1, onEdge2, far}, counting.fn(grid), &pivots);
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(counting.calls.size(), 1u);
  // Only the path from point 1 to point 2 is asked for. The indices passed to the callback refer
  // to the caller's list, not to the list left after point 0 is dropped.
  EXPECT_EQ(counting.calls[0], std::make_pair(1, 2));
  EXPECT_EQ(pivots[0], -1);
  EXPECT_EQ(pivots[2], int(c->points.size()) - 1);
}

TEST(SurfacePointContours, LoneCrossingHasTheStartOnItsRight) {
  const Tessel grid = testmesh::grid(4);
  // The two triangles of one cell share the diagonal: one crossing between them.
  const FaceId f = cellFace(grid, 1, 1);
  // The sides of a cell have length 1 and its diagonal about 1.41, so 1.2 tells them apart.
  const HEdgeId diag = [&] {
    for (const HEdgeId h : grid.HETriangleEdges(f))
      if (grid.GetEdgeLength(h) > 1.2) return h;
    return HEdgeId();
  }();
  const FaceId g = grid.HERight(diag);
  // The same diagonal is crossed both ways. The record has to switch to the opposite half-edge
  // with the direction, since the start face is on its right in both runs.
  for (const bool forward : {true, false}) {
    const FaceId start = forward ? f : g, end = forward ? g : f;
    const auto c = convertMeshTriPointsToMeshContour(grid, {inFace(grid, start), inFace(grid, end)}, SearchPathSettings{});
    ASSERT_TRUE(c) << c.error();
    // Start point, crossing, end point.
    ASSERT_EQ(c->points.size(), 3u);
    const HEdgeId* h = std::get_if<HEdgeId>(&c->points[1].element);
    ASSERT_TRUE(h);
    EXPECT_EQ(grid.HERight(*h), start);
    EXPECT_EQ(grid.HELeft(*h), end);
  }
}

TEST(SurfacePointContours, ErrorsComeBackAsTexts) {
  const Tessel grid = testmesh::grid(4);
  const MeshFacePoint a = inFace(grid, FaceId(0)), b = inFace(grid, FaceId(20));
  // The callback's own text must reach the caller unchanged.
  const auto failing = [](const MeshFacePoint&, const MeshFacePoint&, int, int)
      -> tl::expected<std::vector<MeshEdgePoint>, std::string> { return tl::unexpected(std::string("no way")); };
  EXPECT_EQ(convertMeshTriPointsToMeshContour(grid, {a, b}, failing).error(), "no way");

  // An id past the last half-edge and a default point are both refused, and the message names the
  // position in the input list, here 1.
  const MeshFacePoint dead(HEdgeId(9999), TriPoint<double>(0.2, 0.2));
  for (const MeshFacePoint& bad : {dead, MeshFacePoint()}) {
    const auto c = convertMeshTriPointsToMeshContour(grid, {a, bad}, SearchPathSettings{});
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Surface point 1 is not on the mesh");
  }

  // Paths that pass nowhere near the middle point leave it no edge to orient.
  const Tessel big = testmesh::grid(8);
  // The grid has 9 vertices to a row and 81 in all, so these edges lie in opposite corners. The
  // face in cell (5, 5) uses vertices from 50 to 60 and touches neither.
  const HEdgeId nearStart = big.HalfEdge(VertId(0), VertId(1)), nearEnd = big.HalfEdge(VertId(79), VertId(80));
  const auto elsewhere = [&](const MeshFacePoint&, const MeshFacePoint&, int i, int)
      -> tl::expected<std::vector<MeshEdgePoint>, std::string> {
    return std::vector<MeshEdgePoint>{MeshEdgePoint(i == 0 ? nearStart : nearEnd, 0.5)};
  };
  const MeshFacePoint mid = inFace(big, cellFace(big, 5, 5));
  const auto c = convertMeshTriPointsToMeshContour(big, {inFace(big, FaceId(0)), mid, inFace(big, FaceId(3))},
                                                   elsewhere);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "Surface point 1 lies inside a face that its contour neighbours do not touch");
}

TEST(SurfacePointContours, SplinePointsAreProjectedIntoAContour) {
  const Tessel sphere = testmesh::sphere(16, 32);
  EXPECT_TRUE(convertSplinePointsToSurfaceSplitPoints(sphere, {{2, 0, 0}})->points.empty());
  // The first list has one point and the second only two distinct ones; both are too short, as
  // with surface points.
  const Vector3d p0(1.5, 0.1, 0.3), p1(0.1, 1.5, 0.2);
  EXPECT_TRUE(convertSplinePointsToSurfaceSplitPoints(sphere, {p0, p1, p0})->points.empty());

  std::vector<Vector3d> ring;
  // The points lie about 1.44 from the centre, outside the sphere, so they must be projected. Five
  // steps of 1.25 rad do not come full circle, and the contour stays open until the first point is
  // repeated.
  for (int k = 0; k < 5; ++k) ring.emplace_back(1.4 * std::cos(0.2 + 1.25 * k), 1.4 * std::sin(0.2 + 1.25 * k), 0.35);
  const auto open = convertSplinePointsToSurfaceSplitPoints(sphere, ring);
  ASSERT_TRUE(open) << open.error();
  EXPECT_FALSE(open->closed);
  // The extra records are the edges crossed between the projected points.
  EXPECT_GT(open->points.size(), ring.size());
  ring.push_back(ring.front());
  const auto closed = convertSplinePointsToSurfaceSplitPoints(sphere, ring);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_TRUE(closed->closed);
  EXPECT_EQ(closed->points.front().element, closed->points.back().element);
  // Flat faces dip a little below the unit sphere, which the tolerance allows for.
  for (const OneMeshContourPoint& p : closed->points) EXPECT_NEAR(p.position.length(), 1.0, 0.02);

  // With no surface to project onto, the result is an error, not an empty contour.
  EXPECT_FALSE(convertSplinePointsToSurfaceSplitPoints(Tessel(), ring));
}

// The path leaves f over the middle of the diagonal and returns over the same point. Unfolded this
// would give five records: start, crossing, q, crossing, end. The two coinciding crossings vanish
// and q is recorded on f, so three records on one face remain.
TEST(SurfacePointContours, CrossingsCloserThanTheToleranceFoldIntoAFacePoint) {
  const Tessel grid = testmesh::grid(4);
  const FaceId f = cellFace(grid, 1, 1);
  HEdgeId diag;
  for (const HEdgeId h : grid.HETriangleEdges(f))
    if (grid.GetEdgeLength(h) > 1.2) diag = h;
  const FaceId g = grid.HERight(diag);
  // Out of f into g and straight back over the same point of the diagonal.
  const auto sameCrossing = [&](const MeshFacePoint&, const MeshFacePoint&, int, int)
      -> tl::expected<std::vector<MeshEdgePoint>, std::string> { return std::vector<MeshEdgePoint>{{diag, 0.5}}; };
  const MeshFacePoint q = inFace(grid, g);
  std::vector<int> pivots;
  const MeshFacePoint back(grid.HalfEdge(f), TriPoint<double>(0.2, 0.2));
  const auto c = convertMeshTriPointsToMeshContour(grid, {inFace(grid, f), q, back}, sameCrossing, &pivots);
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(c->points.size(), 3u);
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // arguments.
  for (const OneMeshContourPoint& p : c->points) EXPECT_EQ(p.element, (std::variant<FaceId, HEdgeId, VertId>(f)));
  // Only the element of the middle record changes to f; its position is still that of q in g.
  EXPECT_LT(distance(c->points[1].position, facePoint(grid, q)), 1e-12);
  EXPECT_EQ(pivots, (std::vector<int>{0, 1, 2}));
}
