#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/ModelBase.h"
#include "Capsa/WaxUp.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "support/BaseFixtures.h"
#include "support/LogCapture.h"
#include "support/DentalRegions.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

Tessel fromFlat(const generated::FlatMesh& m) { return Tessel(m.coords, m.indices); }

// Largest distance from a vertex of `mesh` to the surface of `reference`.
double farthestFrom(const Tessel& mesh, const Tessel& reference) {
  const WoldAABBTree tree(reference, false);
  double worst = 0;
  for (const VertId v : mesh.VertexIndicesIter()) {
    double d2 = 1e18;
    tree.FindNearestTriangleWithDistSqr(mesh.GetVertex(v), d2);
    worst = std::max(worst, std::sqrt(d2));
  }
  return worst;
}

int floorFaces(const Tessel& mesh) {
  int n = 0;
  for (const FaceId f : mesh.FaceIndexIter()) {
    if (!mesh.Valid(f)) continue;
    bool flat = true;
    for (const VertId v : mesh.GetFaceVerts(f)) flat = flat && mesh.GetVertex(v).z == 0;
    n += flat;
  }
  return n;
}

}  // namespace

TEST(WaxUp, KeepsTheBaseAndJoinsTheWaxedTopInOneClosedSurface) {
  const Tessel block = fromFlat(generated::standingBlock());
  const std::shared_ptr<Tessel> waxed = AutoWaxUpModel(block, 0.5, 0.2, {});
  ASSERT_TRUE(waxed);
  EXPECT_TRUE(testmesh::consistent(*waxed));
  EXPECT_TRUE(waxed->IsClosed());
  EXPECT_EQ(floorFaces(*waxed), floorFaces(block));
  // Out and back by the same distance: the top stays within a voxel.
  EXPECT_LT(farthestFrom(*waxed, block), 0.2);
  EXPECT_GT(testmesh::signedVolume(*waxed), 0.9 * testmesh::signedVolume(block));
}

// The pocket's walls and ceiling are no base faces, but the base encloses
// them: they join the base part as they are instead of being waxed over.
TEST(WaxUp, APocketInTheUndersideJoinsTheBaseAndKeepsItsShape) {
  generated::BlockShape shape;
  shape.recess = 3;
  const Tessel block = fromFlat(generated::standingBlock(shape));
  const std::shared_ptr<Tessel> waxed = AutoWaxUpModel(block, 0.5, 0.2, {});
  ASSERT_TRUE(waxed);
  EXPECT_TRUE(waxed->IsClosed());
  EXPECT_TRUE(testmesh::consistent(*waxed));
  auto ceilingFaces = [&shape](const Tessel& mesh) {
    int n = 0;
    for (const FaceId f : mesh.FaceIndexIter()) {
      if (!mesh.Valid(f)) continue;
      bool ceiling = true;
      for (const VertId v : mesh.GetFaceVerts(f)) ceiling = ceiling && mesh.GetVertex(v).z == shape.recessDepth;
      n += ceiling;
    }
    return n;
  };
  EXPECT_GT(ceilingFaces(block), 0);
  EXPECT_EQ(ceilingFaces(*waxed), ceilingFaces(block));
  EXPECT_EQ(floorFaces(*waxed), floorFaces(block));
}

// 12 mm of the arch's end: the cap's faces that stand perpendicular to the
// underside join the base region as a patch of wall bordering the teeth, and
// the wax cannot be stitched to that base's rim (a bowtie). The wax-up then
// joins the wax to the underside alone, the walls waxed with the teeth.
TEST(WaxUp, AWallPatchBorderingTheTeethFallsBackToTheUnderside) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const Tessel model = testdata::readObj(path);
  const std::shared_ptr<Tessel> piece = testdata::archEnd(model, 12);
  ASSERT_TRUE(piece);
  testlog::LogCapture log;
  const std::shared_ptr<Tessel> waxed = AutoWaxUpModel(*piece, 0.5, 0.2, {});
  ASSERT_TRUE(waxed);
  const auto texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Waxup: joining the wax to the underside alone"), texts.end());
  EXPECT_EQ(closedManifoldFault(*waxed), "");
  EXPECT_EQ(floorFaces(*waxed), floorFaces(*piece));
  EXPECT_GT(testmesh::signedVolume(*waxed), 0.95 * testmesh::signedVolume(*piece));
}

TEST(WaxUp, AModelWithoutABaseGivesNoMesh) {
  const Tessel ball = testmesh::sphere(12, 16, 2.0);  // no flat region of area 20
  testlog::LogCapture log;
  EXPECT_FALSE(AutoWaxUpModel(ball, 0.5, 0.2, {}));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), std::make_pair(4, std::string("Waxup: No base face found")));
}

TEST(WaxUp, AnOffsetThatGivesNoMeshGivesNoMesh) {
  const Tessel block = fromFlat(generated::standingBlock());
  testlog::LogCapture log;
  EXPECT_FALSE(AutoWaxUpModel(block, 0.0, 0.2, {}));  // a zero thickness has no offset
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().first, 4);
}

