/*
 * Checks the arrow meshes built by GenerateAxis: vertex and face counts, closedness, outward
 * winding, tip position and radius. A helper measures how far a mesh spreads from a line through
 * the origin, so the tests can tell length from thickness. The tests rely on a fixed vertex order
 * in which the tip is an arrow's last vertex.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/text/GenerateAxis.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Largest distance of any vertex from the line through the origin along d.
double maxRadius(const Tessel& mesh, const Vector3d& d) {
  // Removing the part of p along d leaves the perpendicular part. This holds only if d has length
  // 1, so callers pass a unit vector. A mesh without vertices gives 0.
  double r = 0;
  for (VertId v : mesh.VertexIndicesIter()) {
    const Vector3d p = mesh.GetVertex(v);
    r = std::max(r, (p - dot(p, d) * d).length());
  }
  return r;
}

}  // namespace

TEST(GenerateAxis, DefaultArrowIsAClosedOutwardSolid) {
  const GenerateAxis axis;
  const std::shared_ptr<Tessel> arrow = axis.GeneateAxisXMesh();
  ASSERT_TRUE(testmesh::consistent(*arrow)) << testmesh::checkConsistency(*arrow);
  // The counts fit 3n + 2 vertices and 6n faces with n = 16 sides: 3 * 16 + 2 = 50 and 6 * 16 =
  // 96.
  EXPECT_EQ(arrow->ValidVertexCount(), 50u);
  EXPECT_EQ(arrow->ValidFaceCount(), 96u);
  EXPECT_TRUE(arrow->IsClosed());
  EXPECT_GT(testmesh::signedVolume(*arrow), 0);
  // Tip last; the head ring (radius 0.2) sits at x = 1.
  EXPECT_EQ(arrow->GetVertex(VertId(49)), Vector3d(1.2, 0, 0));
  for (int v = 33; v < 49; ++v) {
    const Vector3d p = arrow->GetVertex(VertId(v));
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_NEAR(std::hypot(p.y, p.z), 0.2, 1e-15);
  }
  EXPECT_NEAR(maxRadius(*arrow, {1, 0, 0}), 0.2, 1e-15);
}

TEST(GenerateAxis, ThreeAxesAreThreeSeparateArrows) {
  const std::shared_ptr<Tessel> axes = GenerateAxis().GeneateXYZAxisMesh();
  EXPECT_EQ(axes->ValidVertexCount(), 150u);
  EXPECT_EQ(axes->ValidFaceCount(), 288u);
  MeshConnectivity groups(axes);
  // The groups have to be computed before they can be counted. Three groups show that the arrows
  // share no connectivity, although they all start at the origin.
  groups.Update({});
  EXPECT_EQ(groups.GroupCount(), 3);
  // Appended x, then y, then z: each arrow's tip is its last vertex.
  EXPECT_EQ(axes->GetVertex(VertId(49)), Vector3d(1.2, 0, 0));
  EXPECT_EQ(axes->GetVertex(VertId(99)), Vector3d(0, 1.2, 0));
  EXPECT_EQ(axes->GetVertex(VertId(149)), Vector3d(0, 0, 1.2));
}

TEST(GenerateAxis, DirectionLengthScalesTheArrowNotItsRadii) {
  const GenerateAxis axis;
  const Vector3d o(1, 2, 3);
  const struct {
    const char* what;
    Vector3d direction;
    // The tip lies at o + 1.2 * direction. For double z that is 3 + 1.2 * 2 = 5.4.
    Vector3d tip;
  } cases[] = {{"unit z", {0, 0, 1}, {1, 2, 4.2}},
               {"double z", {0, 0, 2}, {1, 2, 5.4}},
               {"negative x", {-1, 0, 0}, {-0.2, 2, 3}},
               {"short x", {0.5, 0, 0}, {1.6, 2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::shared_ptr<Tessel> arrow = axis.GeneateAxisMesh(o, c.direction);
    ASSERT_EQ(arrow->ValidFaceCount(), 96u);
    EXPECT_TRUE(arrow->IsClosed());
    EXPECT_GT(testmesh::signedVolume(*arrow), 0);
    const Vector3d tip = arrow->GetVertex(VertId(49));
    EXPECT_NEAR((tip - c.tip).length(), 0, 1e-12);
    Tessel moved(*arrow);
    // maxRadius measures from a line through the origin, so a copy is moved back by o first.
    moved.TranslateVertex(-o);
    EXPECT_NEAR(maxRadius(moved, c.direction.normalized()), 0.2, 1e-12);
  }
}

TEST(GenerateAxis, PolygonCountIsClampedAndAZeroDirectionGivesNothing) {
  GenerateAxis axis;
  const struct {
    int set, got;
  } clamps[] = {{0, 3}, {2, 3}, {3, 3}, {9999, 9999}, {10000, 9999}, {-5, 3}};
  for (const auto& c : clamps) {
    axis.SetNumPoly(c.set);
    EXPECT_EQ(axis.GetNumPoly(), c.got) << c.set;
  }
  // With n = 5 the same formulas give 3 * 5 + 2 = 17 vertices and 6 * 5 = 30 faces.
  axis.SetNumPoly(5);
  EXPECT_EQ(axis.GeneateAxisYMesh()->ValidVertexCount(), 17u);
  EXPECT_EQ(axis.GeneateAxisYMesh()->ValidFaceCount(), 30u);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(axis.GeneateAxisMesh({0, 0, 0}, {0, 0, 0})->Empty());
  EXPECT_TRUE(axis.GeneateAxisMesh({0, 0, 0}, {nan, 0, 1})->Empty());
}
