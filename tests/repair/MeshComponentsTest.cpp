/*
 * Tests the splitting of a mesh into connected parts, from the union-find structure underneath up
 * to scanned dental arches. Faces connect across shared edges that no separator cuts, while
 * vertices connect along edges, so two triangles meeting at one vertex are two face parts but one
 * vertex part. Joins build the structure, flattening makes each entry name its root, and numbering
 * then runs in order of the smallest member. A plain breadth-first search in the helpers gives an
 * independent answer for the larger meshes.
 */
#include <gtest/gtest.h>

#include <queue>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshComponents.h"
#include "support/MeshBuilders.h"
#include "support/RegionFixtures.h"
#include "support/TestData.h"

using namespace wold;
namespace mc = wold::alg::MeshComponents;

namespace {

// Two triangles on edge 1-2, and a third touching the second only at vertex 3.
Tessel edgeAndVertexNeighbours() {
  const std::vector<Vector3d> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
  return Tessel(p, std::vector<Vector3i>{{0, 1, 2}, {1, 3, 2}, {3, 4, 5}});
}

// Reference answer for the face numbering: it floods from each unvisited face in ascending id
// order, so part numbers follow the smallest face. Faces outside the region keep -1, and the
// vector ends at the last face of the region.
std::vector<int> faceComponentsByBreadthFirst(const Tessel& mesh, const FaceBitSet* region,
                                              const mc::EdgeSeparator& separates) {
  const FaceBitSet& faces = mesh.GetValidFaces(region);
  std::vector<int> out(size_t(faces.findLast().id + 1), -1);
  int count = 0;
  for (FaceId seed : faces) {
    if (out[seed.id] >= 0) continue;
    std::queue<FaceId> todo;
    todo.push(seed);
    // Numbered when queued, not when taken out, so a face reachable from two sides enters the
    // queue once.
    out[seed.id] = count;
    while (!todo.empty()) {
      const FaceId f = todo.front();
      todo.pop();
      for (int k = 0; k < 3; ++k) {
        const EdgeId e = mesh.FaceEdgeRecords()[f][k];
        const FaceId g = mesh.GetEdgeOtherTidUnsafe(e, f);
        // The region test has to come before the lookup in out: a neighbour past the last region
        // face would index beyond the vector. The separator is tested for null because an empty
        // one means that no edge cuts.
        if (!g.isValid() || !faces.test(g) || out[g.id] >= 0 || (separates && separates(e))) continue;
        out[g.id] = count;
        todo.push(g);
      }
    }
    ++count;
  }
  return out;
}

}  // namespace

TEST(UnionFind, JoinBySizeAndFlatten) {
  alg::UnionFind<VertId> uf(10);
  // Both sides have size 1, and on a tie the root of the first argument stays. The flag tells
  // whether two components were really merged.
  EXPECT_EQ(uf.join(VertId(3), VertId(5)), std::make_pair(VertId(3), true));
  EXPECT_EQ(uf.componentSize(VertId(3)), 2u);
  EXPECT_EQ(uf.join(VertId(5), VertId(3)), std::make_pair(VertId(3), false));
  // The smaller component goes under the larger whatever the argument order.
  EXPECT_EQ(uf.join(VertId(8), VertId(5)), std::make_pair(VertId(3), true));
  EXPECT_EQ(uf.join(VertId(1), VertId(2)), std::make_pair(VertId(1), true));
  // Vertex 2 belongs to {1, 2} and 8 to {3, 5, 8}, so the larger root 3 wins although it comes
  // second, and the size becomes 5.
  EXPECT_EQ(uf.join(VertId(2), VertId(8)), std::make_pair(VertId(3), true));
  EXPECT_EQ(uf.componentSize(VertId(3)), 5u);
  uf.flatten();
  // Vertex 2 was joined under 1 before 1 went under 3; after flattening it must name 3 directly.
  const std::vector<int> roots{0, 3, 3, 3, 4, 3, 6, 7, 3, 9};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(uf.parents()[i], VertId(roots[i])) << i;
}

TEST(UnionFind, NumbersFollowTheSmallestMemberAndSkipIdsBeyond) {
  alg::UnionFind<FaceId> uf(10);
  uf.join(FaceId(4), FaceId(9));
  uf.join(FaceId(7), FaceId(2));
  uf.flatten();
  FaceBitSet region(40);
  for (int f : {2, 4, 7, 9, 30}) region.set(FaceId(f));  // 30 lies beyond the structure
  const auto [numbers, count] = mc::numberComponents(uf, region);
  EXPECT_EQ(count, 2);
  // {2, 7} gets number 0 although 7 was the first argument of its join, because 2 is the smallest
  // member; {4, 9} gets 1. The result has the 10 entries of the structure, not the 40 of the
  // region.
  EXPECT_EQ(numbers, (std::vector<int>{-1, -1, 0, -1, 1, -1, -1, 0, -1, 1}));
}

