/*
 * Drives the mesh clean-up operator in its detecting and editing modes and compares the mesh, the
 * public result fields and the log with what each mode promises. Mode, switches and limits are set
 * on the object before Update; reports, holeCount and degeneratedFaceFound are read after it.
 * Since the mesh is shared, one object can detect first and edit in a later run. Spheres serve as
 * inputs except for the last case, which needs a hand-built fold.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshClean.h"
#include "repair/HoleFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"

using namespace wold;

namespace {

class Cleaner : public MeshClean {
 public:
  using MeshClean::MeshClean;
  using MeshClean::RemoveSmallArtifact;
};

void switchesOnly(MeshClean& clean, bool MeshClean::*member) {
  // Clearing the five switches first keeps their defaults out of the case; mode and limits stay as
  // the caller set them.
  clean.fixNonManifoldVertex = clean.fixSelfIntersection = clean.fixDegeneratedFace = false;
  clean.removeSmallIsolateArea = clean.fillHole = false;
  clean.*member = true;
}

bool logged(const testlog::LogCapture& log, const std::string& part) {
  // A substring match, so a log line may carry other text around the wanted part.
  for (const auto& text : log.texts())
    if (text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(MeshClean, UnknownModeAnswersNotImplementedUntouched) {
  auto mesh = std::make_shared<Tessel>(holes::openSphere(4, 8, true, false));
  const testmesh::MeshState before(*mesh);
  MeshClean clean(mesh);
  clean.mode = 5;
  EXPECT_EQ(clean.Update({})->code, MeshOperatorStatus::NotImplemented);
  EXPECT_TRUE(clean.reports.empty());
  EXPECT_TRUE(testmesh::MeshState(*mesh) == before);
}

TEST(MeshClean, DetectModeReportsAShortEdgeWithoutEditing) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(6, 8));
  // Moves vertex 1 to within 1e-4 of vertex 0, which leaves a very short edge while the
  // connectivity stays that of a sphere.
  mesh->SetVertex(VertId(1), mesh->GetVertex(VertId(0)) + Vector3d(1e-4, 0, 0));
  const testmesh::MeshState before(*mesh);
  MeshClean clean(mesh);
  clean.mode = 1;
  EXPECT_EQ(clean.Update({})->code, 0);
  EXPECT_TRUE(clean.degeneratedFaceFound);
  ASSERT_FALSE(clean.reports.empty());
  EXPECT_EQ(clean.reports[0], "degenerated face : exist");
  EXPECT_TRUE(testmesh::MeshState(*mesh) == before);

  clean.mode = 0;
  clean.Update({});
  // Mode 0 edits: collapsing the short edge merges its two ends, hence one vertex fewer, and the
  // surface must stay closed.
  EXPECT_EQ(mesh->ValidVertexCount(), before.validVerts.count() - 1);
  EXPECT_TRUE(mesh->IsClosed());
}

TEST(MeshClean, HoleReportsOfTheSwitchedModes) {
  // A rim of the unit sphere is no longer than 2 pi, about 6.3, and fits the limit of 10; ten
  // times the radius makes it ten times longer and too long. Such holes are neither reported nor
  // counted. A limit of 0 means no limit, since the same large rims are then filled.
  const struct {
    int mode;
    double maxPerimeter;
    double radius;
    const char* report;  // null: none
    int holeCount;
  } cases[] = {{2, 10.0, 1.0, "hole found : (2), fixed : (2)", 2},
               {1, 10.0, 1.0, "hole found : 2", 2},
               {2, 10.0, 10.0, nullptr, 0},  // both rims longer than the limit
               {2, 0.0, 10.0, "hole found : (2), fixed : (2)", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " limit " << c.maxPerimeter << " radius " << c.radius);
    auto mesh = std::make_shared<Tessel>(holes::openSphere(4, 8, true, true, c.radius));
    MeshClean clean(mesh);
    clean.mode = c.mode;
    clean.maxHolePerimeter = c.maxPerimeter;
    switchesOnly(clean, &MeshClean::fillHole);
    EXPECT_EQ(clean.Update({})->code, 0);
    EXPECT_EQ(clean.reports, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    EXPECT_EQ(clean.holeCount, c.holeCount);
    // Mode 1 finds the holes but leaves them open, so the mesh closes only where mode 2 also
    // counted both.
    EXPECT_EQ(mesh->IsClosed(), c.mode == 2 && c.holeCount == 2);
  }
}

TEST(MeshClean, CleanMeshKeepsItsShapeAndSeesTheProgressTable) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(6, 8));
  const testmesh::MeshState before(*mesh);
  MeshClean clean(mesh);
  std::vector<float> seen;
  EXPECT_EQ(clean.Update([&](float f) { return seen.push_back(f), true; })->code, 0);
  // The vectors are compared with exact float equality, so the operator must pass on these very
  // values in this order, even when no stage finds anything to repair.
  const std::vector<float> table{0.15f, 0.2f, 0.25f, 0.3f, 0.45f, 0.5f, 0.55f, 0.6f, 0.65f, 0.85f, 0.95f, 1.0f};
  EXPECT_EQ(seen, table);
  EXPECT_TRUE(clean.reports.empty());
  EXPECT_TRUE(testmesh::MeshState(*mesh) == before);
}

TEST(MeshClean, MergesAVertexOfThreeFacesAndWritesStageLinesOnlyWithTiming) {
  for (bool timing : {false, true}) {
    auto mesh = std::make_shared<Tessel>(testmesh::sphere(6, 8));
    const size_t faces = mesh->ValidFaceCount();
    // Dividing puts a new vertex inside face 10 and turns one face into three. The clean-up must
    // take the surplus two away again, whether timing is on or off.
    ASSERT_EQ(mesh->DivideFace(FaceId(10)), MeshResult::Ok);
    MeshClean clean(mesh);
    clean.TimerSet(timing);
    testlog::LogCapture log;
    clean.Update({});
    EXPECT_EQ(mesh->ValidFaceCount(), faces);
    EXPECT_EQ(logged(log, "removed pyramid triangles count: 1"), timing);
    EXPECT_EQ(logged(log, "nonManifod vertex count: 0"), timing);
    EXPECT_EQ(logged(log, "Fix 0 pairs of intersection faces"), timing);
  }
}

TEST(MeshClean, FoldedFacesGoWithEveryFaceTouchingTheirCorners) {
  // Faces 0 and 1 fold onto each other along a-c; 2 and 3 touch their
  // corners, 4 does not.
  const std::vector<double> coords{0, 0, 0,   0.5, 1, 0,   1, 0, 0,   0.5, 0.9, 0.01,
                                   1.5, 1.5, 0, 1, 2.5, 0, 2.5, 2.5, 0};
  const std::vector<int> faces{0, 1, 2, 0, 2, 3, 2, 1, 4, 4, 1, 5, 4, 5, 6};
  auto mesh = std::make_shared<Tessel>(coords, faces);
  // Makes sure the constructor accepted the folded pair; otherwise the count of one survivor below
  // would prove little.
  ASSERT_EQ(mesh->ValidFaceCount(), 5u);
  Cleaner clean(mesh);
  // Vertex 3 rises 0.01 over a distance of 0.9 from the fold line, so faces 0 and 1 lie about 0.6
  // degrees apart.
  clean.RemoveSmallArtifact(30.0, 0);
  // The four vertices are 0 to 3, the corners of the folded pair. Face 2 uses 1 and 2, face 3 uses
  // 1, and face 4 has 4, 5 and 6.
  EXPECT_EQ(clean.reports, std::vector<std::string>{"small artifact vertices : 4"});
  EXPECT_EQ(mesh->ValidFaceCount(), 1u);
  EXPECT_TRUE(mesh->Valid(FaceId(4)));
}
