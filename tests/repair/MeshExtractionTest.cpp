/*
 * Checks the functions that copy part of a mesh into a new one, with or without removing it from
 * the source, and those that remove or split fin triangles along an open border. An extraction
 * takes faces or vertices, returns a new mesh or null, and can fill two maps that lead from new
 * ids back to source ids. Much of the checking goes through those maps, because their order shows
 * how the new mesh was numbered. The inputs are small grids and strips whose faces can be worked
 * out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// A row of `quads` unit squares, each split into two triangles: faces
// (b_i, b_i+1, t_i+1) and (b_i, t_i+1, t_i) with b_i = 2i, t_i = 2i + 1.
Tessel strip(int quads) {
  std::vector<Vector3d> p;
  // Runs one step past the last square, because n squares need n + 1 columns of vertices: strip(3)
  // has 8 vertices and 6 faces.
  for (int i = 0; i <= quads; ++i) {
    p.emplace_back(i, 0, 0);
    p.emplace_back(i, 1, 0);
  }
  std::vector<Vector3i> f;
  for (int i = 0; i < quads; ++i) {
    // Both faces of a square use the diagonal from 2i to 2i + 3; for i = 0 they are (0, 2, 3) and
    // (0, 3, 1).
    f.push_back({2 * i, 2 * i + 2, 2 * i + 3});
    f.push_back({2 * i, 2 * i + 3, 2 * i + 1});
  }
  return Tessel(p, f);
}

// Takes the mesh by value, so the face is removed from a copy and the caller's mesh keeps it.
Tessel withoutFace(Tessel mesh, FaceId f) {
  mesh.RemoveFace(f);
  return mesh;
}

// A fin has exactly two boundary sides and hangs on by the third. A lone triangle has three and is
// not counted.
int finCount(const Tessel& mesh) {
  int fins = 0;
  for (FaceId f : mesh.FaceIndexIter()) {
    int boundary = 0;
    for (EdgeId e : mesh.GetFaceEdges(f)) boundary += mesh.IsBoundary(e);
    fins += boundary == 2;
  }
  return fins;
}

// Flattens a map to plain numbers for comparison: the position is the new id, the value is the id
// in the source.
template <class T, class I>
std::vector<int> ids(const WoldVector<T, I>& map) {
  std::vector<int> out;
  for (const T& x : map) out.push_back(x.id);
  return out;
}

}  // namespace

TEST(ExtractByFaces, RepeatedIdsGiveOneFaceAndCornersAreNumberedInOrder) {
  const Tessel grid = testmesh::grid(3);
  ExtractedVertMap vmap;
  ExtractedFaceMap fmap;
  const auto part = ExtractMesh(grid, std::vector<FaceId>{FaceId(5), FaceId(5)}, &vmap, &fmap);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->ValidFaceCount(), 1u);
  EXPECT_EQ(ids(fmap), std::vector<int>{5});
  const Index<VertId, 3> corners = grid.GetFaceVerts(FaceId(5));
  // New vertices are numbered as the corners are met, so the corners of face 5 become 0, 1 and 2
  // in the same order.
  EXPECT_EQ(ids(vmap), (std::vector<int>{corners[0].id, corners[1].id, corners[2].id}));
  EXPECT_EQ(part->GetFaceVerts(FaceId(0)), (Index<VertId, 3>{VertId(0), VertId(1), VertId(2)}));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(part->GetVertex(VertId(k)), grid.GetVertex(corners[k]));
}

TEST(ExtractByFaces, TwoFacesOnAnEdgeShareItInTheNewMesh) {
  const Tessel quad = strip(1);
  ExtractedVertMap vmap;
  const auto part = ExtractMesh(quad, std::vector<FaceId>{FaceId(1), FaceId(0)}, &vmap);
  ASSERT_TRUE(part);
  // Face 1 = (0, 3, 1) first, then the new corner 2 of face 0.
  EXPECT_EQ(ids(vmap), (std::vector<int>{0, 3, 1, 2}));
  EXPECT_EQ(part->ValidVertexCount(), 4u);
  // Two triangles have six sides, and the common diagonal is stored once, which leaves five.
  // Copying corners per face would give six edges and six vertices.
  EXPECT_EQ(part->ValidEdgeCount(), 5u);
  EXPECT_EQ(testmesh::checkConsistency(*part), "");
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*part), 1, 1e-12);
}

TEST(ExtractByFaces, EveryFormTakesTheSameLiveFacesAndSkipsBadIds) {
  auto grid = std::make_shared<Tessel>(testmesh::grid(4));
  ASSERT_EQ(grid->RemoveFace(FaceId(7)), MeshResult::Ok);
  // Mixes good ids with a repeat (3), a negative id, the face just removed (7) and an id past the
  // 32 faces (500). What remains is 3, 9 and 4.
  const std::vector<FaceId> listed{FaceId(3), FaceId(-1), FaceId(7), FaceId(9), FaceId(500), FaceId(4), FaceId(3)};
  // Large enough to hold bit 500, so the bad id really reaches the extraction.
  FaceBitSet bits(600);
  MeshFaceSelection sel(grid);
  for (FaceId f : listed)
    if (f.id >= 0) {
      bits.set(f);
      // Forced, so that the removed face 7 and the absent 500 are selected too and the extraction
      // has to skip them itself.
      sel.Select(f, true);
    }

  // The selection is compared as a sorted set, since the test does not rely on the order in which
  // it hands out its faces.
  auto faceSet = [](const ExtractedFaceMap& map) {
    std::vector<int> s = ids(map);
    std::sort(s.begin(), s.end());
    return s;
  };
  const std::vector<int> expected{3, 4, 9};
  // Reused by the calls below, so a call that appended to the map instead of replacing it would
  // fail the next comparison.
  ExtractedFaceMap fmap;
  ASSERT_TRUE(ExtractMesh(*grid, listed, nullptr, &fmap));
  EXPECT_EQ(ids(fmap), (std::vector<int>{3, 9, 4}));  // list order
  ASSERT_TRUE(ExtractMesh(*grid, listed.data(), int(listed.size()), nullptr, &fmap));
  EXPECT_EQ(ids(fmap), (std::vector<int>{3, 9, 4}));
  ASSERT_TRUE(ExtractMesh(*grid, bits, nullptr, &fmap));
  EXPECT_EQ(ids(fmap), expected);  // ascending
  const auto fromSel = ExtractMesh(*grid, sel, nullptr, &fmap);
  ASSERT_TRUE(fromSel);
  EXPECT_EQ(faceSet(fmap), expected);
  EXPECT_EQ(fromSel->ValidFaceCount(), 3u);
}

TEST(ExtractByFaces, NothingCollectedGivesNullAndEmptiedMaps) {
  const Tessel grid = testmesh::grid(2);
  const FaceId some[] = {FaceId(0), FaceId(1)};
  // Both maps start with leftover entries, so finding them empty proves that the call clears them
  // even when it returns null.
  ExtractedVertMap vmap(3, VertId(7));
  ExtractedFaceMap fmap(2, FaceId(7));
  const struct {
    const char* what;
    const FaceId* faces;
    int count;
  } cases[] = {{"negative count", some, -2}, {"zero count", some, 0}, {"null pointer", nullptr, 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_FALSE(ExtractMesh(grid, k.faces, k.count, &vmap, &fmap));
    EXPECT_TRUE(vmap.empty());
    EXPECT_TRUE(fmap.empty());
  }
  // Neither id names a face, as the grid has 8, so a list that is not empty can still collect
  // nothing.
  EXPECT_FALSE(ExtractMesh(grid, std::vector<FaceId>{FaceId(-3), FaceId(99)}));
  EXPECT_FALSE(ExtractMesh(grid, FaceBitSet()));

  Tessel source = testmesh::grid(2);
  EXPECT_FALSE(ExtractMeshWithRemove(source, some, -2));
  // Nothing was extracted, so nothing may be removed either.
  EXPECT_EQ(source.ValidFaceCount(), 8u);
}

TEST(ExtractByVertices, TakesOnlyFacesWithEveryCornerListed) {
  const Tessel grid = testmesh::grid(3);
  const Index<VertId, 3> c = grid.GetFaceVerts(FaceId(8));
  ExtractedVertMap vmap;
  ExtractedFaceMap fmap;
  // Vertices are numbered by their place in the list: c[2] becomes 0, c[0] becomes 1 and c[1]
  // becomes 2. The corners (c[0], c[1], c[2]) of face 8 therefore read (1, 2, 0) in the new mesh.
  const auto part = ExtractMesh(grid, std::vector<VertId>{c[2], c[0], c[1]}, &vmap, &fmap);
  ASSERT_TRUE(part);
  EXPECT_EQ(ids(fmap), std::vector<int>{8});
  EXPECT_EQ(ids(vmap), (std::vector<int>{c[2].id, c[0].id, c[1].id}));
  EXPECT_EQ(part->GetFaceVerts(FaceId(0)), (Index<VertId, 3>{VertId(1), VertId(2), VertId(0)}));

  // A listed vertex of no taken face stays, without faces.
  const VertId far(15);
  ASSERT_FALSE(grid.IsTriangleVertex(FaceId(8), far));
  // The unused vertex is listed first and so takes new id 0, which shows that it holds its place
  // in the numbering.
  const auto withFar = ExtractMesh(grid, std::vector<VertId>{far, c[0], c[1], c[2]}, &vmap, &fmap);
  ASSERT_TRUE(withFar);
  EXPECT_EQ(withFar->RawVertexCount(), 4u);
  EXPECT_EQ(withFar->ValidFaceCount(), 1u);
  EXPECT_EQ(withFar->GetVertex(VertId(0)), grid.GetVertex(far));
}

TEST(ExtractByVertices, SingleVertexGivesNullAndTheSourceStays) {
  auto grid = std::make_shared<Tessel>(testmesh::grid(3));
  ExtractedVertMap vmap;
  ExtractedFaceMap fmap;
  EXPECT_FALSE(ExtractMesh(*grid, std::vector<VertId>{VertId(5)}, &vmap, &fmap));
  EXPECT_EQ(ids(vmap), std::vector<int>{5});  // filled even for a null result
  EXPECT_TRUE(fmap.empty());

  MeshVertexSelection one(grid);
  one.Select(VertId(5), false);
  // One vertex cannot span a face, so the result is null and the removal is left out as well.
  // Otherwise vertex 5 would be gone, along with the faces around it.
  EXPECT_FALSE(ExtractMeshWithRemove(*grid, one));
  EXPECT_FALSE(ExtractMeshWithRemove(*grid, std::vector<VertId>{VertId(5)}));
  EXPECT_EQ(grid->ValidFaceCount(), 18u);
  EXPECT_TRUE(grid->Valid(VertId(5)));
}

TEST(ExtractWithRemove, FacePartMovesOutOfTheSource) {
  Tessel grid = testmesh::grid(4);
  // Measured before the extraction, because the source shrinks with it.
  const double area = MeshUtils::ComputeMeshSurfaceArea(grid);
  FaceBitSet half(grid.RawFaceCount());
  // Picks the two left columns of the 4 x 4 grid: 2 * 4 cells of two faces make 16, half of the
  // 32.
  for (FaceId f : grid.FaceIndexIter())
    if (grid.GetFaceCenter(f).x < 2) half.set(f);
  const auto part = ExtractMeshWithRemove(grid, half);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->ValidFaceCount(), 16u);
  EXPECT_EQ(grid.ValidFaceCount(), 16u);
  for (FaceId f : half) EXPECT_FALSE(grid.Valid(f));
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*part) + MeshUtils::ComputeMeshSurfaceArea(grid), area, 1e-12);
  EXPECT_EQ(testmesh::checkConsistency(grid), "");
}

TEST(ExtractWithRemove, VertexPartAlsoRemovesFacesItDidNotExtract) {
  Tessel grid = testmesh::grid(3);
  const Index<VertId, 3> c = grid.GetFaceVerts(FaceId(8));
  // The faces touching the three corners have to be counted before the extraction, which removes
  // them. Face 8 is met from all three corners, hence the search for duplicates.
  size_t around = 0;
  {
    std::vector<FaceId> faces;
    for (VertId v : c)
      for (FaceId f : grid.VertexFaceIter(v))
        if (std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
    around = faces.size();
  }
  const auto part = ExtractMeshWithRemove(grid, std::vector<VertId>{c[0], c[1], c[2]});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->ValidFaceCount(), 1u);
  EXPECT_GT(around, 1u);
  // Removing the three vertices takes all faces around them, but the part holds just face 8. The
  // others end up in neither mesh.
  EXPECT_EQ(grid.ValidFaceCount(), 18u - around);
  for (VertId v : c) EXPECT_FALSE(grid.Valid(v));
  EXPECT_EQ(testmesh::checkConsistency(grid), "");
}

TEST(FinTriangles, RemovalPeelsAStripFromBothEndsPassByPass) {
  // Neighbours in strip(3) form the chain 1-0-3-2-5-4, and only its ends are fins. Each pass takes
  // both ends, leaving 4, 2 and then 0 faces. A limit of 0 or -1 means no limit. Without face 5
  // the chain 1-0-3-2 peels away in two passes, and face 4 stays with three open sides.
  const struct {
    const char* what;
    Tessel mesh;
    int maxPasses, removed;
    size_t left;
  } cases[] = {{"six faces, unlimited", strip(3), 0, 6, 0},
               {"six faces, two passes", strip(3), 2, 4, 2},
               {"six faces, one pass", strip(3), 1, 2, 4},
               {"five faces end in a lone triangle", withoutFace(strip(3), FaceId(5)), -1, 4, 1},
               {"lone triangle is no fin", testmesh::triangle(), 0, 0, 1},
               {"closed mesh", testmesh::cube(), 0, 0, 12}};
  // Copies the case, because the call changes the mesh.
  for (auto k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(removeFinTriangles(k.mesh, k.maxPasses), k.removed);
    EXPECT_EQ(k.mesh.ValidFaceCount(), k.left);
    EXPECT_EQ(testmesh::checkConsistency(k.mesh), "");
  }
}

TEST(FinTriangles, SplittingLeavesNoFinAndReportsTheNewVertices) {
  Tessel quad = strip(1);  // both faces are fins on one diagonal
  // Starts with a leftover id, so a size of 1 after the call shows that the list is replaced and
  // not extended.
  std::vector<VertId> made{VertId(42)};
  // Both fins hang on the same diagonal, so one split at its midpoint (0.5, 0.5, 0) serves both
  // and turns two faces into four.
  EXPECT_EQ(splitFinTriangles(quad, made), 1);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_LE(distance(quad.GetVertex(made[0]), Vector3d(0.5, 0.5, 0)), 1e-12);
  EXPECT_EQ(quad.ValidFaceCount(), 4u);
  EXPECT_EQ(finCount(quad), 0);

  Tessel longer = strip(3);
  ASSERT_EQ(finCount(longer), 2);
  EXPECT_EQ(splitFinTriangles(longer, made), 2);
  EXPECT_EQ(made.size(), 2u);
  // Each of the two end fins is split together with its neighbour, which adds two faces per split:
  // 6 + 2 * 2 = 10.
  EXPECT_EQ(longer.ValidFaceCount(), 10u);
  EXPECT_EQ(finCount(longer), 0);
  EXPECT_EQ(testmesh::checkConsistency(longer), "");

  // The cube has no boundary and the triangle has three open sides, so neither has a fin. The list
  // still holds two ids from the call before and must come back empty.
  for (Tessel none : {testmesh::cube(), testmesh::triangle()}) {
    EXPECT_EQ(splitFinTriangles(none, made), 0);
    EXPECT_TRUE(made.empty());
  }
}
