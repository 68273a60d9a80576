#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/core/Tessel.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"
#include "support/MeshState.h"

using namespace wold;

namespace {

// A face with a repeated corner is refused on its own, takes no id and
// changes nothing, but it sends the whole build down the face-by-face path:
// both builds must leave the same storage.
void expectSameAsFaceByFace(const std::vector<double>& coords, const std::vector<int>& indices) {
  std::vector<int> withRefused = indices;
  withRefused.insert(withRefused.end(), {0, 0, 1});
  const Tessel bulk(coords, indices), faceByFace(coords, withRefused);
  ASSERT_EQ(bulk.ValidFaceCount(), indices.size() / 3);
  EXPECT_TRUE(testmesh::MeshState(bulk) == testmesh::MeshState(faceByFace));
  EXPECT_EQ(bulk.VertexEdgeLists().keyCount(), faceByFace.VertexEdgeLists().keyCount());
}

// Faces that share no corner: every side is an edge of its own.
generated::FlatMesh separateFaces(int count) {
  generated::FlatMesh m;
  for (int f = 0; f < count; ++f) {
    m.coords.insert(m.coords.end(), {2.0 * f, 0, 0, 2.0 * f + 1, 0, 0, 2.0 * f, 1, 0});
    m.indices.insert(m.indices.end(), {3 * f, 3 * f + 1, 3 * f + 2});
  }
  return m;
}

// An open fan of `count` faces around vertex 0: the lowest vertex of many
// slots, two of them on the border.
generated::FlatMesh openFan(int count) {
  generated::FlatMesh m{{0, 0, 0}, {}};
  for (int k = 0; k <= count; ++k) m.coords.insert(m.coords.end(), {std::cos(0.1 * k), std::sin(0.1 * k), 0});
  for (int k = 1; k <= count; ++k) m.indices.insert(m.indices.end(), {0, k, k + 1});
  return m;
}

}  // namespace

TEST(BulkBuild, LeavesWhatAddingFaceByFaceLeaves) {
  const generated::FlatMesh sphere = generated::sphere(12, 40);  // poles of 40 edges
  generated::FlatMesh flipped = sphere;
  // Reversed faces in two places: orientation conflicts the repair must undo.
  for (size_t f : {size_t(3), size_t(200), size_t(201)}) std::swap(flipped.indices[3 * f + 1], flipped.indices[3 * f + 2]);
  generated::FlatMesh unused = generated::grid(3);
  // Vertices that no face uses, one between and one after the used ones.
  unused.coords.insert(unused.coords.end(), {9, 9, 9, 8, 8, 8});
  for (int& i : unused.indices) i = i >= 5 ? i + 1 : i;
  const generated::FlatMesh separate = separateFaces(3);
  const struct {
    const char* what;
    generated::FlatMesh mesh;
  } cases[] = {{"closed sphere", sphere},
               {"reversed faces", flipped},
               {"unused vertices", unused},
               {"two faces against each other", {{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 0, 1, 3}}},
               // Every side its own edge: more edges than a closed mesh of as
               // many faces has, and than the room first made for them.
               {"separate faces", separate},
               {"open fan of few faces", openFan(5)},
               {"open fan of many faces", openFan(20)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameAsFaceByFace(c.mesh.coords, c.mesh.indices);
  }
}

TEST(BulkBuild, RealCrownMatchesFaceByFace) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const generated::FlatMesh crown = testdata::readObjArrays(path);
  expectSameAsFaceByFace(crown.coords, crown.indices);
}

