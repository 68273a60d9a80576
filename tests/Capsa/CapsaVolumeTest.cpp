/*
 * Checks the calls that offset a mesh or build a new solid from it: the in-place offset, the shell
 * and the thickened surface. Spheres around the origin make results measurable, since an offset by
 * t should bring the vertices to the radius plus t. Progress values reach a file-level vector
 * through a plain callback, so a test must clear it before the call it watches. Failures are
 * judged by the null handle, the code and the log.
 */
#include "FlatHost.h"

using namespace flathost;

namespace {

Arrays scaled(Arrays a, double s) {
  for (double& c : a.coords) c *= s;
  return a;
}

// Distance range of a handle's vertices from the origin.
std::pair<double, double> radii(void* h) {
  const MeshInfo info = Wold_MeshInfo(h);
  double lo = 1e300, hi = 0;
  // The raw count also covers slots that hold no valid vertex, so ids are tested before use. With
  // no valid vertex the result is {1e300, 0}, which fails a check against a real radius.
  for (int v = 0; v < int(info.rawVertexCount); ++v) {
    if (!Wold_IsValidVertex(h, v)) continue;
    const CapsaVector3d p = Wold_GetVertexPos(h, v);
    const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    lo = std::min(lo, r), hi = std::max(hi, r);
  }
  return {lo, hi};
}

std::vector<float> reported;
void record(float f) { reported.push_back(f); }

// Stages report over overlapping sub-ranges, so only the bounds and the end
// are checked.
bool within01AndEnding(const std::vector<float>& v) {
  // Written as a negated range test so that NaN is rejected as well.
  for (const float f : v)
    if (!(f >= 0 && f <= 1)) return false;
  return !v.empty() && v.back() >= 0.9f;
}

CShellSetting defaults() {
  CShellSetting s{};
  s.innerCellSize = 0.1f, s.outerCellSize = 0.1f, s.autoCellSize = 1;
  s.gap = 0.2f, s.thickness = 1.0f, s.boundarySmoothValue = 0.5f, s.edgeSlideLength = 0.3f;
  return s;
}

}  // namespace

TEST(CapsaVolume, SimpleOffsetMovesAlongTheNormals) {
  const Mesh sphere = create(generated::sphere(16, 32, 2.0));
  LogLines log;
  Wold_MeshSimpleOffset(sphere.get(), -0.5f, nullptr);
  const auto [lo, hi] = radii(sphere.get());
  EXPECT_NEAR(lo, 1.5, 0.01);
  EXPECT_NEAR(hi, 1.5, 0.01);
  EXPECT_EQ(log.size(), 0u);

  Wold_MeshSimpleOffset(nullptr, 1.0f, nullptr);
  EXPECT_EQ(log.only(), "Wold_MeshSimpleOffset: handle is null.");
}

TEST(CapsaVolume, ShellOfAnOpenPatchIsClosedAndReported) {
  const Mesh patch = create(scaled(generated::grid(10), 0.5));
  const CShellSetting s = defaults();
  reported.clear();
  LogLines log;
  const CapsaWithResult r = Wold_GenerateShell(patch.get(), &s, &record);
  const Mesh shell(r.mesh);
  EXPECT_EQ(r.code, 0);
  ASSERT_TRUE(shell);
  const MeshInfo info = Wold_MeshInfo(shell.get());
  EXPECT_GT(info.validFaceCount, 1000u);
  EXPECT_EQ(info.closed, 1u);
  EXPECT_TRUE(within01AndEnding(reported));
  EXPECT_EQ(log.size(), 0u);
  // The model is read only.
  EXPECT_EQ(Wold_MeshInfo(patch.get()).validFaceCount, 200u);
}

TEST(CapsaVolume, ShellFailuresGiveANullHandleWithTheCode) {
  const Mesh sphere = create(generated::sphere(8, 16, 2.0));
  CShellSetting slide = defaults();
  slide.shellMode = 3;  // a closed surface has no rim to shrink from
  LogLines log;
  const CapsaWithResult failed = Wold_GenerateShell(sphere.get(), &slide, nullptr);
  EXPECT_EQ(failed.mesh, nullptr);
  EXPECT_EQ(failed.code, 1003);
  EXPECT_TRUE(log.contains("MeshOperator failed: OuterShellGenerateFail"));

  const CShellSetting s = defaults();
  // The failure above was logged; without the clear, the log would hold more than the one line
  // expected next.
  log.clear();
  const CapsaWithResult noHandle = Wold_GenerateShell(nullptr, &s, nullptr);
  EXPECT_EQ(noHandle.mesh, nullptr);
  EXPECT_EQ(noHandle.code, 1);
  EXPECT_EQ(log.only(), "Wold_GenerateShell: handle is null.");
  const CapsaWithResult noSetting = Wold_GenerateShell(sphere.get(), nullptr, nullptr);
  EXPECT_EQ(noSetting.mesh, nullptr);
  EXPECT_EQ(noSetting.code, 1);
}

TEST(CapsaVolume, ThickKeepsOneSideOrFails) {
  const Mesh sphere = create(generated::sphere(16, 32, 3.0));
  const struct {
    float thickness;
    double radius;
  } cases[] = {{0.5f, 3.5}, {-0.5f, 2.5}};
  // On a sphere of radius 3 the kept surface lies at 3 + 0.5 or 3 - 0.5. Checking both ends of the
  // range to 0.06 also shows that no vertex of the original surface at 3 is left in the result.
  for (const auto& c : cases) {
    const Mesh thick(Wold_GenerateThick(sphere.get(), c.thickness, 0.1f, false, nullptr));
    ASSERT_TRUE(thick) << c.thickness;
    EXPECT_EQ(Wold_MeshInfo(thick.get()).closed, 1u);
    const auto [lo, hi] = radii(thick.get());
    EXPECT_NEAR(lo, c.radius, 0.06) << c.thickness;
    EXPECT_NEAR(hi, c.radius, 0.06) << c.thickness;
  }
  LogLines log;
  // A thickness of 0 gives a null handle, and the logged message speaks of voxelSize, not of
  // thickness.
  EXPECT_EQ(Wold_GenerateThick(sphere.get(), 0.0f, 0.1f, true, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Failed to offset mesh: invalid voxelSize value"));
  EXPECT_EQ(Wold_GenerateThick(nullptr, 1.0f, 0.1f, false, nullptr), nullptr);
}
