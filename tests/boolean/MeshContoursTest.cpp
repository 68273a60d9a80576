/*
 * Tests the conversion of surface paths and of mesh-mesh crossings into contours whose points sit
 * on a vertex, an edge or a face of one mesh. Paths are filtered, their edge points turned to face
 * the direction of travel, and the result marked closed or open. Crossings are shared by two
 * meshes, so they are converted once per mesh, each time in that mesh's own coordinates. The last
 * test divides the faces in which contours start and follows the face map through the division.
 */
#include <gtest/gtest.h>

#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/VectorExpect.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Vertex (i, j) of testmesh::grid(n) sits at (i, j, 0).
VertId at(int n, int i, int j) { return VertId(j * (n + 1) + i); }

// The parameter t runs from a to b: 0.3 on the edge from (1, 0) to (1, 1) is the point (1, 0.3). A
// vertex is therefore written as t = 0 on a half-edge leaving it.
MeshEdgePoint edgePoint(const Tessel& m, VertId a, VertId b, double t) { return {m.HalfEdge(a, b), t}; }
MeshEdgePoint vertexPoint(const Tessel& m, VertId v) { return {m.HalfEdge(v), 0}; }

bool isEdge(const OneMeshContourPoint& p) { return std::holds_alternative<HEdgeId>(p.element); }

}  // namespace

TEST(SurfacePathsToMeshContours, FilterDropsRepeatsAbsorbedAndBoundaryPoints) {
  const int n = 4;
  const Tessel g = testmesh::grid(n);
  // An interior vertex, number 2 * 5 + 2 = 12, with six spokes.
  const VertId c = at(n, 2, 2);
  // Crossing the spokes of c, then touching c: the spoke points before it go,
  // and so does the spoke point right after it.
  const std::vector<MeshEdgePoint> touching{edgePoint(g, at(n, 1, 1), at(n, 1, 2), 0.5),
                                            edgePoint(g, at(n, 1, 2), c, 0.5), vertexPoint(g, c),
                                            edgePoint(g, c, at(n, 3, 2), 0.4), edgePoint(g, at(n, 3, 2), at(n, 3, 3), 0.5)};
  // Two points inside one edge keep the first; an inner point on a boundary
  // edge goes, the first and last stay.
  const std::vector<MeshEdgePoint> repeated{edgePoint(g, at(n, 0, 0), at(n, 1, 0), 0.5),
                                            edgePoint(g, at(n, 1, 0), at(n, 1, 1), 0.3),
                                            edgePoint(g, at(n, 1, 1), at(n, 1, 0), 0.4),
                                            edgePoint(g, at(n, 1, 0), at(n, 2, 0), 0.5),
                                            edgePoint(g, at(n, 2, 0), at(n, 2, 1), 0.5),
                                            edgePoint(g, at(n, 2, 0), at(n, 3, 0), 0.5)};
  // Each path gives one contour at the same index, even the empty one, so the results can be read
  // by position. Of the six repeated points, the second one on the edge (1, 0)-(1, 1) and the
  // inner one at (1.5, 0) go, which leaves four.
  const auto contours = convertSurfacePathsToMeshContours(g, {touching, repeated, {touching[0]}, {}});
  ASSERT_EQ(contours.size(), 4u);
  const auto& t = contours[0].points;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_TRUE(isEdge(t[0]));
  EXPECT_EQ(std::get<VertId>(t[1].element), c);
  EXPECT_TRUE(isEdge(t[2]));
  expectNear(t[2].position, {3, 2.5, 0});
  const auto& r = contours[1].points;
  ASSERT_EQ(r.size(), 4u);
  expectNear(r[0].position, {0.5, 0, 0});
  expectNear(r[1].position, {1, 0.3, 0});
  expectNear(r[2].position, {2, 0.5, 0});
  expectNear(r[3].position, {2.5, 0, 0});
  // One point: open, its half-edge as given.
  ASSERT_EQ(contours[2].points.size(), 1u);
  EXPECT_FALSE(contours[2].closed);
  // A lone point has no neighbour to give a direction, so there is nothing to orient it by.
  EXPECT_EQ(std::get<HEdgeId>(contours[2].points[0].element), touching[0].hedge);
  EXPECT_TRUE(contours[3].points.empty());
}

