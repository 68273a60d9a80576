#include "Tessel/volume/MeshUndercut.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/NonManifoldVertices.h"
#include "ArchLabels.h"
#include "DomeFixture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

namespace {

using namespace wold;

// Vertices from which a ray against `d` (origin moved 0.001 along the ray)
// meets the mesh: the operator's own notion of hidden, counted independently.
int hiddenCount(const Tessel& mesh, const Vector3d& d) {
  const MeshAABBTree tree(mesh, false);
  int n = 0;
  for (int i = 0; i < int(mesh.RawVertexCount()); ++i) {
    const VertId v(i);
    if (!mesh.Valid(v)) continue;
    n += tree.FindNearestHitTriangle(Ray3d(mesh.GetVertex(v) - 0.001 * d, -d), DBL_MAX).isValid();
  }
  return n;
}

int nonManifoldVertices(const Tessel& mesh) {
  int n = 0;
  for (int i = 0; i < int(mesh.RawVertexCount()); ++i)
    if (mesh.Valid(VertId(i))) n += detail::isNonManifoldVertex(mesh, VertId(i));
  return n;
}

// Radius 10 down to z = -6, floor out to 14: the floor's rim is too long for
// the final clean to fill.
std::shared_ptr<Tessel> domeOnFloor() { return domefix::domeOnFloor(10, -6, 14, 24, 8, 48); }

struct UndercutRun {
  int code;
  std::string trace;
};

UndercutRun runUndercut(const std::shared_ptr<Tessel>& mesh, const Vector3d& d) {
  MeshUndercut op(mesh, d);
  testing::internal::CaptureStdout();
  const auto status = op.Update({});
  return {status->code, testing::internal::GetCapturedStdout()};
}

TEST(MeshUndercut, NullMeshThrowsAStandardExceptionWithItsText) {
  try {
    MeshUndercut op(nullptr, {0, 0, 1});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "mesh must be not null");
  }
}

TEST(MeshUndercut, ZeroOrNonFiniteDirectionAnswersInvalidParameterWithoutEdit) {
  for (const Vector3d d : {Vector3d(0, 0, 0), Vector3d(NAN, 0, 1)}) {
    auto mesh = domeOnFloor();
    const int stamp = mesh->GetTimeStamp();
    const UndercutRun run = runUndercut(mesh, d);
    EXPECT_EQ(run.code, MeshOperatorStatus::InvalidParameter);
    EXPECT_EQ(mesh->GetTimeStamp(), stamp);
    EXPECT_EQ(run.trace.rfind("---START---\nDIR: ", 0), 0u) << run.trace;
  }
}

TEST(MeshUndercut, WithoutHiddenVerticesSkipsTheStagesButStillCleansUp) {
  // A grid seen from above hides nothing; free slots must not enter the
  // hidden list either (a free slot reads as the origin, under the grid).
  auto mesh = std::make_shared<Tessel>(testmesh::grid(6));
  mesh->TranslateVertex({-3, -3, 1});
  const VertId spare = mesh->AppendVertex(Vector3d(0, 0, 0));
  ASSERT_TRUE(mesh->RemoveVertex(spare));
  ASSERT_FALSE(mesh->IsCompact());
  const UndercutRun run = runUndercut(mesh, {0, 0, -1});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.trace.find("AVG"), std::string::npos) << run.trace;
  EXPECT_EQ(run.trace.find("STAGE"), std::string::npos);
  EXPECT_NE(run.trace.find("=== Final smooth...\n"), std::string::npos);
  EXPECT_TRUE(mesh->IsCompact());  // the compaction ran: the spare slot is gone
  EXPECT_EQ(mesh->ValidFaceCount(), 72u);
  EXPECT_EQ(runUndercut(std::make_shared<Tessel>(), {0, 0, -1}).code, 0);
}

