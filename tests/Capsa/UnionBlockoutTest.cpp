#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaHandle.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

Tessel moved(Tessel mesh, const Vector3d& by, double scale = 1.0) {
  for (const VertId v : mesh.VertexIndicesIter()) mesh.SetVertex(v, mesh.GetVertex(v) * scale + by);
  return mesh;
}

CUnionBlockoutSetting setting(int retries, double offset = 0.1) {
  CUnionBlockoutSetting s{};
  s.direction = {0, 0, -2};
  s.retryCount = retries;
  s.offset = offset;
  return s;
}

int failureLines(const testlog::LogCapture& log) {
  const auto lines = log.lines();
  return int(std::count(lines.begin(), lines.end(), std::make_pair(4, std::string("Mesh union with blockout failed."))));
}

// Two cubes that cross each other in one mesh, reaching into a unit cube at
// the origin: the boolean refuses the pair.
Tessel selfCrossingBlock() {
  auto block = std::make_shared<Tessel>(moved(testmesh::cube(), {0.61, -0.13, -0.21}));
  const Tessel crossing = moved(testmesh::cube(), {0.24, 0.16, 0.29});
  MeshAppend append(block);
  append.AddAppendMesh(crossing);
  append.Update({});
  return *block;
}

struct Handles {
  Capsa* a;
  Capsa* b;
  ~Handles() {
    Capsa::Destroy(a);
    Capsa::Destroy(b);
  }
};

}  // namespace

TEST(UnionWithBlockout, UnitesDirectlyAndLeavesBothInputsAlone) {
  Handles h{Capsa::Create(testmesh::sphere(12, 16, 1.0)), Capsa::Create(moved(testmesh::sphere(12, 16, 1.0), {0.83, 0.11, 0.07}))};
  const Tessel a = *h.a->GetMesh(), b = *h.b->GetMesh();
  const CUnionBlockoutSetting s = setting(0);
  const CapsaWithResult r = Wold_MeshUnionWithBlockout(h.a, h.b, &s, nullptr);
  EXPECT_EQ(r.code, 0);
  ASSERT_NE(r.mesh, nullptr);
  EXPECT_TRUE(Capsa::FromHandle(r.mesh)->GetMesh()->IsClosed());
  EXPECT_GT(MeshUtils::ComputeMeshVolume(*Capsa::FromHandle(r.mesh)->GetMesh()), MeshUtils::ComputeMeshVolume(a));
  for (const auto& [handle, before] : {std::pair{h.a, &a}, std::pair{h.b, &b}}) {
    const Tessel& now = *handle->GetMesh();
    ASSERT_EQ(now.RawVertexCount(), before->RawVertexCount());
    for (const VertId v : now.VertexIndicesIter()) EXPECT_EQ(now.GetVertex(v), before->GetVertex(v));
  }
  EXPECT_TRUE(Capsa::Destroy(r.mesh));
}

// A model with a hole whose union with the block-out stays open: the union
// reports success, but an open mesh is no model, so every attempt fails.
TEST(UnionWithBlockout, AnOpenUnionIsAFailure) {
  Tessel open = testmesh::sphere(12, 16, 1.0);
  open.RemoveVertex(VertId(0));
  ASSERT_FALSE(open.IsClosed());
  Handles h{Capsa::Create(open), Capsa::Create(moved(testmesh::sphere(12, 16, 1.0), {0.83, 0.11, 0.07}))};
  const CUnionBlockoutSetting s = setting(1);
  testlog::LogCapture log;
  const CapsaWithResult r = Wold_MeshUnionWithBlockout(h.a, h.b, &s, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.mesh, nullptr);
  EXPECT_EQ(failureLines(log), 1);
}

// A block-out of two cubes that cross each other in one mesh: offsetting it
// cannot mend it, so every budget ends in the one failure; cubes that only
// share planes unite at the first attempt.
TEST(UnionWithBlockout, RetriesWithTheBlockoutOffsetUntilTheBudgetIsSpent) {
  Handles h{Capsa::Create(testmesh::cube()), Capsa::Create(selfCrossingBlock())};
  std::shared_ptr<Tessel> refused;
  ASSERT_FALSE(MeshUtils::BooleanUnion(*h.a->GetMesh(), *h.b->GetMesh(), refused, nullptr, {}));
  for (const int retries : {0, 2}) {
    SCOPED_TRACE(retries);
    testlog::LogCapture log;
    const CUnionBlockoutSetting s = setting(retries);
    const CapsaWithResult r = Wold_MeshUnionWithBlockout(h.a, h.b, &s, nullptr);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.mesh, nullptr);
    EXPECT_EQ(failureLines(log), 1);
  }

  Handles coplanar{Capsa::Create(testmesh::cube()), Capsa::Create(moved(testmesh::cube(), {0.5, 0, 0}))};
  testlog::LogCapture log;
  const CUnionBlockoutSetting s = setting(0);
  const CapsaWithResult r = Wold_MeshUnionWithBlockout(coplanar.a, coplanar.b, &s, nullptr);
  EXPECT_EQ(r.code, 0);
  ASSERT_NE(r.mesh, nullptr);
  EXPECT_EQ(failureLines(log), 0);
  const std::shared_ptr<Tessel> united = Capsa::FromHandle(r.mesh)->GetMesh();
  EXPECT_TRUE(united->IsClosed());
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*united), 1.5, 1e-9);
  EXPECT_TRUE(Capsa::Destroy(r.mesh));
}

