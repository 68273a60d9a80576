#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <memory>

#include "Capsa/BaseGeneration.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/BaseFixtures.h"
#include "support/MeshBuilders.h"
#include "support/ScanRim.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

std::shared_ptr<Tessel> cup(int k) {
  const generated::FlatMesh m = generated::openCup(k);
  return std::make_shared<Tessel>(m.coords, m.indices);
}

// Cuts nothing (the cup lies above z = -0.5) and puts the base at z = -2.5.
BaseSettings belowTheRim() {
  BaseSettings s;
  s.cutPlane = Plane3d(Vector3d(0, 0, 1), -0.5);
  s.baseOffset = -2.0;
  s.smoothFactor = 0.5;
  s.smoothIterations = 2;
  s.smoothDistance = 1.0;
  return s;
}

}  // namespace

TEST(BaseGeneration, RimsOfAHundredHalfEdgesOrMoreGetAClosedFlatBase) {
  for (const int k : {99, 100, 160}) {
    SCOPED_TRACE(k);
    const std::shared_ptr<Tessel> input = cup(k);
    const Tessel before = *input;
    const BaseResult r = generateBase(input, belowTheRim());
    EXPECT_EQ(input->GetTimeStamp(), before.GetTimeStamp());
    if (k < 100) {
      EXPECT_EQ(r.code, BaseCode::NoRim);
      EXPECT_EQ(r.mesh, nullptr);
      continue;
    }
    ASSERT_EQ(r.code, BaseCode::Ok);
    ASSERT_NE(r.mesh, nullptr);
    EXPECT_TRUE(findBounaryLoops(*r.mesh, false).empty());
    EXPECT_TRUE(testmesh::consistent(*r.mesh));
    EXPECT_GT(testmesh::signedVolume(*r.mesh), 0);
    const Box3d box = r.mesh->ComputeBoundBox();
    EXPECT_NEAR(box.min.z, -2.5, 1e-9);
    EXPECT_NEAR(box.max.z, input->ComputeBoundBox().max.z, 1e-9);
  }
}

TEST(BaseGeneration, ThePlaneNormalMayHaveAnyLengthButNotZero) {
  const std::shared_ptr<Tessel> input = cup(120);
  BaseSettings unit = belowTheRim(), scaled = unit;
  scaled.cutPlane = Plane3d(Vector3d(0, 0, 4), -2.0);  // the same plane, |n| = 4
  const BaseResult a = generateBase(input, unit), b = generateBase(input, scaled);
  ASSERT_EQ(a.code, BaseCode::Ok);
  ASSERT_EQ(b.code, BaseCode::Ok);
  EXPECT_EQ(b.mesh->ValidFaceCount(), a.mesh->ValidFaceCount());
  EXPECT_NEAR(b.mesh->ComputeBoundBox().min.z, -2.5, 1e-9);

  for (const Vector3d n : {Vector3d(0, 0, 0), Vector3d(NAN, 0, 1)}) {
    BaseSettings bad = unit;
    bad.cutPlane.normal = n;
    const BaseResult r = generateBase(input, bad);
    EXPECT_EQ(r.code, BaseCode::NoMesh);
    EXPECT_EQ(r.mesh, nullptr);
  }
  EXPECT_EQ(generateBase(nullptr, unit).code, BaseCode::NoMesh);
}

TEST(BaseGeneration, ARimThatProjectsOntoItselfIsRefused) {
  // Seen along x the rim circle is a line: its projection overlaps itself
  // however often it is smoothed.
  const std::shared_ptr<Tessel> edgeOn = cup(120);
  BaseSettings alongX = belowTheRim();
  alongX.cutPlane = Plane3d(Vector3d(1, 0, 0), -50);
  alongX.baseOffset = 0;
  // A rim drawn as a figure of eight: two far-apart segments cross at its
  // middle, and no smoothing is asked for.
  const std::shared_ptr<Tessel> eight = cup(120);
  const BoundaryLoop rim = findBounaryLoops(*eight, false).front();
  for (HEdgeId h : rim) {
    const VertId v = eight->HEOrg(h);
    const double t = std::atan2(eight->GetVertex(v).y, eight->GetVertex(v).x);
    eight->SetVertex(v, Vector3d(10 * std::sin(t), 5 * std::sin(2 * t), 0));
  }
  BaseSettings still = belowTheRim();
  still.smoothIterations = 0;
  for (const auto& [mesh, settings] : {std::pair{edgeOn, alongX}, std::pair{eight, still}}) {
    const BaseResult r = generateBase(mesh, settings);
    EXPECT_EQ(r.code, BaseCode::RimCrosses);
    EXPECT_EQ(r.mesh, nullptr);
  }
}

