#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/DijkstraPath.h"
#include "Tessel/repair/RegionGrow.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/PathFixtures.h"
#include "support/TestData.h"

using namespace wold;
using testmesh::chainVertices;
using testmesh::twoTriangles;

namespace {

// a(0,0) b(1,0) c(1,1) d(0,1), split along a-c.
Tessel unitSquare() {
  return Tessel(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)}, {VertId(0), VertId(2), VertId(3)}});
}



std::set<int> edgesOf(const std::vector<HEdgeId>& path) {
  std::set<int> out;
  for (HEdgeId h : path) out.insert(edgeOf(h).id);
  return out;
}

std::vector<std::string> errors(const testlog::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& [level, text] : log.lines())
    if (level == 4) out.push_back(text);
  return out;
}

VertId v(int i) { return VertId(i); }

}  // namespace

TEST(DijkstraPath, UnitSquareTakesTheDiagonal) {
  const Tessel mesh = unitSquare();
  const std::vector<HEdgeId> ac = findDijkstraPath(mesh, v(0), v(2));
  ASSERT_EQ(ac.size(), 1u);
  EXPECT_EQ(ac[0], mesh.HalfEdge(v(0), v(2)));
  EXPECT_DOUBLE_EQ(computePathLength(mesh, ac), std::sqrt(2.0));

  const std::vector<HEdgeId> bd = findDijkstraPath(mesh, v(1), v(3));
  EXPECT_EQ(bd.size(), 2u);
  EXPECT_EQ(chainVertices(mesh, bd).front(), v(1));
  EXPECT_EQ(chainVertices(mesh, bd).back(), v(3));
  EXPECT_DOUBLE_EQ(computePathLength(mesh, bd), 2.0);
  EXPECT_EQ(computePathLength(mesh, {}), 0.0);
}

TEST(DijkstraPath, InvalidOrEqualEndsGiveNothingSilently) {
  Tessel mesh = unitSquare();
  mesh.AppendVertex(Vector3d(5, 5, 5));  // vertex 4 has no edge
  testlog::LogCapture log;
  const struct {
    int start, end;
  } cases[] = {{0, 0}, {-1, 2}, {0, 99}, {4, 0}, {0, 4}};
  for (const auto& c : cases) EXPECT_TRUE(findDijkstraPath(mesh, v(c.start), v(c.end)).empty()) << c.start;
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(findDijkstraPath(mesh, std::vector<VertId>{v(0)}).empty());
}