TEST(WaxUp, WaxWithoutARimGivesNoMesh) {
  // A large closed ball floats above the block: its offset is the largest
  // part of the thickened teeth, and it has no rim to lay on the base.
  generated::FlatMesh model = generated::standingBlock({12, 1, 3, 2, 12, 3});
  const generated::FlatMesh ball = generated::sphere(24, 32, 8.0);
  const int first = int(model.coords.size() / 3);
  for (size_t i = 0; i < ball.coords.size(); ++i) model.coords.push_back(ball.coords[i] + (i % 3 == 2 ? 16.0 : 6.0));
  for (const int c : ball.indices) model.indices.push_back(first + c);
  testlog::LogCapture log;
  EXPECT_FALSE(AutoWaxUpModel(fromFlat(model), 0.5, 0.4, {}));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), std::make_pair(4, std::string("Waxup: No boundary found on the wax surface")));
}

TEST(WaxUp, ExportNeverCallsProgressAndRefusesANullHandle) {
  static int calls = 0;
  Capsa* handle = Capsa::Create(fromFlat(generated::standingBlock()));
  void* out = Wold_AutoWaxUpModel(handle, 0.5, 0.2, [](float) { ++calls; });
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Capsa::Destroy(out));
  EXPECT_TRUE(Capsa::Destroy(handle));
  testlog::LogCapture log;
  EXPECT_EQ(Wold_AutoWaxUpModel(nullptr, 0.5, 0.2, nullptr), nullptr);
}

// The molar end of the study model, waxed as the watertight model does. Out
// and back by the offset is a closing: it fills concavities narrower than
// the offset ball (between teeth, where a crown meets the gum) and moves
// nothing else. So a result vertex farther than a voxel from the model must
// lie where the offset ball on its side of the model, touching the model at
// the vertex's nearest point, cannot stand without hitting the model
// elsewhere; and no vertex is farther than the offset plus a voxel. The cap
// of the cut (within 1 of the cut plane) is the fixture's, not the model's.
TEST(WaxUp, MolarEndOfTheStudyModelMovesOnlyWhereTheOffsetBridgesWithinAVoxel) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const Tessel model = testdata::readObj(path);
  const double cut = model.ComputeBoundBox().max.x - 7;
  const std::shared_ptr<Tessel> piece = testdata::archEnd(model, 7);
  ASSERT_NE(piece, nullptr);
  const double offset = 0.5, voxel = 0.2;
  const std::shared_ptr<Tessel> waxed = AutoWaxUpModel(*piece, offset, voxel, {});
  ASSERT_TRUE(waxed);
  EXPECT_TRUE(findBounaryLoops(*waxed, false).empty());
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*waxed), 0);

  const WoldAABBTree& tree = piece->GetAABBTree(true);
  double farthest = 0;
  int unexplained = 0;
  for (const VertId v : waxed->GetValidVerts()) {
    const Vector3d p = waxed->GetVertex(v);
    if (p.x < cut + 1) continue;
    const Vector3d q = tree.Project(p);
    const double d = distance(p, q);
    farthest = std::max(farthest, d);
    if (d <= voxel) continue;
    const Vector3d centre = q + offset / d * (p - q);
    unexplained += distance(centre, tree.Project(centre)) >= offset - 0.02;
  }
  EXPECT_EQ(unexplained, 0);
  EXPECT_LE(farthest, offset + voxel);
}

// Every export of the family answers an empty mesh and one with a position
// that is not a number without crashing; the wax-up based ones answer none.
TEST(WaxUpFamily, EmptyAndNotANumberMeshesGetAnswers) {
  Tessel broken = testmesh::sphere(8, 12, 2.0);
  broken.SetVertex(VertId(3), Vector3d(std::nan(""), 1, 1));
  for (const Tessel& mesh : {Tessel(), broken}) {
    Capsa* h = Capsa::Create(mesh);
    NativeArray ids{nullptr, 0, 4}, handles{nullptr, 0, 8};
    CUnionBlockoutSetting setting{};
    setting.retryCount = 1;
    testlog::LogCapture log;
    EXPECT_EQ(Wold_AutoWaxUpModel(h, 0.5, 0.2, nullptr), nullptr);
    EXPECT_EQ(Wold_CreateWaterTightDentalModel(h, &ids).mesh, nullptr);
    for (void* out : {Wold_AutoWaxUpInnerModel(h, &ids, &ids, 0.2, 0.2),
                      Wold_BlockOutDentalMesh(h, &handles, &handles, 0.5, 0.2, nullptr),
                      Wold_MeshUnionWithBlockout(h, h, &setting, nullptr).mesh}) {
      if (out) {
        EXPECT_TRUE(Capsa::Destroy(out));
      }
    }
    EXPECT_TRUE(Capsa::Destroy(h));
  }
}
