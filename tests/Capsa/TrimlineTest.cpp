/*
 * Follows the trim line through its stages: picking the end teeth from the labels, placing a plane
 * across each, splitting the closed outline there and smoothing a line on the surface. Each stage
 * is tested alone on shapes simple enough to work out by hand, and findTrimline is then run on
 * inputs that cannot give two usable ends. Failures show up as an empty or unchanged result plus a
 * log line, so many tests check both. A LogCapture has to exist before the call whose messages it
 * counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Capsa/DentalLineFixtures.h"
#include "Capsa/Trimline.h"
#include "Tessel/core/Tessel.h"
#include "support/LogCapture.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Two vertices per tooth with unlabelled ones around them: {11} becomes 0, 0, 11, 11, 0. Repeats
// and zeros must not affect which teeth are found.
std::vector<int> labelsOf(std::initializer_list<int> teeth) {
  std::vector<int> labels{0, 0};
  for (const int t : teeth) labels.insert(labels.end(), {t, t, 0});
  return labels;
}

// 40 points on a circle of radius 10 in z = 0, counter-clockwise, half a step
// off the x axis: points 0..19 have y > 0.
std::vector<Vector3d> circle() {
  std::vector<Vector3d> line;
  for (int i = 0; i < 40; ++i) {
    // Steps of 9 degrees starting at 4.5, so no point falls on y = 0 and each has a clear side of
    // the split plane.
    const double a = 2 * std::numbers::pi * (i + 0.5) / 40;
    line.emplace_back(10 * std::cos(a), 10 * std::sin(a), 0);
  }
  return line;
}

// Level and whole text must both match, which makes the numbers inside a message part of the
// check.
int countLines(const testlog::LogCapture& log, int level, const std::string& text) {
  int n = 0;
  for (const auto& [l, t] : log.lines()) n += l == level && t == text;
  return n;
}

}  // namespace

TEST(Trimline, EndTeethAreTheOuterPermanentTeethOfTheArch) {
  const struct {
    const char* what;
    std::vector<int> labels;
    // a and c are the outermost teeth at the two ends, b and d their neighbours further in, and 0
    // stands for none. With only 13 and 12 present each is the other's neighbour, giving {13, 12,
    // 12, 13}; a single tooth serves as both ends.
    EndTeeth expected;
  } cases[] = {
      {"upper arch", labelsOf({17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27}), {17, 16, 27, 26}},
      {"lower arch", labelsOf({31, 32, 37, 36, 41, 47, 46}), {37, 36, 47, 46}},
      {"one tooth", labelsOf({11}), {11, 0, 11, 0}},
      {"deciduous teeth are never ends", labelsOf({55, 54, 13, 12}), {13, 12, 12, 13}},
      {"no permanent tooth", labelsOf({55, 61}), {0, 0, 0, 0}},
      {"out-of-range labels are not looked at", {-4, 250, 16, 0}, {16, 0, 16, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EndTeeth e = findEndTeeth(c.labels);
    EXPECT_EQ(e.a, c.expected.a);
    EXPECT_EQ(e.b, c.expected.b);
    EXPECT_EQ(e.c, c.expected.c);
    EXPECT_EQ(e.d, c.expected.d);
  }
}

TEST(Trimline, EndToothPlaneKeepsTheMesialFraction) {
  // Five vertices at x = 0 .. 4; the arch continues toward +x.
  const Tessel row = dentalfixture::plate(4, 1);
  // The plate's first row, so the vertices differ in x alone.
  const std::vector<int> verts{0, 1, 2, 3, 4};
  const struct {
    double fraction;
    Vector3d direction, normal;
    double offset;
  } cases[] = {{0, {1, 0, 0}, {1, 0, 0}, 4},     {1, {1, 0, 0}, {1, 0, 0}, 0},   {0.25, {1, 0, 0}, {1, 0, 0}, 3},
               {0.5, {-1, 0, 0}, {-1, 0, 0}, -2}, {0.5, {0, 0, 0}, {0, 0, 0}, 0}, {2, {1, 0, 0}, {1, 0, 0}, -4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    const Plane3d plane = endToothPlane(row, verts, c.direction, c.fraction);
    EXPECT_EQ(plane.normal, c.normal);
    EXPECT_DOUBLE_EQ(plane.d, c.offset);
  }
  EXPECT_EQ(endToothPlane(row, {}, {1, 0, 0}, 0.5).d, 0) << "an empty list reads as the origin";
  EXPECT_EQ(vertsCentroid(row, {}), Vector3d());
  EXPECT_FALSE(vertsBox(row, {}).valid());
  EXPECT_EQ(vertsCentroid(row, {1, 3}), Vector3d(2, 0, 0));
}

TEST(Trimline, SplitCutsAClosedLineAtTheTwoEnds) {
  // Split planes y = 0 (outer side up) in boxes around both ends of the circle.
  const Plane3d split(Vector3d(0, 1, 0), 0.0);
  // Each box takes in the circle near one end of the x axis, so the same plane y = 0 can serve
  // both ends and the box decides which crossing belongs to which.
  const Box3d right({8, -3, -1}, {11, 3, 1}), left({-11, -3, -1}, {-8, 3, 1});
  const std::vector<Vector3d> line = circle();
  const testlog::LogCapture log;
  const auto parts = splitTrimline(split, split, right, left, line);
  ASSERT_TRUE(parts);
  const auto& [positive, negative] = *parts;
  // The split only distributes the points: none is added, dropped or repeated at the cuts.
  ASSERT_EQ(positive.size() + negative.size(), line.size());
  EXPECT_EQ(positive.front(), line[0]) << "starts where the line crosses to the positive side";
  EXPECT_EQ(positive.back(), line[19]);
  EXPECT_EQ(negative.front(), line[20]);
  EXPECT_EQ(negative.back(), line[39]) << "ends where the line wraps to its start";
  for (const Vector3d& p : positive) EXPECT_GE(p.y, 0);
  for (const Vector3d& p : negative) EXPECT_LT(p.y, 1e-9);
  // One crossing per end is the normal case and is not logged.
  EXPECT_TRUE(log.lines().empty());
}

TEST(Trimline, SplitFailsWhenAnEndIsNotCrossed) {
  const Plane3d split(Vector3d(0, 1, 0), 0.0);
  const Box3d right({8, -3, -1}, {11, 3, 1}), nowhere({50, 50, 50}, {51, 51, 51});
  const struct {
    const char* what;
    std::vector<Vector3d> line;
    Box3d second;
    std::string text;
  } cases[] = {{"empty line", {}, right, "Trimline split failed, -1 / -1 / -1 / -1"},
               {"second end outside its box", circle(), nowhere, "Trimline split failed, 0 / -1 / -1 / 39"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testlog::LogCapture log;
    EXPECT_FALSE(splitTrimline(split, split, right, c.second, c.line));
    EXPECT_EQ(countLines(log, 3, c.text), 1);
  }
}

TEST(Trimline, SplitReportsExtraCrossings) {
  // A wave crossing y = 0 four times inside one box, once in the other.
  std::vector<Vector3d> line = circle();
  // Points 39, 0, 1 and 2 now lie at -, +, -, + in y: three crossings at the right end, which with
  // the one at the left make 4. The split still succeeds and only reports the count.
  line[1].y = -0.5;
  line[2].y = 0.5;
  const Plane3d split(Vector3d(0, 1, 0), 0.0);
  const testlog::LogCapture log;
  EXPECT_TRUE(splitTrimline(split, split, Box3d({8, -3, -1}, {11, 3, 1}), Box3d({-11, -3, -1}, {-8, 3, 1}), line));
  EXPECT_EQ(countLines(log, 1, "Trimline split - cross count: 4"), 1);
}

TEST(Trimline, SmoothingMovesTowardNeighboursOnTheSurface) {
  const Tessel mesh = dentalfixture::plate(40, 0.5, -10, -10);
  // A zigzag hovering above the plate.
  std::vector<Vector3d> zigzag;
  for (int i = 0; i < 20; ++i) zigzag.emplace_back(-5 + 0.5 * i, i % 2 ? 1 : -1, 2);
  const auto amplitude = [](const std::vector<Vector3d>& line) {
    double a = 0;
    // Skips two points at either end, where the closed line jumps back across its whole length.
    for (size_t i = 2; i + 2 < line.size(); ++i) a = std::max(a, std::abs(line[i].y));
    return a;
  };

  std::vector<Vector3d> untouched = zigzag;
  // With zero passes the line is not even projected: its points stay at z = 2.
  smoothClosedLineOnSurface(mesh, untouched, 0, 0.5);
  EXPECT_EQ(untouched, zigzag);

  std::vector<Vector3d> projected = zigzag;
  // Factor 0 moves nothing sideways, so what remains is the projection straight down to z = 0.
  smoothClosedLineOnSurface(mesh, projected, 3, 0);
  for (size_t i = 0; i < zigzag.size(); ++i)
    EXPECT_LT((projected[i] - Vector3d(zigzag[i].x, zigzag[i].y, 0)).length(), 1e-12) << i;

  std::vector<Vector3d> smoothed = zigzag;
  smoothClosedLineOnSurface(mesh, smoothed, 2, 0.5);
  // The zigzag starts at an amplitude of 1, so two passes have to take away more than half of it.
  EXPECT_LT(amplitude(smoothed), 0.5);
  for (const Vector3d& p : smoothed) EXPECT_NEAR(p.z, 0, 1e-12);
}

TEST(Trimline, NoLineWithoutTwoUsableEnds) {
  const Tessel gum = dentalfixture::plate(60, 0.25);
  std::vector<int> oneTooth;
  dentalfixture::labelDisc(gum, oneTooth, {7.5, 7.5, 0}, 2, 11);
  const TrimlineSettings settings{1, 1, 1, 1, 0.5, 0.5, 2, 0.5};

  {
    SCOPED_TRACE("no permanent tooth: no unlabelled vertex turns into an end tooth");
    const testlog::LogCapture log;
    EXPECT_TRUE(findTrimline(gum, std::vector<int>(gum.RawVertexCount(), 0), settings).empty());
    EXPECT_EQ(countLines(log, 3, "Trimline - no permanent tooth label, no end teeth"), 1);
  }
  {
    SCOPED_TRACE("one tooth: both splits fail, and no line runs twice around");
    const testlog::LogCapture log;
    EXPECT_TRUE(findTrimline(gum, oneTooth, settings).empty());
    int failures = 0;
    for (const auto& [level, text] : log.lines())
      failures += level == 3 && text.rfind("Trimline split failed, ", 0) == 0;
    EXPECT_EQ(failures, 2);
  }
  {
    SCOPED_TRACE("labels on free slots are not teeth");
    Tessel holed = gum;
    std::vector<int> labels(holed.RawVertexCount(), 0);
    // With 60 cells a row has 61 vertices, so vertex 60 is the corner at its end. Cell 59 owns
    // faces 118 and 119, and removing 118 leaves the corner without a face.
    const VertId freed(60);  // a corner with one face
    // The label stays in the array after the vertex is gone; read as a tooth, it would make 16 an
    // end tooth.
    labels[60] = 16;
    ASSERT_EQ(holed.RemoveFace(FaceId(118), false, false, false), MeshResult::Ok);
    ASSERT_TRUE(holed.Invalid(freed));
    const testlog::LogCapture log;
    EXPECT_TRUE(findTrimline(holed, labels, settings).empty());
    EXPECT_EQ(countLines(log, 3, "Trimline - no permanent tooth label, no end teeth"), 1);
  }
}

TEST(Trimline, SmoothingNeverLeavesTheSurfaceOrRunsForDays) {
  const Tessel mesh = dentalfixture::plate(40, 0.5, -10, -10);
  std::vector<Vector3d> zigzag;
  for (int i = 0; i < 20; ++i) zigzag.emplace_back(-5 + 0.5 * i, i % 2 ? 1 : -1, 0);
  // Counts level 3 lines by their beginning, so the rest of the message may change freely.
  const auto warnings = [](const testlog::LogCapture& log, const std::string& start) {
    int n = 0;
    for (const auto& [level, text] : log.lines()) n += level == 3 && text.rfind(start, 0) == 0;
    return n;
  };

  const struct {
    const char* what;
    const Tessel* mesh;
    // A null mesh pointer selects the empty mesh below.
    double factor;
  } unprojectable[] = {{"no faces", nullptr, 0.5},
                       {"factor not a number", &mesh, std::nan("")},
                       {"factor too large to measure", &mesh, 1e300}};
  const Tessel empty;
  for (const auto& c : unprojectable) {
    SCOPED_TRACE(c.what);
    std::vector<Vector3d> line = zigzag;
    const testlog::LogCapture log;
    smoothClosedLineOnSurface(c.mesh ? *c.mesh : empty, line, 3, c.factor);
    // Compared exactly: a pass that fails part of the way must not leave some points moved.
    EXPECT_EQ(line, zigzag) << "the failed pass is undone";
    EXPECT_EQ(warnings(log, "Trimline smoothing: pass 1 found no surface point"), 1);
  }

  std::vector<Vector3d> capped = zigzag, thousand = zigzag;
  const testlog::LogCapture log;
  // The largest int would keep the loop busy practically forever. The cap has to give the very
  // result of asking for 1000 passes, which the last comparison checks point by point.
  smoothClosedLineOnSurface(mesh, capped, std::numeric_limits<int>::max(), 0.5);
  EXPECT_EQ(warnings(log, "Trimline smoothing: 2147483647 passes capped at 1000"), 1);
  smoothClosedLineOnSurface(mesh, thousand, 1000, 0.5);
  EXPECT_EQ(capped, thousand);
}
