/*
 * Checks the binary face tree, its wide copy and the tree cached in a mesh. The binary tree is
 * held to a fixed node numbering, to exact boxes and to the same result on one thread as on many.
 * The wide tree is judged by its walk, which must reach each valid face once and find the same
 * nearest distance as the binary search. The last test covers when the cached tree is rebuilt.
 */
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/AABBTreeMaker.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/geometry/WideFaceTree.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// A strip of n faces along x.
Tessel strip(int n) {
  // Column i holds vertices 2i (y = 0) and 2i + 1 (y = 1), and each pair of faces fills one
  // square. With an odd n the last square gets its lower face only: strip(3) has 6 vertices, and
  // vertex 5 stays unused.
  std::vector<Vector3d> p;
  std::vector<Vector3i> f;
  for (int i = 0; i <= (n + 1) / 2; ++i) {
    p.emplace_back(i, 0, 0);
    p.emplace_back(i, 1, 0);
  }
  for (int i = 0; i < n; ++i) {
    const int a = 2 * (i / 2);
    f.push_back(i % 2 == 0 ? Vector3i(a, a + 2, a + 1) : Vector3i(a + 1, a + 2, a + 3));
  }
  return Tessel(p, f);
}

// Walks the layout rule from node k over m leaves, checking each child index
// and each inner box as the exact union of its children; returns the faces
// of the leaves in node order.
void walk(const AABBTree& tree, int k, int m, std::vector<int>& leaves) {
  const AABBTree::Node& n = tree[k];
  // The assertions return from this call only, which is why the leaves go to an output parameter.
  // After a failure the callers carry on, with the faces of this subtree missing from the list.
  if (m == 1) {
    ASSERT_TRUE(n.leaf());
    leaves.push_back(n.l);
    return;
  }
  ASSERT_FALSE(n.leaf());
  ASSERT_EQ(n.l, k + 1);
  // A subtree of m leaves takes 2m - 1 nodes. The left one has m / 2 leaves and starts at k + 1,
  // so the right one starts at k + 2 * (m / 2): with k = 0 and m = 33, the left takes nodes 1 to
  // 31 and the right begins at 32.
  ASSERT_EQ(n.r, k + 2 * (m / 2));
  Box3d u = tree[n.l].box;
  u.include(tree[n.r].box);
  ASSERT_EQ(n.box, u);
  walk(tree, n.l, m / 2, leaves);
  walk(tree, n.r, m - m / 2, leaves);
}

// The box expected of a leaf: the triangle's bounds moved outwards by one representable double on
// each side. Even a triangle flat in z gets a box with some thickness, so its corners lie strictly
// inside.
Box3d ulpBox(const Triangle3d& t) {
  Box3d b;
  for (int c = 0; c < 3; ++c) b.include(t[c]);
  for (int a = 0; a < 3; ++a) {
    b.min[a] = std::nextafter(b.min[a], -DBL_MAX);
    b.max[a] = std::nextafter(b.max[a], DBL_MAX);
  }
  return b;
}

}  // namespace

TEST(FaceTree, SmallMeshesAndFreeSlots) {
  EXPECT_TRUE(AABBTree(Tessel()).empty());

  const Tessel one = testmesh::triangle();
  const AABBTree single(one);
  ASSERT_EQ(single.nodes().size(), 1u);
  // In a leaf, l holds the face id and r is -1; in an inner node both are node indices.
  EXPECT_EQ(single[0].l, 0);
  EXPECT_EQ(single[0].r, -1);
  EXPECT_EQ(single[0].box, ulpBox(one.GetTriangle3D(FaceId(0))));

  // Two faces: the one with the smaller key on the longest axis goes left.
  const Tessel two = strip(2);
  const AABBTree pair(two);
  ASSERT_EQ(pair.nodes().size(), 3u);
  EXPECT_EQ(pair[0].l, 1);
  EXPECT_EQ(pair[0].r, 2);
  auto key = [&](int f) {
    const Box3d b = ulpBox(two.GetTriangle3D(FaceId(f)));
    // Twice the box centre, which sorts like the centre itself. Equal keys may go either way,
    // hence EXPECT_LE.
    return b.min.x + b.max.x;
  };
  EXPECT_LE(key(pair[1].l), key(pair[2].l));

  Tessel holes = testmesh::grid(2);
  ASSERT_EQ(holes.RemoveFace(FaceId(1)), MeshResult::Ok);
  ASSERT_EQ(holes.RemoveFace(FaceId(4)), MeshResult::Ok);
  const AABBTree sparse(holes);
  std::vector<int> leaves;
  // The 8 faces less 2 freed ones give 6 leaves. They keep the mesh's own face ids, with gaps at 1
  // and 4, and are sorted because node order follows the splits.
  walk(sparse, 0, 6, leaves);
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves, (std::vector<int>{0, 2, 3, 5, 6, 7}));
}

