#include <gtest/gtest.h>

#include <vector>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MoveGuard.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Two 4 x 4 grids of unit squares, the second `gap` above the first: a thin
// part. Vertex 12 is the lower sheet's middle, 37 the upper sheet's.
Tessel twoSheets(double gap) {
  const Tessel sheet = testmesh::grid(4);
  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> faces;
  for (int layer = 0; layer < 2; ++layer) {
    const int offset = int(points.size());
    for (const VertId v : sheet.GetValidVerts()) points.push_back(sheet.GetVertex(v) + Vector3d(0, 0, layer * gap));
    for (const FaceId f : sheet.GetValidFaces()) {
      const auto k = sheet.GetFaceVerts(f);
      faces.push_back({VertId(k[0].id + offset), VertId(k[1].id + offset), VertId(k[2].id + offset)});
    }
  }
  return Tessel(points, faces);
}

size_t crossingPairs(const Tessel& m) { return alg::findSelfCollidingTrianglePairs(m)->size(); }

bool anyFaceTurned(const Tessel& now, const Tessel& before) {
  for (const FaceId f : now.GetValidFaces())
    if (dot(now.GetFaceNormalUnsafe(f, false), before.GetFaceNormalUnsafe(f, false)) <= 0) return true;
  return false;
}

}  // namespace

TEST(MoveGuard, PullsBackMovesThatCrossAnyFaceOrTurnOneOver) {
  const VertId middle(12);
  const struct {
    const char* what;
    Vector3d step;
    bool pulled;
  } cases[] = {
      // The ring's faces tilt by 14 degrees only: no fold test sees this.
      {"through the sheet above", {0, 0, 0.25}, true},
      {"over its ring's edge", {1.5, 0, 0}, true},
      {"clear of everything", {0.2, 0.1, 0.05}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tessel start = twoSheets(0.1);
    Tessel mesh = start;
    MoveGuard guard(mesh.RawVertexCount());
    for (const VertId v : mesh.GetValidVerts()) guard.add(v, mesh.GetVertex(v));
    const Vector3d goal = start.GetVertex(middle) + c.step;
    mesh.SetVertex(middle, goal);
    EXPECT_EQ(guard.undo(mesh), c.pulled ? 1 : 0);
    EXPECT_EQ(crossingPairs(mesh), 0u);
    EXPECT_FALSE(anyFaceTurned(mesh, start));
    const Vector3d kept = mesh.GetVertex(middle) - start.GetVertex(middle);
    if (c.pulled) {
      // Shortened along the step, not dropped at once.
      EXPECT_LT(kept.length(), c.step.length());
      EXPECT_GT(dot(kept, c.step), 0);
    } else {
      EXPECT_EQ(mesh.GetVertex(middle), goal);
    }
  }
}

TEST(MoveGuard, CrossingsThatWereThereBeforeBlameNoMove) {
  // The upper sheet's middle dips through a face of the lower sheet's middle
  // before the pass; that vertex then moves a little.
  Tessel mesh = twoSheets(0.1);
  mesh.SetVertex(VertId(37), mesh.GetVertex(VertId(37)) + Vector3d(0.3, 0.2, -0.3));
  const size_t crossedBefore = crossingPairs(mesh);
  ASSERT_GT(crossedBefore, 0u);
  MoveGuard guard(mesh.RawVertexCount());
  for (const VertId v : mesh.GetValidVerts()) guard.add(v, mesh.GetVertex(v));
  const Vector3d goal = mesh.GetVertex(VertId(12)) + Vector3d(0.01, 0.01, 0);
  mesh.SetVertex(VertId(12), goal);
  EXPECT_EQ(guard.undo(mesh), 0);
  EXPECT_EQ(mesh.GetVertex(VertId(12)), goal);
}
