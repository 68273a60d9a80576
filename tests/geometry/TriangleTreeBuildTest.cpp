#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "TreeFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using treetest::leafItems;
using treetest::trianglesAt;

TEST(TriangleTreeBuild, SmallSetsGiveOneLeafAsRoot) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const WoldAABBTree tree(trianglesAt(std::vector<double>(size_t(n), 1.0)), false);
    EXPECT_EQ(tree.NodeCount(), 1);
    EXPECT_EQ(tree.GetRoot(), 0);
    EXPECT_EQ(tree.GetLeafEntryCount(), n + 1);
    std::vector<int> expected{n};
    for (int i = 0; i < n; ++i) expected.push_back(i);
    EXPECT_EQ(tree.Entries(), expected);
  }
  const WoldAABBTree none(std::vector<Triangle3d>{}, false);
  EXPECT_EQ(none.GetRoot(), -1);
  EXPECT_EQ(none.GetLeafEntryCount(), -1);
  EXPECT_EQ(none.NodeCount(), 0);
}

TEST(TriangleTreeBuild, SortedRuleLayout) {
  // Centroid x of records 0..3: the two smallest (records 1 and 3) form leaf 0.
  const WoldAABBTree four(trianglesAt({3, 0, 2, 1}), true);
  EXPECT_EQ(four.NodeStarts(), (std::vector<int>{0, 3, 6}));
  EXPECT_EQ(four.Entries(), (std::vector<int>{2, 1, 3, 2, 2, 0, 1, 2}));
  EXPECT_EQ(four.GetLeafEntryCount(), 6);
  EXPECT_EQ(four.GetRoot(), 2);

  const WoldAABBTree five(trianglesAt({4, 3, 2, 1, 0}), true);
  EXPECT_EQ(five.NodeCount(), 3);
  EXPECT_EQ(leafItems(five, 0), (std::vector<int>{4, 3}));
  EXPECT_EQ(leafItems(five, 1).size(), 3u);

  // 7: a leaf of 3, then an inner node (3) over two leaves of 2, then the root.
  std::vector<Triangle3d> diagonal;  // distinct on every axis, so the sorts are unambiguous
  for (int i = 0; i < 7; ++i) diagonal.push_back(treetest::triangleAt(i, i));
  const WoldAABBTree seven(diagonal, true);
  EXPECT_EQ(seven.NodeCount(), 5);
  EXPECT_EQ(seven.GetRoot(), 4);
  EXPECT_EQ(leafItems(seven, 0), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(leafItems(seven, 1), (std::vector<int>{3, 4}));
  EXPECT_EQ(leafItems(seven, 2), (std::vector<int>{5, 6}));
  EXPECT_EQ(seven.FirstChild(3), 1);
  EXPECT_EQ(seven.SecondChild(3), 2);
  EXPECT_EQ(seven.FirstChild(4), 0);
  EXPECT_EQ(seven.SecondChild(4), 3);
}

TEST(TriangleTreeBuild, MidpointRuleSplitsAtTheMiddleOfTheRange) {
  // mid = 5.5 on x: records 0 and 3 go left, after the partition swapped them in.
  const WoldAABBTree split(trianglesAt({0, 10, 11, 1}), false);
  EXPECT_EQ(leafItems(split, 0), (std::vector<int>{0, 3}));
  EXPECT_EQ(leafItems(split, 1), (std::vector<int>{2, 1}));
  // Centroids within 1e-8 on the axis: halved by count, order kept.
  const WoldAABBTree same(trianglesAt({1, 1 + 1e-9, 1, 1 + 2e-9}), false);
  EXPECT_EQ(leafItems(same, 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(leafItems(same, 1), (std::vector<int>{2, 3}));
}

TEST(TriangleTreeBuild, MidpointThatRoundsOntoAnEndHalvesByCount) {
  // Far from the origin the midpoint of two neighbouring centroid values can
  // round onto the larger one, which puts every triangle on the first side.
  auto centroidX = [](double x) { return (x + x + x) * 0.3333333333333333; };
  double lo = 0, hi = 0, x = 0;
  double base = 1e17;
  for (int i = 0; i < 100000 && lo == hi; ++i, base = std::nextafter(base, DBL_MAX)) {
    const double a = centroidX(base), b = centroidX(std::nextafter(base, DBL_MAX));
    if (a < b && (a + b) * 0.5 == b) lo = a, hi = b, x = base;
  }
  ASSERT_LT(lo, hi);
  const double x2 = std::nextafter(x, DBL_MAX);
  auto flat = [](double cx) { return Triangle3d({cx, 0, 0}, {cx, 1, 0}, {cx, 0, 1}); };
  const WoldAABBTree tree(std::vector<Triangle3d>{flat(x), flat(x2), flat(x), flat(x2)}, false);
  EXPECT_EQ(tree.NodeCount(), 3);
  EXPECT_EQ(leafItems(tree, 0).size() + leafItems(tree, 1).size(), 4u);
  double d2 = -1;
  const FaceId found = tree.FindNearestTriangleWithDistSqr({x, 0.2, 0.2}, d2);
  EXPECT_TRUE(found == FaceId(0) || found == FaceId(2));
  EXPECT_EQ(d2, 0);
}

TEST(TriangleTreeBuild, NonFiniteTrianglesAreLeftOutWithOneWarning) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
  std::vector<Triangle3d> t = trianglesAt({0, 1, 2, 3, 4, 5});
  t[1][0].x = nan;
  t[3][2].y = inf;
  t[4][1].z = 1e200;  // finite, but its squared length overflows
  testlog::LogCapture log;
  const WoldAABBTree tree(t, false);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, 3);
  EXPECT_EQ(log.lines()[0].second, "WoldAABBTree: 3 triangles with a non-finite centroid left out");
  std::multiset<int> placed;
  for (int k = 0; k < tree.NodeCount(); ++k)
    if (tree.IsLeaf(k))
      for (int item : leafItems(tree, k)) placed.insert(item);
  EXPECT_EQ(placed, (std::multiset<int>{0, 2, 5}));
  EXPECT_EQ(tree.FindNearestTriangle({1, 0, 0}), FaceId(0));

  // The same rule for the tree over a live mesh; a mesh of only such faces
  // gives an empty leaf.
  Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}},
              std::vector<Vector3i>{{0, 1, 2}, {1, 3, 2}});
  const MeshAABBTree live(mesh, false);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(leafItems(live, live.GetRoot()), (std::vector<int>{0}));
}