TEST(MeshComponents, FacesAcrossEdgesVerticesAlongEdges) {
  const Tessel mesh = edgeAndVertexNeighbours();
  const EdgeId shared = mesh.FindEdge(VertId(1), VertId(2));
  // Faces 0 and 1 share the one inner edge. Cutting it leaves three single faces, while cutting
  // the others changes nothing, as no two faces meet there.
  struct Case {
    const char* what;
    mc::EdgeSeparator separates;
    std::vector<int> numbers;
    int count;
  } cases[] = {{"no separator", {}, {0, 0, 1}, 2},
               {"separated at the shared edge", [&](EdgeId e) { return e == shared; }, {0, 1, 2}, 3},
               {"every other edge separates", [&](EdgeId e) { return e != shared; }, {0, 0, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [numbers, count] = mc::getFaceComponentMap(mesh, c.separates);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(count, c.count);
  }
  // The vertex at which faces 1 and 2 touch joins their vertices.
  alg::UnionFind<VertId> verts = mc::buildVertUnionFind(mesh, nullptr);
  const std::vector<VertBitSet> sets = mc::getVertComponentSets(verts, mesh.GetValidVerts());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].count(), 6u);
  // Without vertex 3 they fall apart.
  VertBitSet noTouch = mesh.GetValidVerts();
  noTouch.reset(VertId(3));
  alg::UnionFind<VertId> split = mc::getUnionFindStructureVerts(mesh, &noTouch);
  // What remains is {0, 1, 2}, and {4, 5} joined by their own edge.
  EXPECT_EQ(mc::getVertComponentSets(split, noTouch).size(), 2u);
}

TEST(MeshComponents, RegionWithoutTheLinkingFaceKeepsPartsApart) {
  const int n = 4;
  const Tessel mesh = testmesh::grid(n);
  FaceBitSet region(mesh.RawFaceCount());
  // Takes squares 0, 1 and 3 of one row. The gap at 2 parts them into a pair and a single square.
  for (int i = 0; i < n; ++i)
    if (i != 2)
      for (FaceId f : testmesh::gridSquare(n, i, 1)) region.set(f);
  const auto [numbers, count] = mc::getFaceComponentMap(RegionMesh<FaceTag>(mesh, &region));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(numbers.size(), size_t(testmesh::gridSquare(n, 3, 1)[1].id + 1));
  EXPECT_EQ(numbers[testmesh::gridSquare(n, 0, 1)[0].id], 0);
  EXPECT_EQ(numbers[testmesh::gridSquare(n, 1, 1)[1].id], 0);
  EXPECT_EQ(numbers[testmesh::gridSquare(n, 3, 1)[0].id], 1);
  EXPECT_EQ(numbers[testmesh::gridSquare(n, 2, 1)[0].id], -1);
  EXPECT_EQ(numbers[0], -1);

  // An empty region selects nothing; this differs from a null region, which stands for the whole
  // mesh.
  const FaceBitSet empty;
  const auto [none, zero] = mc::getFaceComponentMap(RegionMesh<FaceTag>(mesh, &empty));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(zero, 0);
}

TEST(MeshComponents, RegionBitsOnFreeOrMissingFaceSlotsStayAlone) {
  Tessel mesh = testmesh::grid(3);
  mesh.RemoveFace(FaceId(4));
  // Sets 18 + 70 = 88 bits, among them free slot 4 and 70 ids that no face has.
  FaceBitSet region(mesh.RawFaceCount() + 70, true);
  const auto [numbers, count] = mc::getFaceComponentMap(RegionMesh<FaceTag>(mesh, &region));
  EXPECT_EQ(numbers.size(), region.size());
  EXPECT_EQ(count, 1 + 1 + 70);  // the grid, the free slot and each bit past the slots
  EXPECT_EQ(numbers[0], 0);
  // Faces 0 to 3 already belong to the grid as part 0, so the free slot is the next smallest
  // member and gets 1.
  EXPECT_EQ(numbers[4], 1);

  VertBitSet verts(mesh.RawVertexCount() + 5, true);
  alg::UnionFind<VertId> uf = mc::buildVertUnionFind(mesh, &verts);
  // The grid, its corner freed with face 4, and each bit past the slots.
  EXPECT_EQ(mc::getVertComponentSets(uf, verts).size(), 1u + 1u + 5u);
  // A minimum of 2 drops the six lone bits, leaving the vertices still in use.
  EXPECT_EQ(mc::getVertsOfComponentsWithMinSize(mesh, 2, &verts), mesh.GetValidVerts());
}

