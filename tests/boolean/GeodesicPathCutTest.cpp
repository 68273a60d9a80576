#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/boolean/GeodesicPathCut.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshGeodesicPath.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/PathFixtures.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Points on a sphere of the given radius at latitude lat and eight longitudes.
std::vector<Vector3d> latitudeRing(double radius, double lat) {
  std::vector<Vector3d> out;
  for (int k = 0; k < 8; ++k) {
    const double lon = 0.1 + k * 0.785;
    out.push_back(radius * Vector3d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)));
  }
  return out;
}

double area(const Tessel& m) { return MeshUtils::ComputeMeshSurfaceArea(m); }
size_t boundaryLoops(const Tessel& m) { return findBounaryLoops(m, true).size(); }

VertId gridVertex(int n, int i, int j) { return VertId(j * (n + 1) + i); }

// Torus about the z axis, major radius 3, minor radius 1.
Tessel torus(int nu, int nv) {
  std::vector<double> coords;
  std::vector<int> faces;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
      for (double c : {(3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v)})
        coords.push_back(c);
      auto at = [&](int a, int b) { return (a % nu) * nv + b % nv; };
      for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        faces.push_back(c);
    }
  return Tessel(coords, faces);
}

}  // namespace

TEST(GeodesicPathCut, ClosedPathAroundAPatchCutsItOutAsInside) {
  const Tessel grid = testmesh::grid(10);
  MeshGeodesicPath op(grid);
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{{3.3, 3.2, 0}, {6.7, 3.3, 0}, {6.6, 6.8, 0}, {3.2, 6.7, 0}}));
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);

  const std::shared_ptr<Tessel> in = op.GetInsideCuttingMesh(false);
  const std::shared_ptr<Tessel> out = op.GetOutsideCuttingMesh(false);
  ASSERT_TRUE(in && out);
  // Paths on a plane are straight: the patch is the control points' quadrilateral.
  EXPECT_NEAR(area(*in), 11.91, 1e-6);
  EXPECT_NEAR(area(*in) + area(*out), 100.0, 1e-9);
  EXPECT_EQ(boundaryLoops(*in), 1u);
  EXPECT_EQ(boundaryLoops(*out), 2u);  // the grid's own border stays with the rest
  EXPECT_TRUE(testmesh::consistent(*in));

  const std::shared_ptr<Tessel> filledIn = op.GetInsideCuttingMesh(true);
  const std::shared_ptr<Tessel> filledOut = op.GetOutsideCuttingMesh(true);
  ASSERT_TRUE(filledIn && filledOut);
  EXPECT_EQ(boundaryLoops(*filledIn), 0u);
  EXPECT_EQ(boundaryLoops(*filledOut), 1u);
  EXPECT_TRUE(testmesh::consistent(*filledOut));
  // The operator's mesh is never cut.
  EXPECT_EQ(grid.ValidFaceCount(), 200u);
}

TEST(GeodesicPathCut, GettersNeedTheLoopFlagAndOneContour) {
  testlog::LogCapture log;
  const Tessel grid = testmesh::grid(10);
  MeshGeodesicPath op(grid);
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{{3.3, 3.2, 0}, {6.7, 3.3, 0}, {6.6, 6.8, 0}, {3.2, 6.7, 0}}));
  EXPECT_EQ(op.GetInsideCuttingMesh(false), nullptr);  // no run yet
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);
  op.SetLoop(false);
  EXPECT_EQ(op.GetInsideCuttingMesh(false), nullptr);
  EXPECT_EQ(op.GetOutsideCuttingMesh(true), nullptr);

  const alg::OneMeshContour c = op.GetContours().front();
  EXPECT_EQ(getCuttingMesh(grid, {}, true, false), nullptr);
  EXPECT_EQ(getCuttingMesh(grid, {c, c}, true, false), nullptr);
  EXPECT_TRUE(log.lines().empty());

  // Loop turned on after an open run: the open contour is cut and does not close.
  op.SetLoop(false);
  ASSERT_EQ(op.Update({})->code, 0);
  op.SetLoop(true);
  EXPECT_EQ(op.GetInsideCuttingMesh(false), nullptr);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().front(),
            std::make_pair(4, std::string("Geodesic path cutting mesh failed, path start and end point are not connected")));
}

