/*
 * Checks how a path over a triangle mesh is pulled straight, from unfolding a strip of triangles
 * up to reducing a whole path. A path is a list of edge points between a start and an end inside
 * faces, and an edge point at parameter 0 or 1 sits on a vertex. Most cases use flat grids, where
 * the shortest path is the straight segment and its length is known. The last test uses a saddle,
 * where going through the vertex is already shortest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/GeodesicReduction.h"
#include "Tessel/paths/TriangleStripUnfolder.h"
#include "support/MeshBuilders.h"
#include "support/SurfacePointFixtures.h"
#include "support/VectorExpect.h"

using namespace wold;
using namespace wold::alg;
using testmesh::locate;
using testmesh::pathLength;

namespace {

// Grid vertex (i, j) of grid(n) is (n + 1) j + i.
HEdgeId between(const Tessel& mesh, int a, int b) { return mesh.HalfEdge(VertId(a), VertId(b)); }

}  // namespace

// grid(1): faces (0, 1, 3) and (0, 3, 2) share the diagonal 0-3.
TEST(TriangleStripUnfolder, OneEdgeStripCrossesWhereTheStraightSegmentDoes) {
  const Tessel mesh = testmesh::grid(1);
  TriangleStripUnfolder unfolder(mesh);
  unfolder.reset();
  MeshFacePoint start = locate(mesh, {0.8, 0.2, 0});
  // The start lies below the diagonal x = y and the end above it, so the strip has just this one
  // edge to cross.
  const MeshFacePoint end = locate(mesh, {0.2, 0.6, 0});
  MeshEdgePoint crossing{between(mesh, 3, 0), 0.5};
  unfolder.start(start, crossing);
  std::vector<double> reports;
  unfolder.find(end, [&](double v) { reports.push_back(v); });
  ASSERT_EQ(reports.size(), 1u);
  // The segment meets x = y at 0.6 of its length: 0.8 - 0.6 * 0.6 = 0.44. The report counts from
  // the destination of the half-edge, hence 1 - reports[0].
  expectNear(edgePoint(mesh, {crossing.hedge, 1 - reports[0]}), {0.44, 0.44, 0}, 1e-12);
}

// grid(2): a strip entering over edge 1-4 continues only over an edge of the
// triangle beyond it.
TEST(TriangleStripUnfolder, NextEdgeAcceptsTheTwinAndRejectsForeignEdges) {
  const Tessel mesh = testmesh::grid(2);
  TriangleStripUnfolder unfolder(mesh);
  unfolder.reset();
  MeshFacePoint start = locate(mesh, {0.9, 0.3, 0});
  MeshEdgePoint first{between(mesh, 1, 4), 0.5};
  unfolder.start(start, first);

  // Edge 4-7 touches the triangle beyond 1-4 at vertex 4 but is not one of its sides. The rejected
  // point must come back unchanged.
  MeshEdgePoint foreign{between(mesh, 4, 7), 0.3};
  const MeshEdgePoint before = foreign;
  EXPECT_FALSE(unfolder.nextEdge(foreign));
  EXPECT_EQ(foreign, before);

  const FaceId beyond = mesh.HELeft(twin(first.hedge));
  ASSERT_TRUE(beyond.isValid());
  HEdgeId other;
  // Either of the two remaining sides would do; the loop keeps the last one.
  for (HEdgeId h : mesh.HETriangleEdges(beyond))
    if (edgeOf(h) != edgeOf(first.hedge)) other = h;
  // Given from the far side, the point is turned into the strip's own half-edge, and its parameter
  // changes with it: 1 - 0.25 = 0.75.
  MeshEdgePoint viaTwin{twin(other), 0.25};
  EXPECT_TRUE(unfolder.nextEdge(viaTwin));
  EXPECT_EQ(viaTwin.hedge, other);
  EXPECT_EQ(viaTwin.t, 0.75);
}

TEST(ReducePath, NoIterationsOrDeadEntriesLeaveThePathAsItIs) {
  const Tessel mesh = testmesh::grid(2);
  const MeshFacePoint start = locate(mesh, {0.2, 0.9, 0}), end = locate(mesh, {1.8, 1.3, 0});
  const std::vector<MeshEdgePoint> vertexPath{{mesh.HalfEdge(VertId(4)), 0}};
  const std::vector<MeshEdgePoint> deadPath{{mesh.HalfEdge(VertId(4)), 0}, {HEdgeId(9999), 0.5}};
  // Four reasons to do nothing: no iterations, a negative count, a path entry whose half-edge does
  // not exist, and a start without a valid half-edge. Each must return 0.
  const struct {
    std::vector<MeshEdgePoint> path;
    MeshFacePoint start;
    int maxIter;
  } cases[] = {{vertexPath, start, 0}, {vertexPath, start, -3}, {deadPath, start, 5},
               {vertexPath, MeshFacePoint(HEdgeId(-1), {}), 5}};
  for (const auto& c : cases) {
    // reducePath edits the path in place, so it works on a copy and c.path stays available for the
    // comparison.
    std::vector<MeshEdgePoint> path = c.path;
    EXPECT_EQ(reducePath(mesh, c.start, path, end, c.maxIter), 0);
    EXPECT_EQ(path, c.path);
  }
}

// Both ends lie in triangles at vertex 4 = (1, 1); the straight line passes
// above it, below it, and with the ends swapped (the other rotation side).
TEST(ReducePath, PassageBesideAFlatVertexBecomesStraight) {
  const Tessel mesh = testmesh::grid(2);
  const struct {
    Vector3d a, b;
  } cases[] = {{{0.2, 0.9, 0}, {1.8, 1.3, 0}}, {{1.8, 1.3, 0}, {0.2, 0.9, 0}}, {{0.9, 0.2, 0}, {1.1, 1.9, 0}},
               {{1.1, 1.9, 0}, {0.9, 0.2, 0}}, {{0.6, 0.9, 0}, {1.2, 1.9, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << " " << c.a.y);
    const MeshFacePoint start = locate(mesh, c.a), end = locate(mesh, c.b);
    // The path starts out pinned to vertex 4. In the first case the straight line passes x = 1 at
    // y = 1.1, so the path has to leave the vertex and cross edges beside it.
    std::vector<MeshEdgePoint> path{{mesh.HalfEdge(VertId(4)), 0}};
    reducePath(mesh, start, path, end, 10);
    ASSERT_FALSE(path.empty());
    for (const MeshEdgePoint& e : path) EXPECT_FALSE(e.inVertex());
    EXPECT_NEAR(pathLength(mesh, start, path, end), distance(c.a, c.b), 1e-6);
  }
}

TEST(ReducePath, AGeodesicIsDoneAfterOneIteration) {
  const Tessel mesh = testmesh::grid(4);
  const MeshFacePoint start = locate(mesh, {0.3, 0.6, 0}), end = locate(mesh, {3.7, 2.1, 0});
  // A zigzag along edges: every vertex (i, 1) for i = 1..3, then (3, 2).
  std::vector<MeshEdgePoint> path;
  for (int v : {6, 7, 8, 13}) path.push_back({mesh.HalfEdge(VertId(v)), 0});
  reducePath(mesh, start, path, end, 20);
  const double straight = distance(Vector3d(0.3, 0.6, 0), Vector3d(3.7, 2.1, 0));
  EXPECT_NEAR(pathLength(mesh, start, path, end), straight, 1e-6);
  // The path is already straight, so the first iteration finds nothing to improve and the count
  // stops at 1 instead of using up the 20 allowed.
  EXPECT_EQ(reducePath(mesh, start, path, end, 20), 1);
}

TEST(ReducePath, CrossingOfTheStartAndEndTriangleIsRemoved) {
  const Tessel mesh = testmesh::grid(1);
  // Both points have x > y and so share face (0, 1, 3). The detour to the diagonal is not needed,
  // and an empty path means a direct segment.
  const MeshFacePoint start = locate(mesh, {0.7, 0.1, 0}), end = locate(mesh, {0.9, 0.5, 0});
  std::vector<MeshEdgePoint> path{{between(mesh, 0, 3), 0.5}};
  reducePath(mesh, start, path, end, 5);
  EXPECT_TRUE(path.empty());
}

TEST(ReducePath, RepeatedEntriesAtOneVertexCollapse) {
  const Tessel mesh = testmesh::grid(2);
  const MeshFacePoint start = locate(mesh, {0.2, 0.9, 0}), end = locate(mesh, {1.8, 1.3, 0});
  // All three entries mean vertex 4: parameter 1 on the twin is the same point as parameter 0 on
  // the half-edge.
  std::vector<MeshEdgePoint> path{{mesh.HalfEdge(VertId(4)), 0}, {twin(mesh.HalfEdge(VertId(4))), 1},
                                  {mesh.HalfEdge(VertId(4)), 0}};
  reducePath(mesh, start, path, end, 10);
  EXPECT_NEAR(pathLength(mesh, start, path, end), distance(Vector3d(0.2, 0.9, 0), Vector3d(1.8, 1.3, 0)), 1e-6);
}

// A saddle: the ring alternates up and down around the centre, so the fan
// angle on either side of a path across it exceeds 180 degrees.
TEST(BypassVertex, KeepsASaddleVertex) {
  std::vector<Vector3d> p{{0, 0, 0}};
  const int k = 8;
  for (int i = 0; i < k; ++i)
    p.emplace_back(std::cos(2 * M_PI * i / k), std::sin(2 * M_PI * i / k), i % 2 ? 1.5 : -1.5);
  std::vector<Index<VertId, 3>> f;
  for (int i = 0; i < k; ++i) f.push_back({VertId(0), VertId(1 + i), VertId(1 + (i + 1) % k)});
  const Tessel mesh(p, f);
  // The two points sit in the middle of opposite triangles, 0 and 4. Four triangle angles lie
  // between them on either side, about 473 degrees, so neither way round is shorter than going
  // through the centre.
  const MeshFacePoint prev = getMeshFacePoint(mesh, FaceId(0), (p[0] + p[1] + p[2]) / 3);
  const MeshFacePoint next = getMeshFacePoint(mesh, FaceId(4), (p[0] + p[5] + p[6]) / 3);
  std::vector<MeshEdgePoint> pending, alt;
  std::vector<Vector2d> unfold;
  EXPECT_FALSE(bypassVertex(mesh, next, VertId(0), prev, pending, unfold, alt));
  EXPECT_TRUE(pending.empty());
}
