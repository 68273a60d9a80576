/*
 * Checks how a simplifier turns a requested reduction into a target, what it reports while running
 * and what it leaves of closed, open and scanned meshes. A target is set first, then Update
 * collapses edges of the shared mesh in place, so tests keep copies of whatever they compare with.
 * Here a progress callable answers true to go on, and false ends the run with code 2.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshSimplification.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Exposes the stored target for reading. The kind is 0 for a triangle count, 1 for a vertex count
// and 2 for an edge length.
class SimplificationProbe : public MeshSimplification {
 public:
  using MeshSimplification::MeshSimplification;
  int target() const { return targetCount_; }
  int kind() const { return targetKind_; }
  double lengthLimit() const { return edgeLengthLimit_; }
};

std::shared_ptr<Tessel> sphere() { return std::make_shared<Tessel>(testmesh::sphere(16, 32)); }

}  // namespace

TEST(MeshSimplification, TargetSettersAndTheirClamps) {
  // One operator goes through all the cases, so each setter must fully replace the target left by
  // the one before.
  SimplificationProbe s(sphere());
  const int faces = int(s.GetMesh()->ValidFaceCount()), verts = int(s.GetMesh()->ValidVertexCount());
  // The lambdas capture nothing, which lets them convert to plain function pointers; that is why
  // the operator comes in as an argument. The last column shows the floors, 1 face or 3 vertices,
  // and the rounding down: 482 vertices at a ratio of 0.25 would give 120.
  const struct {
    const char* what;
    void (*set)(SimplificationProbe&);
    int kind, target;
  } cases[] = {
      {"faces 0", [](SimplificationProbe& p) { p.SetReduceToTriangleCount(0); }, 0, 1},
      {"faces 1", [](SimplificationProbe& p) { p.SetReduceToTriangleCount(1); }, 0, 1},
      {"verts 2", [](SimplificationProbe& p) { p.SetReduceToVertexCount(2); }, 1, 3},
      {"face ratio", [](SimplificationProbe& p) { p.SetReduceToTriangleRatio(0.5); }, 0, faces / 2},
      {"vertex ratio", [](SimplificationProbe& p) { p.SetReduceToVertexRatio(0.25); }, 1, verts / 4},
      {"remove faces", [](SimplificationProbe& p) { p.SetReduceFaceCount(100); }, 0, faces - 100},
      {"remove verts", [](SimplificationProbe& p) { p.SetReduceVertCount(100000); }, 1, 3},
      {"edge length", [](SimplificationProbe& p) { p.SetReduceToEdgeLength(0.001); }, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(s);
    EXPECT_EQ(s.kind(), c.kind);
    EXPECT_EQ(s.target(), c.target);
  }
  // The edge length case comes last in the table, so its limit is still set here: 0.001 was raised
  // to the floor of 0.01.
  EXPECT_DOUBLE_EQ(s.lengthLimit(), 0.01);
  // Choosing a count again must lift the length limit, or the old one would still restrict the
  // next run.
  s.SetReduceToTriangleCount(10);
  EXPECT_EQ(s.lengthLimit(), DBL_MAX);
}

TEST(MeshSimplification, AFreshOperatorOnlyReports) {
  auto mesh = sphere();
  const VertPositions before = mesh->VertRecords();
  MeshSimplification s(mesh);
  std::vector<float> seen;
  ASSERT_EQ(s.Update([&](float f) { return seen.push_back(f), true; })->code, 0);
  // Without a target the run goes through these four reports in this order and collapses nothing.
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.1f, 0.15f, 1.0f}));
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);
  EXPECT_EQ(s.GetCollapsed(), 0);
}

TEST(MeshSimplification, FailuresAndCancellation) {
  MeshSimplification empty(std::make_shared<Tessel>());
  EXPECT_EQ(empty.Update({})->code, 1);
  MeshSimplification cancelled(sphere());
  cancelled.SetReduceToTriangleRatio(0.5);
  // Goes on at 0 and refuses at the first report of 0.1 or more.
  EXPECT_EQ(cancelled.Update([](float f) { return f < 0.1f; })->code, 2);
}

TEST(MeshSimplification, HalvesAClosedMeshAndCountsAcrossRuns) {
  auto mesh = sphere();
  const double volume = MeshUtils::ComputeMeshVolume(*mesh);
  const size_t faces = mesh->ValidFaceCount();
  MeshSimplification s(mesh);
  s.SetReduceToTriangleCount(int(faces / 2));
  ASSERT_EQ(s.Update({})->code, 0);
  // At most, not exactly: collapsing an interior edge removes two faces at once, so the count can
  // step past the target.
  EXPECT_LE(mesh->ValidFaceCount(), faces / 2);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 2);
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*mesh), volume, 0.02 * volume);
  const int first = s.GetCollapsed();
  s.SetReduceToTriangleCount(int(faces / 4));
  ASSERT_EQ(s.Update({})->code, 0);
  // Shows that the counter adds up over runs. With 800 faces the first run needs about 200
  // collapses and the second about 100 more; a counter restarted by Update would end below the
  // first value.
  EXPECT_GT(s.GetCollapsed(), first);
  EXPECT_LE(mesh->ValidFaceCount(), faces / 4);
}

TEST(MeshSimplification, BoundaryVerticesStayPut) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(12));
  for (VertId v : mesh->GetValidVerts()) {
    const Vector3d p = mesh->GetVertex(v);
    // Gives the flat grid a gentle relief of at most 0.02, so that collapses have a shape to
    // preserve.
    mesh->SetVertex(v, {p.x, p.y, 0.02 * std::sin(p.x) * std::cos(p.y)});
  }
  const Tessel start = *mesh;
  MeshSimplification s(mesh);
  s.SetReduceToTriangleRatio(0.3);
  ASSERT_EQ(s.Update({})->code, 0);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  for (EdgeId e : start.BoundaryEdgeIndicesIter())
    for (int k : {0, 1}) {
      const VertId v = start.GetEdgeVidUnsafe(e, k);
      // A boundary vertex may be collapsed away; those that survive must keep their exact
      // position.
      if (mesh->Valid(v)) {
        EXPECT_EQ(mesh->GetVertex(v), start.GetVertex(v)) << v.id;
      }
    }
}

TEST(MeshSimplification, ProjectsEveryVertexOntoTheTarget) {
  auto mesh = sphere();
  MeshSimplification s(mesh);
  s.SetReduceToTriangleRatio(0.5);
  // Radius 2 differs from the input's size, so a vertex left unprojected would show at once.
  s.SetProjectionTarget([](const Vector3d& p) { return 2.0 * p.normalized(); });
  std::vector<float> seen;
  ASSERT_EQ(s.Update([&](float f) { return seen.push_back(f), true; })->code, 0);
  // The run without a target or projection reports no 0.8, so finding it here shows that the
  // projection stage took place.
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0.8f), seen.end());
  for (VertId v : mesh->GetValidVerts()) ASSERT_NEAR(mesh->GetVertex(v).length(), 2, 1e-12);
}

TEST(MeshSimplification, RealToothToATenth) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
  const size_t faces = mesh->ValidFaceCount();
  MeshSimplification s(mesh);
  s.SetReduceToTriangleRatio(0.1);
  ASSERT_EQ(s.Update({})->code, 0);
  // The extra face leaves room for rounding, since both the ratio and the integer division drop
  // fractions.
  EXPECT_LE(mesh->ValidFaceCount(), faces / 10 + 1);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 2);
}
