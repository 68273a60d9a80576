#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/smooth/MeshBrushing.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;

namespace {

constexpr double kSphereRadius = 5;

std::shared_ptr<Tessel> sphere() {
  return std::make_shared<Tessel>(testmesh::sphere(24, 48, kSphereRadius));
}

// A ray from high above the north pole, a little off it so no vertex or
// edge is hit exactly.
const Vector3d kAbove(0.07, 0.03, 20);
const Vector3d kDown(0, 0, -1);

int step(MeshBrushing& brush, const Vector3d& origin, const Vector3d& direction) {
  brush.SetRay(origin, direction);
  return brush.Update({})->code;
}

double highestZ(const Tessel& mesh) {
  double z = -DBL_MAX;
  for (VertId v : mesh.GetValidVerts()) z = std::max(z, mesh.GetVertex(v).z);
  return z;
}

// The answer the hit search must give: every face in id order, the strictly
// nearest one kept.
bool scanEveryFace(const Tessel& mesh, const Ray3d& ray, RaycastHitInfo3d& out) {
  double best = DBL_MAX;
  for (FaceId f : mesh.GetValidFaces()) {
    RaycastHitInfo3d h;
    if (mesh.Raycast(f, ray, h) && h.distance < best) {
      best = h.distance;
      out = h;
    }
  }
  return best != DBL_MAX;
}

// The records themselves: a copy of the mesh would drop freed slots.
struct Snapshot {
  explicit Snapshot(const Tessel& m) : positions(m.VertRecords()), verts(m.GetValidVerts()), faces(m.GetValidFaces()) {}
  VertPositions positions;
  VertBitSet verts;
  FaceBitSet faces;
};

void expectSame(const Snapshot& expected, const Tessel& got) {
  ASSERT_EQ(got.GetValidVerts(), expected.verts);
  ASSERT_EQ(got.GetValidFaces(), expected.faces);
  for (VertId v : expected.verts) ASSERT_EQ(got.GetVertex(v), expected.positions[v]) << v.id;
}

}  // namespace

TEST(BrushOperatorStatus, NamesItsCodesAndFallsBackToTheBase) {
  const struct { int code; const char* text; } cases[] = {
      {1000, "BrushNoHit"}, {1001, "BrushNotStarted"}, {1002, "BrushRayNotSet"},
      {1003, "InvalidBrush"}, {0, "Success"},          {4, "InvalidParameter"}};
  for (const auto& c : cases) EXPECT_EQ(BrushOperatorStatus(c.code).ToString(), c.text) << c.code;
}

TEST(MeshBrushing, SettersClampAndKeepNoSelection) {
  MeshBrushing brush(sphere());
  EXPECT_EQ(brush.GetPower(), 0.5);
  EXPECT_EQ(brush.GetRaidus(), 2.0);
  EXPECT_EQ(brush.GetMode(), MeshBrushing::Relax);
  const struct { double in, power; } powers[] = {
      {1.5, 1}, {-1, 0}, {0.25, 0.25}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : powers) {
    brush.SetPower(c.in);
    EXPECT_EQ(brush.GetPower(), c.power) << c.in;
  }
  brush.SetRadius(-3);
  EXPECT_EQ(brush.GetRaidus(), 0);
  brush.SetRadius(1.25);
  EXPECT_EQ(brush.GetRaidus(), 1.25);
  EXPECT_EQ(brush.BrushedFaces(), nullptr);
  brush.StartBrushing();
  EXPECT_TRUE(brush.IsBrushingStarted());
  step(brush, kAbove, kDown);
  EXPECT_EQ(brush.BrushedFaces(), nullptr);
  brush.StopBrushing();
  EXPECT_FALSE(brush.IsBrushingStarted());
  EXPECT_EQ(brush.BrushedFaces(), nullptr);
}