// An offset distance that is not a number would make the block-out one; the
// retry it is needed for is refused instead of uniting garbage.
TEST(UnionWithBlockout, ARetryWithAnOffsetThatIsNoNumberAnswersCodeOne) {
  Handles h{Capsa::Create(testmesh::cube()), Capsa::Create(selfCrossingBlock())};
  const CUnionBlockoutSetting s = setting(2, std::nan(""));
  testlog::LogCapture log;
  const CapsaWithResult r = Wold_MeshUnionWithBlockout(h.a, h.b, &s, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.mesh, nullptr);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.first == 4 && l.second.find("not a finite") != std::string::npos; }),
            1);
  // Not needed for a union that works at once.
  Handles apart{Capsa::Create(testmesh::sphere(12, 16, 1.0)),
                Capsa::Create(moved(testmesh::sphere(12, 16, 1.0), {0.83, 0.11, 0.07}))};
  const CapsaWithResult direct = Wold_MeshUnionWithBlockout(apart.a, apart.b, &s, nullptr);
  EXPECT_EQ(direct.code, 0);
  EXPECT_TRUE(Capsa::Destroy(direct.mesh));
}

TEST(UnionWithBlockout, SelfIntersectionsInsideTheBlockoutAreCutAway) {
  // A model that crosses itself: two overlapping balls in one mesh, the
  // crossing lying inside a block-out that covers the upper ball.
  auto model = std::make_shared<Tessel>(testmesh::sphere(12, 16, 1.0));
  const Tessel upper = moved(testmesh::sphere(12, 16, 1.0), {0.05, 0.03, 1.23});
  MeshAppend append(model);
  append.AddAppendMesh(upper);
  append.Update({});
  ASSERT_FALSE(MeshUtils::FindSelfIntersections(*model).empty());
  Handles h{Capsa::Create(*model), Capsa::Create(moved(testmesh::sphere(12, 16, 1.0), {0.02, 0.07, 1.3}, 1.3))};
  const CUnionBlockoutSetting s = setting(2);
  testlog::LogCapture log;
  // Offsetting the block-out cannot mend the model: only the cut lets the
  // boolean accept it.
  const CapsaWithResult r = Wold_MeshUnionWithBlockout(h.a, h.b, &s, nullptr);
  EXPECT_EQ(r.code, 0);
  ASSERT_NE(r.mesh, nullptr);
  const std::shared_ptr<Tessel> united = Capsa::FromHandle(r.mesh)->GetMesh();
  EXPECT_TRUE(MeshUtils::FindSelfIntersections(*united).empty());
  EXPECT_TRUE(Capsa::Destroy(r.mesh));
}

TEST(UnionWithBlockout, NullHandlesAndSettingsAnswerCodeOne) {
  Handles h{Capsa::Create(testmesh::cube()), Capsa::Create(testmesh::cube())};
  const CUnionBlockoutSetting s = setting(0);
  testlog::LogCapture log;
  for (const CapsaWithResult r : {Wold_MeshUnionWithBlockout(nullptr, h.b, &s, nullptr),
                                  Wold_MeshUnionWithBlockout(h.a, nullptr, &s, nullptr),
                                  Wold_MeshUnionWithBlockout(h.a, h.b, nullptr, nullptr)}) {
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.mesh, nullptr);
  }
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST(UnionWithBlockout, ARealCrownWithABlockoutBelowItIsClosed) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel crown = testdata::readObj(path);
  Box3d box;
  for (const VertId v : crown.VertexIndicesIter()) box.include(crown.GetVertex(v));
  // A block-out ball under the crown's lower half.
  const Vector3d centre = box.center() - Vector3d(0, 0.25 * (box.max.y - box.min.y), 0) + Vector3d(0.013, 0.021, 0.017);
  Handles h{Capsa::Create(crown), Capsa::Create(moved(testmesh::sphere(16, 24, 1.0), centre, 0.3 * (box.max.x - box.min.x)))};
  const CUnionBlockoutSetting s = setting(2, 0.05);
  const CapsaWithResult r = Wold_MeshUnionWithBlockout(h.a, h.b, &s, nullptr);
  ASSERT_EQ(r.code, 0);
  ASSERT_NE(r.mesh, nullptr);
  std::shared_ptr<Tessel> united = Capsa::FromHandle(r.mesh)->GetMesh();
  ASSERT_TRUE(crown.IsClosed());
  EXPECT_TRUE(united->IsClosed());
  EXPECT_EQ(testmesh::checkConsistency(*united), "");
  EXPECT_TRUE(Capsa::Destroy(r.mesh));
}
