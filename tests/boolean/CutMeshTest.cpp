#include <gtest/gtest.h>

#include <cmath>

#include "Tessel/boolean/CollidingEdgeTris.h"
#include "Tessel/boolean/CutMesh.h"
#include "Tessel/boolean/IntersectionContours.h"
#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Rodrigues' rotation about a unit axis.
Matrix3d rotation(const Vector3d& k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return Matrix3d(Vector3d(c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y),
                  Vector3d(t * k.x * k.y + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x),
                  Vector3d(t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, c + t * k.z * k.z));
}

VertId at(int n, int i, int j) { return VertId(j * (n + 1) + i); }

OneMeshContourPoint edgePoint(const Tessel& m, VertId a, VertId b, double t) {
  return {m.HalfEdge(a, b), (1 - t) * m.GetVertex(a) + t * m.GetVertex(b)};
}
OneMeshContourPoint vertexPoint(const Tessel& m, VertId v) { return {v, m.GetVertex(v)}; }

// Largest distance from a new face's corners to the input face it maps to.
double worstMappingDistance(const Tessel& before, const Tessel& after, const std::vector<FaceId>& faceMap) {
  double worst = 0;
  for (const FaceId f : after.FaceIndexIter()) {
    const FaceId origin = faceMap[size_t(f.id)];
    if (origin.id < 0) return 1e9;
    for (const VertId v : after.GetFaceVerts(f))
      worst = std::max(worst, std::sqrt(before.TrianglePointSquaredDistance(origin, after.GetVertex(v))));
  }
  return worst;
}

struct CutPair {
  Tessel a, b;  // the inputs, with the faces of lone contours divided
  Tessel cutA, cutB;
  CutMeshResult resultA, resultB;
  std::vector<FaceId> mapA, mapB;
};

bool isLone(const OneMeshContour& c) {
  for (const auto& p : c.points)
    if (!std::holds_alternative<FaceId>(p.element)) return false;
  return true;
}

// Cuts both meshes along their intersection contours (b mapped by xf), first
// dividing the faces that hold a whole contour, as the booleans do, so that
// every contour crosses edges of both meshes.
void cutBoth(const Tessel& a, const Tessel& b, const Affine3d* xf, size_t* contourCount, CutPair& r) {
  r = CutPair{a, b, {}, {}, {}, {}, {}, {}};
  std::vector<OneMeshContour> onA, onB;
  for (int pass = 0; pass < 100; ++pass) {
    const CoordinateConverters conv = getCoordinateConverters(r.a, r.b, xf);
    const PreciseCollisionResult x = findCollidingEdgeTrisPrecise(r.a, r.b, conv.toInt, xf);
    AccumulativeSet set = buildAccumulativeSet(r.a, r.b, x.aEdgesBFaces, x.bEdgesAFaces);
    parallelPrepareLinkedLists(x.aEdgesBFaces, x.bEdgesAFaces, set);
    const ContinuousContours contours = orderIntersectionContours(set, x.aEdgesBFaces, x.bEdgesAFaces);
    *contourCount = contours.size();
    for (const auto& c : contours) EXPECT_EQ(c.front(), c.back());
    onA = getOneMeshIntersectionContours(r.a, r.b, contours, true, conv, xf);
    onB = getOneMeshIntersectionContours(r.a, r.b, contours, false, conv, xf);
    std::vector<OneMeshContour> loneA, loneB;
    for (const auto& c : onA)
      if (isLone(c)) loneA.push_back(c);
    for (const auto& c : onB)
      if (isLone(c)) loneB.push_back(c);
    if (loneA.empty() && loneB.empty()) break;
    ASSERT_LT(pass, 99) << "lone contours remain";
    divideLoneContourFaces(r.a, loneA, nullptr);
    divideLoneContourFaces(r.b, loneB, nullptr);
  }
  r.cutA = r.a;
  r.cutB = r.b;
  r.resultA = cutMesh(r.cutA, onA, {&r.mapA, nullptr});
  r.resultB = cutMesh(r.cutB, onB, {&r.mapB, nullptr});
}