TEST(MeshBrushing, FailedStepsLeaveTheMeshUnchanged) {
  auto mesh = sphere();
  const Snapshot before(*mesh);
  MeshBrushing brush(mesh);
  brush.SetMode(MeshBrushing::Raise);
  EXPECT_EQ(brush.Update({})->code, BrushOperatorStatus::BrushNotStarted);
  brush.StartBrushing();
  EXPECT_EQ(brush.Update({})->code, BrushOperatorStatus::BrushRayNotSet);
  EXPECT_EQ(step(brush, Vector3d(), kDown), BrushOperatorStatus::BrushRayNotSet);  // origin counts as unset
  EXPECT_EQ(step(brush, kAbove, Vector3d()), BrushOperatorStatus::BrushRayNotSet);
  EXPECT_EQ(step(brush, kAbove, Vector3d(0, 0, 1)), BrushOperatorStatus::BrushNoHit);  // pointing away
  expectSame(before, *mesh);
  EXPECT_EQ(step(brush, kAbove, kDown), 0);  // the stroke stayed open
  const Snapshot afterHit(*mesh);
  EXPECT_EQ(step(brush, Vector3d(20, 0, 20), kDown), BrushOperatorStatus::BrushNoHit);
  expectSame(afterHit, *mesh);

  // Stopping zeroes the ray: a new stroke needs a new one.
  brush.StopBrushing();
  EXPECT_EQ(brush.Update({})->code, BrushOperatorStatus::BrushNotStarted);
  brush.StartBrushing();
  EXPECT_EQ(brush.Update({})->code, BrushOperatorStatus::BrushRayNotSet);
  // A ray alone does not start a stroke.
  brush.StopBrushing();
  EXPECT_EQ(step(brush, kAbove, kDown), BrushOperatorStatus::BrushNotStarted);
  expectSame(afterHit, *mesh);
}

TEST(MeshBrushing, FalloffIsFullAtTheHitAndZeroAtTheRadius) {
  Tessel mesh = testmesh::grid(3);
  const Tessel before = mesh;
  VertBitSet region(mesh.RawVertexCount());
  for (int v : {0, 1, 2}) region.set(VertId(v));
  WoldVector<double, VertId> distances(mesh.RawVertexCount(), DBL_MAX);
  distances[VertId(0)] = 0;
  distances[VertId(1)] = 1;
  distances[VertId(2)] = 2;
  moveBrushVertices(mesh, region, distances, 2.0, Vector3d(0, 0, 1), nullptr);
  const double expected[] = {0.2, 0.15, 0};
  for (int v = 0; v < 3; ++v)
    EXPECT_NEAR(mesh.GetVertex(VertId(v)).z - before.GetVertex(VertId(v)).z, expected[v], 1e-12) << v;
  for (VertId v : before.GetValidVerts()) {
    if (v.id < 3) continue;
    EXPECT_EQ(mesh.GetVertex(v), before.GetVertex(v)) << v.id;
  }

  // A zero radius keeps only the hit vertex, which moves the whole step.
  Tessel point = testmesh::grid(3);
  VertBitSet hitOnly(point.RawVertexCount());
  hitOnly.set(VertId(0));
  moveBrushVertices(point, hitOnly, distances, 0.0, Vector3d(0, 0, 1), nullptr);
  EXPECT_DOUBLE_EQ(point.GetVertex(VertId(0)).z, 0.2);
}

TEST(MeshBrushing, PlaneStopsTheDisplacement) {
  Tessel mesh = testmesh::grid(3);
  VertBitSet region(mesh.RawVertexCount());
  for (int v : {0, 1, 2}) region.set(VertId(v));
  WoldVector<double, VertId> distances(mesh.RawVertexCount(), DBL_MAX);
  distances[VertId(0)] = 0;
  distances[VertId(1)] = 1;
  distances[VertId(2)] = 1.9;
  const Plane3d plane(Vector3d(0, 0, 1), 0.1);
  moveBrushVertices(mesh, region, distances, 2.0, Vector3d(0, 0, 1), &plane);
  EXPECT_DOUBLE_EQ(mesh.GetVertex(VertId(0)).z, 0.1);
  EXPECT_DOUBLE_EQ(mesh.GetVertex(VertId(1)).z, 0.1);
  EXPECT_NEAR(mesh.GetVertex(VertId(2)).z, 0.2 * (1 - 0.95 * 0.95), 1e-12);  // behind the plane: free
}