TEST(GeodesicPathCut, InsideOfAClosedSurfaceDependsOnTheLoopLength) {
  // A loop of length >= 5 takes the side nearer its centroid (the small cap);
  // a shorter one the larger side.
  const struct {
    double radius;
    bool capIsInside;
  } cases[] = {{1.0, true}, {0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const Tessel sphere = testmesh::sphere(24, 48, c.radius);
    MeshGeodesicPath op(sphere);
    ASSERT_TRUE(op.SetPoints(latitudeRing(c.radius, 0.6)));
    op.SetLoop(true);
    ASSERT_EQ(op.Update({})->code, 0);
    const std::shared_ptr<Tessel> in = op.GetInsideCuttingMesh(false);
    const std::shared_ptr<Tessel> out = op.GetOutsideCuttingMesh(false);
    ASSERT_TRUE(in && out);
    EXPECT_NEAR(area(*in) + area(*out), area(sphere), 1e-9);
    EXPECT_EQ(area(*in) < area(*out), c.capIsInside);
    const std::shared_ptr<Tessel> filled = op.GetOutsideCuttingMesh(true);
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->IsClosed());
  }
}

TEST(GeodesicPathCut, LoopThatDoesNotSeparateFailsAsATunnel) {
  testlog::LogCapture log;
  const Tessel ring = torus(48, 24);
  ASSERT_TRUE(Tessel(ring).IsClosed());
  // Around the tube: both sides of the cut stay joined the other way round.
  std::vector<Vector3d> pts;
  for (int k = 0; k < 8; ++k) {
    const double u = 0.05, v = 0.2 + k * 0.785;
    pts.emplace_back((3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v));
  }
  MeshGeodesicPath op(ring);
  ASSERT_TRUE(op.SetPoints(pts));
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);
  EXPECT_EQ(op.GetInsideCuttingMesh(true), nullptr);
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::make_pair(4, std::string("Geodesic path cutting mesh failed, inner area connected "
                                                        "outer area with tunnel or intersection")));
}

TEST(GeodesicPathCut, SqueezeDropsADetourAndRejoinsTheRing) {
  const int n = 4;
  const Tessel grid = testmesh::grid(n);
  auto he = [&](int i0, int j0, int i1, int j1) { return grid.HalfEdge(gridVertex(n, i0, j0), gridVertex(n, i1, j1)); };
  // Around the unit square at (1, 1) with a spike from (2, 2) out to (3, 2)
  // and back. Both half-edges into (2, 2) go, so (2, 1) leaves the ring, which
  // closes again over the cell's diagonal.
  const std::vector<HEdgeId> path = {he(1, 1, 2, 1), he(2, 1, 2, 2), he(2, 2, 3, 2), he(3, 2, 2, 2),
                                     he(2, 2, 1, 2), he(1, 2, 1, 1), HEdgeId(-1)};
  const std::vector<VertId> expected = {gridVertex(n, 1, 1), gridVertex(n, 2, 2), gridVertex(n, 1, 2),
                                        gridVertex(n, 1, 1)};
  EXPECT_EQ(testmesh::chainVertices(grid, squeezePath(grid, path)), expected);

  // A ring whose last vertex has no edge to its first stays as it was kept.
  const std::vector<HEdgeId> line = {he(0, 0, 1, 0), he(1, 0, 2, 0), he(2, 0, 3, 0)};
  EXPECT_EQ(squeezePath(grid, line), line);
}

TEST(GeodesicPathCut, ClosedPathAroundAToothCrownSplitsItsArea) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  const Tessel tooth = testdata::readObj(path);
  const Box3d box = tooth.ComputeBoundBox();
  const Vector3d size = box.max - box.min;
  // The tooth's long axis is the box's longest side; ring it at two thirds.
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (size[k] > size[axis]) axis = k;
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const Vector3d mid = 0.5 * (box.min + box.max);
  std::vector<Vector3d> ring;
  for (int k = 0; k < 12; ++k) {
    Vector3d p = mid;
    p[axis] = box.min[axis] + size[axis] * 0.66;
    p[u] += size[u] * std::cos(k * M_PI / 6);
    p[v] += size[v] * std::sin(k * M_PI / 6);
    ring.push_back(p);
  }
  MeshGeodesicPath op(tooth);
  ASSERT_TRUE(op.SetPoints(ring));
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);
  const std::shared_ptr<Tessel> in = op.GetInsideCuttingMesh(false);
  const std::shared_ptr<Tessel> out = op.GetOutsideCuttingMesh(false);
  ASSERT_TRUE(in && out);
  EXPECT_NEAR(area(*in) + area(*out), area(tooth), 1e-6 * area(tooth));
  EXPECT_GT(area(*in), 0.05 * area(tooth));
  EXPECT_GT(area(*out), 0.05 * area(tooth));

  Tessel closedTooth(tooth);
  if (!closedTooth.IsClosed()) GTEST_SKIP() << "the tooth has open borders";
  for (const auto& part : {op.GetInsideCuttingMesh(true), op.GetOutsideCuttingMesh(true)}) {
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->IsClosed());
  }
}

