#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Capsa/Hollowing.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/BaseFixtures.h"
#include "support/DentalRegions.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

Tessel block(const generated::BlockShape& shape = {}) {
  const generated::FlatMesh g = generated::standingBlock(shape);
  return Tessel(g.coords, g.indices);
}

bool logged(const testlog::LogCapture& log, int level, const std::string& text) {
  for (const auto& [l, t] : log.lines())
    if (l == level && t == text) return true;
  return false;
}

// The result's vertices that the hollowing made (off the model's surface and
// more than `clear` inside the base plane z = 0): their distances to the
// model's surface, lowest and highest.
std::pair<double, double> wallThickness(const Tessel& model, const Tessel& hollow, double clear) {
  const WoldAABBTree& tree = model.GetAABBTree(true);
  double lo = 1e300, hi = -1e300;
  for (VertId v : hollow.GetValidVerts()) {
    const Vector3d p = hollow.GetVertex(v);
    const double d = distance(tree.Project(p), p);
    if (d < 1e-6 || p.z < clear) continue;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  return {lo, hi};
}

}  // namespace

TEST(Hollowing, BlockGetsWallsOfTheThicknessOpenThroughTheBase) {
  const Tessel model = block();
  testlog::LogCapture log;
  const std::shared_ptr<Tessel> hollow = HollowTeethModelBase(model, 1.5, {});
  ASSERT_NE(hollow, nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(findBounaryLoops(*hollow, false).empty());
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*hollow), 0);
  EXPECT_GT(testmesh::signedVolume(*hollow), 0);
  // Near the opening the rim of the cavity is drawn straight down to the
  // base; above it the walls keep the thickness.
  const auto [lo, hi] = wallThickness(model, *hollow, 3.0);
  EXPECT_NEAR(lo, 1.5, 0.3);
  EXPECT_NEAR(hi, 1.5, 0.3);
  // Open through the base: the middle of the underside is cavity.
  const WoldAABBTree& tree = hollow->GetAABBTree(true);
  EXPECT_FALSE(tree.IsInside(Vector3d(10.05, 10.05, 0.2)));
  EXPECT_TRUE(tree.IsInside(Vector3d(10.05, 0.75, 3.0)));  // inside a wall
}

TEST(Hollowing, APartHangingOnTheBaseOnlyStaysSolid) {
  // The pocket's surface falls off the body once the underside is gone: a
  // cylinder around its footprint is kept out of the cavity.
  generated::BlockShape shape;
  shape.recess = 2;
  shape.recessDepth = 2;
  const Tessel model = block(shape);
  const std::shared_ptr<Tessel> hollow = HollowTeethModelBase(model, 1.0, {});
  ASSERT_NE(hollow, nullptr);
  EXPECT_TRUE(findBounaryLoops(*hollow, false).empty());
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*hollow), 0);
  const WoldAABBTree& tree = hollow->GetAABBTree(true);
  // Above the pocket's ceiling, where a plain hollowing would leave cavity.
  EXPECT_TRUE(tree.IsInside(Vector3d(10.05, 10.05, 3.5)));
  // Beyond the cylinder's reach (footprint radius about 2.8 plus 1) the
  // model is hollow again.
  EXPECT_FALSE(tree.IsInside(Vector3d(4.05, 4.05, 3.5)));
}

