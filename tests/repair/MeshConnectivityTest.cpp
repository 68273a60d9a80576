/*
 * Checks how MeshConnectivity splits a mesh into connected groups of faces, on small meshes with
 * known face ids and on two arches read from test data. The tests build a mesh, hand it to the
 * operation, call Update and read the groups back as selections on that mesh or as separate
 * meshes. There are no groups before Update, and a later change to the mesh shows up only after
 * another Update. Group order is part of the contract: by face count when joining across edges, by
 * area when joining through vertices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SelectionHelpers.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// One mesh from the pieces' positions and faces, each piece moved by its
// offset; faces keep the pieces' order, so ids follow it.
struct Piece {
  Tessel mesh;
  Vector3d offset;
  // Applied before the offset, so the offset itself is not scaled: vertex (1, 0, 0) with scale 10
  // and offset (10, 0, 0) lands at (20, 0, 0).
  double scale = 1;
};
std::shared_ptr<Tessel> joined(const std::vector<Piece>& pieces) {
  std::vector<Vector3d> p;
  std::vector<Vector3i> f;
  for (const Piece& piece : pieces) {
    // Must be read before the piece's vertices are pushed. After the five vertices of the strip
    // the next piece gets base 5, so its corner 0 becomes vertex 5.
    const int base = int(p.size());
    // Walks the raw slots rather than the live vertices, so positions line up with ids and adding
    // the base is enough to renumber a corner.
    for (size_t v = 0; v < piece.mesh.RawVertexCount(); ++v)
      p.push_back(piece.scale * piece.mesh.GetVertex(VertId(v)) + piece.offset);
    for (FaceId t : piece.mesh.FaceIndexIter()) {
      const Index<VertId, 3> c = piece.mesh.GetFaceVerts(t);
      f.push_back({base + c[0].id, base + c[1].id, base + c[2].id});
    }
  }
  return std::make_shared<Tessel>(p, f);
}

// Faces 0 and 1 share the edge 1-2, faces 1 and 2 the edge 1-3. Faces 0 and 2 have just vertex 1
// in common, so removing face 1 cuts the strip apart in face mode.
Tessel stripOfThree() {
  return Tessel(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                std::vector<Vector3i>{{0, 1, 2}, {1, 3, 2}, {1, 4, 3}});
}

// Three faces in a strip (ids 0-2), then single faces 3 and 4.
std::shared_ptr<Tessel> stripAndTwoSingles() {
  return joined({{stripOfThree(), {0, 0, 0}}, {testmesh::triangle(), {10, 0, 0}}, {testmesh::triangle(), {20, 0, 0}}});
}

// The base has to be set before Update, which does the grouping. A non-zero code is reported
// without stopping, so the caller still gets the operation back.
std::shared_ptr<MeshConnectivity> run(std::shared_ptr<Tessel> mesh, MeshConnectivity::ConnectionBase base) {
  auto op = std::make_shared<MeshConnectivity>(std::move(mesh));
  op->SetConnection(base);
  EXPECT_EQ(op->Update({})->code, 0);
  return op;
}

// With no groups, index 0 is already out of range, so the getters must answer with null or an
// empty list instead of failing.
void expectNoGroups(const MeshConnectivity& op) {
  EXPECT_EQ(op.GroupCount(), 0);
  EXPECT_FALSE(op.GetGroup(0));
  EXPECT_FALSE(op.GetLargestTriangles());
  EXPECT_TRUE(op.GetAreaTriangles().empty());
  EXPECT_FALSE(op.GetLargestAreaMesh());
  EXPECT_FALSE(op.GetSmallestAreaMesh());
  EXPECT_FALSE(op.GetDividedMesh(0));
  EXPECT_TRUE(op.GetAllDivideAreas().empty());
  EXPECT_FALSE(op.GetLargestVolumeMesh());
  EXPECT_FALSE(op.GetSmallestVolumeMesh());
  int produced = 0;
  for (const auto& g : op.GroupIter(0)) produced += g != nullptr;
  EXPECT_EQ(produced, 0);
}

// Counts come in list order, so comparing the result with a vector checks the sorting as well as
// the sizes.
std::vector<int> groupCounts(const MeshConnectivity& op) {
  std::vector<int> counts;
  for (const auto& g : op.GroupIter(0)) counts.push_back(g->Count());
  return counts;
}

}  // namespace

TEST(MeshConnectivity, NoGroupsBeforeARunOrWithoutFaces) {
  auto mesh = stripAndTwoSingles();
  MeshConnectivity fresh(mesh);
  EXPECT_EQ(fresh.Connection(), MeshConnectivity::FaceBase);
  expectNoGroups(fresh);
  // An empty mesh is not an error: run still expects code 0, and the group list stays empty in
  // both modes.
  for (auto base : {MeshConnectivity::FaceBase, MeshConnectivity::VertexBase}) expectNoGroups(*run(std::make_shared<Tessel>(), base));
}

TEST(MeshConnectivity, StripComesFirstAndEqualGroupsKeepTheirOrder) {
  auto mesh = stripAndTwoSingles();
  const auto op = run(mesh, MeshConnectivity::FaceBase);
  ASSERT_EQ(op->GroupCount(), 3);
  EXPECT_EQ(groupCounts(*op), (std::vector<int>{3, 1, 1}));
  EXPECT_EQ(testmesh::idsOf(*op->GetGroup(0)), (std::set<int>{0, 1, 2}));
  // Faces 3 and 4 tie with one face each, and the group with the lower face id stays in front.
  EXPECT_EQ(testmesh::idsOf(*op->GetGroup(1)), std::set<int>{3});
  EXPECT_EQ(testmesh::idsOf(*op->GetGroup(2)), std::set<int>{4});
  // Compares the handles, not the contents: the getter must return the very group that is in the
  // list.
  EXPECT_EQ(op->GetLargestTriangles(), op->GetGroup(0));
  EXPECT_EQ(op->GetAreaTriangles()[2], op->GetGroup(2));

  const auto largest = op->GetLargestAreaMesh(), smallest = op->GetSmallestAreaMesh();
  ASSERT_TRUE(largest && smallest);
  EXPECT_EQ(largest->ValidFaceCount(), 3u);
  EXPECT_EQ(smallest->ValidFaceCount(), 1u);
  // Two groups have one face, so the count alone cannot tell which was taken. The position shows
  // that it is the last in the list, face 4.
  EXPECT_EQ(smallest->GetVertex(VertId(0)), mesh->GetVertex(mesh->GetFaceVerts(FaceId(4))[0]));
  const auto all = op->GetAllDivideAreas();
  ASSERT_EQ(all.size(), 3u);
  // The x of 10 ties entry 1 to the piece moved by 10, so the meshes follow the order of the
  // groups.
  EXPECT_EQ(all[1]->GetVertex(VertId(0)), Vector3d(10, 0, 0));
}

TEST(MeshConnectivity, OutOfRangeIndicesAndIterationStarts) {
  const auto op = run(stripAndTwoSingles(), MeshConnectivity::FaceBase);
  // GroupCount() itself is the first index past the end, the value an off-by-one check would let
  // through.
  for (int bad : {-1, op->GroupCount(), 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(op->GetGroup(bad));
    EXPECT_FALSE(op->GetDividedMesh(bad));
    EXPECT_EQ(op->GroupFaceCount(bad), 0);
  }
  EXPECT_EQ(op->GroupFaceCount(0), 3);
  ASSERT_TRUE(op->GetDividedMesh(2));
  // A negative start counts as 0 and gives the whole list. Start 1 skips the strip, and a start at
  // or past the end gives nothing.
  const struct {
    int first;
    std::vector<int> counts;
  } cases[] = {{-5, {3, 1, 1}}, {1, {1, 1}}, {3, {}}, {9, {}}};
  for (const auto& k : cases) {
    std::vector<int> counts;
    for (const auto& g : op->GroupIter(k.first)) counts.push_back(g->Count());
    EXPECT_EQ(counts, k.counts) << k.first;
  }
}

TEST(MeshConnectivity, SharedVertexJoinsOnlyInVertexMode) {
  // Faces 0 and 1 meet at vertex 2 alone.
  auto bowtie = std::make_shared<Tessel>(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}},
                                         std::vector<Vector3i>{{0, 1, 2}, {2, 3, 4}});
  // Face mode needs a common edge. The corners (0, 1, 2) and (2, 3, 4) share one vertex, so each
  // face is a group by itself.
  EXPECT_EQ(groupCounts(*run(bowtie, MeshConnectivity::FaceBase)), (std::vector<int>{1, 1}));
  EXPECT_EQ(groupCounts(*run(bowtie, MeshConnectivity::VertexBase)), std::vector<int>{2});
  // Any other value also joins through vertices.
  EXPECT_EQ(groupCounts(*run(bowtie, MeshConnectivity::ConnectionBase(7))), std::vector<int>{2});
}

TEST(MeshConnectivity, VertexModeSortsByAreaAndPutsFacelessVerticesLast) {
  // A grid of 32 small faces (area 4), then one big triangle (area 50).
  auto mesh = joined({{testmesh::grid(4), {0, 0, 0}, 0.5}, {testmesh::triangle(), {10, 0, 0}, 10}});
  // Two vertices joined by an edge but used by no face form a component of their own, with a face
  // count of 0.
  const VertId a = mesh->AppendVertex(Vector3d(50, 0, 0)), b = mesh->AppendVertex(Vector3d(51, 0, 0));
  ASSERT_TRUE(mesh->AppendEdge(a, b).isValid());
  // Vertex mode goes by area, so one face of area 50 comes before 32 faces of area 4 in total, and
  // the loose edge ends the list. Face mode goes by count, which reverses the first two, and has
  // no group for the edge.
  EXPECT_EQ(groupCounts(*run(mesh, MeshConnectivity::VertexBase)), (std::vector<int>{1, 32, 0}));
  EXPECT_EQ(groupCounts(*run(mesh, MeshConnectivity::FaceBase)), (std::vector<int>{32, 1}));
}

TEST(MeshConnectivity, VolumeExtremesTakeTheFirstOfEqualVolumes) {
  // Three closed cubes of 12 faces: volume 8, then two of volume 1.
  auto mesh = joined({{testmesh::cube(), {0, 0, 0}, 2}, {testmesh::cube(), {10, 0, 0}}, {testmesh::cube(), {20, 0, 0}}});
  const auto op = run(mesh, MeshConnectivity::FaceBase);
  // All counts are equal, so the position in the list says nothing about volume and the extremes
  // have to be found by measuring.
  ASSERT_EQ(groupCounts(*op), (std::vector<int>{12, 12, 12}));
  const auto largest = op->GetLargestVolumeMesh(), smallest = op->GetSmallestVolumeMesh();
  ASSERT_TRUE(largest && smallest);
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*largest), 8, 1e-9);
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*smallest), 1, 1e-9);
  // Both unit cubes have volume 1, so the mass centre has to tell them apart: x = 10.5 is the cube
  // moved by 10, while the later one would give 20.5.
  EXPECT_LE(distance(MeshUtils::ComputeMeshMassCenter(*smallest), Vector3d(10.5, 0.5, 0.5)), 1e-12);
}

TEST(MeshConnectivity, ARunReplacesTheListButNotGroupsHandedOut) {
  auto mesh = stripAndTwoSingles();
  MeshConnectivity op(mesh);
  op.Update({});
  // A copy of the list, which keeps the first run's groups alive while the next run replaces the
  // operation's own.
  const auto before = op.GetAreaTriangles();
  op.Update({});
  ASSERT_EQ(op.GroupCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // The second run makes new group objects even though the mesh is unchanged, so a caller's
    // group is not refilled behind its back.
    EXPECT_NE(op.GetGroup(i), before[size_t(i)]);
    EXPECT_EQ(testmesh::idsOf(*op.GetGroup(i)), testmesh::idsOf(*before[size_t(i)]));
  }
  // The mesh changes; the old groups and the list stay until the next run.
  ASSERT_EQ(mesh->RemoveFace(FaceId(1)), MeshResult::Ok);
  // Still 3, because the count comes from the stored group and not from the mesh, where face 1 is
  // already gone.
  EXPECT_EQ(op.GroupFaceCount(0), 3);
  op.Update({});
  // Without face 1, faces 0 and 2 touch at vertex 1 alone, so the strip falls into two groups
  // beside faces 3 and 4.
  EXPECT_EQ(groupCounts(op), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(before[0]->Count(), 3);
}

TEST(MeshConnectivity, CopiesShareGroupsAndMovesTakeThem) {
  // Declared before the operations and so destroyed after them, which matters because the
  // operations do not keep the meshes alive.
  const auto mesh = stripAndTwoSingles(), other = stripAndTwoSingles();
  MeshConnectivity op(*mesh);  // held without ownership
  op.Update({});
  MeshConnectivity copy(op);
  // Copying is shallow: both operations point to the same group objects.
  EXPECT_EQ(copy.GetGroup(0), op.GetGroup(0));
  MeshConnectivity moved(std::move(op));
  EXPECT_EQ(moved.GetGroup(0), copy.GetGroup(0));
  EXPECT_EQ(op.GroupCount(), 0);  // NOLINT(bugprone-use-after-move)
  // A move takes the groups but leaves the source its mesh.
  EXPECT_EQ(op.GetMesh(), moved.GetMesh());
  MeshConnectivity assigned(*other);
  assigned = std::move(copy);
  // This operation never ran, so its three groups can only have come from the assignment.
  EXPECT_EQ(assigned.GroupCount(), 3);
  EXPECT_EQ(copy.GroupCount(), 0);  // NOLINT(bugprone-use-after-move)
}

TEST(MeshConnectivity, TimedRunRecordsAStagePerGroup) {
  testlog::LogCapture log;
  MeshConnectivity op(stripAndTwoSingles());
  // Timing has to be on before Update, since the stages are recorded during the run.
  op.TimerSet(true);
  op.Update({});
  std::vector<std::string> stages;
  for (const std::string& line : log.texts())
    if (line.find("find isolate area") != std::string::npos) stages.push_back(line);
  ASSERT_EQ(stages.size(), 3u);
  // Stage numbers start at 1 while group indices start at 0, so stage 1 is group 0, the strip with
  // its 3 faces.
  EXPECT_NE(stages[0].find("MeshConnectivity find isolate area 1- f:3"), std::string::npos) << stages[0];
  EXPECT_NE(stages[2].find("find isolate area 3- f:1"), std::string::npos) << stages[2];
}

namespace {

// The fatal checks and the skip return from this function only, so a missing first file does not
// keep the caller from trying the second.
void checkArch(const char* file) {
  const auto path = testdata::find(file);
  if (!path) GTEST_SKIP() << "test data not found: " << file;
  std::string error;
  const auto arch = TesselReader::ReadMesh(*path, error, 0.0);
  ASSERT_TRUE(arch) << error;

  const auto op = run(arch, MeshConnectivity::FaceBase);
  ASSERT_EQ(op->GroupCount(), 14);
  const std::vector<int> counts = groupCounts(*op);
  // Sorted when read backwards means that the counts never rise from front to back; equal
  // neighbours are allowed.
  EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));
  // The groups should partition the faces: a face left out would lower these sums, and one held by
  // two groups would raise them.
  double area = 0, volume = 0;
  int faces = 0;
  for (const auto& g : op->GroupIter(0)) {
    area += MeshUtils::ComputeMeshSurfaceArea(*arch, *g);
    volume += MeshUtils::ComputeMeshVolume(*arch, *g);
    faces += g->Count();
  }
  const double totalArea = MeshUtils::ComputeMeshSurfaceArea(*arch), totalVolume = MeshUtils::ComputeMeshVolume(*arch);
  EXPECT_EQ(size_t(faces), arch->ValidFaceCount());
  // The tolerance scales with the total, so it does not depend on the size or units of the arch.
  EXPECT_NEAR(area, totalArea, 1e-9 * totalArea);
  EXPECT_NEAR(volume, totalVolume, 1e-9 * totalVolume);

  // Every group as a mesh of its own, appended back together.
  auto rebuilt = std::make_shared<Tessel>();
  MeshAppend append(rebuilt);
  const auto parts = op->GetAllDivideAreas();
  // The return value is the number of meshes taken over, one per group here. It is set before
  // Update, which does the appending into rebuilt.
  ASSERT_EQ(append.SetAppendMesh(parts), 14);
  ASSERT_EQ(append.Update({})->code, 0);
  EXPECT_EQ(rebuilt->ValidFaceCount(), arch->ValidFaceCount());
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*rebuilt), totalArea, 1e-9 * totalArea);
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*rebuilt), totalVolume, 1e-9 * totalVolume);
  EXPECT_EQ(testmesh::checkConsistency(*rebuilt), "");

  // Through vertices the arch splits the same way here, largest area first.
  const auto byVertex = run(arch, MeshConnectivity::VertexBase);
  EXPECT_EQ(byVertex->GroupCount(), 14);
  for (int i = 1; i < byVertex->GroupCount(); ++i)
    EXPECT_GE(MeshUtils::ComputeMeshSurfaceArea(*arch, *byVertex->GetGroup(i - 1)),
              MeshUtils::ComputeMeshSurfaceArea(*arch, *byVertex->GetGroup(i)));
}

}  // namespace

TEST(MeshConnectivity, RealArchesSplitIntoFourteenGroupsThatAddUp) {
  checkArch("dental/case0_lower.obj");
  checkArch("dental/case0_upper.obj");
}
