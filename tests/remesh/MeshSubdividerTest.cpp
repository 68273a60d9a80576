#include <gtest/gtest.h>

#include <memory>

#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshSubdivider.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

int run(const std::shared_ptr<Tessel>& mesh, MeshSubdivider::SubdivideType type, int iterations) {
  MeshSubdivider subdivider(mesh);
  subdivider.SetSubdivideType(type);
  subdivider.SetSubdivideIter(iterations);
  return subdivider.Update({})->code;
}

void expectNear(const Vector3d& a, const Vector3d& b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

}  // namespace

TEST(MeshSubdivider, QuadSplitOfATriangleNumbersCornersThenEdgePoints) {
  auto mesh = shared(testmesh::triangle());
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Quad, 1), 0);
  EXPECT_EQ(mesh->GetValidVerts().count(), 6u);
  EXPECT_EQ(mesh->GetValidFaces().count(), 4u);
  const Vector3d a = before.GetVertex(VertId(0)), b = before.GetVertex(VertId(1)), c = before.GetVertex(VertId(2));
  const Vector3d expected[6] = {a, b, c, 0.5 * (a + b), 0.5 * (b + c), 0.5 * (c + a)};
  for (int i = 0; i < 6; ++i) expectNear(mesh->GetVertex(VertId(i)), expected[i]);
  EXPECT_EQ(mesh->GetFaceVerts(FaceId(3)), (Index<VertId, 3>{VertId(3), VertId(4), VertId(5)}));
}

TEST(MeshSubdivider, QuadCountsOnAClosedMeshAndIsolatedVerticesGo) {
  Tessel cube = testmesh::cube();
  cube.AppendVertex(Vector3d(5, 5, 5));
  auto mesh = shared(std::move(cube));
  ASSERT_EQ(run(mesh, MeshSubdivider::Quad, 2), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 16u * 12u);
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 2);
  EXPECT_EQ(mesh->RawVertexCount(), mesh->GetValidVerts().count());
  EXPECT_TRUE(testmesh::consistent(*mesh));
}

TEST(MeshSubdivider, LoopOnATriangleUsesTheBoundaryRule) {
  auto mesh = shared(testmesh::triangle());
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Loop, 1), 0);
  const Vector3d a = before.GetVertex(VertId(0)), b = before.GetVertex(VertId(1)), c = before.GetVertex(VertId(2));
  const Vector3d a2 = 0.75 * a + 0.125 * b + 0.125 * c, b2 = 0.75 * b + 0.125 * a + 0.125 * c,
                 c2 = 0.75 * c + 0.125 * a + 0.125 * b;
  const Vector3d expected[6] = {a2, b2, c2, 0.5 * (a2 + b2), 0.5 * (b2 + c2), 0.5 * (c2 + a2)};
  for (int i = 0; i < 6; ++i) expectNear(mesh->GetVertex(VertId(i)), expected[i]);
}

TEST(MeshSubdivider, LoopMovesTetrahedronCornersBySevenSixteenths) {
  auto mesh = shared(testmesh::tetrahedron());
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Loop, 1), 0);
  ASSERT_EQ(mesh->GetValidFaces().count(), 16u);
  // The compact copy meets the corners in the order of the first faces; map
  // them back by nearest old corner.
  Vector3d sum;
  for (int i = 0; i < 4; ++i) sum += before.GetVertex(VertId(i));
  for (int i = 0; i < 4; ++i) {
    const Vector3d p = before.GetVertex(VertId(i));
    const Vector3d expected = (7.0 / 16.0) * p + (3.0 / 16.0) * (sum - p);
    double best = 1e9;
    for (int j = 0; j < 4; ++j) best = std::min(best, distance(mesh->GetVertex(VertId(j)), expected));
    EXPECT_NEAR(best, 0, 1e-12) << i;
  }
  // An edge point: 3/8 of its ends (moved) and 1/8 of the two opposite corners.
  const Vector3d c[4] = {mesh->GetVertex(VertId(0)), mesh->GetVertex(VertId(1)), mesh->GetVertex(VertId(2)),
                         mesh->GetVertex(VertId(3))};
  const Vector3d ab = mesh->GetVertex(VertId(4));
  const Vector3d cSum = c[0] + c[1] + c[2] + c[3];
  EXPECT_NEAR(distance(ab, 0.375 * (c[0] + c[1]) + 0.125 * (cSum - c[0] - c[1])), 0, 1e-12);
  EXPECT_TRUE(testmesh::consistent(*mesh));
}

TEST(MeshSubdivider, BarycentricKeepsIdsAndIsolatedVertices) {
  Tessel cube = testmesh::cube();
  const VertId lone = cube.AppendVertex(Vector3d(5, 5, 5));
  auto mesh = shared(std::move(cube));
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Barycentric, 1), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 36u);
  EXPECT_EQ(mesh->RawVertexCount(), before.RawVertexCount() + 12);
  for (int i = 0; i < int(before.RawVertexCount()); ++i) EXPECT_EQ(mesh->GetVertex(VertId(i)), before.GetVertex(VertId(i)));
  expectNear(mesh->GetVertex(VertId(int(before.RawVertexCount()))), before.GetFaceCenter(FaceId(0)));
  EXPECT_EQ(mesh->GetVertex(lone), Vector3d(5, 5, 5));
  ASSERT_EQ(run(mesh, MeshSubdivider::Barycentric, 2), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 36u * 9u);
}

TEST(MeshSubdivider, SettersAndBadSchemes) {
  for (int n : {0, -5, 1}) {
    auto mesh = shared(testmesh::tetrahedron());
    MeshSubdivider subdivider(mesh);
    subdivider.SetSubdivideCreateVertex(n);
    ASSERT_EQ(subdivider.Update({})->code, 0);
    EXPECT_EQ(mesh->GetValidFaces().count(), 16u) << n;
  }
  auto mesh = shared(testmesh::tetrahedron());
  const Tessel before = *mesh;
  EXPECT_EQ(run(mesh, MeshSubdivider::SubdivideType(7), 1), 3);
  EXPECT_EQ(mesh->RawFaceCount(), before.RawFaceCount());
  // A count past the 32-bit ids is refused before anything is allocated.
  EXPECT_EQ(run(mesh, MeshSubdivider::Loop, 40), 4);
  EXPECT_EQ(mesh->RawFaceCount(), before.RawFaceCount());
  EXPECT_EQ(MeshSubdivider().Update({})->code, 1);
  auto empty = std::make_shared<Tessel>();
  EXPECT_EQ(run(empty, MeshSubdivider::Quad, 2), 0);
  EXPECT_EQ(empty->RawVertexCount(), 0u);
}

TEST(MeshSubdivider, LoopOfAToothStaysClosedAndShrinksLittle) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  auto mesh = shared(testdata::readObj(path));
  const size_t faces = mesh->GetValidFaces().count();
  const Box3d box = mesh->ComputeBoundBox();
  ASSERT_EQ(run(mesh, MeshSubdivider::Loop, 1), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 4 * faces);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  const Box3d after = mesh->ComputeBoundBox();
  EXPECT_TRUE(box.contains(after.min) && box.contains(after.max));
}
