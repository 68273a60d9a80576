/*
 * Welds vertices at equal positions with MeshMerging and checks the rebuilt mesh together with the
 * id maps between the old state (A) and the new one (B). Update replaces the content of the shared
 * mesh, so tests that need the old faces or positions copy them beforehand. The maps are read from
 * the operator afterwards, and an id without a counterpart comes back invalid, which shows as -1
 * in the expected lists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshMerging.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Flattens the map to plain integers, so that a failing comparison prints whole lists. Ids without
// a counterpart stay in place as -1.
std::vector<int> vertexMap(const MeshMerging& op, int count) {
  std::vector<int> out;
  for (int v = 0; v < count; ++v) out.push_back(op.VertextMappingAtoB(VertId(v)).id);
  return out;
}

std::vector<int> faceMap(const MeshMerging& op, int count) {
  std::vector<int> out;
  for (int f = 0; f < count; ++f) out.push_back(op.FaceMappingAtoB(FaceId(f)).id);
  return out;
}

}  // namespace

TEST(MeshMerging, WeldsASoupIntoSharedVertices) {
  // (p0, p1, p2) and (p2, p1, p3), signed zeros in the second copy of p1.
  auto mesh = std::make_shared<Tessel>(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, -0.0, -0.0, 1, 1, 0},
                                       std::vector<int>{0, 1, 2, 3, 4, 5});
  MeshMerging op(mesh);
  ASSERT_TRUE(op.Update({})->IsSuccess());
  // New ids follow first appearance: slots 3 and 4 repeat p2 and p1 and get 2 and 1, and p3 in
  // slot 5 becomes 3. The -0.0 in slot 4 equals 0.0 although its bits differ, so it must weld too.
  EXPECT_EQ(vertexMap(op, 6), (std::vector<int>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(mesh->ValidVertexCount(), 4u);
  EXPECT_EQ(mesh->ValidFaceCount(), 2u);
  // Two triangles have six sides, and the shared one between p1 and p2 is counted once after
  // welding.
  EXPECT_EQ(mesh->ValidEdgeCount(), 5u);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  // Vertex 2 stands for the old slots 2 and 3; the way back names the first of them.
  EXPECT_EQ(op.VertextMappingBtoA(VertId(2)), VertId(2));
  EXPECT_EQ(op.VertextMappingBtoA(VertId(3)), VertId(5));
  for (int id : {-1, 6, 100}) EXPECT_EQ(op.VertextMappingAtoB(VertId(id)), VertId()) << id;
  EXPECT_EQ(op.FaceMappingBtoA(FaceId(2)), FaceId());
}

TEST(MeshMerging, AMeshWithoutDuplicatesKeepsItsPositionsAndIdentityMaps) {
  // Kept apart from the mesh under test, which Update rewrites.
  const Tessel original = testmesh::sphere(6, 8);
  auto mesh = std::make_shared<Tessel>(original);
  MeshMerging op(mesh);
  ASSERT_TRUE(op.Update({})->IsSuccess());
  // Has to hold before the loop, which reads both meshes by the same index.
  ASSERT_EQ(mesh->RawVertexCount(), original.RawVertexCount());
  for (size_t v = 0; v < original.RawVertexCount(); ++v) {
    EXPECT_EQ(op.VertextMappingAtoB(VertId(v)), VertId(v));
    EXPECT_EQ(mesh->GetVertex(VertId(v)), original.GetVertex(VertId(v)));
  }
  for (size_t f = 0; f < original.RawFaceCount(); ++f) {
    EXPECT_EQ(op.FaceMappingAtoB(FaceId(f)), FaceId(f));
    EXPECT_EQ(op.FaceMappingBtoA(FaceId(f)), FaceId(f));
  }
}

// Faces the rebuild drops are left out of the numbering, so every mapped face
// id names the rebuilt face with the mapped corners.
TEST(MeshMerging, FacesTheRebuildDropsMapToNothing) {
  // Face 1 collapses (two corners at one position); faces 3 to 5 are one
  // triangle three times: the build keeps two faces on an edge, not three.
  const std::vector<double> p{0, 0, 0, 1, 0, 0, 0, 1, 0,  5, 5, 5, 6, 5, 5, 6, 5, 5,  1, 1, 0,
                              9, 0, 0, 9, 1, 0, 8, 0, 0,  9, 0, 0, 9, 1, 0, 8, 0, 0,  9, 0, 0, 9, 1, 0, 8, 0, 0};
  // Corners 4 and 5 coincide, which collapses face 1. Face 4 lists its corners as 10, 12, 11 and
  // so faces the other way from face 3; the two can share their edges, and face 5 would be the
  // third on each.
  auto mesh = std::make_shared<Tessel>(p, std::vector<int>{0, 1, 2, 3, 4, 5, 1, 6, 2, 7, 8, 9, 10, 12, 11, 13, 14, 15});
  ASSERT_EQ(mesh->ValidFaceCount(), 6u);
  const Tessel before(*mesh);
  MeshMerging op(mesh);
  ASSERT_TRUE(op.Update({})->IsSuccess());
  // Faces 0, 2, 3 and 4 survive and are numbered 0 to 3 without gaps.
  EXPECT_EQ(faceMap(op, 6), (std::vector<int>{0, -1, 1, 2, 3, -1}));
  ASSERT_EQ(mesh->ValidFaceCount(), 4u);
  for (int f = 0; f < 6; ++f) {
    const FaceId b = op.FaceMappingAtoB(FaceId(f));
    if (!b.isValid()) continue;
    EXPECT_EQ(op.FaceMappingBtoA(b), FaceId(f));
    std::vector<int> expected, got;
    for (VertId c : before.GetFaceVerts(FaceId(f))) expected.push_back(op.VertextMappingAtoB(c).id);
    for (VertId c : mesh->GetFaceVerts(b)) got.push_back(c.id);
    // Sorted because a rebuilt face may begin at another corner; the check is about which vertices
    // it has, not their order.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "face " << f;
  }
}

TEST(MeshMerging, AMeshWithoutFacesIsLeftAloneAndFails) {
  // A face with one vertex three times is dropped at construction. Points 0 and 1 coincide, so an
  // unchanged vertex count below proves that no welding took place.
  auto mesh = std::make_shared<Tessel>(std::vector<double>{0, 0, 0, 0, 0, 0, 1, 0, 0}, std::vector<int>{0, 0, 0});
  ASSERT_EQ(mesh->ValidFaceCount(), 0u);
  const size_t vertices = mesh->RawVertexCount();
  // Starts after the mesh is built, because the log is later compared as a whole and must hold
  // just the one line of the failed Update.
  testlog::LogCapture log;
  MeshMerging op(mesh);
  const auto status = op.Update({});
  EXPECT_EQ(status->code, 6);
  EXPECT_EQ(status->ToString(), "UnknownError");
  EXPECT_EQ(mesh->RawVertexCount(), vertices);
  EXPECT_EQ(op.VertextMappingAtoB(VertId(0)), VertId());
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"MeshOperator failed: UnknownError"}));

  MeshMerging none(nullptr);
  EXPECT_EQ(none.Update({})->code, 1);
}

TEST(MeshMerging, TimesItsStagesWhenAsked) {
  auto mesh = std::make_shared<Tessel>(testmesh::cube());
  MeshMerging op(mesh);
  op.TimerSet(true);
  testlog::LogCapture log;
  ASSERT_TRUE(op.Update({})->IsSuccess());
  const auto texts = log.texts();
  // Stage and operator name must occur in the same line; the order of the stages and the measured
  // times are left open.
  for (const char* stage : {"VertexMapping", "FaceMapping", "BuildMesh"})
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find("MeshMerging") != std::string::npos && t.find(stage) != std::string::npos;
    })) << stage;
}