TEST(MeshBrushing, RegionKeepsValidVerticesWithinTheRadius) {
  Tessel mesh = testmesh::grid(2);
  WoldVector<double, VertId> distances(mesh.RawVertexCount(), DBL_MAX);
  distances[VertId(0)] = 0.5;
  distances[VertId(1)] = 1.0;  // exactly at the radius
  distances[VertId(2)] = 1.0 + 1e-9;
  distances[VertId(3)] = std::numeric_limits<double>::quiet_NaN();
  const VertBitSet region = computeBrushRegion(mesh, 1.0, distances);
  EXPECT_TRUE(region.test(VertId(0)));
  EXPECT_TRUE(region.test(VertId(1)));
  EXPECT_FALSE(region.test(VertId(2)));
  EXPECT_FALSE(region.test(VertId(3)));
  EXPECT_EQ(region.count(), 2u);

  // Too short a distance array leaves the uncovered vertices out.
  WoldVector<double, VertId> shortDistances(2, 0.0);
  EXPECT_EQ(computeBrushRegion(mesh, 1.0, shortDistances).count(), 2u);
}

TEST(MeshBrushing, HitIsTheNearestFaceWithTiesToTheLowestId) {
  Tessel mesh = testmesh::sphere(12, 24, kSphereRadius);
  const struct { const char* what; Ray3d ray; } rays[] = {
      {"general", Ray3d(kAbove, kDown)},
      {"through the pole vertex", Ray3d(Vector3d(0, 0, 20), kDown)},
      {"through the centre sideways", Ray3d(Vector3d(-20, 0, 0), Vector3d(1, 0, 0))},
      {"from inside", Ray3d(Vector3d(0.1, 0.2, 0.3), Vector3d(0.3, -0.5, 0.8).normalized())},
      {"miss", Ray3d(Vector3d(20, 20, 20), kDown)}};
  auto compare = [&] {
    for (const auto& c : rays) {
      SCOPED_TRACE(c.what);
      RaycastHitInfo3d expected, got;
      const bool hit = scanEveryFace(mesh, c.ray, expected);
      ASSERT_EQ(computeHitInfo(mesh, c.ray, got), hit);
      if (!hit) continue;
      EXPECT_EQ(got.face, expected.face);
      EXPECT_EQ(got.distance, expected.distance);
    }
  };
  compare();
  mesh.GetAABBTree(true);
  ASSERT_TRUE(mesh.HasCurrentAABBTree());
  compare();
  // An edit after the tree was built must be seen.
  const VertId top = VertId(0);
  mesh.SetVertex(top, mesh.GetVertex(top) + Vector3d(0, 0, 3));
  ASSERT_FALSE(mesh.HasCurrentAABBTree());
  compare();
}

TEST(MeshBrushing, RaiseAndDigMoveTheSurfaceAgainstAndAlongTheRay) {
  for (const auto mode : {MeshBrushing::Raise, MeshBrushing::Dig}) {
    SCOPED_TRACE(int(mode));
    auto mesh = sphere();
    MeshBrushing brush(mesh);
    brush.SetMode(mode);
    brush.SetPower(1);
    brush.SetRadius(2);
    brush.StartBrushing();
    ASSERT_EQ(step(brush, kAbove, kDown), 0);
    RaycastHitInfo3d hit;
    ASSERT_TRUE(computeHitInfo(*mesh, Ray3d(kAbove, kDown), hit));
    const double moved = hit.hitPoint.z - kSphereRadius;
    // The full step of 0.2 there, give or take what the smoothing of the
    // patch adds (it also shrinks the sphere a little).
    const double expected = mode == MeshBrushing::Raise ? 0.2 : -0.2;
    EXPECT_NEAR(moved, expected, 0.05);
    EXPECT_TRUE(testmesh::consistent(*mesh));
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*mesh), 0);
  }
}

TEST(MeshBrushing, ZeroRadiusStaysFinite) {
  auto mesh = sphere();
  MeshBrushing brush(mesh);
  brush.SetMode(MeshBrushing::Raise);
  brush.SetRadius(0);
  brush.StartBrushing();
  // Straight at the pole vertex, so the patch is that vertex and its faces.
  const double top = mesh->GetVertex(VertId(0)).z;
  ASSERT_EQ(top, kSphereRadius);
  ASSERT_EQ(step(brush, Vector3d(0, 0, 20), kDown), 0);
  EXPECT_GT(mesh->GetVertex(VertId(0)).z, top + 0.05);  // 0.1 moved, some smoothed back
  for (VertId v : mesh->GetValidVerts()) {
    const Vector3d p = mesh->GetVertex(v);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v.id;
  }
}

