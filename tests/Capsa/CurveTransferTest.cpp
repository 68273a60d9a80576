/*
 * Checks how a curve is carried sideways onto a study model and used to cut it. The first four
 * tests take the steps alone: turning sense and outward directions, removal of back turns, choice
 * of ray, and rejection of hits past the axis. The last three run cutStudyModel on cylinders and a
 * sphere; the open border of the part shows where the cut ran, and its y extent or border radius
 * shows which side or wall was used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "Capsa/CurveTransfer.h"
#include "CutFixtures.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshAppend.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Starts inverted, so the first value sets both ends. Without a value, as for the border of a
// closed mesh, lo stays above hi and comparisons with a height fail.
struct Range {
  double lo = DBL_MAX, hi = -DBL_MAX;
};

Range yRange(const Tessel& mesh) {
  Range r;
  for (VertId v : mesh.VertexIndicesIter()) {
    r.lo = std::min(r.lo, mesh.GetVertex(v).y);
    r.hi = std::max(r.hi, mesh.GetVertex(v).y);
  }
  return r;
}

// The y range of the vertices on the mesh's open borders.
Range borderYRange(const Tessel& mesh) {
  Range r;
  for (const BoundaryLoop& loop : findBounaryLoops(mesh, false))
    for (const HEdgeId h : loop) {
      const double y = mesh.GetVertex(mesh.HEOrg(h)).y;
      r.lo = std::min(r.lo, y), r.hi = std::max(r.hi, y);
    }
  return r;
}

}  // namespace

TEST(CurveTransfer, OutwardDirectionsPointAwayFromTheInsideEitherWayRound) {
  const struct {
    const char* what;
    Vector3d d;
    bool reversed;
    double sense;
  } cases[] = {{"counter-clockwise from +y", {0, 1, 0}, false, 1.0},
               {"clockwise from +y", {0, 1, 0}, true, -1.0},
               {"seen from -y", {0, -1, 0}, false, -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Vector3d> curve = cutfixture::ring(3, 1, 12, c.reversed);
    // The sense is +1 when the curve runs counter-clockwise seen from the tip of d and -1 when
    // clockwise, so turning round either the curve or d flips it. The outward directions below
    // must not flip with it.
    EXPECT_EQ(curveOrientation(curve, c.d), c.sense);
    const std::vector<Vector3d> m = curveOutwardDirections(curve, c.d);
    ASSERT_EQ(m.size(), curve.size());
    for (size_t i = 0; i < curve.size(); ++i) {
      const Vector3d radial = Vector3d(curve[i].x, 0, curve[i].z).normalized();
      EXPECT_NEAR(dot(m[i], radial), 1.0, 1e-9) << i;
    }
  }
  // A direction along x takes the other auxiliary axis; the ring now lies
  // across x.
  std::vector<Vector3d> across;
  for (const Vector3d& p : cutfixture::ring(3, 0, 8)) across.emplace_back(p.y, p.x, p.z);
  for (const Vector3d& m : curveOutwardDirections(across, {1, 0, 0})) EXPECT_NEAR(m.length(), 1.0, 1e-9);
  EXPECT_EQ(curveOrientation(across, {1, 0, 0}), -curveOrientation(across, {-1, 0, 0}));
  EXPECT_EQ(curveOrientation({}, {0, 1, 0}), -1.0);
}

TEST(CurveTransfer, BackTurnsAgainstTheCurveSenseAreDropped) {
  const Vector3d up(0, 1, 0);
  const Vector3d p0(0, 0, 0), p3(0, 0, 2);
  const struct {
    const char* what;
    Vector3d spike, after;
    double sense;
    bool dropped;
  } cases[] = {
      {"about 174 degrees against the sense", {1, 0, 0}, {0.05, 0, 0.1}, 1.0, true},
      {"the same turn with the sense", {1, 0, 0}, {0.05, 0, -0.1}, 1.0, false},
      {"the same turn on a clockwise curve", {1, 0, 0}, {0.05, 0, -0.1}, -1.0, true},
      {"120 degrees against the sense", {1, 0, 0}, {0.5, 0, 0.866}, 1.0, false},
      {"a segment shorter than 1e-6", {1e-7, 0, 0}, {0.05, 0, 0.1}, 1.0, false},
      {"a spike along the direction only", {0, 3, 0}, {0, 0, 0.1}, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vector3d> points{p0, c.spike, c.after, p3};
    // In the first case the segments are (1, 0, 0) and (-0.95, 0, 0.1): they turn by about 174
    // degrees and their cross product has y = -0.1, against a sense of 1, so the spike goes. With
    // z = -0.1 the sign changes, and it goes for a sense of -1 instead. The spike (0, 3, 0) turns
    // back by about 178 degrees, but its cross product has no part along up, so it stays.
    removeCurveReversals(points, up, c.sense);
    const std::vector<Vector3d> expected =
        c.dropped ? std::vector<Vector3d>{p0, c.after, p3} : std::vector<Vector3d>{p0, c.spike, c.after, p3};
    EXPECT_EQ(points, expected);
  }
  std::vector<Vector3d> two{p0, {1, 0, 0}};
  removeCurveReversals(two, up, 1.0);
  EXPECT_EQ(two.size(), 2u);
}

// Below the curve's middle z the rays run level, along the line to the
// study model's vertical axis, whichever way m agrees with.
TEST(CurveTransfer, RaysBelowTheMiddleHeightRunAlongTheLineToTheAxis) {
  const VerticalAxis axis{1, 2};
  const Vector3d m = Vector3d(0.6, 0.8, 0).normalized();
  const struct {
    const char* what;
    Vector3d p;
    double zMid;
    Vector3d expected;
  } cases[] = {{"at the middle height", {5, 0, 0}, 0, m},
               {"below it, m agreeing with the way to the axis", {-3, 0, -1}, 2.5, Vector3d(4, 0, 3).normalized()},
               {"below it, m against the way to the axis", {5, 9, -1}, 2.5, Vector3d(4, 0, -3).normalized()},
               {"below it, m across the way to the axis", {1, 0, -1}, 2.5, {0, 0, -1}},
               {"below it, within 1e-8 of the axis", {1 + 5e-9, 7, 2}, 2.5, m}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The way to the axis at x = 1, z = 2 is taken level, so y = 9 plays no part. From (-3, 0, -1)
    // it is (4, 0, 3) / 5, with a dot product of 0.48 with m, and is kept; from (5, 9, -1) it is
    // (-4, 0, 3) / 5 with -0.48, and is reversed. A dot product of 0 gives the reversed way too,
    // and a z equal to zMid does not count as below.
    const Vector3d r = sidewaysRayDirection(c.p, m, c.zMid, axis);
    EXPECT_NEAR((r - c.expected).length(), 0, 1e-12) << r.x << " " << r.y << " " << r.z;
  }
}

TEST(CurveTransfer, OnlyHitsPastTheAxisOnRaysTowardItAreRejected) {
  const VerticalAxis axis{0, 0};
  const struct {
    const char* what;
    Vector3d p, r;
    double distance;
    bool beyond;
  } cases[] = {{"toward the axis, short of it", {5, 0, 0}, {-1, 0, 0}, 4, false},
               {"toward the axis, past it", {5, 0, 0}, {-1, 0, 0}, 6, true},
               {"a direction that is not unit", {5, 0, 0}, {-2, 0, 0}, 6, true},
               {"away from the axis", {5, 0, 0}, {1, 0, 0}, 100, false},
               {"origin on the axis", {0, 3, 0}, {1, 0, 0}, 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHitInfo3d hit;
    hit.distance = c.distance;
    // From x = 5 the axis is 5 away: a hit at 4 falls short and one at 6 is past it. A ray that
    // points away or starts on the axis has no crossing ahead of it, so even 100 is accepted.
    EXPECT_EQ(isHitBeyondAxis(c.p, c.r, hit, axis), c.beyond);
  }
}

TEST(CurveTransfer, StudyCutFollowsTheCarriedCurveAndKeepsTheSideAlongTheDirection) {
  const std::shared_ptr<Tessel> study = cutfixture::cylinder(5);
  std::vector<Vector3d> highPoint = cutfixture::ring(6, 0.25, 16);
  // Above the study model: its sideways rays miss, so it is tried again
  // from the height of the carried points.
  highPoint[3].y = 20;
  const struct {
    const char* what;
    std::vector<Vector3d> curve;
  } cases[] = {{"outside the wall", cutfixture::ring(6, 0.25, 16)},
               {"inside the wall", cutfixture::ring(4, 0.25, 16, true)},
               {"a point above the model", highPoint}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const double sign : {1.0, -1.0}) {
      SCOPED_TRACE(sign);
      const Vector3d d(0, sign, 0);
      const std::shared_ptr<Tessel> part = cutStudyModel(*study, c.curve, &d);
      ASSERT_TRUE(part);
      const Range border = borderYRange(*part), all = yRange(*part);
      // The cylinder has rows of vertices at y = 0 and y = 0.5, both 0.25 from the curve; 0.3
      // admits these and rejects the next rows, 0.75 away.
      EXPECT_NEAR(border.lo, 0.25, 0.3);
      EXPECT_NEAR(border.hi, 0.25, 0.3);
      EXPECT_NEAR(sign > 0 ? all.hi : all.lo, 5 * sign, 1e-9);
      EXPECT_NEAR(sign > 0 ? all.lo : all.hi, 0.25, 0.3);
    }
  }
  const Vector3d up(0, 1, 0);
  EXPECT_FALSE(cutStudyModel(*study, {}, &up));
  EXPECT_FALSE(cutStudyModel(Tessel(), cutfixture::ring(6, 0.25, 16), &up));
  EXPECT_FALSE(cutStudyModel(*study, cutfixture::ring(6, 0.25, 16), nullptr));
}

// Between two walls the outward ray is taken when it hits within 60, else
// the nearer hit of the two rays.
TEST(CurveTransfer, AFarOutwardHitGivesWayToANearerInwardOne) {
  const struct {
    double outerRadius, borderRadius;
  } cases[] = {{100, 4}, {50, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outerRadius);
    const std::shared_ptr<Tessel> both = cutfixture::cylinder(4);
    MeshAppend append(both);
    append.AddAppendMesh(cutfixture::cylinder(c.outerRadius));
    append.Update({});
    const Vector3d up(0, 1, 0);
    // From radius 5 the inner wall is 1 away. An outer wall of radius 100 is 95 away, past 60, so
    // the cut falls on radius 4; one of radius 50 is 45 away and is taken although the inner wall
    // is nearer.
    const std::shared_ptr<Tessel> part = cutStudyModel(*both, cutfixture::ring(5, 0.25, 16), &up);
    ASSERT_TRUE(part);
    const BoundaryLoops loops = findBounaryLoops(*part, false);
    ASSERT_FALSE(loops.empty());
    for (const HEdgeId h : loops[0]) {
      ASSERT_NEAR(cutfixture::radiusOf(part->GetVertex(part->HEOrg(h))), c.borderRadius, 0.05 * c.borderRadius);
    }
  }
}

// Sideways rays from a small ring high inside a sphere meet the surface
// where it faces along d: no point is usable, so all are retried from the
// height 0 of the (empty) high and low planes and land on the equator.
TEST(CurveTransfer, HitsOnFacesLookingAlongTheDirectionAreRetriedFromTheMiddle) {
  const std::shared_ptr<Tessel> sphere = ShapeGenerator::CreateIcoSphere(1.0, 4);
  const Vector3d up(0, 1, 0);
  // At height 0.95 the unit sphere has a radius of about 0.31 and its normal has y = 0.95, almost
  // along d. At height 0 the radius is 1 and the normals are level.
  const std::shared_ptr<Tessel> part = cutStudyModel(*sphere, cutfixture::ring(0.1, 0.95, 12), &up);
  ASSERT_TRUE(part);
  const Range border = borderYRange(*part);
  EXPECT_NEAR(border.lo, 0, 0.05);
  EXPECT_NEAR(border.hi, 0, 0.05);
  EXPECT_GT(yRange(*part).lo, -0.05) << "the upper half";
}