TEST(TriangleTreeBuild, RecordsFollowTheValidFacesAndCarryTheirIds) {
  Tessel mesh = testmesh::grid(2);
  ASSERT_EQ(mesh.RemoveFace(FaceId(1)), MeshResult::Ok);
  ASSERT_EQ(mesh.RemoveFace(FaceId(4)), MeshResult::Ok);
  const WoldAABBTree tree(mesh, false);
  ASSERT_EQ(tree.Triangles().size(), 6u);
  const int faces[] = {0, 2, 3, 5, 6, 7};
  for (int i = 0; i < 6; ++i) {
    const auto& r = tree.Triangles()[size_t(i)];
    EXPECT_EQ(r.face, FaceId(faces[i]));
    EXPECT_EQ(r.verts, mesh.GetFaceVerts(r.face));
    EXPECT_EQ(r.corners, mesh.GetTriangle3D(r.face));
  }
  const Vector3d centre = mesh.GetFaceCenter(FaceId(7));
  EXPECT_EQ(tree.FindNearestTriangle(centre), FaceId(7));

  const WoldAABBTree soup(trianglesAt({0, 5}), false);
  EXPECT_EQ(soup.Triangles()[1].face, FaceId(1));
  EXPECT_EQ(soup.Triangles()[1].verts, (Index<VertId, 3>{VertId(3), VertId(4), VertId(5)}));
}

// Each item in exactly one leaf, each leaf box the box of its triangles and
// each inner box the union of its children's; the widened box holds the
// exact one.
template <class Tree, class BoxOf>
void expectConsistentNodes(const Tree& tree, int items, const BoxOf& boxOf) {
  std::vector<int> seen(size_t(items), 0);
  std::vector<Box3d> boxes(size_t(tree.NodeCount()));
  for (int k = 0; k < tree.NodeCount(); ++k) {
    const auto& nb = tree.NodeBoxes()[size_t(k)];
    const Box3d exact(nb.centre - nb.half, nb.centre + nb.half);
    const Box3d widened = tree.widenedBox(k);
    for (int a = 0; a < 3; ++a) {
      ASSERT_LE(widened.min[a], exact.min[a] - TriangleTreeNodes::kWideningMargin * 0.99);
      ASSERT_GE(widened.max[a], exact.max[a] + TriangleTreeNodes::kWideningMargin * 0.99);
    }
    Box3d expected;
    if (tree.IsLeaf(k)) {
      for (int item : leafItems(tree, k)) {
        ++seen[size_t(item)];
        expected.include(boxOf(item));
      }
    } else {
      ASSERT_LT(tree.FirstChild(k), k);
      ASSERT_LT(tree.SecondChild(k), k);
      expected = boxes[size_t(tree.FirstChild(k))];
      expected.include(boxes[size_t(tree.SecondChild(k))]);
    }
    boxes[size_t(k)] = expected;
    for (int a = 0; a < 3; ++a) {
      ASSERT_NEAR(exact.min[a], expected.min[a], 1e-12);
      ASSERT_NEAR(exact.max[a], expected.max[a], 1e-12);
    }
  }
  for (int i = 0; i < items; ++i) ASSERT_EQ(seen[size_t(i)], 1) << i;
  EXPECT_EQ(tree.GetRoot(), tree.NodeCount() - 1);
}

