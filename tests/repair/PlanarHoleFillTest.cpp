#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/PlanarHoleFill.h"
#include "repair/HoleFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

double cross2(const Vector2d& a, const Vector2d& b, const Vector2d& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double area(const std::vector<Vector2d>& p) {
  double s = 0;
  for (size_t i = 0; i < p.size(); ++i) s += cross2({0, 0}, p[i], p[(i + 1) % p.size()]);
  return s / 2;
}

// A comb of `teeth` unit-wide teeth 5 high on a bar 1 high: 4 * teeth
// corners, deeply non-convex (a centroid fan of it folds).
std::vector<Vector2d> comb(int teeth) {
  const double w = 2.0 * teeth - 1;
  std::vector<Vector2d> p{{0, 0}, {w, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    p.insert(p.end(), {{2.0 * t + 1, 5}, {2.0 * t, 5}});
    if (t > 0) p.insert(p.end(), {{2.0 * t, 1}, {2.0 * t - 1, 1}});
  }
  return p;
}

// A wall over `outline` from z = 0 up to z = 1: the bottom rim lies in z = 0.
Tessel wall(const std::vector<Vector2d>& outline, double wobble = 0) {
  const int n = int(outline.size());
  std::vector<Vector3d> points;
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < n; ++i)
      points.emplace_back(outline[size_t(i)].x, outline[size_t(i)].y,
                          level + (level == 0 ? wobble * std::sin(4.0 * i) : 0.0));
  std::vector<Index<VertId, 3>> faces;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    // Faces inward; the bottom rim runs along the outline, so its fill faces +z.
    faces.push_back({VertId(i), VertId(n + i), VertId(j)});
    faces.push_back({VertId(j), VertId(n + i), VertId(n + j)});
  }
  return Tessel(points, faces);
}

HEdgeId bottomHole(const Tessel& mesh) {
  for (HEdgeId h = holes::firstHoleHalfEdge(mesh); h.isValid(); h = holes::firstHoleHalfEdge(mesh, h))
    if (mesh.HEOrgPos(h).z < 0.5) return h;
  return {};
}

}  // namespace