TEST(SurfacePathsToMeshContours, OrientsEdgePointsFromRightFaceIntoLeftFace) {
  const int n = 4;
  const Tessel g = testmesh::grid(n);
  const VertId c = at(n, 2, 2);
  // A loop over the spokes of c, each given on an arbitrary side.
  std::vector<MeshEdgePoint> loop;
  bool flipSide = false;
  for (const HEdgeId o : g.HEOneRingNextIter(g.HalfEdge(c), true)) {
    // At t = 0.5 a half-edge and its twin name the same point, so switching sides changes the
    // orientation and leaves the position alone.
    loop.push_back(flipSide ? MeshEdgePoint{twin(o), 0.5} : MeshEdgePoint{o, 0.5});
    flipSide = !flipSide;
  }
  ASSERT_EQ(loop.size(), 6u);
  loop.push_back(loop.front());
  const auto contours = convertSurfacePathsToMeshContours(g, {loop});
  const OneMeshContour& k = contours[0];
  EXPECT_TRUE(k.closed);
  ASSERT_EQ(k.points.size(), 7u);
  // The last point repeats the first, so these six pairs include the step that closes the loop.
  for (size_t i = 0; i + 1 < k.points.size(); ++i) {
    const HEdgeId h = std::get<HEdgeId>(k.points[i].element);
    const HEdgeId next = std::get<HEdgeId>(k.points[i + 1].element);
    // The next point lies on h's left face, so h's left face is next's right face.
    EXPECT_EQ(g.HELeft(h), g.HERight(next)) << i;
  }
  // Changing the last parameter opens it.
  loop.back().t = 0.5000001;
  // Closing needs the end parameters to agree exactly; a difference of 1e-7 is enough to leave the
  // contour open.
  EXPECT_FALSE(convertSurfacePathsToMeshContours(g, {loop})[0].closed);
}

TEST(OneMeshIntersectionContours, EdgeOnItsOwnMeshFaceOnTheOtherWithTheTransform) {
  const Tessel a = testmesh::triangle();  // (0,0,0) (1,0,0) (0,1,0)
  const Tessel b = Tessel(std::vector<Vector3d>{{0.2, 0.2, -1}, {0.25, 0.2, 1}, {0.2, 0.25, 1}},
                          std::vector<int>{0, 1, 2});
  const Affine3d xf = Affine3d::translation({0.05, 0.05, 0});
  const CoordinateConverters conv = getCoordinateConverters(a, b, &xf);
  const HEdgeId bEdge = b.HalfEdge(VertId(0), VertId(1));
  // The false flag makes this an edge of b crossing a face of a. On a the point therefore becomes
  // a face point, and on b an edge point.
  const ContinuousContours contours{{{bEdge, FaceId(0), false}}};
  const auto onA = getOneMeshIntersectionContours(a, b, contours, true, conv, &xf);
  const auto onB = getOneMeshIntersectionContours(a, b, contours, false, conv, &xf);
  ASSERT_EQ(onA[0].points.size(), 1u);
  EXPECT_EQ(std::get<FaceId>(onA[0].points[0].element), FaceId(0));
  EXPECT_EQ(std::get<HEdgeId>(onB[0].points[0].element), bEdge);
  EXPECT_FALSE(onA[0].closed);
  // Shifted, the edge runs from (0.25, 0.25, -1) to (0.3, 0.25, 1) and meets z = 0 halfway, at
  // (0.275, 0.25, 0). In b's own coordinates the same point is (0.225, 0.2, 0), so the two results
  // differ by the shift.
  expectNear(onA[0].points[0].position, {0.275, 0.25, 0}, 1e-7);
  expectNear(onA[0].points[0].position - onB[0].points[0].position, {0.05, 0.05, 0}, 1e-7);
}

TEST(DivideLoneContourFaces, DividesEachStartingFaceOnceAndSkipsOthers) {
  Tessel g = testmesh::grid(2);
  const size_t faces = g.ValidFaceCount();
  HashMap<FaceId, FaceId> map{{FaceId(3), FaceId(40)}};
  const std::vector<OneMeshContour> contours{
      {{{FaceId(3), {}}, {FaceId(3), {}}}, true},
      {{{FaceId(3), {}}}, false},
      {{}, false},                                // no point
      {{{g.HalfEdge(VertId(0), VertId(1)), {}}}, false},  // starts on an edge
      {{{FaceId(1), {}}}, false}};
  divideLoneContourFaces(g, contours, &map);
  // Faces 3 and 1 are each replaced by three, a gain of two apiece, although two contours start in
  // face 3.
  EXPECT_EQ(g.ValidFaceCount(), faces + 4);
  EXPECT_TRUE(testmesh::consistent(g));
  int inherited = 0;
  for (const auto& [f, origin] : map) inherited += origin == FaceId(40);
  // Face 3 and its two new faces carry origin 40. The other two of the five entries come from
  // dividing face 1, which had no entry before.
  EXPECT_EQ(inherited, 3);
  EXPECT_EQ(map.size(), 5u);
}