TEST(MeshComponents, SameFaceComponentsWithOneThreadAndMany) {
  // Separators every few edges cut the sphere into many parts whose pairs
  // often straddle the 64-face blocks of the parallel pass.
  Tessel mesh = testmesh::sphere(60, 90);
  for (int f = 0; f < int(mesh.RawFaceCount()); f += 37) mesh.RemoveFace(FaceId(f));
  // Cuts edges 3, 6, 9 and 12 but not 15, a pattern that follows ids and has no relation to the
  // shape.
  const mc::EdgeSeparator separates = [](EdgeId e) { return e.id % 5 != 0 && e.id % 3 == 0; };
  const auto expected = faceComponentsByBreadthFirst(mesh, nullptr, separates);
  mc::ComponentMap one, many;
  {
    // The limit lasts as long as this object, so the block must end before the second run may use
    // more threads.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = mc::getFaceComponentMap(mesh, separates);
  }
  many = mc::getFaceComponentMap(mesh, separates);
  EXPECT_EQ(one, many);
  // Agreement between the two runs could hide a shared error, hence the comparison with the
  // breadth-first result. The count below makes sure the separators really produced many parts.
  EXPECT_EQ(one.first, expected);
  EXPECT_GT(one.second, 100);
}

TEST(MeshComponents, VerticesOfComponentsWithMinSize) {
  Tessel mesh = edgeAndVertexNeighbours();
  mesh.AppendVertex(Vector3d(5, 5, 5));  // no face
  VertBitSet pair(mesh.RawVertexCount());
  pair.set(VertId(0));
  pair.set(VertId(1));
  // Vertices 0 and 1 share an edge, but 4 is linked only to 3 and 5, which are not selected, so it
  // stands alone and falls out at a minimum of 2.
  pair.set(VertId(4));
  EXPECT_EQ(mc::getVertsOfComponentsWithMinSize(mesh, 1, &pair), pair);
  EXPECT_EQ(mc::getVertsOfComponentsWithMinSize(mesh, 0, nullptr), mesh.GetValidVerts());
  const VertBitSet kept = mc::getVertsOfComponentsWithMinSize(mesh, 2, &pair);
  // The result spans the whole mesh even where few or no bits are set.
  EXPECT_EQ(kept.size(), mesh.RawVertexCount());
  EXPECT_EQ(std::vector<VertId>(kept.begin(), kept.end()), (std::vector<VertId>{VertId(0), VertId(1)}));
  // The largest component has six vertices, as the seventh has no edge: a minimum of 7 leaves
  // nothing, and 6 keeps them.
  const VertBitSet none = mc::getVertsOfComponentsWithMinSize(mesh, 7, nullptr);
  EXPECT_EQ(none.size(), mesh.RawVertexCount());
  EXPECT_TRUE(none.none());
  EXPECT_EQ(mc::getVertsOfComponentsWithMinSize(mesh, 6, nullptr).count(), 6u);
}

TEST(MeshComponents, KeepPartialComponents) {
  Tessel mesh = testmesh::tetrahedron();
  const VertId lone = mesh.AppendVertex(Vector3d(3, 3, 3));
  VertBitSet all(mesh.RawVertexCount(), true);
  mc::keepPartialComponents(mesh, all);
  EXPECT_TRUE(all.none()) << "a whole component and a vertex without faces";

  VertBitSet half(mesh.RawVertexCount());
  half.set(VertId(0));
  half.set(VertId(2));
  half.set(lone);
  // Lengthens the set past the mesh's five vertices, so the call also has to cope with a bit that
  // belongs to no vertex.
  half.setGrowing(VertId(40), true);
  mc::keepPartialComponents(mesh, half);
  // The tetrahedron is selected in part, so its two chosen vertices stay and are not completed to
  // the full component; the lone vertex and bit 40 go.
  EXPECT_EQ(std::vector<VertId>(half.begin(), half.end()), (std::vector<VertId>{VertId(0), VertId(2)}));
}

TEST(MeshComponents, RealArchesHaveFourteenPartsAndNoHoles) {
  for (const char* name : {"dental/case0_lower.obj", "dental/case0_upper.obj"}) {
    SCOPED_TRACE(name);
    TESSEL_REQUIRE_DATA(path, name);
    const Tessel mesh = testdata::readObj(path);
    // Guards against a mesh that did not load properly, on which the checks for missing holes
    // would pass for nothing.
    ASSERT_GT(mesh.ValidFaceCount(), 10000u);
    const auto [numbers, count] = mc::getFaceComponentMap(mesh);
    EXPECT_EQ(count, 14);
    EXPECT_EQ(numbers, faceComponentsByBreadthFirst(mesh, nullptr, {}));
    EXPECT_TRUE(findBounaryLoops(mesh, false).empty());
    EXPECT_TRUE(findBounaryLoops(mesh, true).empty());
    alg::UnionFind<VertId> verts = mc::buildVertUnionFind(mesh, nullptr);
    // Two parts meeting at a vertex would count as one here, so the same number as for faces shows
    // that the parts do not even touch at a point.
    EXPECT_EQ(mc::getVertComponentSets(verts, mesh.GetValidVerts()).size(), 14u);
  }
}
