/*
 * Runs the inner wax-up on a small square grid and checks both the mesh it returns and what it
 * logs. The face counts of the two regions are read back from the log, so a LogCapture has to be
 * alive before the call whose counts are wanted. Vertex ids come from one grid index helper, which
 * keeps seeds and expected positions in step. The last test goes through the exported handle
 * functions, where bad ids, element sizes and null arguments are handled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/WaxUpInner.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::capsa;

namespace {

constexpr int kN = 12;
// Row by row, with kN + 1 vertices to a row: at(3, 3) is 3 * 13 + 3 = 42, and the last corner
// at(12, 12) is 168.
int at(int i, int j) { return j * (kN + 1) + i; }

// The two counts of the wax-up's info line.
std::pair<int, int> loggedCounts(const testlog::LogCapture& log) {
  for (const std::string& text : log.texts()) {
    int gingiva = 0, interproximal = 0;
    // Catches text after the second number: sscanf then returns 3 and the line is passed over, so
    // only a line that ends at that number is accepted.
    char end = 0;
    if (std::sscanf(text.c_str(), "Waxup gingiva faces: %d, interproxymal faces: %d%c", &gingiva, &interproximal,
                    &end) == 2)
      return {gingiva, interproximal};
  }
  ADD_FAILURE() << "no count line";
  return {-1, -1};
}

int warnings(const testlog::LogCapture& log) {
  const auto lines = log.lines();
  return int(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.first == 3; }));
}

}  // namespace

TEST(WaxUpInner, ASharedVertexCountsAsGingivaOnly) {
  const Tessel grid = testmesh::grid(kN);
  const struct {
    const char* what;
    std::vector<int> gingiva, interproximal;
  } cases[] = {{"apart", {at(3, 3)}, {at(9, 9)}},
               {"shared", {at(3, 3)}, {at(3, 3), at(9, 9)}},
               {"both the same", {at(3, 3)}, {at(3, 3)}},
               {"empty", {}, {}}};
  std::pair<int, int> counts[4];
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].what);
    // A new capture for each case, since loggedCounts returns the first matching line and would
    // otherwise find the first case's again.
    testlog::LogCapture log;
    ASSERT_TRUE(AutoWaxUpInnerModel(grid, cases[k].gingiva, cases[k].interproximal, 0.2, 0.2, {}));
    counts[k] = loggedCounts(log);
  }
  EXPECT_GT(counts[0].first, 6);             // one ring and one more layer
  EXPECT_EQ(counts[0].first, counts[0].second);  // the grid looks alike at both seeds
  EXPECT_EQ(counts[1], counts[0]);           // the shared seed's faces leave the interproximal count
  EXPECT_EQ(counts[2], std::make_pair(counts[0].first, 0));
  EXPECT_EQ(counts[3], std::make_pair(0, 0));
}

TEST(WaxUpInner, SmoothsTheRegionOnlyAndLeavesTheInputAlone) {
  Tessel bumpy = testmesh::grid(kN);
  bumpy.SetVertex(VertId(at(4, 4)), Vector3d(4, 4, 2));
  const Tessel before = bumpy;
  const std::shared_ptr<Tessel> out = AutoWaxUpInnerModel(bumpy, {at(4, 4)}, {}, 0.5, 0.5, {});
  ASSERT_TRUE(out);
  EXPECT_TRUE(testmesh::consistent(*out));
  EXPECT_EQ(bumpy.GetVertex(VertId(at(4, 4))).z, 2.0);
  double peak = 0;
  for (const VertId v : out->VertexIndicesIter()) peak = std::max(peak, out->GetVertex(v).z);
  EXPECT_LT(peak, 1.5);
  // Far from the region nothing moves (the grid's far corner keeps its id).
  EXPECT_EQ(out->GetVertex(VertId(at(kN, kN))), before.GetVertex(VertId(at(kN, kN))));
  EXPECT_EQ(bumpy.ValidFaceCount(), before.ValidFaceCount());
}

// A strength that is not a number would smooth its region into positions
// that are none either: refused with an error line.
TEST(WaxUpInner, StrengthsThatAreNoNumbersGiveNoMesh) {
  const Tessel grid = testmesh::grid(kN);
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // Both seed lists are valid, so the strength alone can cause the refusal.
  for (const auto& [g, i] : {std::pair{nan, 0.2}, std::pair{0.2, nan}, std::pair{inf, 0.2}}) {
    testlog::LogCapture log;
    EXPECT_EQ(AutoWaxUpInnerModel(grid, {at(4, 4)}, {at(6, 6)}, g, i, {}), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].first, 4);
  }
}

TEST(WaxUpInner, ExportSkipsForeignIdsAndElementSizesWithOneWarningEach) {
  Capsa* handle = Capsa::Create(testmesh::grid(kN));
  // Only the first id, 42, lies on the grid; the two foreign ones share a single warning.
  int gingiva[] = {at(3, 3), -5, 100000};
  // Id 126 is a valid vertex, but the 8-byte elements rule out the whole list, hence the second
  // warning and an interproximal count of 0.
  int64_t wide[] = {at(9, 9)};
  NativeArray gingivaIds{gingiva, 3, 4}, wideIds{wide, 1, 8};
  testlog::LogCapture log;
  void* out = Wold_AutoWaxUpInnerModel(handle, &gingivaIds, &wideIds, 0.2, 0.2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(warnings(log), 2);
  const auto counts = loggedCounts(log);
  EXPECT_GT(counts.first, 0);
  EXPECT_EQ(counts.second, 0);
  EXPECT_TRUE(Capsa::Destroy(out));

  // Drops the earlier warnings, so the check below sees only lines from the two null calls.
  log.clear();
  EXPECT_EQ(Wold_AutoWaxUpInnerModel(nullptr, &gingivaIds, &wideIds, 0.2, 0.2), nullptr);
  EXPECT_EQ(Wold_AutoWaxUpInnerModel(handle, nullptr, &wideIds, 0.2, 0.2), nullptr);
  EXPECT_FALSE(log.lines().empty());
  EXPECT_TRUE(Capsa::Destroy(handle));
}