TEST(FaceTree, LayoutOfThirtyThreeLeavesDoesNotDependOnTheThreads) {
  const Tessel mesh = strip(33);
  const AABBTree parallel(mesh);
  std::optional<AABBTree> serial;
  // An arena of one thread forces a serial build. Boxes and links are then compared exactly, node
  // by node.
  tbb::task_arena(1).execute([&] { serial.emplace(mesh); });
  ASSERT_EQ(parallel.nodes().size(), 65u);
  EXPECT_EQ(parallel[0].l, 1);   // 16 leaves in nodes 1 to 31
  EXPECT_EQ(parallel[0].r, 32);  // 17 leaves in nodes 32 to 64
  std::vector<int> leaves;
  walk(parallel, 1, 16, leaves);
  walk(parallel, 32, 17, leaves);
  EXPECT_EQ(leaves.size(), 33u);
  for (size_t k = 0; k < 65; ++k) {
    ASSERT_EQ(parallel.nodes()[k].box, serial->nodes()[k].box) << k;
    ASSERT_EQ(parallel.nodes()[k].l, serial->nodes()[k].l) << k;
    ASSERT_EQ(parallel.nodes()[k].r, serial->nodes()[k].r) << k;
  }
}

TEST(FaceTree, EveryCornerLiesStrictlyInsideItsLeafBoxOnARealMesh) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Tessel mesh = testdata::readObj(path);
  const AABBTree tree(mesh);
  std::vector<int> leaves;
  walk(tree, 0, int(mesh.ValidFaceCount()), leaves);
  std::vector<int> seen(mesh.RawFaceCount(), 0);
  for (const AABBTree::Node& n : tree.nodes()) {
    if (!n.leaf()) continue;
    ++seen[size_t(n.l)];
    const Triangle3d t = mesh.GetTriangle3D(n.leafId());
    for (int c = 0; c < 3; ++c)
      for (int a = 0; a < 3; ++a) {
        ASSERT_LT(n.box.min[a], t[c][a]);
        ASSERT_GT(n.box.max[a], t[c][a]);
      }
  }
  // Counts run over the raw face slots, so this also requires that the loaded mesh has no freed
  // face.
  for (int count : seen) ASSERT_EQ(count, 1);
}

TEST(FaceTree, TaskBudgetIsTwiceThePowerOfTwoAtOrAboveTheThreads) {
  using Maker = AABBTreeMaker<FaceTreeTraits>;
  const struct {
    unsigned threads;
    int budget;
  } cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 8}, {4, 8}, {6, 16}, {8, 16}, {12, 32}, {16, 32}};
  // The thread count is rounded up to a power of two and doubled: 3 becomes 4, then 8. With 0 or 1
  // threads the budget is 1.
  for (const auto& c : cases) EXPECT_EQ(Maker::taskBudget(c.threads), c.budget) << c.threads;
}

TEST(FaceTree, NonFiniteCoordinatesBuildAndTheFiniteFacesStaySearchable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Tessel mesh = testmesh::grid(8);
  mesh.SetVertex(VertId(10), nan, 1, 0);
  mesh.SetVertex(VertId(20), HUGE_VAL, 2, 0);
  const AABBTree tree(mesh);
  // Faces with a NaN or infinite corner still get a leaf; leaving them out would break the count
  // of 2n - 1 nodes.
  EXPECT_EQ(tree.nodes().size(), 2 * mesh.ValidFaceCount() - 1);
  const alg::MeshProjectionResult r = alg::findProjectionOnMesh({7.5, 7.2, 1}, mesh, tree);
  EXPECT_TRUE(r.valid());
  EXPECT_DOUBLE_EQ(r.distSq, 1);
}