TEST(BaseGeneration, ACutThatKeepsNothingHasNoRim) {
  // Every face lies on the plane z = 0: none is assigned to a side.
  const generated::FlatMesh g = generated::grid(12);
  const auto flat = std::make_shared<Tessel>(g.coords, g.indices);
  BaseSettings s = belowTheRim();
  s.cutPlane = Plane3d(Vector3d(0, 0, 1), 0.0);
  const BaseResult r = generateBase(flat, s);
  EXPECT_EQ(r.code, BaseCode::NoRim);
  EXPECT_EQ(r.mesh, nullptr);
}

TEST(BaseGeneration, SegmentCrossings) {
  const struct {
    const char* what;
    Vector2d a, b, c, d;
    bool crosses;
  } cases[] = {
      {"proper crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
      {"apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
      {"end on the other segment", {0, 0}, {2, 0}, {1, 0}, {1, 3}, true},
      {"shared end", {0, 0}, {1, 0}, {1, 0}, {2, 5}, true},
      {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
      {"collinear beyond the box", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
      {"on the line beyond the segment", {0, 0}, {1, 0}, {3, 0}, {3, 1}, false},
      {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(segmentsIntersect(c.a, c.b, c.c, c.d), c.crosses);
    EXPECT_EQ(segmentsIntersect(c.c, c.d, c.a, c.b), c.crosses);
  }
}

TEST(BaseGeneration, ExtrusionAddsThreeRingsEndingOnTheTargets) {
  const std::shared_ptr<Tessel> m = cup(40);
  const BoundaryLoop loop = findBounaryLoops(*m, false).front();
  const size_t n = loop.size(), verts = m->ValidVertexCount(), faces = m->ValidFaceCount();
  std::vector<Vector3d> targets;
  for (HEdgeId h : loop) targets.push_back(m->GetVertex(m->HEOrg(h)) + Vector3d(0, 0, -3));
  const std::vector<VertId> ring = extrudeLoopToPlane(*m, loop, targets);
  EXPECT_EQ(m->ValidVertexCount(), verts + 3 * n);
  EXPECT_EQ(m->ValidFaceCount(), faces + 6 * n);
  ASSERT_EQ(ring.size(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(m->GetVertex(ring[i]), targets[i]);
  // Wound as the cup: still one rim, now the last ring.
  const BoundaryLoops after = findBounaryLoops(*m, false);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.front().size(), n);
  EXPECT_TRUE(testmesh::consistent(*m));
}

TEST(BaseGeneration, SmoothingDistanceZeroMovesOnlyTheRim) {
  const std::shared_ptr<Tessel> m = cup(40);
  // Roughen the rim so that smoothing has something to do.
  const BoundaryLoop loop = findBounaryLoops(*m, false).front();
  for (size_t i = 0; i < loop.size(); i += 2) {
    const VertId v = m->HEOrg(loop[i]);
    m->SetVertex(v, m->GetVertex(v) + Vector3d(0, 0, 0.3));
  }
  const Tessel before = *m;
  meshSmoothing(m, loop, 3, 0.5, 0.0);
  bool rimMoved = false;
  for (VertId v : m->GetValidVerts()) {
    const bool moved = m->GetVertex(v) != before.GetVertex(v);
    if (m->IsBoundary(v))
      rimMoved = rimMoved || moved;
    else
      EXPECT_FALSE(moved) << v.id;
  }
  EXPECT_TRUE(rimMoved);
}

// The scans' rims are U-shaped and some 3,300 edges long: the bottom is past
// the hole planner's size, and a fan about its centroid folds over itself.
TEST(BaseGeneration, BaseUnderEachScanIsClosedWithoutCrossingsAndMeetsItsRim) {
  for (const char* name : {"dental/case0_upper_scan.obj", "dental/case0_lower_scan.obj"}) {
    SCOPED_TRACE(name);
    TESSEL_REQUIRE_DATA(path, name);
    const auto scan = std::make_shared<Tessel>(testdata::readObj(path));
    const BoundaryLoops scanRims = findBounaryLoops(*scan, false);
    ASSERT_EQ(scanRims.size(), 1u);
    const Plane3d rim = testmesh::rimPlane(*scan);
    const Vector3d normal = rim.normal;

    // Cut 0.5 inside the rim, base 4 beyond the cut.
    BaseSettings s;
    s.cutPlane = Plane3d(normal, rim.d - 0.5);
    s.baseOffset = 4.0;
    s.smoothFactor = 0.5;
    s.smoothIterations = 3;
    s.smoothDistance = 1.0;
    const BaseResult r = generateBase(scan, s);
    ASSERT_EQ(r.code, BaseCode::Ok);
    EXPECT_TRUE(findBounaryLoops(*r.mesh, false).empty());
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*r.mesh), 0);
    EXPECT_TRUE(testmesh::consistent(*r.mesh));
    EXPECT_EQ(MeshUtils::FindSelfIntersections(*r.mesh).size(), 0u);
    EXPECT_GT(testmesh::signedVolume(*r.mesh), 0);
    // Away from the cut and its smoothed band the scan is all there, unmoved;
    // the bottom lies on the base plane.
    const WoldAABBTree& tree = r.mesh->GetAABBTree(true);
    int checked = 0;
    for (VertId v : scan->GetValidVerts()) {
      const Vector3d p = scan->GetVertex(v);
      if (v.id % 16 != 0 || dot(normal, p) > s.cutPlane.d - 2.0) continue;
      ASSERT_LT(distance(tree.Project(p), p), 1e-9) << v.id;
      ++checked;
    }
    EXPECT_GT(checked, 1000);
    double lowest = -DBL_MAX;
    for (VertId v : r.mesh->GetValidVerts()) lowest = std::max(lowest, dot(normal, r.mesh->GetVertex(v)));
    EXPECT_NEAR(lowest, s.cutPlane.d + 4.0, 1e-9);
  }
}

// With a cut that keeps the whole scan and no smoothing the base's top is the
// scan's own rim: every rim vertex stays where it was, on the result.
TEST(BaseGeneration, BaseTopIsTheScansRim) {
  for (const char* name : {"dental/case0_upper_scan.obj", "dental/case0_lower_scan.obj"}) {
    SCOPED_TRACE(name);
    TESSEL_REQUIRE_DATA(path, name);
    const auto scan = std::make_shared<Tessel>(testdata::readObj(path));
    const Plane3d rim = testmesh::rimPlane(*scan);
    BaseSettings s;
    s.cutPlane = Plane3d(rim.normal, rim.d + 0.01);
    s.baseOffset = 3.0;
    s.smoothFactor = 0;
    s.smoothIterations = 0;
    s.smoothDistance = 0;
    const BaseResult r = generateBase(scan, s);
    ASSERT_EQ(r.code, BaseCode::Ok);
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*r.mesh), 0);
    EXPECT_EQ(MeshUtils::FindSelfIntersections(*r.mesh).size(), 0u);
    const WoldAABBTree& tree = r.mesh->GetAABBTree(true);
    const BoundaryLoops scanRims = findBounaryLoops(*scan, false);
    for (HEdgeId h : scanRims.front()) {
      const Vector3d p = scan->GetVertex(scan->HEOrg(h));
      ASSERT_LT(distance(tree.Project(p), p), 1e-9);
    }
  }
}
