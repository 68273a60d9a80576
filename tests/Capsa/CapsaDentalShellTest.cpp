/*
 * Builds shells from a sphere and a closed curve on it, and checks the handle, the closed surface
 * and the progress reports. One helper fixes the numeric settings, so the tests vary only the
 * model, the curve, the up direction and the callback. Failures come in two kinds: arguments the
 * export itself refuses and logs, and builds that fail further in with the builder's own log line.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Capsa/FlatHost.h"

using namespace flathost;

namespace {

// The circle at z = 0.5 on a sphere of radius 3 around the origin.
std::vector<CapsaVector3d> curveOnSphere() {
  std::vector<CapsaVector3d> points;
  // From 3² = x² + y² + 0.5², about 2.958. The 40 points are 9 degrees apart, and the first is not
  // repeated at the end.
  const double r = std::sqrt(9 - 0.25);
  for (int k = 0; k < 40; ++k) {
    const double a = 2 * std::numbers::pi * k / 40;
    points.push_back({r * std::cos(a), r * std::sin(a), 0.5});
  }
  return points;
}

// Shared with the callback, which gets nothing but the fraction. It has to be cleared before each
// run.
std::vector<float> reported;
void record(float fraction) { reported.push_back(fraction); }

// Returns the raw handle: the caller has to wrap it in a Mesh or expect null.
void* shellOf(void* model, const NativeArray* curve, const double* up, ProgressCallback progress) {
  return Wold_GenerateShellFromDentalModel(model, curve, 1.0, 0.2, 0.3, 0.0, 1.0, 0.0, 0.0, up, progress);
}

}  // namespace

TEST(CapsaDentalShell, AHandleOnAClosedShellWithOrWithoutProgress) {
  const Mesh sphere = create(generated::sphere(24, 48, 3.0));
  std::vector<CapsaVector3d> points = curveOnSphere();
  const NativeArray curve{points.data(), int32_t(points.size()), 24};
  const double up[3] = {0, 0, 1};
  // The callback is optional, and the same shell checks hold with and without it.
  for (const ProgressCallback progress : {ProgressCallback(nullptr), ProgressCallback(&record)}) {
    reported.clear();
    const Mesh shell(shellOf(sphere.get(), &curve, up, progress));
    ASSERT_TRUE(shell);
    EXPECT_GT(Wold_ValidFaceCount(shell.get()), 1000);
    int boundaryEdges = 0;
    // Adds 1 for each edge that lacks a face on one side. A sum of 0 means that the surface is
    // closed.
    for (int e = 0; e < Wold_RawEdgeCount(shell.get()); ++e) boundaryEdges += Wold_IsBoundaryEdge(shell.get(), e);
    EXPECT_EQ(boundaryEdges, 0);
    if (progress) {
      ASSERT_FALSE(reported.empty());
      // Only the ends are checked: the first report is not below 0 and the last not above 1.
      EXPECT_GE(reported.front(), 0.0f);
      EXPECT_LE(reported.back(), 1.0f);
    } else {
      EXPECT_TRUE(reported.empty());
    }
  }
}

TEST(CapsaDentalShell, BadArgumentsAndFailedBuildsGiveNull) {
  const Mesh sphere = create(generated::sphere(24, 48, 3.0));
  std::vector<CapsaVector3d> points = curveOnSphere();
  const NativeArray curve{points.data(), int32_t(points.size()), 24};
  // Right data and count, but 20 bytes an element where a vector of three doubles takes 24.
  const NativeArray misSized{points.data(), int32_t(points.size()), 20};
  // Two points pass the argument checks, since the record is well formed, and fail only when the
  // cut is made.
  const NativeArray oneSpan{points.data(), 2, 24};
  const double up[3] = {0, 0, 1};
  LogLines log;
  EXPECT_EQ(shellOf(nullptr, &curve, up, nullptr), nullptr);
  EXPECT_EQ(shellOf(sphere.get(), nullptr, up, nullptr), nullptr);
  EXPECT_EQ(shellOf(sphere.get(), &curve, nullptr, nullptr), nullptr);
  EXPECT_EQ(shellOf(sphere.get(), &misSized, up, nullptr), nullptr);
  EXPECT_EQ(log.size(), 4u);  // one line each
  log.clear();
  // The builder's own failure: its line, none from the export.
  EXPECT_EQ(shellOf(sphere.get(), &oneSpan, up, nullptr), nullptr);
  EXPECT_TRUE(log.contains("generateCutAndShell: cut shell fail"));
  // Goes through all lines, so the export is shown to add no second message to a failure the
  // builder has already reported.
  for (const auto& line : log.lines()) EXPECT_EQ(line.second.find("Wold_GenerateShellFromDentalModel"), std::string::npos);
}