TEST(Hollowing, RefusesNonManifoldInputAndModelsWithoutABase) {
  // Two cubes sharing one corner: a single non-manifold vertex.
  Tessel twoCubes = testmesh::cube();
  Tessel other = testmesh::cube();
  other.TranslateVertex(Vector3d(1, 1, 1));
  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> faces;
  for (const Tessel* m : {&twoCubes, &other})
    for (FaceId f : m->GetValidFaces()) {
      Index<VertId, 3> t;
      for (int k = 0; k < 3; ++k) {
        const Vector3d p = m->GetVertex(m->GetFaceVerts(f)[k]);
        const auto it = std::find(points.begin(), points.end(), p);
        t[k] = VertId(int(it - points.begin()));
        if (it == points.end()) points.push_back(p);
      }
      faces.push_back(t);
    }
  const Tessel pinched(points, faces);
  const Tessel sphere = testmesh::sphere(16, 24, 5.0);
  const struct {
    const char* what;
    const Tessel* mesh;
    std::string text;
  } cases[] = {
      {"pinched", &pinched, "HollowTeethModelBase: 1 non-manifold vertices detected, abort"},
      {"no flat underside", &sphere, "No base face found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    EXPECT_EQ(HollowTeethModelBase(*c.mesh, 1.0, {}), nullptr);
    EXPECT_TRUE(logged(log, 4, c.text));
  }
}

TEST(Hollowing, BasePlaneTakesAFacesNormalThroughTheMeanCentre) {
  const Tessel model = block();
  const FaceBitSet underside = findModelBase(model, 100.0, 1);
  const Plane3d plane = fitBasePlane(model, underside);
  EXPECT_EQ(plane.normal, Vector3d(0, 0, -1));
  EXPECT_NEAR(plane.d, 0, 1e-12);
  EXPECT_EQ(fitBasePlane(model, FaceBitSet(model.RawFaceCount())), Plane3d());
}

TEST(Hollowing, CylindersStandOnTheFootprintAcrossTheBasePlane) {
  // A tilted base plane and a flat square part lying 3 beyond it.
  const Vector3d n = Vector3d(0.3, -1, 0.2).normalized();
  const Plane3d plane(n, 4.0);
  const auto [u, w] = n.perpendicular();
  const Vector3d centre = 4.0 * n + 2.0 * u - 1.0 * w;
  auto part = std::make_shared<Tessel>(std::vector<Vector3d>{centre + 3.0 * n + u + w, centre + 3.0 * n - u + w,
                                                              centre + 3.0 * n - u - w, centre + 3.0 * n + u - w},
                                       std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                                                     {VertId(0), VertId(2), VertId(3)}});
  const auto cylinders = createBaseCylinders({part}, plane, 0.5);
  ASSERT_EQ(cylinders.size(), 1u);
  double lo = 1e300, hi = -1e300, radial = 0;
  for (VertId v : cylinders[0]->GetValidVerts()) {
    const Vector3d p = cylinders[0]->GetVertex(v);
    lo = std::min(lo, plane.distance(p));
    hi = std::max(hi, plane.distance(p));
    const Vector3d off = p - centre;
    radial = std::max(radial, (off - dot(off, n) * n).length());
  }
  EXPECT_NEAR(lo, -25.0, 1e-9);
  EXPECT_NEAR(hi, 25.0, 1e-9);
  EXPECT_NEAR(radial, std::sqrt(2.0) + 0.5, 1e-9);
}

TEST(Hollowing, MolarEndOfTheStudyModelGetsWallsOfTheThickness) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const std::shared_ptr<Tessel> piece = testdata::archEnd(testdata::readObj(path), 8);
  ASSERT_NE(piece, nullptr);
  ASSERT_TRUE(findBounaryLoops(*piece, false).empty());

  const double thickness = 2.0, voxel = 0.3;
  const std::shared_ptr<Tessel> hollow = HollowTeethModelBase(*piece, thickness, {});
  ASSERT_NE(hollow, nullptr);
  EXPECT_TRUE(findBounaryLoops(*hollow, false).empty());
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*hollow), 0);
  EXPECT_LT(testmesh::signedVolume(*hollow), 0.9 * testmesh::signedVolume(*piece));

  // The cavity's surface keeps the thickness to the model's surface within
  // a voxel, away from its opening: where the base's rim is rounded, the
  // cavity's rim runs straight down to the base from higher up.
  const Plane3d base = fitBasePlane(*piece, findModelBase(*piece, 100.0, 1));
  const WoldAABBTree& tree = piece->GetAABBTree(true);
  double lo = 1e300, hi = -1e300;
  for (VertId v : hollow->GetValidVerts()) {
    const Vector3d p = hollow->GetVertex(v);
    const double d = distance(tree.Project(p), p);
    if (d < 1e-6 || base.distance(p) > -(thickness + 2.5)) continue;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_NEAR(lo, thickness, voxel);
  EXPECT_NEAR(hi, thickness, voxel);
}