// Triangles that all turn counter-clockwise and add up to the polygon's area
// cannot overlap: together they tile it.
TEST(PlanarHoleFill, SimplePolygonsAreTiledAndOthersRefused) {
  const std::vector<Vector2d> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<Vector2d> clockwise = comb(5);
  std::reverse(clockwise.begin(), clockwise.end());
  const struct {
    const char* what;
    std::vector<Vector2d> p;
    bool simple;
  } cases[] = {
      {"square", square, true},
      {"comb", comb(40), true},
      {"clockwise comb", clockwise, true},
      {"bowtie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, false},
      {"repeated point", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}, false},
      {"edge folding back", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, false},
      {"touching corner", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, false},
      {"no area", {{0, 0}, {1, 0}, {2, 0}}, false},
      {"not finite", {{0, 0}, {1, 0}, {0, std::nan("")}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isSimplePolygon(c.p), c.simple);
    const auto tris = triangulateSimplePolygon(c.p);
    if (!c.simple) {
      EXPECT_TRUE(tris.empty());
      continue;
    }
    ASSERT_EQ(tris.size(), c.p.size() - 2);
    const double sense = area(c.p) > 0 ? 1 : -1;
    double sum = 0;
    for (const auto& t : tris) {
      const double a = sense * cross2(c.p[size_t(t[0])], c.p[size_t(t[1])], c.p[size_t(t[2])]) / 2;
      EXPECT_GT(a, 0);
      sum += a;
    }
    EXPECT_NEAR(sum, std::abs(area(c.p)), 1e-9);
  }
}

TEST(PlanarHoleFill, TrianglesAreDelaunayInsideTheRim) {
  // A regular polygon with its corners on one circle plus a point inside:
  // ear clipping alone gives slivers fanned from one corner.
  std::vector<Vector2d> p;
  for (int i = 0; i < 24; ++i) {
    const double a = 2 * std::numbers::pi * i / 24;
    p.push_back({(i == 12 ? 0.3 : 1.0) * std::cos(a), (i == 12 ? 0.3 : 1.0) * std::sin(a)});
  }
  const auto tris = triangulateSimplePolygon(p);
  ASSERT_EQ(tris.size(), p.size() - 2);
  // No corner lies strictly inside the circle of a triangle: the rim is
  // star-shaped about the origin, so no rim edge hides a corner from one.
  for (const auto& t : tris) {
    const Vector2d &a = p[size_t(t[0])], &b = p[size_t(t[1])], &c = p[size_t(t[2])];
    for (int k = 0; k < int(p.size()); ++k) {
      if (k == t[0] || k == t[1] || k == t[2]) continue;
      const Vector2d& d = p[size_t(k)];
      const double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y, cdx = c.x - d.x, cdy = c.y - d.y;
      const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                         (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) + (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
      EXPECT_LT(det, 1e-9) << k;
    }
  }
}

// Past the planner's cap, and at any length when flat and not convex, the
// hole gets its projected triangulation: n - 2 triangles on the rim, flat,
// facing one way, without crossings; no fan, no warning.
TEST(PlanarHoleFill, LongAndNonConvexFlatRimsAreFilledFlat) {
  for (const int teeth : {10, kMaxPlannedRimEdges / 4 + 1}) {
    SCOPED_TRACE(teeth);
    Tessel mesh = wall(comb(teeth));
    const HEdgeId h = bottomHole(mesh);
    ASSERT_TRUE(h.isValid());
    const size_t rim = holes::rimOf(mesh, h).size();
    testlog::LogCapture log;
    FaceBitSet created;
    FillHoleParams params;
    params.outNewFaces = &created;
    const size_t vertices = mesh.ValidVertexCount();
    fillHole(mesh, h, params);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(created.count(), rim - 2);
    EXPECT_EQ(mesh.ValidVertexCount(), vertices);
    ASSERT_EQ(testmesh::checkConsistency(mesh), "");
    double total = 0;
    int astray = 0;
    for (FaceId f : created) {
      const Vector3d n = mesh.GetFaceNormal(f, false);
      astray += !(n.z > 0) || std::abs(n.x) + std::abs(n.y) > 1e-12;
      total += n.length() / 2;
    }
    EXPECT_EQ(astray, 0);
    EXPECT_NEAR(total, std::abs(area(comb(teeth))), 1e-6);
    EXPECT_TRUE(MeshUtils::FindSelfIntersections(mesh).empty());
  }
}

// Past the cap a rim that is not flat but does not cross itself seen along
// its area vector is filled by that projection too; one whose projection
// crosses itself (it winds twice about its axis) is still fanned, with the
// warning.
TEST(PlanarHoleFill, LongRimsFallBackToTheFanOnlyWhenTheirProjectionCrosses) {
  {
    Tessel mesh = wall(comb(kMaxPlannedRimEdges / 4 + 1), 0.2);
    const HEdgeId h = bottomHole(mesh);
    testlog::LogCapture log;
    const HoleFillPlan plan = getHoleFillPlan(mesh, h, {});
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(plan.numTriangles, int(holes::rimOf(mesh, h).size()) - 2);
  }
  {
    // A band along a closed curve that turns twice about the z axis at
    // radii 2 +- 1, over and under itself.
    const int n = kMaxPlannedRimEdges + 100;
    std::vector<Vector3d> points;
    for (int level = 0; level < 2; ++level)
      for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n, r = 2 + std::cos(t);
        points.emplace_back(r * std::cos(2 * t), r * std::sin(2 * t), std::sin(t) + 0.1 * level);
      }
    std::vector<Index<VertId, 3>> faces;
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      faces.push_back({VertId(i), VertId(n + i), VertId(j)});
      faces.push_back({VertId(j), VertId(n + i), VertId(n + j)});
    }
    const Tessel mesh(points, faces);
    const HEdgeId h = holes::firstHoleHalfEdge(mesh);
    ASSERT_TRUE(h.isValid());
    testlog::LogCapture log;
    const HoleFillPlan plan = getHoleFillPlan(mesh, h, {});
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(plan.numTriangles, n);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "getHoleFillPlan: hole of " + std::to_string(n) + " edges is too long to plan, filling it by a fan");
  }
}