TEST(MeshBrushing, FlatModeHoldsTheSurfaceAtItsStrokePlane) {
  auto mesh = sphere();
  MeshBrushing brush(mesh);
  brush.SetMode(MeshBrushing::RaiseFlat);
  brush.SetPower(0.5);
  brush.SetRadius(2);
  brush.StartBrushing();
  // A direction of length 2 is stored normalised: the plane lies 0.5 above
  // the stroke-start hit, not 1.
  const Vector3d down2(0, 0, -2);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(step(brush, kAbove, down2), 0) << i;
  const double plane = kSphereRadius + 0.5;
  EXPECT_LE(highestZ(*mesh), plane + 1e-6);
  EXPECT_GT(highestZ(*mesh), plane - 0.1);
  // The plane stays for the stroke after a switch to the plain mode.
  brush.SetMode(MeshBrushing::Raise);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(step(brush, kAbove, down2), 0) << i;
  EXPECT_LE(highestZ(*mesh), plane + 1e-6);
  // A new stroke in the plain mode has none.
  brush.StopBrushing();
  brush.StartBrushing();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(step(brush, kAbove, down2), 0) << i;
  EXPECT_GT(highestZ(*mesh), plane + 0.1);
}

TEST(MeshBrushing, StrokeOnARealArchKeepsItClosedAndManifold) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
  const int teeth = alg::MeshComponents::getFaceComponentMap(*mesh).second;
  ASSERT_EQ(surfacecheck::openOrNonManifoldComponents(*mesh), 0);
  // Start over the highest cusp (the lower arch bites toward +Y) and drag
  // along X.
  VertId cusp(0);
  for (VertId v : mesh->GetValidVerts())
    if (mesh->GetVertex(v).y > mesh->GetVertex(cusp).y) cusp = v;
  const Vector3d start = mesh->GetVertex(cusp) + Vector3d(0, 10, 0);
  MeshBrushing brush(mesh);
  brush.SetMode(MeshBrushing::Raise);
  brush.SetRadius(1.0);
  brush.SetPower(0.5);
  brush.StartBrushing();
  int hits = 0;
  for (int i = 0; i < 20; ++i) {
    const int code = step(brush, start + Vector3d(0.05 * i, 0, 0.02 * i), Vector3d(0, -1, 0));
    ASSERT_TRUE(code == 0 || code == BrushOperatorStatus::BrushNoHit) << i;
    hits += code == 0;
  }
  brush.StopBrushing();
  EXPECT_GE(hits, 15);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  EXPECT_EQ(alg::MeshComponents::getFaceComponentMap(*mesh).second, teeth);
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*mesh), 0);
}

// A 1 mm raise stroke on the study model used to leave faces crossing each
// other: the smoothing after the patch remesh folded needle faces. Every mode
// at 1 and 2 mm, each stroke on its own part of the arch.
TEST(MeshBrushing, StrokesOfEveryModeOnTheStudyModelCrossNothing) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_model.obj");
  const Tessel input = testdata::readObj(path);
  ASSERT_EQ(alg::findSelfCollidingTrianglePairs(input)->size(), 0u);
  const MeshBrushing::BrushMode modes[] = {MeshBrushing::Relax, MeshBrushing::Raise, MeshBrushing::Dig,
                                           MeshBrushing::RaiseFlat, MeshBrushing::DigFlat};
  for (const double radius : {1.0, 2.0}) {
    SCOPED_TRACE(radius);
    auto mesh = std::make_shared<Tessel>(input);
    int stroke = 0, hits = 0;
    for (const MeshBrushing::BrushMode mode : modes) {
      // Start above a vertex spread along the id range, looking down its normal.
      const VertId v(int((2 * stroke + 1) * input.RawVertexCount() / 11));
      ++stroke;
      const Vector3d p = mesh->GetVertex(v), n = mesh->GetVertexNormal(v);
      const Vector3d along = cross(n, std::abs(n.x) < 0.9 ? Vector3d(1, 0, 0) : Vector3d(0, 1, 0)).normalized();
      MeshBrushing brush(mesh);
      brush.SetMode(mode);
      brush.SetRadius(radius);
      brush.SetPower(0.5);
      brush.StartBrushing();
      for (int i = 0; i < 5; ++i) hits += step(brush, p + 3.0 * n + 0.1 * i * along, -n) == 0;
      brush.StopBrushing();
    }
    EXPECT_GE(hits, 20);
    EXPECT_EQ(alg::findSelfCollidingTrianglePairs(*mesh)->size(), 0u);
  }
}
