// The edge-pass remesher with its defaults on pieces of the real arches, in
// the refiner benchmark's setting (the input's mean edge length, projecting
// onto the input, 5 passes). The whole arches are in bench_refiners
// --fold_table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/remesh/MeshRemesher.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/DentalRegions.h"
#include "support/TestData.h"

using namespace wold;

namespace {

size_t crossingPairs(const Tessel& m) {
  const auto pairs = alg::findSelfCollidingTrianglePairs(m);
  return pairs ? pairs->size() : size_t(-1);
}

double meanEdge(const Tessel& m) {
  double lo = 0, hi = 0, mean = 0;
  MeshUtils::ComputeEdgeLength(m, lo, hi, mean);
  return mean;
}

struct Shape {
  double area = 0;
  double under10 = 0;  // share of faces with an angle below 10 degrees
};

Shape shapeOf(const Tessel& m) {
  Shape s;
  size_t thin = 0, n = 0;
  for (const FaceId f : m.GetValidFaces()) {
    const auto k = m.GetFaceVerts(f);
    const Vector3d p[3] = {m.GetVertex(k[0]), m.GetVertex(k[1]), m.GetVertex(k[2])};
    s.area += 0.5 * cross(p[1] - p[0], p[2] - p[0]).length();
    double smallest = 180;
    for (int j = 0; j < 3; ++j) {
      const Vector3d u = p[(j + 1) % 3] - p[j], w = p[(j + 2) % 3] - p[j];
      smallest = std::min(smallest, std::atan2(cross(u, w).length(), dot(u, w)) * 180 / std::numbers::pi);
    }
    thin += smallest < 10;
    ++n;
  }
  s.under10 = n ? double(thin) / double(n) : 0;
  return s;
}

// The arch's end beyond x = max.x - length, cut open (a scan has a rim).
std::shared_ptr<Tessel> openEnd(const Tessel& arch, double length) {
  MeshPlaneCutter cutter(std::make_shared<Tessel>(arch));
  cutter.SetPlane(Plane3d(Vector3d(1, 0, 0), arch.ComputeBoundBox().max.x - length));
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  cutter.Update({});
  return cutter.GetPositiveMesh();
}

}  // namespace

// Before, the smoothing and projection passes pushed faces through faces
// further away (thin parts, the rim), the walk stopped after a few thousand
// edges, and midpoint splits of the base's long faces in scrambled order left
// a third of the faces under 10 degrees while the mesh kept growing.
TEST(RemesherRealArch, EdgePassAddsNoCrossingAndEndsNearTheIdealSize) {
  TESSEL_REQUIRE_DATA(scanPath, "dental/case0_upper_scan.obj");
  TESSEL_REQUIRE_DATA(modelPath, "dental/case0_upper_model.obj");
  const struct {
    const char* what;
    std::shared_ptr<Tessel> piece;
  } cases[] = {{"scan end, open at the cut and the rim", openEnd(testdata::readObj(scanPath), 10)},
               {"model end with its base", testdata::archEnd(testdata::readObj(modelPath), 8)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.piece, nullptr);
    const auto surface = std::make_shared<const Tessel>(*c.piece);
    ASSERT_EQ(crossingPairs(*surface), 0u);
    const double length = meanEdge(*surface);
    auto mesh = std::make_shared<Tessel>(*surface);
    MeshRemesher remesher(mesh);
    remesher.SetTargetEdgeLength(length);
    remesher.SetIteration(5);
    remesher.SetProjectionFunc([target = getMeshProjectionTarget(surface)](const Vector3d& p) { return target.Project(p); });
    ASSERT_EQ(remesher.Update({})->code, 0);
    EXPECT_EQ(crossingPairs(*mesh), 0u);
    // Equilateral faces of the target length would need area / (sqrt 3 / 4 L^2).
    const Shape before = shapeOf(*surface), after = shapeOf(*mesh);
    const double ideal = before.area / (std::sqrt(3.0) / 4 * length * length);
    EXPECT_GT(double(mesh->ValidFaceCount()), 0.6 * ideal);
    EXPECT_LT(double(mesh->ValidFaceCount()), 1.6 * ideal);
    EXPECT_LT(after.under10, 0.005);
    EXPECT_NEAR(after.area, before.area, 0.02 * before.area);
  }
}