TEST(MeshUndercut, WorksTheUndercutOfADomeAwayAndPrintsItsStages) {
  auto mesh = domeOnFloor();
  const Vector3d d(0, 0, -1);
  const int before = hiddenCount(*mesh, d);
  ASSERT_GT(before, 100);
  const UndercutRun run = runUndercut(mesh, d);
  EXPECT_EQ(run.code, 0);
  const int after = hiddenCount(*mesh, d);
  EXPECT_LT(after, before * 3 / 4) << before << " -> " << after;
  EXPECT_FALSE(mesh->IsClosed());
  EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
  EXPECT_EQ(nonManifoldVertices(*mesh), 0);
  for (const char* line : {"---START---\n", "DIR: 0, 0, -1\n", "AVG: ", "STAGE 1/3 Start\n", "STAGE 3/3 Start\n",
                           "=== Smooth...\n", "=== Raycast...\n", "=== move vertices (Set Pos)...\n", "Fsel count: ",
                           "=== Final smooth...\n"})
    EXPECT_NE(run.trace.find(line), std::string::npos) << line;
  // Moved vertices leave the targets from the seventh pass on, so no stage
  // prints an eighth pass.
  EXPECT_EQ(run.trace.find("=== END iter: 7"), std::string::npos);
}

TEST(MeshUndercut, DirectionLengthDoesNotChangeTheResult) {
  auto unit = domeOnFloor();
  runUndercut(unit, {0, 0, -1});
  // Also lengths whose square leaves the double range.
  const struct { double length; const char* dir; } cases[] = {
      {4, "DIR: 0, 0, -4\n"}, {1e200, "DIR: 0, 0, -1e+200\n"}, {1e-200, "DIR: 0, 0, -1e-200\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    auto other = domeOnFloor();
    const UndercutRun run = runUndercut(other, {0, 0, -c.length});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.trace.find(c.dir), std::string::npos);
    ASSERT_EQ(unit->RawVertexCount(), other->RawVertexCount());
    ASSERT_EQ(unit->RawFaceCount(), other->RawFaceCount());
    for (int i = 0; i < int(unit->RawVertexCount()); ++i)
      ASSERT_EQ(distance(unit->GetVertex(VertId(i)), other->GetVertex(VertId(i))), 0.0) << i;
  }
}

// The scan-style lower arch is open below; its biting surfaces face +Y, so
// seen along the occlusal axis the rays run toward +Y. A region around one
// molar keeps the run short.
TEST(MeshUndercut, ReducesHiddenVerticesOfAScanRegionAndStaysManifold) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_scan.obj");
  TESSEL_REQUIRE_DATA(labelsPath, "dental/case0_lower_labels.txt");
  const Tessel scan = testdata::readObj(path);
  const std::vector<int> labels = archlabels::read(labelsPath);
  ASSERT_EQ(labels.size(), scan.RawVertexCount());
  const Vector3d centre = archlabels::centre(scan, labels, 36);
  std::vector<FaceId> region;
  for (int i = 0; i < int(scan.RawFaceCount()); ++i)
    if (scan.Valid(FaceId(i)) && distance(scan.GetFaceCenter(FaceId(i)), centre) < 7.0) region.emplace_back(i);
  auto mesh = ExtractMeshByFaces(scan, region, nullptr, nullptr);
  ASSERT_TRUE(mesh);
  const Vector3d d(0, -1, 0);
  const int before = hiddenCount(*mesh, d);
  const auto start = std::chrono::steady_clock::now();
  const UndercutRun run = runUndercut(mesh, d);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int after = hiddenCount(*mesh, d);
  std::printf("scan region: %zu faces, hidden vertices %d -> %d, %.2f s\n", region.size(), before, after, seconds);
  EXPECT_EQ(run.code, 0);
  EXPECT_GT(before, 0);
  EXPECT_LT(after, before);
  EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
  EXPECT_EQ(nonManifoldVertices(*mesh), 0);
}

}  // namespace
