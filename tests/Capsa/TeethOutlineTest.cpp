/*
 * Tests the closed line drawn around labelled teeth, and the two steps that can be called on their
 * own: bridging the gaps between teeth and closing narrow gaps in a vertex set. Labels are painted
 * as discs on a flat plate, so expected radii and distances follow from plain geometry, with
 * tolerances of a few 0.2 mm cells. Winding numbers tell whether a point is enclosed, whichever
 * way round the line runs. Where a result is chosen or input is ignored, the captured log is
 * checked along with the line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Capsa/DentalLineFixtures.h"
#include "Capsa/TeethOutline.h"
#include "Tessel/core/Tessel.h"
#include "support/LogCapture.h"

using namespace wold;
using namespace wold::capsa;
using dentalfixture::labelDisc;
using dentalfixture::plate;
using dentalfixture::winding;

namespace {

// 20 mm square of 0.2 mm cells, centre (10, 10).
const Tessel& flatGum() {
  // Built on first use and then shared; the tests only read it, and vertex i belongs to labels[i].
  static const Tessel mesh = plate(100, 0.2);
  return mesh;
}

// Nearest and farthest distance of the line's points from the centre; points between them are not
// sampled. An empty line gives {1e300, 0}, so check for points first.
std::pair<double, double> radiusRange(const std::vector<Vector3d>& line, const Vector3d& centre) {
  double lo = 1e300, hi = 0;
  for (const Vector3d& p : line) {
    lo = std::min(lo, (p - centre).length());
    hi = std::max(hi, (p - centre).length());
  }
  return {lo, hi};
}

LabelLists listsOf(const std::vector<int>& labels) {
  LabelLists lists;
  // Label 0 means no tooth and gets no list. Other labels index the table directly, so they have
  // to lie within it.
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] != 0) lists[size_t(labels[i])].push_back(VertId(i));
  return lists;
}

}  // namespace

TEST(TeethOutline, RunsAtTheOffsetAroundATooth) {
  const Vector3d centre(10, 10, 0);
  const struct {
    const char* what;
    int label;
    // Expected radius is the disc's 3 plus the offset in effect: 3 + 2 = 5 for tooth 11, 3 + 0 for
    // the negative offset, and 3 for label 98, which ignores its offset of 2.
    double offset, radius;
  } cases[] = {{"tooth grown by the offset", 11, 2, 5},
               {"negative offset acts as 0", 11, -1, 3},
               {"end tooth is not grown", 98, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> labels;
    labelDisc(flatGum(), labels, centre, 3, c.label);
    const std::vector<Vector3d> line = extractTeethOutline(flatGum(), labels, c.offset, 0, 0);
    ASSERT_GT(line.size(), 20u);
    EXPECT_LT((line.front() - line.back()).length(), 1e-12) << "closed lines repeat their first point";
    EXPECT_EQ(std::abs(winding(line, centre)), 1);
    const auto [lo, hi] = radiusRange(line, centre);
    // The line follows a disc made of grid vertices, so it may stray from the true circle by up to
    // two cells, 0.4 mm.
    EXPECT_GT(lo, c.radius - 0.4);
    EXPECT_LT(hi, c.radius + 0.4);
  }
}

TEST(TeethOutline, BridgesOnlyGapsLongerThanTheThreshold) {
  // Discs of radius 1 at x = 5 and x = 13: the shortest edge path is 6 long.
  const struct {
    const char* what;
    int first, second;
    double threshold;
    bool bridged;
  } cases[] = {{"two teeth, long gap", 11, 21, 5.5, true},
               {"two teeth, gap within the threshold", 11, 21, 6.5, false},
               {"the two end teeth", 98, 99, 5.5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> labels;
    labelDisc(flatGum(), labels, {5, 10, 0}, 1, c.first);
    labelDisc(flatGum(), labels, {13, 10, 0}, 1, c.second);
    const VertBitSet bridge = bridgeToothGaps(flatGum(), listsOf(labels), c.threshold);
    EXPECT_EQ(bridge.any(), c.bridged);
    if (!c.bridged) continue;
    // A straight path over the 6 mm gap takes 30 edges of 0.2 mm, so fewer than 30 vertices would
    // not span it.
    EXPECT_GE(bridge.count(), 30u);
    for (const VertId v : bridge) {
      const Vector3d p = flatGum().GetVertex(v);
      // The x limits admit the disc rims at 6 and 12, where the path starts and ends; the y limit
      // keeps it from wandering off the direct way.
      EXPECT_TRUE(p.x > 5.9 && p.x < 12.1 && std::abs(p.y - 10) < 1) << p.x << " " << p.y;
    }
  }
}

TEST(TeethOutline, BridgedGapStaysInsideTheOutline) {
  std::vector<int> labels;
  labelDisc(flatGum(), labels, {5, 10, 0}, 1, 11);
  labelDisc(flatGum(), labels, {13, 10, 0}, 1, 21);
  const std::vector<Vector3d> line = extractTeethOutline(flatGum(), labels, 0.5, 1, 0.5);
  ASSERT_FALSE(line.empty());
  // Grown by 0.5, the discs reach only x = 6.5 and x = 11.5, so (9, 10) is enclosed only if the
  // bridge has joined them into one outline.
  for (const Vector3d& inside : {Vector3d(5, 10, 0), Vector3d(9, 10, 0), Vector3d(13, 10, 0)})
    EXPECT_EQ(std::abs(winding(line, inside)), 1) << inside.x;
  for (const Vector3d& p : line) EXPECT_LT(std::abs(p.y - 10), 2.6) << "the line hugs the bridge";
}

TEST(TeethOutline, ClosingFillsNarrowGapsOnly) {
  // Two bands x < 8 and x > 8.6 (a gap of three cells), each 4 mm high.
  const Tessel& mesh = flatGum();
  VertBitSet set(mesh.RawVertexCount());
  for (size_t i = 0; i < set.size(); ++i) {
    const Vector3d p = mesh.GetVertex(VertId(i));
    // Leaves the vertex columns from 8.0 to 8.6 unset between the bands.
    if ((p.x < 7.9 || p.x > 8.7) && p.y > 8 && p.y < 12) set.set(i);
  }
  VertBitSet unchanged = set;
  // Distance 0 has to be a no-op, not a closing by some minimum width.
  closeByDistance(mesh, unchanged, 0);
  EXPECT_EQ(unchanged.count(), set.count());

  VertBitSet closed = set;
  closeByDistance(mesh, closed, 1);
  const auto at = [&](double x, double y) {
    // 100 cells make 101 vertices per row. Rounding is needed because quotients by 0.2 are
    // inexact: (8.2, 10) is column 41 of row 50, vertex 5091.
    return closed.test(VertId(int(std::lround(y / 0.2)) * 101 + int(std::lround(x / 0.2))));
  };
  EXPECT_TRUE(at(8.2, 10) && at(8.4, 10)) << "the gap is filled";
  EXPECT_FALSE(at(4, 13)) << "straight rims do not move";
  EXPECT_FALSE(at(8.2, 13)) << "no growth beyond the bands";
}

TEST(TeethOutline, SeveralLinesGiveTheLongestWithALogLine) {
  generated::FlatMesh two = generated::grid(50);
  const size_t firstVerts = two.coords.size() / 3;
  generated::FlatMesh second = generated::grid(50);
  // Coordinates are flat triples, so a step of 3 shifts x alone. After scaling by 0.2 the shift of
  // 60 becomes 12, which puts the second plate at x = 12 to 22.
  for (size_t i = 0; i < second.coords.size(); i += 3) second.coords[i] += 60;
  two.coords.insert(two.coords.end(), second.coords.begin(), second.coords.end());
  for (const int c : second.indices) two.indices.push_back(c + int(firstVerts));
  for (double& c : two.coords) c *= 0.2;  // plates of 10 mm, 2 mm apart
  const Tessel mesh(two.coords, two.indices);

  std::vector<int> labels;
  labelDisc(mesh, labels, {5, 5, 0}, 3, 11);
  labelDisc(mesh, labels, {17, 5, 0}, 1.5, 21);
  const testlog::LogCapture log;
  const std::vector<Vector3d> line = extractTeethOutline(mesh, labels, 0, 0, 0);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(std::abs(winding(line, {5, 5, 0})), 1) << "the larger outline";
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::pair<int, std::string>{1, "Trimline - iso line count: 2"}),
            lines.end());
}

TEST(TeethOutline, LabelsOutsideTheTablesReadAsNoTooth) {
  std::vector<int> labels;
  labelDisc(flatGum(), labels, {10, 10, 0}, 3, 11);
  const std::vector<Vector3d> reference = extractTeethOutline(flatGum(), labels, 1, 0, 0);
  std::vector<int> noisy = labels;
  // Only unlabelled vertices are disturbed, odd ones with -3 and even ones with 1234, so the disc
  // itself is unchanged and the line must match the reference exactly.
  for (size_t i = 0; i < noisy.size(); i += 7)
    if (noisy[i] == 0) noisy[i] = i % 2 ? -3 : 1234;

  const testlog::LogCapture log;
  EXPECT_EQ(extractTeethOutline(flatGum(), noisy, 1, 0, 0), reference);
  // Over a thousand bad labels still produce a single warning. The capture starts after the
  // reference call, so only the noisy run is counted.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, 3);
  EXPECT_NE(log.lines()[0].second.find("outside 0..99"), std::string::npos);

  EXPECT_TRUE(extractTeethOutline(flatGum(), std::vector<int>(flatGum().RawVertexCount(), 0), 1, 0, 0).empty());
}