TEST(DijkstraPath, UnreachableEndLogsTheIds) {
  const Tessel mesh = twoTriangles();
  DijkstraPathOptions rejectAll;
  rejectAll.edgeFilter = [](const Tessel&, HEdgeId) { return false; };
  const struct {
    const char* what;
    int end;
    DijkstraPathOptions options;
    std::string line;
  } cases[] = {{"other component", 4, {}, "Dijkstra: no path found from [0] to [4]"},
               {"filter rejects all", 1, rejectAll, "Dijkstra: no path found from [0] to [1]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    EXPECT_TRUE(findDijkstraPath(mesh, v(0), v(c.end), c.options).empty());
    EXPECT_EQ(errors(log), std::vector<std::string>{c.line});
  }
}

TEST(DijkstraPath, WeightLimitIsASumOfWeights) {
  const Tessel mesh = testmesh::grid(4);  // vertex (i, j) is 5 j + i
  // The end is taken even beyond the limit: it is tested before the limit.
  DijkstraPathOptions tight;
  tight.maxWeightSum = 1.0;
  EXPECT_EQ(findDijkstraPath(mesh, v(0), v(6), tight).size(), 1u);  // one diagonal, sqrt 2

  // Along the bottom row the end lies at 4, and vertices beyond 3 settle
  // first. Without a weight callable the limit is a length too, not the root
  // of a squared one.
  DijkstraPathOptions byLength;
  byLength.maxWeightSum = 3.0;
  DijkstraPathOptions byWeight = byLength;
  byWeight.edgeWeight = [](const Tessel& m, HEdgeId h) { return m.GetEdgeLength(h); };
  for (const DijkstraPathOptions& options : {byLength, byWeight}) {
    testlog::LogCapture log;
    EXPECT_TRUE(findDijkstraPath(mesh, v(0), v(4), options).empty());
    EXPECT_EQ(errors(log), std::vector<std::string>{"Dijkstra: maxWeightSum exceeded"});
  }
  byLength.maxWeightSum = 4.5;
  EXPECT_DOUBLE_EQ(computePathLength(mesh, findDijkstraPath(mesh, v(0), v(4), byLength)), 4.0);
}

// Points (3, 5, 3) on a 2 x 2 grid whose edges at the centre 4 are cheap: the
// way out runs 3-4-5; how the way back may use the centre depends on the
// sharing flags.
TEST(DijkstraPath, ReturnLegRespectsTheSharingFlags) {
  const Tessel mesh = testmesh::grid(2);
  DijkstraPathOptions options;
  options.edgeWeight = [](const Tessel& m, HEdgeId h) { return m.HEOrg(h) == v(4) || m.HEDest(h) == v(4) ? 1 : 10; };
  const struct {
    const char* what;
    bool sharedVertices, sharedEdges;
    bool backThroughCentre, reusesEdges;
  } cases[] = {{"no sharing", false, false, false, false},
               {"shared vertices", true, false, true, false},
               {"shared edges", false, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    options.allowSharedVertices = c.sharedVertices;
    options.allowSharedEdges = c.sharedEdges;
    const std::vector<HEdgeId> path = findDijkstraPath(mesh, {v(3), v(5), v(3)}, options);
    const std::vector<VertId> verts = chainVertices(mesh, path);
    ASSERT_GE(verts.size(), 5u);
    EXPECT_EQ(verts.front(), v(3));
    EXPECT_EQ(verts.back(), v(3));
    ASSERT_EQ(verts[1], v(4));
    ASSERT_EQ(verts[2], v(5));
    const std::vector<HEdgeId> back(path.begin() + 2, path.end());
    const std::vector<VertId> backVerts(verts.begin() + 3, verts.end() - 1);
    EXPECT_EQ(std::count(backVerts.begin(), backVerts.end(), v(4)) > 0, c.backThroughCentre);
    const std::set<int> out = edgesOf({path[0], path[1]}), in = edgesOf(back);
    EXPECT_EQ(std::any_of(in.begin(), in.end(), [&](int e) { return out.count(e) > 0; }), c.reusesEdges);
  }
}

TEST(DijkstraPath, PairsBlockEachOthersInnerVertices) {
  const Tessel mesh = testmesh::grid(2);
  testlog::LogCapture log;
  const auto paths = findDijkstraPaths(mesh, {{v(3), v(5)}, {v(2), v(2)}, {v(1), v(7)}, {v(0), v(-1)}});
  ASSERT_EQ(paths.size(), 2u);  // the repeated and the invalid pair are left out
  EXPECT_EQ(chainVertices(mesh, paths[0]), (std::vector<VertId>{v(3), v(4), v(5)}));
  const std::vector<VertId> second = chainVertices(mesh, paths[1]);
  EXPECT_EQ(second.front(), v(1));
  EXPECT_EQ(second.back(), v(7));
  EXPECT_EQ(std::count(second.begin(), second.end(), v(4)), 0);  // 1-4-7 would be shortest
  EXPECT_TRUE(log.lines().empty());
}

TEST(DijkstraPath, MultiSourceReachesTheNearestTarget) {
  const Tessel mesh = testmesh::grid(2);
  // From 0, target 5 lies at 1 + sqrt 2, target 8 at 2 sqrt 2.
  const std::vector<HEdgeId> path = findMultiSourceDijkstraPath(mesh, {v(0)}, {v(8), v(5)});
  const std::vector<VertId> verts = chainVertices(mesh, path);
  ASSERT_FALSE(verts.empty());
  EXPECT_EQ(verts.front(), v(0));
  EXPECT_EQ(verts.back(), v(5));
  EXPECT_DOUBLE_EQ(computePathLength(mesh, path), 1 + std::sqrt(2.0));

  // Ids outside the slots are skipped rather than written.
  EXPECT_EQ(findMultiSourceDijkstraPath(mesh, {v(-4), v(1000), v(0), v(0)}, {v(1 << 20), v(8), v(5)}), path);
  EXPECT_TRUE(findMultiSourceDijkstraPath(mesh, {v(0), v(5)}, {v(5)}).empty());  // a source is a target
  EXPECT_TRUE(findMultiSourceDijkstraPath(mesh, {}, {v(5)}).empty());
  EXPECT_TRUE(findMultiSourceDijkstraPath(mesh, {v(0)}, {}).empty());
  EXPECT_TRUE(findMultiSourceDijkstraPath(twoTriangles(), {v(0)}, {v(4)}).empty());
}

// An edge without faces has no length, so the default searches never walk it:
// a lone edge joining the far corners is no shortcut.
TEST(DijkstraPath, EdgesWithoutFacesAreNotWalked) {
  Tessel mesh = testmesh::grid(3);
  ASSERT_TRUE(mesh.AppendEdge(v(0), v(15)).isValid());
  const auto single = findDijkstraPath(mesh, v(0), v(15));
  const auto multi = findMultiSourceDijkstraPath(mesh, {v(0)}, {v(15)});
  EXPECT_DOUBLE_EQ(computePathLength(mesh, single), 3 * std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(computePathLength(mesh, multi), 3 * std::sqrt(2.0));
}

// A settled vertex stays final, so the ends of a negative edge cannot improve
// each other forever.
TEST(DijkstraPath, NegativeWeightsStillEnd) {
  Tessel mesh = unitSquare();
  const VertId far = mesh.AppendVertex(Vector3d(3, 0, 0));
  ASSERT_TRUE(mesh.AppendEdge(v(1), far).isValid());
  EXPECT_EQ(findMultiSourceDijkstraPath(mesh, {v(0)}, {v(2)}), std::vector<HEdgeId>{mesh.HalfEdge(v(0), v(2))});
  DijkstraPathOptions negative;
  negative.edgeWeight = [](const Tessel&, HEdgeId) { return -1.0; };
  const std::vector<VertId> verts = chainVertices(mesh, findDijkstraPath(mesh, v(0), far, negative));
  ASSERT_FALSE(verts.empty());
  EXPECT_EQ(verts.front(), v(0));
  EXPECT_EQ(verts.back(), far);
}

// On a real arch of separate closed teeth: paths stay on their tooth and are
// never shorter than the straight line.
TEST(DijkstraPath, RealArchPathsAreChainsNoShorterThanTheChord) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Tessel mesh = testdata::readObj(path);
  ASSERT_GT(mesh.ValidFaceCount(), 0u);
  const VertId a(0);
  VertBitSet tooth(mesh.RawVertexCount());
  tooth.set(a);
  alg::expandVertsIterative(mesh, tooth, -1);
  ASSERT_LT(tooth.count(), mesh.GetValidVerts().count());  // more than one tooth

  const size_t n = tooth.count();
  for (size_t k : {n / 7, n / 3, n / 2, n - 1}) {
    const VertId b(int(tooth.nthSetBit(k)));
    if (b == a) continue;
    const std::vector<HEdgeId> p = findDijkstraPath(mesh, a, b);
    const std::vector<VertId> verts = chainVertices(mesh, p);
    ASSERT_FALSE(verts.empty()) << b.id;
    EXPECT_EQ(verts.front(), a);
    EXPECT_EQ(verts.back(), b);
    EXPECT_GE(computePathLength(mesh, p), distance(mesh.GetVertex(a), mesh.GetVertex(b)) * (1 - 1e-12));
  }
  const VertId other((mesh.GetValidVerts() - tooth).findFirst());
  testlog::LogCapture log;
  EXPECT_TRUE(findDijkstraPath(mesh, a, other).empty());
}