namespace {

double shoelace(const std::vector<Vector3d>& p) {
  double s = 0;
  for (size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return 0.5 * std::abs(s);
}

}  // namespace

// A path through crowded control points can cross or touch itself; the cut
// keeps the larger loop instead of failing on the crossing.
TEST(GeodesicPathCut, PathThatCrossesItselfKeepsItsLargerLoop) {
  const Tessel grid = testmesh::grid(10);
  // D -> E crosses A -> B at X close to A: a small loop X, E, A hangs off
  // the quadrilateral X, B, C, D.
  const Vector3d a{3.3, 3.2, 0}, b{6.7, 3.3, 0}, c{6.6, 6.8, 0}, d{3.2, 6.7, 0}, e{3.5, 3.0, 0};
  const double s = cross(e - d, a - d).z / cross(e - d, a - b).z;  // X = a + s (b - a)
  const Vector3d x = a + (b - a) * s;
  testlog::LogCapture log;
  MeshGeodesicPath op(grid);
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{a, b, c, d, e}));
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);
  const std::shared_ptr<Tessel> in = op.GetInsideCuttingMesh(false);
  const std::shared_ptr<Tessel> out = op.GetOutsideCuttingMesh(false);
  ASSERT_TRUE(in && out) << (log.texts().empty() ? "" : log.texts().front());
  EXPECT_NEAR(area(*in), shoelace({x, b, c, d}), 1e-3);
  EXPECT_NEAR(area(*in) + area(*out), 100.0, 1e-9);
  EXPECT_EQ(boundaryLoops(*in), 1u);
  EXPECT_TRUE(testmesh::consistent(*in)) << testmesh::checkConsistency(*in);
  EXPECT_TRUE(testmesh::consistent(*out)) << testmesh::checkConsistency(*out);
}

// Out into a face and straight back through the same point of an edge, as a
// path through crowded points does: the two edge points are one place, and
// the spike cuts nothing off.
TEST(GeodesicPathCut, SpikeBackThroughTheSamePointCutsLikeThePathWithoutIt) {
  const Tessel grid = testmesh::grid(10);
  MeshGeodesicPath op(grid);
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{{3.3, 3.2, 0}, {6.7, 3.3, 0}, {6.6, 6.8, 0}, {3.2, 6.7, 0}}));
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);
  const alg::OneMeshContour plain = op.GetContours().front();
  alg::OneMeshContour spiked = plain;
  size_t k = 1;
  while (k + 1 < spiked.points.size() && !std::holds_alternative<HEdgeId>(spiked.points[k].element)) ++k;
  ASSERT_LT(k + 1, spiked.points.size());
  const alg::OneMeshContourPoint at = spiked.points[k];
  const HEdgeId h = std::get<HEdgeId>(at.element);
  const FaceId f = grid.HELeft(h);
  ASSERT_TRUE(grid.Valid(f));
  const alg::OneMeshContourPoint tip{f, grid.GetFaceCenter(f)};
  const alg::OneMeshContourPoint back{twin(h), at.position};
  spiked.points.insert(spiked.points.begin() + std::ptrdiff_t(k + 1), {tip, back});

  testlog::LogCapture log;
  const std::shared_ptr<Tessel> expected = getCuttingMesh(grid, {plain}, true, false);
  const std::shared_ptr<Tessel> in = getCuttingMesh(grid, {spiked}, true, false);
  ASSERT_TRUE(expected && in) << (log.texts().empty() ? "" : log.texts().front());
  EXPECT_NEAR(area(*in), area(*expected), 1e-9);
  EXPECT_EQ(boundaryLoops(*in), 1u);
  EXPECT_TRUE(testmesh::consistent(*in)) << testmesh::checkConsistency(*in);
}