TEST(TriangleTreeBuild, NodesOfARealToothAreConsistentUnderBothRules) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted);
    const WoldAABBTree copy(mesh, sorted);
    expectConsistentNodes(copy, int(copy.Triangles().size()), [&](int item) {
      Box3d b;
      for (int c = 0; c < 3; ++c) b.include(copy.Triangles()[size_t(item)].corners[c]);
      return b;
    });
    const MeshAABBTree live(mesh, sorted);
    expectConsistentNodes(live, int(mesh.RawFaceCount()), [&](int f) { return mesh.GetFaceBounds(FaceId(f)); });
    // Both trees place the same triangles the same way.
    EXPECT_EQ(live.NodeStarts(), copy.NodeStarts());
    for (int k = 0; k < copy.NodeCount(); ++k) {
      if (!copy.IsLeaf(k)) continue;
      ASSERT_EQ(leafItems(copy, k), leafItems(live, k));
    }
  }
}

TEST(TriangleTreeBuild, LargeSetsBuildTheSameLayoutWhateverTheThreads) {
  // Halves of large ranges are split as parallel tasks; the numbering must
  // come out as in a single-threaded build.
  const Tessel mesh = testmesh::sphere(120, 200);
  const WoldAABBTree parallel(mesh, false);
  std::optional<WoldAABBTree> serial;
  tbb::task_arena(1).execute([&] { serial.emplace(mesh, false); });
  EXPECT_EQ(parallel.NodeStarts(), serial->NodeStarts());
  EXPECT_EQ(parallel.Entries(), serial->Entries());
  EXPECT_EQ(parallel.GetRoot(), serial->GetRoot());
}

TEST(TriangleTreeBuild, CopyMoveAndFilterKeepTheNodes) {
  const std::vector<Triangle3d> t = trianglesAt({0, 1, 2, 3, 4, 5, 6, 7});
  WoldAABBTree tree(t, false);
  const std::vector<int> entries = tree.Entries();
  tree.SetTriangleFilter([](FaceId f) { return f.id % 2 == 0; });
  tree.BuildTree(t, false);
  EXPECT_EQ(tree.Entries(), entries);
  EXPECT_EQ(tree.FindNearestTriangle({1, 0, 0}), FaceId(0));  // face 1 is filtered out

  WoldAABBTree copy(tree);
  tree.BuildTree(trianglesAt({9}), false);
  EXPECT_EQ(copy.Entries(), entries);
  EXPECT_EQ(copy.FindNearestTriangle({1, 0, 0}), FaceId(0));

  WoldAABBTree moved(std::move(copy));
  EXPECT_EQ(moved.Entries(), entries);
  EXPECT_EQ(moved.FindNearestTriangle({1, 0, 0}), FaceId(0));
  EXPECT_TRUE(copy.Entries().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(copy.GetRoot(), -1);
  EXPECT_EQ(copy.FindNearestTriangle({1, 0, 0}), FaceId());
}

TEST(TriangleTreeCache, RefreshOnlyWhenAskedAndStale) {
  Tessel mesh = testmesh::grid(3);
  const WoldAABBTree* first = &mesh.GetAABBTree(false);
  EXPECT_EQ(first->Triangles().size(), 18u);
  EXPECT_EQ(&mesh.GetAABBTree(true), first);  // current: kept
  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  const WoldAABBTree& old = mesh.GetAABBTree(false);
  EXPECT_EQ(old.Triangles().size(), 18u);  // the tree of before the edit
  const WoldAABBTree& fresh = mesh.GetAABBTree(true);
  EXPECT_EQ(fresh.Triangles().size(), 17u);
  EXPECT_EQ(&mesh.GetAABBTree(true), &fresh);

  // Copying a mesh without a tree onto one that has one leaves none; the
  // next request builds one for the copied geometry.
  Tessel target = testmesh::cube();
  target.GetAABBTree(true);
  Tessel source = testmesh::tetrahedron();
  target = source;
  EXPECT_EQ(target.GetAABBTree(false).Triangles().size(), 4u);
  // A copy of a mesh with a tree starts with an equal tree of its own.
  Tessel copy(mesh);
  EXPECT_NE(&copy.GetAABBTree(false), &fresh);
  EXPECT_EQ(copy.GetAABBTree(false).Entries(), fresh.Entries());
}

TEST(TriangleTreeCache, MovedMeshesKeepTreesOnlyWhereBothHadOne) {
  Tessel a = testmesh::cube(), b = testmesh::tetrahedron();
  a.GetAABBTree(true);
  b.GetAABBTree(true);
  const WoldAABBTree* bTree = &b.GetAABBTree(false);
  a = std::move(b);
  EXPECT_EQ(&a.GetAABBTree(false), bTree);  // moved over with the geometry

  Tessel c = testmesh::cube(), d = testmesh::tetrahedron();
  d.GetAABBTree(true);
  c = std::move(d);  // only the source held one: the target builds its own
  EXPECT_EQ(c.GetAABBTree(false).Triangles().size(), 4u);
}