TEST(BulkBuild, AThirdFaceOnAnEdgeIsStillDropped) {
  // Faces 0 and 1 share edge 0-1; face 2 would be its third face.
  const std::vector<double> coords{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
  const Tessel mesh(coords, std::vector<int>{0, 1, 2, 1, 0, 3, 0, 1, 4});
  EXPECT_EQ(mesh.ValidFaceCount(), 2u);
  EXPECT_EQ(mesh.FindEdge(VertId(0), VertId(4)), EdgeId());
}

// Any corner repeated or out of range, in any place of the face, sends the
// build down the face-by-face path, which drops that face alone. The repeated
// corners join two vertices no edge joins, so only the corner check sees them.
TEST(BulkBuild, EveryBadFaceIsLeftToTheFaceByFaceBuild) {
  const generated::FlatMesh grid = generated::grid(3);
  const int n = int(grid.coords.size() / 3), far = n - 1;
  std::vector<int> reference = grid.indices;
  reference.insert(reference.end(), {0, 0, 1});
  const testmesh::MeshState expected(Tessel(grid.coords, reference));
  const int bad[][3] = {{0, 0, far}, {far, 0, 0}, {0, far, 0}, {2, 2, 2}, {0, 1, n}, {n, 0, 1}, {0, -1, 1}, {1, 0, -5}};
  for (const auto& face : bad) {
    SCOPED_TRACE(testing::Message() << face[0] << " " << face[1] << " " << face[2]);
    std::vector<int> indices = grid.indices;
    indices.insert(indices.end(), face, face + 3);
    const Tessel mesh(grid.coords, indices);
    EXPECT_EQ(mesh.ValidFaceCount(), grid.indices.size() / 3);
    EXPECT_TRUE(testmesh::MeshState(mesh) == expected);
  }
}

// Several chunks of slots, reversed faces among them, on many threads and on
// one: the parallel numbering and list fill must not depend on either.
TEST(BulkBuild, LargeMeshMatchesFaceByFaceOnAnyThreadCount) {
  generated::FlatMesh sphere = generated::sphere(170, 200);
  for (size_t f : {size_t(7), size_t(30000), size_t(30001), size_t(59000)})
    std::swap(sphere.indices[3 * f + 1], sphere.indices[3 * f + 2]);
  ASSERT_GT(sphere.indices.size(), size_t(3) << 16);
  expectSameAsFaceByFace(sphere.coords, sphere.indices);
  const Tessel many(sphere.coords, sphere.indices);
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const Tessel single(sphere.coords, sphere.indices);
  EXPECT_TRUE(testmesh::MeshState(many) == testmesh::MeshState(single));
}

// The move-in forms take the arrays over on the bulk path and read them on the
// face-by-face path; both leave what the copying forms leave.
TEST(BulkBuild, MovedArraysBuildWhatCopiedArraysBuild) {
  const generated::FlatMesh sphere = generated::sphere(12, 40);
  generated::FlatMesh flipped = sphere;
  std::swap(flipped.indices[4], flipped.indices[5]);
  generated::FlatMesh refused = sphere;
  refused.indices.insert(refused.indices.end(), {0, 0, 1});
  const struct {
    const char* what;
    const generated::FlatMesh& mesh;
  } cases[] = {{"closed sphere", sphere}, {"reversed face", flipped}, {"refused face", refused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vector3d> points;
    for (size_t i = 0; i < c.mesh.coords.size(); i += 3)
      points.emplace_back(c.mesh.coords[i], c.mesh.coords[i + 1], c.mesh.coords[i + 2]);
    std::vector<Index<VertId, 3>> faces;
    for (size_t i = 0; i < c.mesh.indices.size(); i += 3)
      faces.push_back({VertId(c.mesh.indices[i]), VertId(c.mesh.indices[i + 1]), VertId(c.mesh.indices[i + 2])});
    const Tessel copied(points, faces);
    auto p = points;
    auto f = faces;
    const Tessel moved(std::move(p), std::move(f));
    EXPECT_TRUE(testmesh::MeshState(moved) == testmesh::MeshState(copied));

    Tessel rebuilt(copied), recopied(copied);
    EXPECT_TRUE(rebuilt.BuildMesh(std::vector<Vector3d>(points), std::vector<Index<VertId, 3>>(faces)));
    EXPECT_TRUE(recopied.BuildMesh(points, faces));
    EXPECT_TRUE(testmesh::MeshState(rebuilt) == testmesh::MeshState(recopied));
  }
  Tessel empty;
  EXPECT_FALSE(empty.BuildMesh(std::vector<Vector3d>{}, std::vector<Index<VertId, 3>>{}));
  EXPECT_EQ(empty.ValidFaceCount(), 0u);
}

// The arrays a build fills keep room for edits that add elements: the first
// splits must land in that room rather than move every array, also where
// every side of every face is an edge of its own.
TEST(BulkBuild, FirstEditsAppendInPlace) {
  const struct {
    const char* what;
    generated::FlatMesh mesh;
    int step;  // between the ids of the edges split
  } cases[] = {{"closed sphere", generated::sphere(12, 40), 7}, {"separate faces", separateFaces(41), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel mesh(c.mesh.coords, c.mesh.indices);
    const void* vertices = mesh.VertRecords().data();
    const void* corners = mesh.FaceRecords().data();
    const void* slots = mesh.FaceEdgeRecords().data();
    const void* edges = mesh.EdgeRecords().data();
    for (int k = 0; k < 20; ++k) {
      SplitEdgeInfo info;
      ASSERT_EQ(mesh.SplitEdge(EdgeId(c.step * k), info, 0.5), MeshResult::Ok);
    }
    EXPECT_EQ(mesh.VertRecords().data(), vertices);
    EXPECT_EQ(mesh.FaceRecords().data(), corners);
    EXPECT_EQ(mesh.FaceEdgeRecords().data(), slots);
    EXPECT_EQ(mesh.EdgeRecords().data(), edges);
  }
}
