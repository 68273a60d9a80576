/*
 * Evaluates the cost functions that hole filling minimises on a handful of hand-placed points,
 * where each expected cost can be worked out on paper. Most tests build a small mesh, ask a
 * factory for its metric and call the triangle, edge or combine member directly with vertex ids,
 * so the triples measured need not be faces of the mesh. The plane and complex fill metrics also
 * take a reference half-edge, and the face on its left supplies what they compare with. The last
 * test goes one level up and checks how the members are accumulated over a set of real faces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/repair/AlgMetric.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

// A mesh holding the given points (one face on the first three keeps the
// build from refusing the list); metrics read only positions.
Tessel pointsMesh(const std::vector<Vector3d>& points) {
  // Tests that need a reference half-edge take it from this face: the one from 0 to 1 has it on
  // its left, its twin has nothing. Later points stay loose vertices, so coincident or collinear
  // triples can be measured without building a degenerate face.
  return Tessel(points, std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)}});
}

VertId v(int i) { return VertId(i); }

const double inf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(FillMetric, TriangleMembersOnSpecialTriangles) {
  const double h = std::sqrt(3.0) / 2;
  // 0-2 equilateral, 3-5 two coincident corners (third side 5), 6-8 collinear.
  const Tessel mesh = pointsMesh({{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {0, 0, 0}, {0, 0, 0}, {3, 4, 0},
                                  {0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // With side 1 the circumscribed cost is the circle's diameter, 2 / sqrt(3), and the area cost is
  // twice the area, sqrt(3) / 2. The angle cost is 1 for the equilateral triangle and grows
  // exponentially to about 2.5e9 for the collinear one. Two coincident corners must still give a
  // finite diameter, the remaining side of 5.
  const struct {
    const char* what;
    FillHoleMetric metric;
    int first;
    double expected;
  } cases[] = {
      {"stitch, equilateral", getComplexStitchMetric(mesh), 0, 0.0},
      {"min angle, equilateral", getMinTriAngleMetric(mesh), 0, 1.0},
      {"circumscribed, equilateral", getCircumscribedMetric(mesh), 0, 2 / std::sqrt(3.0)},
      {"min area, equilateral", getMinAreaMetric(mesh), 0, h},
      {"circumscribed, coincident corners", getCircumscribedMetric(mesh), 3, 5.0},
      {"circumscribed, collinear", getCircumscribedMetric(mesh), 6, inf},
      {"normalised plane, collinear", getPlaneNormalizedFillMetric(mesh, HEdgeId(0)), 6, kForbiddenFillCost},
      {"min area, collinear", getMinAreaMetric(mesh), 6, 0.0},
      {"min angle, collinear", getMinTriAngleMetric(mesh), 6, std::exp(25 * 0.8660254037844386)},
      {"edge-length stitch is |C - A|", getEdgeLengthStitchMetric(mesh), 3, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double got = c.metric.triangleMetric(v(c.first), v(c.first + 1), v(c.first + 2));
    // Infinity needs its own branch: the tolerance below would become infinite as well, and a
    // finite cost would then pass.
    if (std::isinf(c.expected))
      EXPECT_TRUE(std::isinf(got));
    else
      EXPECT_NEAR(got, c.expected, 1e-9 * std::max(1.0, c.expected));
  }
}

TEST(FillMetric, PlaneMetricsAgainstTheReferenceNormal) {
  // Reference face 0-1-2 faces +z; 3-5 tilted 45 degrees, 6-8 tilted about
  // 63 degrees, 9-11 facing -z.
  const Tessel mesh = pointsMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 1},
                                  {0, 0, 0}, {1, 0, 0}, {0, 1, 2}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  const HEdgeId ref = mesh.HalfEdge(VertId(0), VertId(1));
  ASSERT_TRUE(mesh.HELeft(ref).isValid());
  // Measured against +z, the normals of 3-5, 6-8 and 9-11 have cosines of about 0.71, 0.45 and -1.
  // The normalised metric has to accept the first and refuse the second, so its limit lies between
  // them.
  const FillHoleMetric plane = getPlaneFillMetric(mesh, ref), normalized = getPlaneNormalizedFillMetric(mesh, ref);
  const FillHoleMetric circ = getCircumscribedMetric(mesh);
  auto tri = [](const FillHoleMetric& m, int i) { return m.triangleMetric(v(i), v(i + 1), v(i + 2)); };
  EXPECT_DOUBLE_EQ(tri(plane, 3), tri(circ, 3));
  EXPECT_DOUBLE_EQ(tri(plane, 9), kForbiddenFillCost);
  // An accepted triangle costs its circumscribed diameter times its aspect ratio, so slivers pay
  // more than under the plain plane metric.
  EXPECT_DOUBLE_EQ(tri(normalized, 3),
                   tri(circ, 3) * triangleAspectRatio(mesh.GetVertex(v(3)), mesh.GetVertex(v(4)), mesh.GetVertex(v(5))));
  EXPECT_DOUBLE_EQ(tri(normalized, 6), kForbiddenFillCost);
  EXPECT_DOUBLE_EQ(tri(normalized, 9), kForbiddenFillCost);

  // Without a face on its left the reference normal is zero: the plane metric
  // accepts everything, the normalised one nothing.
  const HEdgeId open = twin(ref);
  ASSERT_FALSE(mesh.HELeft(open).isValid());
  // The same triangles as above change sides: 9-11 was refused against +z and is accepted here,
  // while 3-5 was accepted and is now refused.
  EXPECT_DOUBLE_EQ(tri(getPlaneFillMetric(mesh, open), 9), tri(circ, 9));
  EXPECT_DOUBLE_EQ(tri(getPlaneNormalizedFillMetric(mesh, open), 3), kForbiddenFillCost);
}

TEST(FillMetric, EdgeMembersFlatRightAngleAndFolded) {
  // Edge 0-1 with c = 2 on one side and d = 3 (flat), 4 (right angle) or 2
  // (folded back) on the other.
  const Tessel mesh = pointsMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}});
  const FillHoleMetric complex = getComplexFillMetric(mesh, HEdgeId(0)), universal = getUniversalMetric(mesh);
  const FillHoleMetric dihedral = getMaxDihedralAngleMetric(mesh), stitch = getComplexStitchMetric(mesh);
  const double pi = std::numbers::pi;
  // The dihedral cost is the angle between the two faces, 0 when flat and pi when folded. The
  // universal values fit exp(5 * angle) on this edge of length 1: 1 when flat, about 2576 at a
  // right angle.
  const struct {
    const char* what;
    const FillHoleMetric* metric;
    int d;
    double expected;
  } cases[] = {
      {"complex flat", &complex, 3, 0.0},          {"complex right", &complex, 4, 1.0},
      {"complex folded", &complex, 2, kForbiddenFillCost},
      {"universal flat", &universal, 3, 1.0},      {"universal right", &universal, 4, std::exp(5 * pi / 2)},
      {"dihedral flat", &dihedral, 3, 0.0},        {"dihedral right", &dihedral, 4, pi / 2},
      {"dihedral folded", &dihedral, 2, pi},       {"stitch flat", &stitch, 3, 0.0},
      {"stitch right", &stitch, 4, 10000.0},
  };
  // The second call swaps ends and apexes together, which is the same edge seen from its other
  // half-edge. A planner may meet it from either side, so the cost must not depend on the
  // direction.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.metric->edgeMetric(v(0), v(1), v(2), v(c.d)), c.expected, 1e-9 * std::max(1.0, c.expected));
    // Exchanging the ends, or the two apexes, gives the same cost.
    EXPECT_NEAR(c.metric->edgeMetric(v(1), v(0), v(c.d), v(2)), c.expected, 1e-9 * std::max(1.0, c.expected));
  }
  // The edge from (1, 0, 0) to (0, 0, -1) is sqrt(2) long, and the apexes 0 and 2 do not enter the
  // cost.
  EXPECT_DOUBLE_EQ(getEdgeLengthFillMetric(mesh).edgeMetric(v(1), v(4), v(0), v(2)), std::sqrt(2.0));
  // The larger value wins whichever argument holds it, so the worst angle survives any order of
  // accumulation.
  EXPECT_DOUBLE_EQ(dihedral.combineMetric(1, 3), 3);
  EXPECT_DOUBLE_EQ(dihedral.combineMetric(3, 1), 3);
}

// An unset member carries meaning: without a triangle or edge member those terms are left out, and
// without a combiner the terms are added.
TEST(FillMetric, FactoriesSetOnlyTheirMembers) {
  const Tessel mesh = testmesh::cube();
  const HEdgeId h = mesh.HalfEdge(FaceId(0));
  const struct {
    const char* what;
    FillHoleMetric m;
    bool tri, edge, combine;
  } cases[] = {
      {"circumscribed", getCircumscribedMetric(mesh), true, false, false},
      {"plane", getPlaneFillMetric(mesh, h), true, false, false},
      {"normalised plane", getPlaneNormalizedFillMetric(mesh, h), true, false, false},
      {"complex fill", getComplexFillMetric(mesh, h), true, true, false},
      {"complex stitch", getComplexStitchMetric(mesh), true, true, false},
      {"edge length fill", getEdgeLengthFillMetric(mesh), false, true, false},
      {"edge length stitch", getEdgeLengthStitchMetric(mesh), true, false, false},
      {"max dihedral", getMaxDihedralAngleMetric(mesh), false, true, true},
      {"universal", getUniversalMetric(mesh), true, true, false},
      {"min angle", getMinTriAngleMetric(mesh), true, false, false},
      {"min area", getMinAreaMetric(mesh), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bool(c.m.triangleMetric), c.tri);
    EXPECT_EQ(bool(c.m.edgeMetric), c.edge);
    EXPECT_EQ(bool(c.m.combineMetric), c.combine);
  }
}

TEST(FillMetric, ComplexFillScalesAreaByTheReferenceTriangle) {
  // Reference triangle with longest squared side 4: k = 1/4.
  const Tessel mesh = pointsMesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}});
  const HEdgeId ref = mesh.HalfEdge(VertId(0), VertId(1));
  const double aspect = triangleAspectRatio(mesh.GetVertex(v(0)), mesh.GetVertex(v(1)), mesh.GetVertex(v(2)));
  // The squared sides are 4, 1 and 5 and the doubled area is 2, so the area term is 100 * 2 / 5 =
  // 40 on top of the aspect ratio.
  EXPECT_NEAR(getComplexFillMetric(mesh, ref).triangleMetric(v(0), v(1), v(2)), aspect + 100 * 2.0 / 5.0, 1e-9);
}

TEST(FillMetric, ParallelPlaneIsUnfinishedAndCostsNothing) {
  const Tessel mesh = testmesh::cube();
  // The assertion reports to stderr and execution goes on, so the capture has to surround the
  // factory call, not the later use of the metric.
  testing::internal::CaptureStderr();
  const FillHoleMetric m = getParallelPlaneFillMetric(mesh, HEdgeId(0), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Assertion failed: false"), std::string::npos) << err;
  EXPECT_NE(err.find("line 238"), std::string::npos) << err;
  EXPECT_NE(err.find("Message: not implemented"), std::string::npos) << err;
  EXPECT_FALSE(m.triangleMetric);
  EXPECT_FALSE(m.combineMetric);
  EXPECT_EQ(m.edgeMetric(v(0), v(1), v(2), v(3)), 0.0);
}

TEST(CombinedFillMetric, CountsEachEdgeOnceAndSkipsMeshBoundaries) {
  const double pi = std::numbers::pi;
  // The cube's bottom square: two flat triangles whose other four edges meet
  // side faces at right angles.
  Tessel cube = testmesh::cube();
  FaceBitSet bottom(cube.RawFaceCount());
  bottom.set(FaceId(0));
  bottom.set(FaceId(1));
  const double sq2 = std::sqrt(2.0);
  // Each triangle has diameter sqrt(2) and the flat diagonal adds its length, sqrt(2), once;
  // counting it from both faces would give 4 * sqrt(2). The four sides of length 1 add exp(5 * pi
  // / 2) each.
  EXPECT_NEAR(calcCombinedFillMetric(cube, bottom, getUniversalMetric(cube)), 3 * sq2 + 4 * std::exp(5 * pi / 2),
              1e-6);
  // No triangle member: only the edges count, here combined by the maximum.
  EXPECT_NEAR(calcCombinedFillMetric(cube, bottom, getMaxDihedralAngleMetric(cube)), pi / 2, 1e-12);

  // A lone square: its four outer edges are mesh boundaries.
  const Tessel square = testmesh::grid(1);
  FaceBitSet both(square.RawFaceCount(), true);
  // Only the two diameters and the diagonal remain, since an outer edge has no second face to form
  // an angle with.
  EXPECT_NEAR(calcCombinedFillMetric(square, both, getUniversalMetric(square)), 3 * sq2, 1e-12);
  EXPECT_EQ(calcCombinedFillMetric(square, FaceBitSet(), getUniversalMetric(square)), 0.0);
  // A combiner alone is used for the triangle terms too.
  FillHoleMetric product = getMinAreaMetric(square);
  product.combineMetric = [](double total, double term) { return total + 2 * term; };
  // Each triangle's doubled area is 1, so the total runs 0, 2, 4. Plain addition would end at 2,
  // and starting from the first term instead of 0 would end at 3.
  EXPECT_NEAR(calcCombinedFillMetric(square, both, product), 4.0, 1e-12);
}