void expectClosedManifoldCut(const Tessel& before, Tessel& after, const CutMeshResult& cut,
                             const std::vector<FaceId>& map, double tol) {
  EXPECT_FALSE(cut.failed);
  EXPECT_TRUE(cut.failedFaces.none());
  EXPECT_FALSE(cut.cutPaths.empty());
  EXPECT_TRUE(testmesh::consistent(after)) << testmesh::checkConsistency(after);
  EXPECT_TRUE(after.IsClosed());
  for (const EdgeId e : after.EdgeIndicesIter()) ASSERT_EQ(after.GetEdgeTriangles(e)[1].isValid(), true) << e.id;
  EXPECT_LT(worstMappingDistance(before, after, map), tol);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(after), MeshUtils::ComputeMeshSurfaceArea(before),
              1e-9 * MeshUtils::ComputeMeshSurfaceArea(before) + 1e-12);
  for (const auto& path : cut.cutPaths)
    for (size_t k = 0; k + 1 < path.size(); ++k) {
      ASSERT_TRUE(after.Valid(path[k]));
      EXPECT_EQ(after.HEDest(path[k]), after.HEOrg(path[k + 1]));
    }
}

// Cuts both meshes along their contours and checks both; the contour count.
size_t expectBothCutsClosed(const Tessel& a, const Tessel& b, const Affine3d& xf, double tol) {
  size_t contours = 0;
  CutPair r;
  cutBoth(a, b, &xf, &contours, r);
  if (testing::Test::HasFatalFailure()) return contours;
  expectClosedManifoldCut(r.a, r.cutA, r.resultA, r.mapA, tol);
  expectClosedManifoldCut(r.b, r.cutB, r.resultB, r.mapB, tol);
  return contours;
}

}  // namespace

TEST(CutMesh, ContourAlongExistingEdgesCutsNothing) {
  const int n = 3;
  Tessel g = testmesh::grid(n);
  const size_t faces = g.ValidFaceCount();
  const std::vector<OneMeshContour> contours{
      {{vertexPoint(g, at(n, 1, 1)), vertexPoint(g, at(n, 2, 1)), vertexPoint(g, at(n, 2, 2))}, false}};
  std::vector<FaceId> map;
  const CutMeshResult r = cutMesh(g, contours, {&map, nullptr});
  EXPECT_EQ(g.ValidFaceCount(), faces);
  ASSERT_EQ(r.cutPaths.size(), 1u);
  ASSERT_EQ(r.cutPaths[0].size(), 2u);
  EXPECT_EQ(r.cutPaths[0][0], g.HalfEdge(at(n, 1, 1), at(n, 2, 1)));
  EXPECT_EQ(r.cutPaths[0][1], g.HalfEdge(at(n, 2, 1), at(n, 2, 2)));
  for (size_t f = 0; f < map.size(); ++f) EXPECT_EQ(map[f], FaceId(int(f)));
}

TEST(CutMesh, TwoPointsOnOneEdgeSplitItTwiceAndFillBothFacesOnce) {
  const int n = 2;
  Tessel g = testmesh::grid(n);
  const Tessel before = g;
  const VertId a = at(n, 1, 0), b = at(n, 1, 1);  // interior edge x = 1, 0 <= y <= 1
  const Vector3d left{0.9, 0.5, 0}, right{1.4, 0.6, 0};
  const FaceId lf = g.HELeft(g.HalfEdge(a, b)), rf = g.HERight(g.HalfEdge(a, b));
  // Contours cross the edge at y = 0.7 and y = 0.3, the second given later.
  const std::vector<OneMeshContour> contours{
      {{{lf, left}, edgePoint(g, a, b, 0.7), {rf, right}}, false},
      {{{lf, {0.6, 0.05, 0}}, edgePoint(g, b, a, 0.7), {rf, {1.1, 0.2, 0}}}, false},
      // Beyond the far end of the split edge: the end vertex itself.
      {{edgePoint(g, a, b, 1.0), vertexPoint(g, at(n, 2, 1))}, false}};
  std::vector<FaceId> map;
  const CutMeshResult r = cutMesh(g, contours, {&map, nullptr});
  ASSERT_FALSE(r.failed);
  ASSERT_TRUE(r.failedFaces.none());
  EXPECT_TRUE(testmesh::consistent(g)) << testmesh::checkConsistency(g);
  EXPECT_LT(worstMappingDistance(before, g, map), 1e-12);
  // Two split vertices and the two ends along x = 1 between y = 0 and 1.
  int onEdge = 0;
  for (const VertId v : g.VertexIndicesIter())
    if (const Vector3d p = g.GetVertex(v); p.x == 1 && p.y >= 0 && p.y <= 1) ++onEdge;
  EXPECT_EQ(onEdge, 4);
  ASSERT_EQ(r.cutPaths.size(), 3u);
  for (const auto& path : r.cutPaths)
    for (const HEdgeId h : path) EXPECT_TRUE(g.Valid(h));
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(g), 4.0, 1e-12);
}

