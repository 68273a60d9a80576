/*
 * Checks the line drawn at a given distance around a set of start vertices on a flat plate, where
 * that distance can be measured directly. The line comes back as records of face, corner weights
 * and position, while the log tells how many points it had and whether it closed. Comparing the
 * two counts shows whether the last point was left out, so the log capture must exist before the
 * call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Capsa/CuttingLine.h"
#include "Capsa/DentalLineFixtures.h"
#include "Tessel/core/Tessel.h"
#include "support/LogCapture.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// 16 mm square of 0.2 mm cells.
const Tessel& flatModel() {
  static const Tessel mesh = dentalfixture::plate(80, 0.2);
  return mesh;
}

// pick is a plain function pointer, so the lambdas passed here cannot capture. Ids are read
// without a validity check, which fits a freshly built plate with no freed slots.
VertBitSet vertsWhere(const Tessel& mesh, bool (*pick)(const Vector3d&)) {
  VertBitSet set(mesh.RawVertexCount());
  for (size_t i = 0; i < set.size(); ++i)
    if (pick(mesh.GetVertex(VertId(i)))) set.set(i);
  return set;
}

// The point count and closed flag of the one "IsoLine[0]" line logged.
struct IsoLineReport {
  int count = -1;
  bool closed = false;
};
IsoLineReport reportOf(const testlog::LogCapture& log) {
  IsoLineReport r;
  int reports = 0;
  for (const auto& [level, text] : log.lines()) {
    char flag[8] = {};
    // Both fields must be read for the line to count; %7s leaves room for the terminating zero in
    // the eight characters of flag.
    if (level == 2 && std::sscanf(text.c_str(), "IsoLine[0] - point count: %d, closed: %7s", &r.count, flag) == 2) {
      r.closed = std::string(flag) == "true";
      ++reports;
    }
  }
  EXPECT_EQ(reports, 1);
  return r;
}

// Weights sum to 1, the position is the weighted corners, and a point on an
// edge has one zero weight.
void expectConsistent(const Tessel& mesh, const std::vector<CuttingLinePoint>& records) {
  for (const CuttingLinePoint& r : records) {
    // ASSERT_TRUE leaves this helper at an invalid face, before its corners are read, but does not
    // end the calling test.
    ASSERT_TRUE(mesh.Valid(FaceId(r.face)));
    const auto corners = mesh.GetFaceVerts(FaceId(r.face));
    Vector3d p;
    for (int k = 0; k < 3; ++k) p += r.weights[k] * mesh.GetVertex(corners[k]);
    EXPECT_NEAR(r.weights[0] + r.weights[1] + r.weights[2], 1, 1e-12);
    EXPECT_LT((p - Vector3d(r.position.x, r.position.y, r.position.z)).length(), 1e-9);
    EXPECT_TRUE(r.weights[0] == 0 || r.weights[1] == 0 || r.weights[2] == 0);
  }
}

}  // namespace

TEST(CuttingLine, ClosedLineAroundVerticesAtTheDistance) {
  const VertBitSet tooth =
      vertsWhere(flatModel(), [](const Vector3d& p) { return (p - Vector3d(8, 8, 0)).length() <= 2; });
  const testlog::LogCapture log;
  const std::vector<CuttingLinePoint> records = findCuttingLine(flatModel(), tooth, 1.0);
  const IsoLineReport report = reportOf(log);
  EXPECT_TRUE(report.closed);
  ASSERT_EQ(int(records.size()), report.count) << "a closed line keeps its last point";
  expectConsistent(flatModel(), records);
  // A disc of radius 2 plus the distance 1 puts the line at radius 3; 0.25 allows for the 0.2
  // grid, whose vertices only approximate the disc.
  for (const CuttingLinePoint& r : records)
    EXPECT_NEAR((Vector3d(r.position.x, r.position.y, r.position.z) - Vector3d(8, 8, 0)).length(), 3, 0.25);
  std::vector<Vector3d> line;
  for (const auto& r : records) line.emplace_back(r.position.x, r.position.y, r.position.z);
  EXPECT_EQ(std::abs(dentalfixture::winding(line, {8, 8, 0})), 1);
}

TEST(CuttingLine, OpenLineLeavesOutItsLastPoint) {
  // A strip along the left rim: the line runs from the bottom rim to the top.
  const VertBitSet rim = vertsWhere(flatModel(), [](const Vector3d& p) { return p.x < 1e-9; });
  const testlog::LogCapture log;
  const std::vector<CuttingLinePoint> records = findCuttingLine(flatModel(), rim, 2.5);
  const IsoLineReport report = reportOf(log);
  EXPECT_FALSE(report.closed);
  // The line at x = 2.5 runs between the columns at 2.4 and 2.6 and crosses all 81 rows of
  // horizontal edges.
  EXPECT_GT(report.count, 80);
  ASSERT_EQ(int(records.size()), report.count - 1);
  expectConsistent(flatModel(), records);
  for (const CuttingLinePoint& r : records) EXPECT_NEAR(r.position.x, 2.5, 0.05);
}

TEST(CuttingLine, OnlyTheFirstLineComesBack) {
  const VertBitSet twoTeeth = vertsWhere(flatModel(), [](const Vector3d& p) {
    return (p - Vector3d(3, 3, 0)).length() <= 1 || (p - Vector3d(13, 13, 0)).length() <= 1;
  });
  const testlog::LogCapture log;
  const std::vector<CuttingLinePoint> records = findCuttingLine(flatModel(), twoTeeth, 1.0);
  ASSERT_EQ(int(records.size()), reportOf(log).count);
  const Vector3d first(records.front().position.x, records.front().position.y, 0);
  // Either disc may give the first line, so its first point decides which centre the rest must
  // keep to, at a distance of 1 + 1 = 2.
  const Vector3d centre = (first - Vector3d(3, 3, 0)).length() < 3 ? Vector3d(3, 3, 0) : Vector3d(13, 13, 0);
  for (const CuttingLinePoint& r : records)
    EXPECT_NEAR((Vector3d(r.position.x, r.position.y, 0) - centre).length(), 2, 0.25);
}

TEST(CuttingLine, NoStartOrNoCrossingGivesNothingSilently) {
  const VertBitSet none(flatModel().RawVertexCount());
  const VertBitSet corner = vertsWhere(flatModel(), [](const Vector3d& p) { return p.x + p.y < 1e-9; });
  const testlog::LogCapture log;
  EXPECT_TRUE(findCuttingLine(flatModel(), none, 1.0).empty());
  // corner holds the one vertex at (0, 0), and the farthest point of the plate is 16 * 1.41 = 22.6
  // away, so nothing lies at 100.
  EXPECT_TRUE(findCuttingLine(flatModel(), corner, 100.0).empty());
  EXPECT_TRUE(log.lines().empty());
}
