/*
 * Checks how Vectoriser turns tagged outline points into contours of straight segments. On-curve
 * points are kept, curves are sampled, and neighbouring repeats are dropped, while each contour
 * tracks its bounding box and direction. Small hand-computed outlines pin exact points, and a
 * final randomised test checks the general rules on irregular input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Tessel/text/GlyphVectoriser.h"

using namespace wold;
using namespace wold::glyphs;

namespace {

constexpr char on = 1, conic = 0, cubic = 2;

// Each entry of ends is the index of a contour's last point, inclusive, so four points in one
// contour need {3}.
Outline outline(std::vector<OutlinePoint> points, std::vector<char> tags, std::vector<int16_t> ends) {
  return Outline{std::move(points), std::move(tags), std::move(ends), 0};
}

// Counter-clockwise in a y-up frame.
Outline square() { return outline({{0, 0}, {64, 0}, {64, 64}, {0, 64}}, {on, on, on, on}, {3}); }

}  // namespace

TEST(GlyphVectoriser, OnCurvePointsPassThroughWithTheirBoxAndOrientation) {
  const Vectoriser plain(square(), 4, false);
  ASSERT_EQ(plain.ContourCount(), 1u);
  const Contour& c = *plain.GetContour(0);
  EXPECT_EQ(c.Points(), (std::vector<Vector3d>{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}));
  EXPECT_FALSE(c.Clockwise());
  EXPECT_EQ(c.MinX(), 0.0f);
  EXPECT_EQ(c.MinY(), 0.0f);
  EXPECT_EQ(c.MaxX(), 64.0f);
  EXPECT_EQ(c.MaxY(), 64.0f);
  // An index past the last contour answers null instead of failing.
  EXPECT_EQ(plain.GetContour(1), nullptr);

  const Vectoriser reversed(square(), 4, true);
  const Contour& r = *reversed.GetContour(0);
  EXPECT_TRUE(r.Clockwise());
  // Reversal turns the whole list round, so the contour now starts at the former last point. The
  // box stays the same.
  EXPECT_EQ(r.Points(), (std::vector<Vector3d>{{0, 64, 0}, {64, 64, 0}, {64, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(r.MaxX(), 64.0f);

  // Clockwise input needs no reversal to be outer.
  const Vectoriser cw(outline({{0, 0}, {0, 64}, {64, 64}, {64, 0}}, {on, on, on, on}, {3}), 4, false);
  EXPECT_TRUE(cw.GetContour(0)->Clockwise());
}

TEST(GlyphVectoriser, RepeatsOfTheLastOrFirstPointAreDroppedButWidenNothingWrong) {
  // A closing point equal to the start and a doubled corner.
  const Vectoriser v(outline({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 0}}, {on, on, on, on, on}, {4}), 2, false);
  EXPECT_EQ(v.GetContour(0)->Points(), (std::vector<Vector3d>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));

  // An empty contour is filled by hand to test appendPoint alone. The second point repeats the
  // last one and the fourth repeats the first, so two of the four remain.
  Contour c({}, {}, 2);
  c.appendPoint({5, 5, 0});
  c.appendPoint({5, 5, 0});
  c.appendPoint({-3, 7, 0});
  c.appendPoint({5, 5, 0});
  EXPECT_EQ(c.PointCount(), 2u);
  EXPECT_EQ(c.MinX(), -3.0f);
  EXPECT_EQ(c.MaxY(), 7.0f);
}

TEST(GlyphVectoriser, ConicSegmentsSampleBetweenTheirEnds) {
  // on (0,0), conic (64,64), on (128,0): with n = 2 only t = 0.5 is added.
  const Vectoriser two(outline({{0, 0}, {64, 64}, {128, 0}}, {on, conic, on}, {2}), 2, false);
  // At t = 0.5 the weights are 1/4, 1/2, 1/4, so x = 32 + 32 = 64 and y = 64 / 2 = 32.
  EXPECT_EQ(two.GetContour(0)->Points(), (std::vector<Vector3d>{{0, 0, 0}, {64, 32, 0}, {128, 0, 0}}));

  const Vectoriser four(outline({{0, 0}, {64, 64}, {128, 0}}, {on, conic, on}, {2}), 4, false);
  // At t = 0.25 the weights are 9/16, 6/16, 1/16: x = 24 + 8 = 32 and y = 24. The end points are
  // stored once, not sampled again.
  EXPECT_EQ(four.GetContour(0)->Points(),
            (std::vector<Vector3d>{{0, 0, 0}, {32, 24, 0}, {64, 32, 0}, {96, 24, 0}, {128, 0, 0}}));
}

TEST(GlyphVectoriser, TwoConicControlsMeetAtTheirMidpoint) {
  // on (0,0), conic (0,64), conic (64,64), on (64,0): the implied on-curve
  // point (32,64) is stored, then the second arc's sample.
  const Vectoriser v(outline({{0, 0}, {0, 64}, {64, 64}, {64, 0}}, {on, conic, conic, on}, {3}), 2, false);
  // The first arc runs (0,0), (0,64), (32,64), whose middle is (32 / 4, 64 / 2 + 64 / 4) = (8,
  // 48). The second mirrors it at (56, 48).
  EXPECT_EQ(v.GetContour(0)->Points(),
            (std::vector<Vector3d>{{0, 0, 0}, {8, 48, 0}, {32, 64, 0}, {56, 48, 0}, {64, 0, 0}}));
}

TEST(GlyphVectoriser, CubicSegmentsStartAtTheirOnCurvePoint) {
  // on (0,0), cubic (0,64), cubic (64,64), on (64,0); n = 2 adds t = 0.5.
  const Vectoriser v(outline({{0, 0}, {0, 64}, {64, 64}, {64, 0}}, {on, cubic, cubic, on}, {3}), 2, false);
  // At t = 0.5 the weights are 1/8, 3/8, 3/8, 1/8, so x = 24 + 8 = 32 and y = 24 + 24 = 48.
  EXPECT_EQ(v.GetContour(0)->Points(), (std::vector<Vector3d>{{0, 0, 0}, {32, 48, 0}, {64, 0, 0}}));
}

TEST(GlyphVectoriser, ContoursFollowTheirEndIndicesAndBadEndsGiveEmptyContours) {
  const Vectoriser none(Outline{}, 4, false);
  EXPECT_EQ(none.ContourCount(), 0u);

  // The second contour covers points 4 to 7, a clockwise square inside the counter-clockwise first
  // one.
  Outline two = outline({{0, 0}, {64, 0}, {64, 64}, {0, 64}, {16, 16}, {16, 48}, {48, 48}, {48, 16}},
                        std::vector<char>(8, on), {3, 7});
  const Vectoriser v(two, 4, false);
  ASSERT_EQ(v.ContourCount(), 2u);
  EXPECT_EQ(v.GetContour(1)->PointCount(), 4u);
  EXPECT_TRUE(v.GetContour(1)->Clockwise());
  EXPECT_FALSE(v.GetContour(0)->Clockwise());
  EXPECT_TRUE(v.GetContour(0)->BoxStrictlyContains(*v.GetContour(1)));
  EXPECT_FALSE(v.GetContour(1)->BoxStrictlyContains(*v.GetContour(0)));

  // An end past the points and one before its start are read as empty.
  two.contourEnds = {3, 2, 40};
  const Vectoriser bad(two, 4, false);
  ASSERT_EQ(bad.ContourCount(), 3u);
  EXPECT_EQ(bad.GetContour(0)->PointCount(), 4u);
  EXPECT_EQ(bad.GetContour(1)->PointCount(), 0u);
  EXPECT_EQ(bad.GetContour(2)->PointCount(), 0u);
}

TEST(GlyphVectoriser, RandomOutlinesNeverRepeatPointsAndStayInTheirBox) {
  std::mt19937 rng(29);
  // Only seven values per coordinate make repeated points frequent. Tags include 3, which none of
  // the named constants uses.
  std::uniform_int_distribution<int> coord(-3, 3), tag(0, 3), count(0, 12);
  for (int round = 0; round < 300; ++round) {
    Outline o;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      o.points.push_back({coord(rng) * 64, coord(rng) * 64});
      o.tags.push_back(char(tag(rng)));
    }
    // Ends range from -3 to 9, so they can be negative, repeated or past the last point. Zero to
    // four contours arise, and sorting puts the ends in ascending order.
    for (int c = count(rng) / 3; c > 0; --c) o.contourEnds.push_back(int16_t(coord(rng) + n / 2));
    std::sort(o.contourEnds.begin(), o.contourEnds.end());
    // Reversal keeps neighbours apart but may bring a repeat of a middle
    // point to the front, so the first-point check is for unreversed ones.
    const bool reversed = round % 2 == 1;
    // The sample count runs from 2 to 6.
    const Vectoriser v(o, uint16_t(2 + round % 5), reversed);
    ASSERT_EQ(v.ContourCount(), o.contourEnds.size());
    for (size_t c = 0; c < v.ContourCount(); ++c) {
      const std::vector<Vector3d>& p = v.GetContour(c)->Points();
      const Contour& contour = *v.GetContour(c);
      for (size_t k = 0; k < p.size(); ++k) {
        if (k > 0) {
          EXPECT_NE(p[k], p[k - 1]) << round;
          EXPECT_TRUE(reversed || p[k] != p[0]) << round;
        }
        // The box is held in float, so the double coordinates are narrowed the same way before
        // comparing.
        EXPECT_GE(float(p[k].x), contour.MinX());
        EXPECT_LE(float(p[k].y), contour.MaxY());
        EXPECT_EQ(p[k].z, 0.0);
      }
    }
  }
}