// Two contours that touch at one point of an edge without crossing: one
// turns about the edge's end a, the other about its end b. Whatever order
// they come in, the point nearer a must go to the contour about a, or the
// chords would cross in both faces.
TEST(CutMesh, ContoursThatTouchOnAnEdgeKeepApartOnBothSides) {
  const int n = 2;
  for (const bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst);
    Tessel g = testmesh::grid(n);
    const VertId a = at(n, 1, 0), b = at(n, 1, 1);
    const HEdgeId h = g.HalfEdge(a, b);
    auto third = [&](FaceId f) {
      for (const VertId v : g.GetFaceVerts(f))
        if (v != a && v != b) return v;
      return VertId();
    };
    const VertId l = third(g.HELeft(h)), r = third(g.HERight(h));
    const OneMeshContour aboutA{{edgePoint(g, l, a, 0.5), edgePoint(g, a, b, 0.5), edgePoint(g, a, r, 0.5)}, false};
    const OneMeshContour aboutB{{edgePoint(g, l, b, 0.5), edgePoint(g, a, b, 0.5), edgePoint(g, b, r, 0.5)}, false};
    testlog::LogCapture log;
    const CutMeshResult cut = cutMesh(g, aFirst ? std::vector<OneMeshContour>{aboutA, aboutB}
                                                : std::vector<OneMeshContour>{aboutB, aboutA});
    ASSERT_FALSE(cut.failed);
    ASSERT_TRUE(cut.failedFaces.none()) << (log.texts().empty() ? "" : log.texts().front());
    EXPECT_TRUE(testmesh::consistent(g)) << testmesh::checkConsistency(g);
    EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(g), 4.0, 1e-12);
  }
}

TEST(CutMesh, FacePointBetweenTwoEdgesGivesANewInnerVertex) {
  Tessel t = testmesh::triangle();
  const VertId v0(0), v1(1), v2(2);
  const std::vector<OneMeshContour> contours{
      {{edgePoint(t, v0, v1, 0.5), {FaceId(0), {0.3, 0.3, 0}}, edgePoint(t, v2, v0, 0.5)}, false}};
  std::vector<FaceId> map;
  CutEdgeFaceMap edgeFaces;
  const CutMeshResult r = cutMesh(t, contours, {&map, &edgeFaces});
  ASSERT_TRUE(r.failedFaces.none());
  EXPECT_EQ(edgeFaces.map.size(), t.ValidEdgeCount());  // every edge lies in face 0
  for (const auto& [e, f] : edgeFaces.map) EXPECT_EQ(f, 0) << e;
  EXPECT_EQ(t.ValidVertexCount(), 6u);  // three corners, two split vertices, the inner one
  EXPECT_EQ(t.ValidFaceCount(), 5u);  // five on the rim, one inside
  EXPECT_TRUE(testmesh::consistent(t)) << testmesh::checkConsistency(t);
  for (const FaceId f : t.FaceIndexIter()) {
    EXPECT_EQ(map[size_t(f.id)], FaceId(0));
    EXPECT_GT(t.GetFaceNormal(f, false).z, 0);  // counter-clockwise, as the input
  }
  ASSERT_EQ(r.cutPaths[0].size(), 2u);
  EXPECT_EQ(t.GetVertex(t.HEDest(r.cutPaths[0][0])), Vector3d(0.3, 0.3, 0));
}

TEST(CutMesh, ClosedContourOfEdgePointsEndsBackAtItsStart) {
  const int n = 4;
  Tessel g = testmesh::grid(n);
  const Tessel before = g;
  const VertId c = at(n, 2, 2);
  std::vector<MeshEdgePoint> loop;
  for (const HEdgeId o : g.HEOneRingNextIter(g.HalfEdge(c), true)) loop.push_back({o, 0.5});
  loop.push_back(loop.front());
  const auto contours = convertSurfacePathsToMeshContours(g, {loop});
  ASSERT_TRUE(contours[0].closed);
  const size_t verts = g.ValidVertexCount();
  std::vector<FaceId> map;
  const CutMeshResult r = cutMesh(g, contours, {&map, nullptr});
  ASSERT_TRUE(r.failedFaces.none());
  EXPECT_EQ(g.ValidVertexCount(), verts + 6);
  ASSERT_EQ(r.cutPaths[0].size(), 6u);
  EXPECT_EQ(g.HEDest(r.cutPaths[0].back()), g.HEOrg(r.cutPaths[0].front()));
  EXPECT_TRUE(testmesh::consistent(g)) << testmesh::checkConsistency(g);
  EXPECT_LT(worstMappingDistance(before, g, map), 1e-12);
}

