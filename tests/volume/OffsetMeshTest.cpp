/*
 * Offsets simple solids, open patches and dental models, and checks that the resulting surfaces
 * are closed, lie at the asked distance and do not depend on the thread count. offsetRegion
 * reports failure as an error text, while offsetMesh and offsetOpenMesh log it and return null;
 * offsetOpenMesh also bounds the voxel size first. A reference built from a plain distance volume
 * and marching cubes must match offsetRegion vertex by vertex. Distances carry no sign here, so a
 * closed mesh gets a sheet on both sides of its surface.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/MeshToDistanceVolume.h"
#include "Tessel/volume/OffsetMesh.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::volume;

namespace {

// The root of a squared distance has no sign, so one check serves offset sheets outside the mesh
// and inside it.
double nearestDistance(const Tessel& mesh, const Vector3d& p) {
  return std::sqrt(alg::findProjectionOnMesh(p, mesh, mesh.GetAlgAABBTree(true)).distSq);
}

// Radius range of the vertices of each component around the origin.
struct Sheet {
  double minR = 1e9, maxR = 0;
};

// Walks the faces because the component map is indexed by face. A negative entry belongs to no
// component and must not be used as an index. Vertices shared by faces are seen several times,
// which does not disturb a minimum or maximum.
std::vector<Sheet> sheets(const Tessel& mesh) {
  const auto [faceComp, count] = alg::MeshComponents::getFaceComponentMap(mesh);
  std::vector<Sheet> out(static_cast<size_t>(count));
  for (int f = 0; f < int(faceComp.size()); ++f) {
    if (faceComp[size_t(f)] < 0) continue;
    for (const VertId v : mesh.GetFaceVerts(FaceId(f))) {
      const double r = mesh.GetVertex(v).length();
      Sheet& s = out[size_t(faceComp[size_t(f)])];
      s.minR = std::min(s.minR, r);
      s.maxR = std::max(s.maxR, r);
    }
  }
  return out;
}

}  // namespace

// The rows fit a size held between 0.05 and 0.7 of the offset's magnitude. For 10 that is 0.5 to
// 7, so 0.1 and -3 both become 0.5; for 1 the upper end is 0.7; an offset of 0 leaves just 0.
TEST(OffsetMesh, OpenMeshVoxelSizeIsBoundedByTheOffset) {
  const struct {
    float offset, voxel, expected;
  } cases[] = {{10, 1, 1}, {10, 0.1f, 0.5f}, {1, 1, 0.7f}, {-10, 0.1f, 0.5f}, {10, -3, 0.5f}, {0, 1, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(openMeshVoxelSize(c.offset, c.voxel), c.expected) << c.offset << " " << c.voxel;

  // The open form runs the plain one with the bounded size.
  const auto open = offsetOpenMesh(testmesh::cube(), 1, 1), plain = offsetMesh(testmesh::cube(), 1, 0.7f);
  ASSERT_TRUE(open && plain);
  ASSERT_GT(open->ValidFaceCount(), 0u);
  EXPECT_EQ(open->ValidFaceCount(), plain->ValidFaceCount());
  EXPECT_EQ(open->ComputeBoundBox().min, plain->ComputeBoundBox().min);

  testlog::LogCapture log;
  // The zero offset turns the voxel size into 0, which then fails as invalid. offsetMesh with a
  // usable size answers a zero offset with an empty mesh instead.
  EXPECT_EQ(offsetOpenMesh(testmesh::cube(), 0, 1), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, 4);
  EXPECT_EQ(log.lines()[0].second, "Failed to offset mesh: invalid voxelSize value");
}

// The cube's extent of 1 plus an offset of 1 on both sides makes the grid span about 3. At 1e-9
// that is some 3e9 voxels an axis, more than a signed 32-bit int holds. At 2e-5 it is about 150000
// an axis, which fits, but some 3.4e15 voxels in all.
TEST(OffsetMesh, BadVoxelSizesAndOffsetsFailBeforeAllocating) {
  const Tessel cube = testmesh::cube();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float offset, voxel;
    const char* error;
  } cases[] = {{1, 0, "invalid voxelSize value"},
               {1, -1, "invalid voxelSize value"},
               {1, nan, "invalid voxelSize value"},
               {1, inf, "invalid voxelSize value"},
               {nan, 0.1f, "offset nan is not finite"},
               {inf, 0.1f, "offset inf is not finite"},
               {1, 1e-9f, "voxel grid is too large for the mesh's extent and voxel size"}};
  for (const auto& c : cases) {
    const auto r = offsetRegion(cube, c.offset, c.voxel, {});
    ASSERT_FALSE(r) << c.offset << " " << c.voxel;
    EXPECT_EQ(r.error(), c.error);
  }
  // Within 32 bits per axis but far beyond any memory.
  const auto huge = offsetRegion(cube, 1, 2e-5f, {});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "voxel grid is too large for memory");
}

TEST(OffsetMesh, ZeroOffsetAndEmptyMeshGiveEmptyMeshes) {
  const auto zero = offsetMesh(testmesh::cube(), 0, 0.1f);
  // Null stands for failure, so a valid request with no surface has to return a mesh without
  // faces.
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->ValidFaceCount(), 0u);
  const auto empty = offsetMesh(Tessel(), 1, 0.1f);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->ValidFaceCount(), 0u);
}

TEST(OffsetMesh, ClosedSphereGivesTwoSheetsAtTheOffsetEitherSign) {
  const Tessel sphere = testmesh::sphere(24, 48, 5.0);
  for (const float offset : {1.0f, -1.0f}) {
    SCOPED_TRACE(offset);
    const auto out = offsetMesh(sphere, offset, 0.25f);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(testmesh::consistent(*out));
    EXPECT_TRUE(out->IsClosed());
    const auto s = sheets(*out);
    ASSERT_EQ(s.size(), 2u);
    // The sheets are told apart by radius, so the test does not rely on the order of the
    // components.
    const Sheet& outer = s[0].maxR > s[1].maxR ? s[0] : s[1];
    const Sheet& inner = s[0].maxR > s[1].maxR ? s[1] : s[0];
    EXPECT_NEAR(outer.minR, 6, 0.1);
    EXPECT_NEAR(outer.maxR, 6, 0.1);
    EXPECT_NEAR(inner.minR, 4, 0.15);
    EXPECT_NEAR(inner.maxR, 4, 0.15);
  }
}

// The offset through the plain distance volume on the same grid and band.
static Tessel plainOffset(const Tessel& mesh, float offset, float voxel) {
  // The box grows by the offset and two voxels on each side; offset is expected to be positive.
  // For the unit cube with offset 0.3 and voxel 0.03 the origin is -0.36 and the far end 1.36, so
  // 1.72 / 0.03 = 57.3 gives 58 voxels. The result is compared exactly, so the float and double
  // steps matter: other rounding could shift the grid.
  const Box3d box = mesh.ComputeBoundBox();
  MeshToDistanceVolumeParams p;
  for (int c = 0; c < 3; ++c) {
    p.origin[c] = float(box.min[c] - double(offset)) - 2 * voxel;
    p.dimensions[c] = int((float(double(offset) + box.max[c]) + 2 * voxel - p.origin[c]) * (1 / voxel)) + 1;
  }
  p.voxelSize = {voxel, voxel, voxel};
  // Distance changes by at most one voxel along a grid edge, so both ends of an edge crossing the
  // iso value lie within a voxel of it. The factor 1.001 leaves some slack for rounding.
  p.maxDistSq = (1.001f * voxel + offset) * (1.001f * voxel + offset);
  // Clamped before squaring: with offset 0.05 and voxel 0.1 the difference is -0.0501, whose
  // square would be a positive lower limit and drop samples close to the mesh.
  const float inner = std::max(0.0f, offset - 1.001f * voxel);
  p.minDistSq = inner * inner;
  MarchingCubesParams mp;
  mp.origin = p.origin;
  mp.iso = offset;
  mp.belowIsoInside = true;
  return *marchingCubes(meshToDistanceFunctionVolume(mesh, p), mp);
}

TEST(OffsetMesh, SkippingFarVoxelsKeepsEverySample) {
  const struct {
    const char* what;
    const char* file;  // or a built mesh when null
    Tessel mesh;
    float offset, voxel;
  } cases[] = {{"sphere", nullptr, testmesh::sphere(12, 24, 2.0), 0.3f, 0.1f},
               {"thin band at an open patch", nullptr, testmesh::grid(3), 0.05f, 0.1f},
               {"crown", "dental/case0_tooth16.obj", Tessel(), 0.5f, 0.2f},
               // Far from small faces many can be nearest; near large ones a
               // voxel's nearest point moves across faces and edges.
               {"crown far out", "dental/case0_tooth16.obj", Tessel(), 2.0f, 0.2f},
               {"cube at fine voxels", nullptr, testmesh::cube(), 0.3f, 0.03f},
               // Voxels coarse beside the faces: measured voxel by voxel.
               {"fine sphere at coarse voxels", nullptr, testmesh::sphere(64, 128, 2.0), 0.5f, 0.3f},
               {"crown at coarse voxels", "dental/case0_tooth16.obj", Tessel(), 2.0f, 0.9f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel mesh = c.mesh;
    if (c.file) {
      const auto path = testdata::find(c.file);
      // A missing data file skips its own row, and the built meshes still run.
      if (!path) continue;
      mesh = testdata::readObj(*path);
    }
    const auto fast = offsetRegion(mesh, c.offset, c.voxel, {});
    ASSERT_TRUE(fast) << fast.error();
    const Tessel plain = plainOffset(mesh, c.offset, c.voxel);
    // Two empty meshes would pass the comparisons below, so the reference must have faces.
    ASSERT_GT(plain.ValidFaceCount(), 0u);
    ASSERT_EQ(fast->RawVertexCount(), plain.RawVertexCount());
    ASSERT_EQ(fast->RawFaceCount(), plain.RawFaceCount());
    for (VertId v(0); v.id < int(fast->RawVertexCount()); ++v) ASSERT_EQ(fast->GetVertex(v), plain.GetVertex(v));
    for (FaceId f(0); f.id < int(fast->RawFaceCount()); ++f) ASSERT_EQ(fast->GetFaceVerts(f), plain.GetFaceVerts(f));
  }
}

TEST(OffsetMesh, SameSurfaceForAnyThreadCount) {
  const Tessel sphere = testmesh::sphere(16, 32, 3.0);
  // The limit lasts as long as the control object. TBB applies the smallest of the limits alive at
  // once, so the one for a single thread has to be gone before the run with eight.
  auto run = [&](int threads) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    return *offsetRegion(sphere, 0.4f, 0.1f, {});
  };
  const Tessel one = run(1), eight = run(8);
  ASSERT_EQ(one.RawVertexCount(), eight.RawVertexCount());
  ASSERT_EQ(one.RawFaceCount(), eight.RawFaceCount());
  for (VertId v(0); v.id < int(one.RawVertexCount()); ++v) ASSERT_EQ(one.GetVertex(v), eight.GetVertex(v));
  for (FaceId f(0); f.id < int(one.RawFaceCount()); ++f) ASSERT_EQ(one.GetFaceVerts(f), eight.GetFaceVerts(f));
}

TEST(OffsetMesh, OpenPatchGetsOneEnclosingSurface) {
  const Tessel patch = testmesh::grid(4);
  const auto out = offsetOpenMesh(patch, 0.5f, 0.1f);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->IsClosed());
  // The surface passes above, around the rim and below the patch in one piece. With one closed
  // component, an Euler characteristic of 2 means it has no handles, like a sphere.
  EXPECT_EQ(alg::MeshComponents::getFaceComponentMap(*out).second, 1);
  EXPECT_EQ(testmesh::eulerCharacteristic(*out), 2);
}

TEST(OffsetMesh, CanceledOffsetLogsAndReturnsNull) {
  testlog::LogCapture log;
  // Refusing the first progress report is enough to cancel.
  EXPECT_EQ(offsetMesh(testmesh::cube(), 0.3f, 0.1f, [](float) { return false; }), nullptr);
  ASSERT_FALSE(log.texts().empty());
  EXPECT_EQ(log.texts()[0], "Failed to offset mesh: Operation was canceled");
}

TEST(MeshToDistanceVolume, ValuesOutsideTheBandAreNaN) {
  const Tessel cube = testmesh::cube();  // [0, 1]^3
  cube.GetAlgAABBTree(true);
  MeshToDistanceVolumeParams p;
  p.origin = {-2, 0, 0};
  p.voxelSize = {0.5f, 1, 1};
  p.dimensions = {10, 1, 1};
  p.minDistSq = 0.25f * 0.25f;
  p.maxDistSq = 1.0f;
  // At i = 2 the centre x = -0.75 is 0.75 from the cube and is kept; at i = 1 it is 1.25 away and
  // becomes NaN. At i = 3 the distance is exactly 0.25, so the lower limit is inclusive. Centres 4
  // and 5 lie inside the cube and still read 0.25, without a sign.
  const FunctionVolume v = meshToDistanceFunctionVolume(cube, p);
  EXPECT_EQ(v.dims, p.dimensions);
  // Centres x = -1.75 + 0.5 i at y = z = 0.5.
  const struct {
    int i;
    float value;  // NaN when outside [0.25, 1)
  } cases[] = {{0, NAN}, {1, NAN}, {2, 0.75f}, {3, 0.25f}, {4, 0.25f}, {5, 0.25f}, {6, 0.25f}, {7, 0.75f}, {8, NAN}};
  for (const auto& c : cases) {
    const float got = v.data({c.i, 0, 0});
    // NaN equals nothing, itself included, so these rows need their own check.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(got)) << c.i << " " << got;
    else
      EXPECT_FLOAT_EQ(got, c.value) << c.i;
  }
}

TEST(OffsetMesh, RealCrownsGiveClosedSheetsAtTheDistance) {
  // Closed crowns cut from the arches (the whole arch takes seconds).
  for (const char* name : {"dental/case0_tooth16.obj", "dental/case0_tooth11.obj"}) {
    SCOPED_TRACE(name);
    TESSEL_REQUIRE_DATA(path, name);
    const Tessel crown = testdata::readObj(path);
    const float voxel = 0.1f, offset = 0.5f;
    const auto out = offsetMesh(crown, offset, voxel);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(testmesh::consistent(*out));
    EXPECT_TRUE(out->IsClosed());
    EXPECT_GE(alg::MeshComponents::getFaceComponentMap(*out).second, 2);  // outside and inside
    double worst = 0;
    for (VertId v(0); v.id < int(out->RawVertexCount()); ++v)
      worst = std::max(worst, std::abs(nearestDistance(crown, out->GetVertex(v)) - offset));
    EXPECT_LT(worst, voxel);
  }
}

// The study model whose 2.0 mm offset once lost triangles to non-manifold
// edges of the old table (the other settings are lines of bench_volume_offset).
TEST(OffsetMesh, StudyModelOffsetIsClosedManifoldAndLosesNoTriangle) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_model.obj");
  const Tessel model = testdata::readObj(path);
  const float offset = 2.0f, voxel = 0.2f;
  const auto simple = offsetRegionAsTriMesh(model, offset, voxel, {});
  ASSERT_TRUE(simple) << simple.error();
  Tessel out(simple->points, simple->triangles);
  // Compares the raw triangle count with the faces the mesh took from it, so a triangle refused
  // while building the mesh shows up as a shortfall.
  EXPECT_EQ(out.ValidFaceCount(), simple->triangles.size());
  EXPECT_TRUE(out.IsClosed());
  EXPECT_TRUE(testmesh::consistent(out));
  double worst = 0, sum = 0;
  // Every 50th vertex: a projection onto the model takes tens of microseconds.
  for (VertId v(0); v.id < int(out.RawVertexCount()); v.id += 50) {
    const double e = std::abs(nearestDistance(model, out.GetVertex(v)) - offset);
    worst = std::max(worst, e);
    sum += e;
  }
  // The divisor counts the sampled vertices, rounding up: 101 vertices are sampled at 0, 50 and
  // 100, and (101 + 49) / 50 is 3.
  std::printf("offset %.1f at voxel %.1f: max error %.4f mm, mean %.5f mm\n", double(offset), double(voxel), worst,
              sum / double((out.RawVertexCount() + 49) / 50));
  EXPECT_LT(worst, voxel / 2);
}
