/*
 * Offsets small sphere meshes and checks where the vertices end up. The operator works in place on
 * the shared mesh, so the tests copy the mesh first when they need the old positions. A vertex
 * moves along its normal by the offset, unless the constraint map holds a direction for it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Tessel/core/Tessel.h"
#include "Tessel/volume/MeshOffset.h"
#include "ShellFixtures.h"
#include "support/MeshBuilders.h"

using namespace wold;

TEST(MeshOffset, MovesAlongTheNormalsBothWays) {
  const struct {
    double offset, radius;
  } cases[] = {{0.5, 1.5}, {-0.5, 0.5}};
  for (const auto& c : cases) {
    auto mesh = std::make_shared<Tessel>(testmesh::sphere(16, 32, 1.0));
    MeshOffset op(mesh);
    op.SetOffset(c.offset);
    EXPECT_EQ(op.Update({})->code, 0);
    // On a unit sphere the offset adds straight to the radius. Checking both the smallest and the
    // largest radius catches a vertex left behind.
    const auto r = shellfix::radii(*mesh);
    EXPECT_NEAR(r.min, c.radius, 0.01) << c.offset;
    EXPECT_NEAR(r.max, c.radius, 0.01) << c.offset;
  }
}

TEST(MeshOffset, DefaultHalfAndZeroOffsetStillCountsEdits) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(8, 16, 1.0));
  {
    MeshOffset op(mesh);
    op.Update({});
    EXPECT_NEAR(shellfix::radii(*mesh).max, 1.5, 0.02);
  }
  const Tessel before = *mesh;
  // Taken after the first run. A zero offset must keep the coordinates exactly, yet the stamp has
  // to grow by at least one per vertex.
  const int stamp = mesh->GetTimeStamp();
  MeshOffset op(mesh);
  op.SetOffset(0);
  op.Update({});
  for (const VertId v : mesh->GetValidVerts()) EXPECT_EQ(mesh->GetVertex(v), before.GetVertex(v));
  EXPECT_GE(mesh->GetTimeStamp() - stamp, int(mesh->ValidVertexCount()));
}

TEST(MeshOffset, ConstraintDirectionIsUsedAsStoredAndOthersFollowTheOldNormals) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(8, 16, 1.0));
  const Tessel before = *mesh;
  auto constraint = std::make_shared<MeshOffset::Constraint>();
  (*constraint)[3] = Vector3f(0, 0, 2);
  MeshOffset op(mesh);
  op.SetOffset(0.5);
  op.SetConstraint(constraint);
  op.Update({});
  const Vector3d moved = mesh->GetVertex(VertId(3)) - before.GetVertex(VertId(3));
  EXPECT_NEAR(moved.x, 0, 1e-12);
  EXPECT_NEAR(moved.y, 0, 1e-12);
  // The stored vector (0, 0, 2) is not normalized: 0.5 * 2 moves the vertex by 1 along z.
  EXPECT_NEAR(moved.z, 1, 1e-12);
  // Its neighbours moved radially by 0.5 although vertex 3 moved first.
  for (const VertId v : before.VertexVertexIter(VertId(3)))
    EXPECT_NEAR(mesh->GetVertex(v).length(), 1.5, 0.02) << v.id;
}

TEST(MeshOffset, LeavesFreeAndIsolatedSlotsInPlace) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(8, 16, 1.0));
  // A vertex without faces has no surface normal to follow, so it must keep its place.
  const VertId lone = mesh->AppendVertex(Vector3d(7, 7, 7));
  mesh->RemoveFace(FaceId(0), false, false, false);
  MeshOffset op(mesh);
  op.SetOffset(1.0);
  op.Update({});
  EXPECT_EQ(mesh->GetVertex(lone), Vector3d(7, 7, 7));
  EXPECT_TRUE(testmesh::consistent(*mesh));
}