TEST(CutMesh, CrossingCutsInOneFaceReportTheTriangulationError) {
  testlog::LogCapture log;
  Tessel t = testmesh::triangle();
  const VertId v0(0), v1(1), v2(2);
  const std::vector<OneMeshContour> contours{
      {{edgePoint(t, v0, v1, 0.5), edgePoint(t, v2, v0, 0.5)}, false},
      {{edgePoint(t, v0, v1, 0.2), edgePoint(t, v1, v2, 0.5)}, false}};
  const CutMeshResult r = cutMesh(t, contours);
  EXPECT_TRUE(r.cutPaths.empty());
  ASSERT_EQ(r.failedFaces.size(), 1u);
  EXPECT_TRUE(r.failedFaces.test(FaceId(0)));
  EXPECT_EQ(r.cdtVertices.size(), 7u);  // three corners and four cut vertices
  ASSERT_EQ(r.cdtPositions.size(), r.cdtVertices.size());
  const auto lines = log.texts();
  ASSERT_GE(lines.size(), 2u + r.cdtVertices.size());
  EXPECT_EQ(lines[0].rfind("CDT error: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Face ID: [0]");
  EXPECT_EQ(lines[2].rfind("vid: ", 0), 0u) << lines[2];
}

TEST(CutMesh, ClosedMeshCutAlongItsContourStaysClosedAndMapsEveryFace) {
  const Tessel a = testmesh::sphere(16, 32);
  const Tessel b = testmesh::sphere(12, 24, 0.8);
  const Affine3d shift = Affine3d::translation({0.9, 0.05, 0.03});
  // New vertices sit on the grid, a few grid steps (1.7e-9) off the planes.
  EXPECT_EQ(expectBothCutsClosed(a, b, shift, 1e-7), 1u);

  // The cut path on a has the part of a inside b on its left; on b, the part
  // of b outside a.
  size_t contours = 0;
  CutPair r;
  cutBoth(a, b, &shift, &contours, r);
  ASSERT_EQ(r.resultA.cutPaths.size(), 1u);
  int insideLeft = 0, outsideLeft = 0;
  for (const HEdgeId h : r.resultA.cutPaths[0]) insideLeft += isFaceCenterInside(r.cutA, r.cutA.HELeft(h), b, &shift);
  const Affine3d back = shift.inverse();
  for (const HEdgeId h : r.resultB.cutPaths[0]) outsideLeft += !isFaceCenterInside(r.cutB, r.cutB.HELeft(h), a, &back);
  EXPECT_EQ(insideLeft, int(r.resultA.cutPaths[0].size()));
  EXPECT_EQ(outsideLeft, int(r.resultB.cutPaths[0].size()));
}

TEST(CutMesh, ToothCopiesCutAlongTheirContoursStayClosed) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  // The copy moved 0.3 mm and turned 10 degrees about an oblique axis through
  // the centre: the crown has flat patches in coordinate planes, which a turn
  // about a coordinate axis would leave coplanar with their copies.
  const Vector3d centre = tooth.ComputeBoundBox().center();
  const Matrix3d turn = rotation(Vector3d(1, 2, 3).normalized(), 10 * M_PI / 180);
  const Affine3d xf = Affine3d::translation(centre + Vector3d(0.3, 0, 0)) * Affine3d::linear(turn) *
                      Affine3d::translation(-centre);
  EXPECT_GE(expectBothCutsClosed(tooth, tooth, xf, 1e-6), 1u);
}

TEST(CutMesh, UnjoinablePointsAndForeignElementsSetFailed) {
  const int n = 2;
  Tessel g = testmesh::grid(n);
  // The same vertex twice in a row cannot be joined: the cut goes on with
  // what was prepared and says it failed.
  const std::vector<OneMeshContour> repeated{
      {{edgePoint(g, at(n, 0, 1), at(n, 1, 1), 0.5), vertexPoint(g, at(n, 1, 2)), vertexPoint(g, at(n, 1, 2))}, false}};
  const CutMeshResult r = cutMesh(g, repeated);
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(testmesh::consistent(g)) << testmesh::checkConsistency(g);

  // Ids this mesh does not have are refused before anything changes.
  Tessel t = testmesh::triangle();
  const Tessel before = t;
  for (const OneMeshContourPoint& bad : {OneMeshContourPoint{FaceId(7), {}}, OneMeshContourPoint{HEdgeId(99), {}},
                                         OneMeshContourPoint{VertId(-3), {}}}) {
    const CutMeshResult f = cutMesh(t, {{{bad, vertexPoint(t, VertId(0))}, false}});
    EXPECT_TRUE(f.failed);
    EXPECT_TRUE(f.cutPaths.empty());
    EXPECT_EQ(t.ValidFaceCount(), before.ValidFaceCount());
    EXPECT_EQ(t.GetTimeStamp(), before.GetTimeStamp());
  }
}