// The wide copy of a tree visits every face once, and its nearest-first walk
// finds the binary walk's nearest distance from any point.
void expectWideWalkAsBinary(const Tessel& mesh, const char* name) {
  const AABBTree& tree = mesh.GetAlgAABBTree(true);
  const WideFaceTree wide(tree);
  std::vector<int> seen(mesh.RawFaceCount(), 0);
  // The limit stays at DBL_MAX and the callback returns false to go on, so no face is cut off by
  // distance or by an early end.
  walkNearestFirst(wide, Vector3d(0.3, -0.2, 0.1), [] { return DBL_MAX; }, [&](FaceId f) {
    ++seen[size_t(f.id)];
    return false;
  });
  for (const FaceId f : mesh.FaceIndexIter()) ASSERT_EQ(seen[size_t(f.id)], 1) << name << " face " << f.id;
  Box3d box;
  for (const VertId v : mesh.VertexIndicesIter()) box.include(mesh.GetVertex(v));
  std::mt19937 random(7);
  const Vector3d size = box.max - box.min;
  // Points reach 20% of the box size beyond each side, so queries start both inside and outside.
  // On a flat mesh the z size is 0 and they stay in its plane.
  std::uniform_real_distribution<double> unit(-0.2, 1.2);
  for (int i = 0; i < 400; ++i) {
    const Vector3d p = box.min + Vector3d(unit(random) * size.x, unit(random) * size.y, unit(random) * size.z);
    double best = DBL_MAX;
    // The limit is a callable, so the walk sees best shrink as faces are measured. Only distances
    // are compared below: at a shared edge or corner the two walks may settle on different faces.
    walkNearestFirst(wide, p, [&] { return best; }, [&](FaceId f) {
      const Triangle3d t = mesh.GetTriangle3D(f);
      best = std::min(best, distanceSq(alg::nearestTrianglePoint(p, t[0], t[1], t[2]).first, p));
      return false;
    });
    const alg::MeshProjectionResult expected = alg::findProjectionOnMesh(p, mesh, tree);
    ASSERT_TRUE(expected.valid()) << name;
    ASSERT_EQ(best, expected.distSq) << name << " point " << i;
  }
}

TEST(WideFaceTree, WalksAsTheBinaryTreeOnSmallAndRealMeshes) {
  EXPECT_TRUE(WideFaceTree(AABBTree(Tessel())).empty());
  expectWideWalkAsBinary(testmesh::triangle(), "triangle");
  expectWideWalkAsBinary(strip(2), "two faces");
  expectWideWalkAsBinary(strip(3), "three faces");
  expectWideWalkAsBinary(strip(33), "strip of 33");
  expectWideWalkAsBinary(testmesh::sphere(40, 60), "sphere");
  // Without the data file only this mesh is passed over; the small ones above are still checked.
  if (const auto path = testdata::find("dental/case0_lower.obj")) expectWideWalkAsBinary(testdata::readObj(*path), "arch");
}

TEST(WideFaceTree, NonFiniteBoxesAreStillWalkedPast) {
  Tessel mesh = testmesh::grid(8);
  mesh.SetVertex(VertId(10), std::numeric_limits<double>::quiet_NaN(), 1, 0);
  mesh.SetVertex(VertId(20), HUGE_VAL, 2, 0);
  const WideFaceTree wide(mesh.GetAlgAABBTree(true));
  const Vector3d p(7.5, 7.2, 1);
  double best = DBL_MAX;
  walkNearestFirst(wide, p, [&] { return best; }, [&](FaceId f) {
    const double d2 = mesh.TrianglePointSquaredDistance(f, p);
    // A NaN distance fails this comparison and so cannot replace a finite best.
    if (d2 < best) best = d2;
    return false;
  });
  EXPECT_DOUBLE_EQ(best, 1);
}

TEST(FaceTreeCache, RefreshOnlyWhenAskedAndStale) {
  Tessel mesh = testmesh::grid(3);
  const AABBTree* first = &mesh.GetAlgAABBTree(true);
  EXPECT_EQ(&mesh.GetAlgAABBTree(true), first);
  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  // Passing false accepts the tree from before the edit: 18 faces give 35 nodes. Passing true
  // rebuilds it for the 17 left, giving 33.
  EXPECT_EQ(mesh.GetAlgAABBTree(false).nodes().size(), 35u);
  EXPECT_EQ(mesh.GetAlgAABBTree(true).nodes().size(), 33u);
  Tessel copy(mesh);
  EXPECT_EQ(copy.GetAlgAABBTree(false).nodes().size(), 33u);
}
