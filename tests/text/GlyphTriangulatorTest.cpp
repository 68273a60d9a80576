/*
 * Checks that triangulatePolygon fills an outline minus its holes with counter-clockwise
 * triangles, and that it reports an error for input it cannot fill. Coverage is proved by area:
 * positive triangles must add up to the outline's area less the hole's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "Tessel/text/GlyphTriangulator.h"

using namespace wold;
using namespace wold::glyphs;

namespace {

// Half the cross product of two edges, positive when the corners run counter-clockwise.
double signedArea(const Triangle2& t) {
  return 0.5 * ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y));
}

const Polygon2 outer{{0, 0}, {0.3, 0}, {0.3, 0.3}, {0, 0.3}};
// It runs counter-clockwise like the outline, so being a hole comes from the argument position and
// not from the direction.
const Polygon2 hole{{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}, {0.1, 0.2}};

}  // namespace

TEST(GlyphTriangulator, FillsTheRegionBetweenOutlineAndHolesCounterClockwise) {
  const auto triangles = triangulatePolygon(outer, {hole});
  ASSERT_TRUE(triangles) << triangles.error();
  // Eight points and one hole give 8 + 2 * 1 - 2 = 8 triangles.
  EXPECT_EQ(triangles->size(), 8u);
  double area = 0;
  std::set<std::pair<double, double>> input;
  for (const Polygon2* p : {&outer, &hole})
    for (const auto& q : *p) input.insert({q.x, q.y});
  for (const Triangle2& t : *triangles) {
    EXPECT_GT(signedArea(t), 0);
    area += signedArea(t);
    // Corners are input points bit for bit.
    for (const auto& q : t) EXPECT_TRUE(input.count({q.x, q.y}));
  }
  EXPECT_NEAR(area, 0.09 - 0.01, 1e-15);

  // The outline's direction does not matter.
  const Polygon2 reversed(outer.rbegin(), outer.rend());
  EXPECT_EQ(triangulatePolygon(reversed, {})->size(), 2u);
}

TEST(GlyphTriangulator, RefusesCrossingContoursAndBadPoints) {
  // The edges (0,0)-(1,1) and (1,0)-(0,1) cross at (0.5, 0.5).
  const Polygon2 bowtie{{0, 0}, {1, 1}, {1, 0}, {0, 1}};
  EXPECT_FALSE(triangulatePolygon(bowtie, {}));
  // This thin strip passes through the outline's bottom and top edges instead of lying inside.
  const Polygon2 across{{0.15, -1}, {0.16, -1}, {0.16, 1}, {0.15, 1}};
  EXPECT_FALSE(triangulatePolygon(outer, {across}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(triangulatePolygon({{0, 0}, {1, 0}, {nan, 1}}, {}));
  EXPECT_FALSE(triangulatePolygon({{0, 0}, {1, 0}}, {}));
}
