#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/DijkstraPath.h"
#include "Tessel/paths/VertexMetricFront.h"
#include "Tessel/repair/RegionGrow.h"
#include "support/MeshBuilders.h"
#include "support/PathFixtures.h"
#include "support/TestData.h"

using namespace wold;
using testmesh::chainVertices;
using testmesh::twoTriangles;
using namespace wold::alg;

namespace {

VertId v(int i) { return VertId(i); }

VertBitSet setOf(const Tessel& mesh, std::initializer_list<int> ids) {
  VertBitSet s(mesh.RawVertexCount());
  for (int i : ids) s.set(v(i));
  return s;
}

std::vector<VertId> members(const VertBitSet& s) { return {s.begin(), s.end()}; }



}  // namespace

// On the 4 x 4 grid (vertex (i, j) is 5 j + i) the centre 12 has six
// neighbours, its diagonals running to 6 and 18.
TEST(ExpandVertsByMetric, IdentityMetricGrowsByWholeHops) {
  const Tessel mesh = testmesh::grid(4);
  const struct {
    double distance;
    std::vector<int> expected;
  } cases[] = {{1.5, {6, 7, 11, 12, 13, 17, 18}},
               {0.5, {12}},
               {-1, {12}},
               {2.5, {0, 1, 2, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 22, 23, 24}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    VertBitSet region = setOf(mesh, {12});
    EXPECT_TRUE(expandVertsByMetric(mesh, identityMetric(), region, c.distance));
    std::vector<VertId> expected;
    for (int i : c.expected) expected.push_back(v(i));
    EXPECT_EQ(members(region), expected);
  }
}

TEST(ExpandVertsByMetric, ProgressIsAskedEvery1024VerticesAndAtTheEnd) {
  const Tessel mesh = testmesh::grid(40);  // 1681 vertices
  VertBitSet region = setOf(mesh, {0});
  std::vector<float> calls;
  EXPECT_TRUE(expandVertsByMetric(mesh, identityMetric(), region, 1e9, [&](float f) {
    calls.push_back(f);
    return true;
  }));
  ASSERT_EQ(calls.size(), 3u);  // at vertices 0 and 1024, then 1.0
  EXPECT_EQ(calls[0], 0.0f);
  EXPECT_EQ(calls[2], 1.0f);
  EXPECT_EQ(region.count(), 1681u);

  // A refusal at the first call stops after the first vertex taken.
  region = setOf(mesh, {0, 1680});
  EXPECT_FALSE(expandVertsByMetric(mesh, identityMetric(), region, 1e9, [](float) { return false; }));
  EXPECT_EQ(members(region), (std::vector<VertId>{v(0), v(1680)}));

  // An empty region stays empty; the answer is that of the final call.
  VertBitSet empty(mesh.RawVertexCount());
  EXPECT_TRUE(expandVertsByMetric(mesh, identityMetric(), empty, 5));
  EXPECT_FALSE(expandVertsByMetric(mesh, identityMetric(), empty, 5, [](float) { return false; }));
  EXPECT_EQ(empty.count(), 0u);
}

TEST(ExpandVertsByMetric, ForbiddenStepsAreNeverTaken) {
  const Tessel mesh = testmesh::grid(4);
  for (double forbidden : {DBL_MAX, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(forbidden);
    const EdgeMetric metric = [&](HEdgeId h) { return mesh.HEDest(h) == v(13) ? forbidden : 1.0; };
    VertBitSet region = setOf(mesh, {12});
    EXPECT_TRUE(expandVertsByMetric(mesh, metric, region, 100));
    EXPECT_EQ(region.count(), 24u);
    EXPECT_FALSE(region.test(v(13)));
  }
}

// Seeds without edges: a vertex that lost its faces, one never used and a bit
// beyond the slots. They stay in the region and reach nothing.
TEST(ExpandVertsByMetric, SeedsWithoutEdgesHaveNoNeighbours) {
  Tessel mesh = testmesh::grid(1);
  const VertId lone = mesh.AppendVertex(Vector3d(9, 9, 9));
  VertBitSet region(mesh.RawVertexCount() + 70);
  region.set(lone);
  region.set(VertId(int(mesh.RawVertexCount()) + 65));
  const VertBitSet before = region;
  EXPECT_TRUE(expandVertsByMetric(mesh, identityMetric(), region, 3));
  EXPECT_EQ(region, before);

  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  ASSERT_EQ(mesh.RemoveFace(FaceId(1)), MeshResult::Ok);  // every vertex slot is free now
  region = setOf(mesh, {0, 1, 2, 3});
  EXPECT_TRUE(expandVertsByMetric(mesh, identityMetric(), region, 3));
  EXPECT_EQ(region.count(), 4u);
}

// From the rim of the left half (x = 2) of the 4 x 4 grid, one hop reaches
// the columns x = 1 to 3, so the faces between them join or leave.
TEST(FacesByMetric, GrowAndShrinkFromTheRimVertices) {
  const Tessel mesh = testmesh::grid(4);
  auto leftOf = [&](double x) {
    FaceBitSet s(mesh.RawFaceCount());
    for (FaceId t : mesh.FaceIndexIter())
      if (mesh.GetFaceCenter(t).x < x) s.set(t);
    return s;
  };
  FaceBitSet region = leftOf(2);
  EXPECT_TRUE(expandFacesByMetric(mesh, identityMetric(), region, 1.5));
  EXPECT_EQ(region, leftOf(3));
  region = leftOf(2);
  EXPECT_TRUE(shrinkFacesByMetric(mesh, identityMetric(), region, 1.5));
  EXPECT_EQ(region, leftOf(1));

  // A refusal leaves the region as it was.
  for (auto* op : {&expandFacesByMetric, &shrinkFacesByMetric}) {
    region = leftOf(2);
    EXPECT_FALSE(op(mesh, identityMetric(), region, 1.5, [](float) { return false; }));
    EXPECT_EQ(region, leftOf(2));
  }
  // A region without a rim inside the mesh (all faces) has no seeds.
  FaceBitSet all = mesh.GetValidFaces();
  EXPECT_TRUE(shrinkFacesByMetric(mesh, identityMetric(), all, 3.5));
  EXPECT_EQ(all, mesh.GetValidFaces());
}

TEST(MetricFront, PathBackAndRecords) {
  const Tessel mesh = testmesh::grid(2);
  PlainMetricFront front(mesh, identityMetric());
  EXPECT_TRUE(front.addStart(v(0), 0));
  EXPECT_FALSE(front.addStart(v(0), 0));  // not below the recorded 0
  for (ReachedVertex r = front.reachNext(); r.vertex.isValid(); r = front.reachNext()) front.expandFrom(r);
  EXPECT_TRUE(front.pathBack(v(0)).empty());
  const std::vector<HEdgeId> back = front.pathBack(v(8));  // two diagonals
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(mesh.HEOrg(back[0]), v(8));
  EXPECT_EQ(mesh.HEDest(back[1]), v(0));
  EXPECT_EQ(front.reachNext().vertex, VertId());
  EXPECT_FALSE(front.expandFrom({}));

  PlainMetricFront untouched(mesh, identityMetric());
  EXPECT_EQ(untouched.record(v(3)), nullptr);
  EXPECT_TRUE(untouched.pathBack(v(3)).empty());
}

// A negative metric lets two vertices take each other as their way back; the
// walk back still ends.
TEST(MetricFront, PathBackEndsOnALoopOfBackLinks) {
  const Tessel mesh = testmesh::grid(1);
  PlainMetricFront front(mesh, [](HEdgeId) { return -1.0; });
  front.addStart(v(0), 0);
  const ReachedVertex seed = front.reachNext();
  ASSERT_TRUE(front.expandFrom(seed));  // 1, 2 and 3 at -1, back to 0
  ReachedVertex r = front.reachNext();
  ASSERT_TRUE(r.vertex.isValid());
  ASSERT_TRUE(front.expandFrom(r));  // 0 improves to -2, back to r.vertex
  EXPECT_LE(front.pathBack(v(0)).size(), 4u);
}

TEST(SupportVertices, CornerEdgeOrFace) {
  const Tessel mesh = testmesh::grid(1);  // faces (0, 1, 3) and (0, 3, 2)
  const HEdgeId h = mesh.HalfEdge(v(0), v(1));
  const struct {
    const char* where;
    MeshFacePoint p;
    std::vector<VertId> expected;
  } cases[] = {{"corner 1", {h, {1, 0}}, {v(1)}},
               {"corner 2", {h, {0, 1}}, {v(3)}},
               {"edge 0-1", {h, {0.5, 0}}, {v(0), v(1)}},
               {"edge 1-2", {h, {0.5, 0.5}}, {v(1), v(3)}},
               {"inside", {h, {0.2, 0.3}}, {v(0), v(1), v(3)}},
               {"open side", {twin(h), {0.2, 0.3}}, {}},
               {"invalid", {HEdgeId(), {0.2, 0.3}}, {}}};
  for (const auto& c : cases) {
    std::vector<VertId> got;
    forEachSupportVertex(mesh, c.p, [&](VertId x) { got.push_back(x); });
    EXPECT_EQ(got, c.expected) << c.where;
  }
}

TEST(MetricPaths, BidirectionalMeetsAtTheCheapestVertex) {
  const Tessel mesh = testmesh::grid(4);
  const EdgeMetric length = edgeLengthMetric(mesh);
  VertId s(77), e(77);
  const MetricSeed starts[] = {{v(0), 0}, {v(4), 0.25}}, ends[] = {{v(24), 0}};
  const std::vector<HEdgeId> path = findMetricPathBidirectional(mesh, length, starts, 2, ends, 1, &s, &e);
  // From 4 the way is 4 (plus 0.25) against 4 sqrt 2 from 0.
  EXPECT_EQ(s, v(4));
  EXPECT_EQ(e, v(24));
  const std::vector<VertId> verts = chainVertices(mesh, path);
  ASSERT_FALSE(verts.empty());
  EXPECT_EQ(verts.front(), v(4));
  EXPECT_EQ(verts.back(), v(24));
  EXPECT_DOUBLE_EQ(computePathLength(mesh, path), 4.0);

  s = e = VertId(77);
  EXPECT_TRUE(findMetricPathBidirectional(mesh, length, starts, 2, ends, 1, &s, &e, 3.0).empty());
  EXPECT_EQ(s, VertId(77));

  const MetricSeed same[] = {{v(12), 0}};
  EXPECT_TRUE(findMetricPathBidirectional(mesh, length, same, 1, same, 1, &s, &e).empty());
  EXPECT_EQ(s, v(12));
  EXPECT_EQ(e, v(12));
}

TEST(MetricPaths, SeparateComponentsGiveNoPathAndKeepTheOutputs) {
  const Tessel mesh = twoTriangles();
  const MetricSeed a[] = {{v(0), 0}}, b[] = {{v(4), 0}};
  VertId s(77), e(77);
  EXPECT_TRUE(findMetricPathBidirectional(mesh, edgeLengthMetric(mesh), a, 1, b, 1, &s, &e).empty());
  const MeshFacePoint p(mesh, v(0)), q(mesh, v(4));
  EXPECT_TRUE(findMetricPathTargeted(mesh, p, q, &s, &e).empty());
  EXPECT_EQ(s, VertId(77));
  EXPECT_EQ(e, VertId(77));
  EXPECT_TRUE(findMetricPathBidirectional(mesh, edgeLengthMetric(mesh), a, 1, b, 1, nullptr, nullptr).empty());
}

TEST(MetricPaths, TargetedRunsFromStartSupportToEndSupport) {
  const Tessel mesh = testmesh::grid(4);
  // Start inside a face at the lower left, end on the upper right corner.
  const MeshFacePoint start = getMeshFacePoint(mesh, FaceId(0), Vector3d(0.7, 0.2, 0));
  const MeshFacePoint end(mesh, v(24));
  VertId s, e;
  const std::vector<HEdgeId> path = findMetricPathTargeted(mesh, start, end, &s, &e);
  const std::vector<VertId> verts = chainVertices(mesh, path);
  ASSERT_FALSE(verts.empty());
  EXPECT_EQ(verts.front(), s);
  EXPECT_EQ(verts.back(), v(24));
  EXPECT_EQ(e, v(24));
  std::vector<VertId> support;
  forEachSupportVertex(mesh, start, [&](VertId x) { support.push_back(x); });
  EXPECT_NE(std::find(support.begin(), support.end(), s), support.end());
  // The first support vertex taken ends the search with a shortest chain.
  EXPECT_DOUBLE_EQ(computePathLength(mesh, path), computePathLength(mesh, findDijkstraPath(mesh, s, v(24))));
}

// An edge without faces is not walked by the length metric: a step of -1
// each way along it would let its ends improve each other for ever.
TEST(MetricPaths, EdgesWithoutFacesAreNotWalked) {
  Tessel mesh = testmesh::grid(2);  // vertex (i, j) is 3 j + i
  const VertId far = mesh.AppendVertex(Vector3d(0.1, 0.1, 0));
  ASSERT_TRUE(mesh.AppendEdge(v(0), far).isValid());
  const EdgeMetric length = edgeLengthMetric(mesh);
  EXPECT_EQ(length(mesh.HalfEdge(v(0), far)), DBL_MAX);

  const MetricSeed a[] = {{v(0), 0}}, b[] = {{v(8), 0}};
  const std::vector<HEdgeId> both = findMetricPathBidirectional(mesh, length, a, 1, b, 1, nullptr, nullptr);
  EXPECT_EQ(chainVertices(mesh, both), (std::vector<VertId>{v(0), v(4), v(8)}));

  VertId s, e;
  const std::vector<HEdgeId> targeted =
      findMetricPathTargeted(mesh, MeshFacePoint(mesh, v(8)), MeshFacePoint(mesh, v(0)), &s, &e);
  EXPECT_EQ(chainVertices(mesh, targeted), (std::vector<VertId>{v(8), v(4), v(0)}));

  VertBitSet region = setOf(mesh, {0});
  EXPECT_TRUE(expandVertsByMetric(mesh, length, region, 1.5));
  EXPECT_EQ(members(region), (std::vector<VertId>{v(0), v(1), v(3), v(4)}));
}

// The three searches agree on the length of a shortest edge chain between
// vertices of one tooth of a real arch.
TEST(MetricPaths, RealToothSearchesAgreeWithDijkstra) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  const VertBitSet& valid = mesh.GetValidVerts();
  const size_t n = valid.count();
  ASSERT_GT(n, 100u);
  const VertId a(int(valid.nthSetBit(0)));
  for (size_t k : {n / 5, n / 2, n - 1}) {
    const VertId b(int(valid.nthSetBit(k)));
    SCOPED_TRACE(b.id);
    const double dijkstra = computePathLength(mesh, findDijkstraPath(mesh, a, b));
    ASSERT_GT(dijkstra, 0);
    const MetricSeed sa[] = {{a, 0}}, sb[] = {{b, 0}};
    const auto bidirectional = findMetricPathBidirectional(mesh, edgeLengthMetric(mesh), sa, 1, sb, 1, nullptr, nullptr);
    EXPECT_NEAR(computePathLength(mesh, bidirectional), dijkstra, 1e-9 * dijkstra);
    const auto targeted = findMetricPathTargeted(mesh, MeshFacePoint(mesh, a), MeshFacePoint(mesh, b), nullptr, nullptr);
    EXPECT_NEAR(computePathLength(mesh, targeted), dijkstra, 1e-9 * dijkstra);
    EXPECT_EQ(chainVertices(mesh, targeted).front(), a);
    EXPECT_EQ(chainVertices(mesh, targeted).back(), b);
  }
}