TEST(Hollowing, DifferenceRetriesAndNeverAnswersAnOpenResult) {
  const Tessel ball = testmesh::sphere(16, 24, 1.0);
  // An open tube of 20 sides along z: through the ball it cuts a closed
  // channel; ending inside the ball it leaves the difference open.
  auto tube = [](double top) {
    std::vector<Vector3d> points;
    std::vector<Index<VertId, 3>> faces;
    const int k = 20;
    for (int l = 0; l < 3; ++l)
      for (int i = 0; i < k; ++i) {
        const double t = 2 * M_PI * (i + 0.37) / k;
        points.emplace_back(0.5 * std::cos(t) + 0.013, 0.5 * std::sin(t) + 0.021, -2.0 + (top + 2.0) * l / 2);
      }
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i < k; ++i) {
        const int a0 = l * k + i, a1 = l * k + (i + 1) % k;
        faces.push_back({VertId(a0), VertId(a1), VertId(a1 + k)});
        faces.push_back({VertId(a0), VertId(a1 + k), VertId(a0 + k)});
      }
    return Tessel(points, faces);
  };
  Tessel through = tube(2.0);
  std::shared_ptr<Tessel> out;
  ASSERT_TRUE(differenceWithRetry(ball, through, out, 0.0001));
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(findBounaryLoops(*out, false).empty());

  Tessel blind = tube(0.0);
  const Tessel before = blind;
  const std::shared_ptr<Tessel> kept = out;
  EXPECT_FALSE(differenceWithRetry(ball, blind, out, 0.0001));
  EXPECT_EQ(out, kept);
  // Five retries, each pushing the tube out by the step.
  const Vector3d moved = blind.GetVertex(VertId(0)) - before.GetVertex(VertId(0));
  EXPECT_NEAR(moved.length(), 5 * 0.0001, 1e-9);
}

TEST(Hollowing, InnerBodyFailsWithoutPiecesOrWithoutARim) {
  // A plane that every face lies beyond leaves no piece; a closed surface
  // gives a closed inner sheet, which has no rim to lay onto the base.
  Tessel open = block();
  open.RemoveFaces(findModelBase(open, 100.0, 1), false);
  const Tessel ball = testmesh::sphere(16, 24, 4.0);
  const struct {
    const char* what;
    const Tessel* mesh;
    Plane3d plane;
    const char* line;
  } cases[] = {
      {"everything beyond the plane", &open, Plane3d(Vector3d(0, 0, 1), -100.0), nullptr},
      {"closed sheet", &ball, Plane3d(Vector3d(0, 0, -1), 100.0), "No boundary found[inner: 0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    EXPECT_EQ(generateInner(*c.mesh, -1.0, 0.3, c.plane), nullptr);
    if (c.line) {
      EXPECT_TRUE(logged(log, 4, c.line));
    }
  }
}

// The whole lower study model at 2.0, which once failed: its inner body's
// rim, laid onto the plane beyond the base, folded over itself and the final
// difference could not cut it. The walls made by the hollowing lie at the
// thickness from the model, within a voxel (median). Both models at 1.5 and
// 2.0 are measured by bench_dental_base; each run takes seconds.
TEST(Hollowing, WholeLowerStudyModelAtTwoMillimetres) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const Tessel model = testdata::readObj(path);
  const Plane3d base = fitBasePlane(model, findModelBase(model, kMinUndersideArea, 1));
  const double thickness = 2.0;
  const std::shared_ptr<Tessel> hollow = HollowTeethModelBase(model, thickness, {});
  ASSERT_NE(hollow, nullptr);
  EXPECT_EQ(closedManifoldFault(*hollow), "");
  EXPECT_FALSE(MeshUtils::HasSelfIntersection(*hollow));
  EXPECT_LT(MeshUtils::ComputeMeshVolume(*hollow), 0.9 * MeshUtils::ComputeMeshVolume(model));
  const WoldAABBTree& tree = model.GetAABBTree(true);
  std::vector<double> walls;
  for (VertId v : hollow->GetValidVerts()) {
    const Vector3d p = hollow->GetVertex(v);
    const double d = distance(tree.Project(p), p);
    if (d > 1e-6 && base.distance(p) < -(thickness + 2.5)) walls.push_back(d);
  }
  ASSERT_GT(walls.size(), 1000u);
  std::nth_element(walls.begin(), walls.begin() + std::ptrdiff_t(walls.size() / 2), walls.end());
  EXPECT_NEAR(walls[walls.size() / 2], thickness, 0.3);
}
