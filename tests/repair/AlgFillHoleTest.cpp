#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/HolePatch.h"
#include "repair/HoleFixtures.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Every reference of the plan names a rim half-edge or an earlier item.
void expectReferencesResolve(const HoleFillPlan& plan, const std::vector<HEdgeId>& rim) {
  const std::set<int> rimIds = [&] {
    std::set<int> s;
    for (HEdgeId h : rim) s.insert(h.id);
    return s;
  }();
  for (size_t i = 0; i < plan.items.size(); ++i)
    for (int ref : {plan.items[i].first, plan.items[i].second}) {
      if (ref >= 0)
        EXPECT_TRUE(rimIds.count(ref)) << "item " << i << " ref " << ref;
      else
        EXPECT_LT(size_t(-ref - 1), i) << "item " << i << " ref " << ref;
    }
}

void expectClosedAndConsistent(Tessel& mesh) {
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  EXPECT_EQ(holes::boundaryEdgeCount(mesh), 0);
  EXPECT_TRUE(mesh.IsClosed());
}

}  // namespace

TEST(HoleFill, TriangularHoleGetsOneFace) {
  Tessel mesh = testmesh::tetrahedron();
  mesh.RemoveFace(FaceId(3));
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  FillHoleParams params;
  const HoleFillPlan plan = getHoleFillPlan(mesh, h, params);
  EXPECT_TRUE(plan.items.empty());
  EXPECT_EQ(plan.numTriangles, 1);

  FaceBitSet created;
  params.outNewFaces = &created;
  fillHole(mesh, h, params);
  EXPECT_EQ(created.count(), 1u);
  EXPECT_EQ(mesh.ValidFaceCount(), 4u);
  expectClosedAndConsistent(mesh);
}

TEST(HoleFill, EveryMetricTriangulatesAnNGonWithNMinus2Faces) {
  const int n = 9;
  const Tessel original = holes::openSphere(5, n, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(original);
  const std::vector<HEdgeId> rim = holes::rimOf(original, h);
  ASSERT_EQ(int(rim.size()), n);
  const struct {
    const char* what;
    FillHoleMetric metric;
  } cases[] = {
      {"none", {}},
      {"circumscribed", getCircumscribedMetric(original)},
      {"plane", getPlaneFillMetric(original, twin(h))},
      {"normalised plane", getPlaneNormalizedFillMetric(original, twin(h))},
      {"complex", getComplexFillMetric(original, twin(h))},
      {"edge length", getEdgeLengthFillMetric(original)},
      {"max dihedral", getMaxDihedralAngleMetric(original)},
      {"universal", getUniversalMetric(original)},
      {"min angle", getMinTriAngleMetric(original)},
      {"min area", getMinAreaMetric(original)},
  };
  for (const auto& c : cases) {
    for (int policy : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << c.what << ", policy " << policy);
      Tessel mesh = original;  // same slots: the metric's mesh has the same ids
      FillHoleParams params;
      params.metric = c.metric;
      params.duplicateEdgePolicy = policy;
      const HoleFillPlan plan = getHoleFillPlan(original, h, params);
      EXPECT_EQ(plan.items.size(), size_t(n - 3));
      EXPECT_EQ(plan.numTriangles, n - 2);
      expectReferencesResolve(plan, rim);

      FaceBitSet created;
      params.outNewFaces = &created;
      fillHole(mesh, h, params);
      EXPECT_EQ(created.count(), size_t(n - 2));
      for (HEdgeId x : rim) EXPECT_TRUE(mesh.HELeft(x).isValid());
      EXPECT_EQ(mesh.ValidVertexCount(), original.ValidVertexCount());
      expectClosedAndConsistent(mesh);
    }
  }
}

TEST(HoleFill, QuadHoleTakesTheCheaperDiagonalAndTheFirstOnATie) {
  // Octahedron without its north pole: a quad hole on the equator.
  Tessel mesh = holes::openSphere(2, 4, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  const std::vector<HEdgeId> rim = holes::rimOf(mesh, h);
  ASSERT_EQ(rim.size(), 4u);
  FillHoleParams params;
  params.metric = getCircumscribedMetric(mesh);
  // A square rim: both diagonals cost the same, closure position 0 wins.
  HoleFillPlan plan = getHoleFillPlan(mesh, h, params);
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0], std::make_pair(rim[0].id, rim[2].id));
  EXPECT_EQ(plan.numTriangles, 2);

  // A kite whose short diagonal joins rim positions 1 and 3.
  const Vector3d kite[] = {{2, 0, 0}, {0, 0.5, 0}, {-2, 0, 0}, {0, -0.5, 0}};
  for (int i = 0; i < 4; ++i) mesh.SetVertex(mesh.HEOrg(rim[size_t(i)]), kite[i]);
  plan = getHoleFillPlan(mesh, h, params);
  ASSERT_EQ(plan.items.size(), 1u);
  const std::pair<int, int> item = plan.items[0];
  const std::set<VertId> joined{mesh.HEOrg(HEdgeId(item.first)), mesh.HEOrg(HEdgeId(item.second))};
  EXPECT_EQ(joined, (std::set<VertId>{mesh.HEOrg(rim[1]), mesh.HEOrg(rim[3])}));
}

TEST(HoleFill, CandidateSamplingOnLongSpans) {
  // 30-edge hole; cell (0, 26) has 25 positions between its ends.
  const Tessel mesh = holes::openSphere(3, 30, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  const std::vector<HEdgeId> rim = holes::rimOf(mesh, h);
  ASSERT_EQ(rim.size(), 30u);
  auto vert = [&](int i) { return mesh.HEOrg(rim[size_t(i)]); };
  std::mutex mutex;
  std::set<VertId> tried;
  FillHoleParams params;
  params.maxSplitCandidates = 20;
  params.metric.triangleMetric = [&](VertId a, VertId k, VertId b) {
    if (a == vert(0) && b == vert(26)) {
      const std::lock_guard<std::mutex> lock(mutex);
      tried.insert(k);
    }
    return 0.0;
  };
  getHoleFillPlan(mesh, h, params);
  std::set<VertId> expected;
  for (int p : {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 21, 22, 23, 24, 25}) expected.insert(vert(p));
  EXPECT_EQ(tried, expected);
}

TEST(HoleFill, PlanSwitches) {
  const Tessel hexagon = holes::openSphere(3, 6, true, false);
  const HEdgeId h6 = holes::firstHoleHalfEdge(hexagon);
  Tessel triangle = testmesh::tetrahedron();
  triangle.RemoveFace(FaceId(0));
  const HEdgeId h3 = holes::firstHoleHalfEdge(triangle);

  FillHoleParams params;
  params.maxSplitCandidates = 1;
  for (const Tessel* m : {&hexagon, static_cast<const Tessel*>(&triangle)}) {
    const HoleFillPlan plan = getHoleFillPlan(*m, m == &hexagon ? h6 : h3, params);
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(plan.numTriangles, 0);
  }
  // Any candidate count above the span tries every split, without a table
  // of that size.
  params.maxSplitCandidates = std::numeric_limits<int>::max();
  EXPECT_EQ(getHoleFillPlan(hexagon, h6, params).numTriangles, 4);
  params = {};
  params.fanFill = true;
  EXPECT_EQ(getHoleFillPlan(hexagon, h6, params).numTriangles, 6);
  EXPECT_TRUE(getHoleFillPlan(hexagon, h6, params).items.empty());
  EXPECT_EQ(getHoleFillPlan(triangle, h3, params).numTriangles, 1);
}

TEST(HoleFill, BadPlanLimitIsExclusiveAt1e10) {
  // A quad hole planned as two triangles of equal cost.
  for (const auto& [perTriangle, bad] : {std::pair{5e9, false}, std::pair{5.0000001e9, true}}) {
    SCOPED_TRACE(perTriangle);
    Tessel mesh = holes::openSphere(2, 4, true, false);
    const HEdgeId h = holes::firstHoleHalfEdge(mesh);
    bool flag = !bad;
    FillHoleParams params;
    params.metric.triangleMetric = [t = perTriangle](VertId, VertId, VertId) { return t; };
    params.badPlanFlag = &flag;
    const HoleFillPlan plan = getHoleFillPlan(mesh, h, params);
    EXPECT_EQ(flag, bad);
    EXPECT_EQ(plan.items.empty(), bad);
    EXPECT_EQ(plan.numTriangles, bad ? 0 : 2);
    const testmesh::MeshState before(mesh);
    fillHole(mesh, h, params);
    EXPECT_EQ(testmesh::MeshState(mesh) == before, bad);
  }
}

TEST(HoleFill, NoUsableTriangulationFallsBackToTheFan) {
  // Every diagonal costs NaN, so no closure is ever cheaper than none.
  Tessel mesh = holes::openSphere(3, 6, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  FillHoleParams params;
  params.metric.triangleMetric = [](VertId, VertId, VertId) { return std::nan(""); };
  EXPECT_EQ(getHoleFillPlan(mesh, h, params).numTriangles, 6);
  bool flag = false;
  params.badPlanFlag = &flag;
  EXPECT_EQ(getHoleFillPlan(mesh, h, params).numTriangles, 0);
  EXPECT_TRUE(flag);
  params.badPlanFlag = nullptr;
  const size_t verts = mesh.ValidVertexCount();
  fillHole(mesh, h, params);
  EXPECT_EQ(mesh.ValidVertexCount(), verts + 1);
  expectClosedAndConsistent(mesh);
}

TEST(HoleFill, FanPutsOneVertexAtTheRimCentroid) {
  Tessel mesh = holes::openSphere(3, 6, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  Vector3d centroid;
  for (HEdgeId x : holes::rimOf(mesh, h)) centroid += mesh.HEOrgPos(x) / 6.0;
  FaceBitSet created;
  const VertId c = fillHoleTrivially(mesh, h, &created, nullptr);
  ASSERT_TRUE(c.isValid());
  EXPECT_NEAR(distance(mesh.GetVertex(c), centroid), 0, 1e-12);
  EXPECT_EQ(created.count(), 6u);
  EXPECT_EQ(mesh.GetVertexFacesCount(c), 6);
  expectClosedAndConsistent(mesh);
}

TEST(HoleFill, DuplicateEdgePolicyAvoidsJoinedRimVertices) {
  // A kite-shaped quad hole whose cheap diagonal is already an edge.
  Tessel original = holes::openSphere(2, 4, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(original);
  const std::vector<HEdgeId> rim = holes::rimOf(original, h);
  const Vector3d kite[] = {{2, 0, 0}, {0, 0.5, 0}, {-2, 0, 0}, {0, -0.5, 0}};
  for (int i = 0; i < 4; ++i) original.SetVertex(original.HEOrg(rim[size_t(i)]), kite[i]);
  const VertId v1 = original.HEOrg(rim[1]), v3 = original.HEOrg(rim[3]);
  ASSERT_TRUE(original.AppendEdge(v1, v3).isValid());

  for (int policy : {1, 2}) {
    Tessel mesh = original;
    FillHoleParams params;
    params.metric = getCircumscribedMetric(mesh);
    params.duplicateEdgePolicy = policy;
    FaceBitSet created;
    params.outNewFaces = &created;
    fillHole(mesh, h, params);
    EXPECT_EQ(created.count(), 2u) << policy;
    EXPECT_TRUE(mesh.FindEdge(original.HEOrg(rim[0]), original.HEOrg(rim[2])).isValid()) << policy;
    EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  }

  // Without the policy the plan joins them again; execution skips that item
  // and leaves the hole open rather than doubling the edge.
  Tessel mesh = original;
  FillHoleParams params;
  params.metric = getCircumscribedMetric(mesh);
  const testmesh::MeshState before(mesh);
  fillHole(mesh, h, params);
  EXPECT_EQ(mesh.ValidFaceCount(), original.ValidFaceCount());
  EXPECT_EQ(mesh.ValidEdgeCount(), original.ValidEdgeCount());
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(HoleFill, PolicyTwoNeverRepeatsAVertexPairOnARimThroughOneVertexTwice) {
  // Squares (1, 1) and (2, 2) of a 4 x 4 grid cut out: two holes touching at
  // vertex 12, walked as one rim of eight edges through a next map.
  Tessel original = testmesh::grid(4);
  for (int f : {10, 11, 20, 21}) original.RemoveFace(FaceId(f));
  const VertId pinch(12);
  auto squareRim = [&](std::initializer_list<int> corners) {
    std::vector<HEdgeId> loop;
    std::vector<int> c(corners);
    for (size_t k = 0; k < c.size(); ++k) loop.push_back(original.HalfEdge(VertId(c[k]), VertId(c[(k + 1) % 4])));
    return loop;
  };
  // Each square's rim without a face on its left runs clockwise.
  std::vector<HEdgeId> rim = squareRim({12, 11, 6, 7});
  const std::vector<HEdgeId> second = squareRim({12, 13, 18, 17});
  rim.insert(rim.end(), second.begin(), second.end());
  HEdgeNextMap next;
  for (size_t i = 0; i < rim.size(); ++i) {
    ASSERT_FALSE(original.HELeft(rim[i]).isValid()) << i;
    next[rim[i]] = rim[(i + 1) % rim.size()];
  }
  ASSERT_EQ(original.HEOrg(rim[4]), pinch);

  auto itemPairs = [](const Tessel& mesh, const HoleFillPlan& executed) {
    std::multiset<std::pair<int, int>> pairs;
    for (const auto& item : executed.items) {
      if (item.first < 0) continue;
      const VertId a = mesh.HEOrg(HEdgeId(item.first)), b = mesh.HEDest(HEdgeId(item.first));
      pairs.insert({std::min(a.id, b.id), std::max(a.id, b.id)});
    }
    return pairs;
  };
  // Policy 1 plans the pair 12-6 twice; execution keeps only the first.
  {
    Tessel mesh = original;
    FillHoleParams params;
    params.duplicateEdgePolicy = 1;
    params.nextMap = &next;
    HoleFillPlan plan = getHoleFillPlan(mesh, rim[0], params);
    ASSERT_EQ(plan.items.size(), 5u);
    executeHoleFillPlan(mesh, rim[0], plan, nullptr, &next);
    const auto pairs = itemPairs(mesh, plan);
    EXPECT_LT(pairs.size(), 5u);
    for (const auto& p : pairs) EXPECT_EQ(pairs.count(p), 1u);
    EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  }
  // Policy 2 repairs the plan or, when no closure can be repaired, asks for
  // the fan (which cannot close both sides of the pinch: the mesh refuses
  // the third face on the edge from the pinch to the centre).
  Tessel mesh = original;
  FillHoleParams params;
  params.duplicateEdgePolicy = 2;
  params.nextMap = &next;
  HoleFillPlan plan = getHoleFillPlan(mesh, rim[0], params);
  if (plan.items.empty()) {
    EXPECT_EQ(plan.numTriangles, 8);
  } else {
    EXPECT_EQ(plan.numTriangles, 6);
    executeHoleFillPlan(mesh, rim[0], plan, nullptr, &next);
    EXPECT_EQ(itemPairs(mesh, plan).size(), 5u);
    for (HEdgeId x : rim) EXPECT_TRUE(mesh.HELeft(x).isValid());
  }
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(HoleFillExecution, SkippedItemsLeaveTheirPieceOpenAndNoFacelessEdge) {
  Tessel mesh = holes::openSphere(3, 6, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  const std::vector<HEdgeId> rim = holes::rimOf(mesh, h);
  auto e = [&](int i) { return rim[size_t(i)].id; };
  ASSERT_TRUE(mesh.AppendEdge(mesh.HEOrg(rim[0]), mesh.HEOrg(rim[3])).isValid());
  const size_t edges = mesh.ValidEdgeCount(), faces = mesh.ValidFaceCount();
  // Item 0 joins vertices already joined, item 1 builds on it, item 2 cuts
  // the triangle 1-2-3 off the untouched loop.
  HoleFillPlan plan;
  plan.items = {{e(0), e(3)}, {-1, e(5)}, {e(1), e(3)}};
  FaceBitSet created;
  executeHoleFillPlan(mesh, h, plan, &created, nullptr);
  EXPECT_EQ(plan.items[0].first, -1);
  EXPECT_EQ(plan.items[1].first, -1);
  EXPECT_GE(plan.items[2].first, 0);
  EXPECT_EQ(created.count(), 1u);
  EXPECT_EQ(mesh.ValidFaceCount(), faces + 1);
  EXPECT_EQ(mesh.ValidEdgeCount(), edges + 1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(HoleFill, BadNextMapsAndBadHalfEdgesChangeNothing) {
  Tessel mesh = holes::openSphere(3, 6, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  const std::vector<HEdgeId> rim = holes::rimOf(mesh, h);
  HEdgeNextMap missing, endless, exact;
  for (size_t i = 0; i < rim.size(); ++i) exact[rim[i]] = rim[(i + 1) % rim.size()];
  missing = exact;
  missing.erase(rim[3]);
  endless = exact;
  endless[rim[5]] = rim[1];  // cycles through 1 .. 5, never back to h
  const testmesh::MeshState before(mesh);
  for (const HEdgeNextMap* map : {&missing, &endless}) {
    FillHoleParams params;
    params.nextMap = map;
    fillHole(mesh, h, params);
    for (bool fan : {false, true}) {
      params.fanFill = fan;
      fillHole(mesh, h, params);
    }
    EXPECT_FALSE(fillHoleTrivially(mesh, h, nullptr, map).isValid());
    HoleFillPlan empty;
    executeHoleFillPlan(mesh, h, empty, nullptr, map);
  }
  FillHoleParams params;
  fillHole(mesh, twin(h), params);                 // a face on its left
  fillHole(mesh, HEdgeId(-5), params);              // no half-edge
  fillHole(mesh, HEdgeId(1 << 30), params);         // past the slots
  EXPECT_TRUE(testmesh::MeshState(mesh) == before);

  // A map that describes the mesh's own rim fills like the mesh walk.
  params.nextMap = &exact;
  FaceBitSet created;
  params.outNewFaces = &created;
  fillHole(mesh, h, params);
  EXPECT_EQ(created.count(), 4u);
  expectClosedAndConsistent(mesh);
}

TEST(HoleFill, FillHolesSkipsNonHolesAndFillsTheRest) {
  Tessel mesh = holes::openSphere(4, 5, true, true);
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  ASSERT_TRUE(b.isValid());
  FillHoleParams params;
  FaceBitSet created;
  params.outNewFaces = &created;
  fillHoles(mesh, {twin(a), a, HEdgeId(), b}, params);
  EXPECT_EQ(created.count(), 6u);
  expectClosedAndConsistent(mesh);
}

TEST(HoleFill, IsHoleBdAcceptsOnlyTheWalkedRim) {
  const Tessel mesh = holes::openSphere(3, 5, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  std::vector<HEdgeId> rim = holes::rimOf(mesh, h);
  EXPECT_TRUE(isHoleBd(mesh, rim));
  std::rotate(rim.begin(), rim.begin() + 2, rim.end());
  EXPECT_TRUE(isHoleBd(mesh, rim));
  std::swap(rim[1], rim[2]);
  EXPECT_FALSE(isHoleBd(mesh, rim));
  EXPECT_FALSE(isHoleBd(mesh, {}));
  std::vector<HEdgeId> twins;
  for (HEdgeId x : holes::rimOf(mesh, h)) twins.push_back(twin(x));
  EXPECT_FALSE(isHoleBd(mesh, twins));
  rim = holes::rimOf(mesh, h);
  rim.pop_back();
  EXPECT_FALSE(isHoleBd(mesh, rim));
}

// Too long to plan, but flat: triangulated on the rim, not fanned.
TEST(HoleFill, LongFlatRimsAreTriangulatedNotFanned) {
  Tessel mesh = holes::openSphere(3, kMaxPlannedRimEdges + 1, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  FillHoleParams params;
  const HoleFillPlan plan = getHoleFillPlan(mesh, h, params);
  EXPECT_EQ(plan.items.size(), size_t(kMaxPlannedRimEdges + 1 - 3));
  EXPECT_EQ(plan.numTriangles, kMaxPlannedRimEdges + 1 - 2);
}

namespace {

// An open tube over a U-shaped outline of `points` corners, z from 0 to 1.
Tessel uTube(int points) {
  const std::vector<Vector2d> corners = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  double perimeter = 0;
  for (size_t k = 0; k < corners.size(); ++k) perimeter += (corners[(k + 1) % corners.size()] - corners[k]).length();
  std::vector<double> coords;
  size_t side = 0;
  double along = 0;
  for (int i = 0; i < points; ++i) {
    const double s = perimeter * i / points;
    while (side + 1 < corners.size() && along + (corners[side + 1] - corners[side]).length() <= s) {
      along += (corners[(side + 1) % corners.size()] - corners[side]).length();
      ++side;
    }
    const Vector2d a = corners[side], b = corners[(side + 1) % corners.size()];
    const Vector2d p = a + (b - a) * ((s - along) / (b - a).length());
    coords.insert(coords.end(), {p.x, p.y, 0.0, p.x, p.y, 1.0});
  }
  std::vector<int> faces;
  for (int i = 0; i < points; ++i) {
    const int j = (i + 1) % points;
    faces.insert(faces.end(), {2 * i, 2 * j, 2 * j + 1, 2 * i, 2 * j + 1, 2 * i + 1});
  }
  return Tessel(coords, faces);
}

}  // namespace

// A fan about the centroid of a U, or a plan whose diagonals leave the
// polygon, folds in the rim's own plane, where no crossing test sees it: the
// flat fill covers the outline exactly once, past the table's reach too.
TEST(HoleFill, PlanarRimsOfAnyLengthAreFilledFlat) {
  for (const int points : {400, kMaxPlannedRimEdges + 200}) {
    Tessel mesh = uTube(points);
    HEdgeId bottom;
    for (EdgeId e : mesh.EdgeIndicesIter())
      if (mesh.IsBoundary(e)) {
        const HEdgeId x = mesh.HELeft(hedgeOf(e, 0)).isValid() ? hedgeOf(e, 1) : hedgeOf(e, 0);
        if (mesh.HEOrgPos(x).z == 0) bottom = x;
      }
    ASSERT_TRUE(bottom.isValid());
    // Asked for the fan, which would fold here, the planner fills flat too.
    FillHoleParams fan;
    fan.fanFill = true;
    EXPECT_EQ(getHoleFillPlan(mesh, bottom, fan).numTriangles, points - 2) << points;
    FaceBitSet created;
    FillHoleParams params;
    params.metric = getMinAreaMetric(mesh);
    params.outNewFaces = &created;
    fillHole(mesh, bottom, params);
    EXPECT_EQ(created.count(), size_t(points - 2)) << points;
    double area = 0, upward = 0;
    for (FaceId f : created) {
      const Triangle3d t = mesh.GetTriangle3D(f);
      const Vector3d normal = cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
      area += 0.5 * normal.length();
      upward += 0.5 * normal.z;
    }
    EXPECT_NEAR(area, 700, 1e-6) << points;
    EXPECT_NEAR(std::fabs(upward), 700, 1e-6) << points;  // no face turned over
    EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  }
}

TEST(HoleFillExecution, ArbitraryPlansNeverBreakTheMesh) {
  const Tessel original = holes::openSphere(4, 9, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(original);
  const std::vector<HEdgeId> rim = holes::rimOf(original, h);
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    Tessel mesh = original;
    HoleFillPlan plan;
    const int items = int(rng() % 9);
    for (int i = 0; i < items; ++i) {
      auto ref = [&] {
        const unsigned pick = rng() % 10;
        if (pick < 6) return rim[rng() % rim.size()].id;             // a rim half-edge
        if (pick < 9) return -int(rng() % unsigned(items + 1)) - 1;  // an item, maybe a later one
        return int(rng() % 2000) - 1000;                             // anything at all
      };
      plan.items.emplace_back(ref(), ref());
    }
    FaceBitSet created;
    executeHoleFillPlan(mesh, h, plan, &created, nullptr);
    ASSERT_EQ(testmesh::checkConsistency(mesh), "") << round;
    // Only faces were added, each on the rim's vertices; no faceless edge stays.
    ASSERT_EQ(mesh.ValidVertexCount(), original.ValidVertexCount() + (items == 0 ? 1 : 0)) << round;
    for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) ASSERT_FALSE(mesh.IsNew(EdgeId(e))) << round;
    ASSERT_EQ(mesh.ValidFaceCount(), original.ValidFaceCount() + created.count()) << round;
  }
}

TEST(HoleFill, PlanDoesNotDependOnTheThreadCount) {
  auto bumpy = [](Tessel mesh) {
    for (VertId v : mesh.VertexIndicesIter()) {
      const Vector3d p = mesh.GetVertex(v);
      mesh.SetVertex(v, p * (1 + 0.1 * std::sin(7 * std::atan2(p.y, p.x))));
    }
    return mesh;
  };
  // All threads, then one, two and three: with few threads the jobs of a
  // span wait for each other's cells.
  auto expectSamePlan = [](const Tessel& mesh, const FillHoleParams& params, int triangles, bool fewThreads) {
    const HEdgeId h = holes::firstHoleHalfEdge(mesh);
    const HoleFillPlan parallel = getHoleFillPlan(mesh, h, params);
    EXPECT_EQ(parallel.numTriangles, triangles);
    for (int threads : {1, 2, 3}) {
      if (threads > 1 && !fewThreads) break;
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      EXPECT_EQ(getHoleFillPlan(mesh, h, params).items, parallel.items) << threads << " threads";
    }
    if (!fewThreads) return;
    // Several plans at once share the workers: each table gets threads as
    // the others let them go, none for a while, and still completes.
    std::vector<HoleFillPlan> plans(4);
    tbb::parallel_for(0, 4, [&](int k) { plans[size_t(k)] = getHoleFillPlan(mesh, h, params); });
    for (const HoleFillPlan& plan : plans) EXPECT_EQ(plan.items, parallel.items) << "plans at once";
  };
  // A bumpy 120-edge rim, so that many cells have close competitors.
  const Tessel mesh = bumpy(holes::openSphere(6, 120, true, false));
  for (const FillHoleMetric& metric : {getUniversalMetric(mesh), getMinAreaMetric(mesh)}) {
    FillHoleParams params;
    params.metric = metric;
    params.duplicateEdgePolicy = 2;
    expectSamePlan(mesh, params, 118, false);
  }
  // Past 400 edges the long spans of the table are filled in parallel.
  const Tessel longRim = bumpy(holes::openSphere(4, 600, true, false));
  for (const FillHoleMetric& metric : {getUniversalMetric(longRim), getMinAreaMetric(longRim)}) {
    FillHoleParams params;
    params.metric = metric;
    expectSamePlan(longRim, params, 598, true);
  }
}

TEST(HoleFill, NamedMetricsPlanAsTheirMembersCalledOneByOne) {
  // The planner evaluates the named metrics on the rim's positions and drops
  // candidates that cannot win; a metric holding the same members behind
  // other callables is evaluated call by call in order. Both must choose
  // the same plan, on a rim long enough for sampled spans.
  for (int segments : {120, 300}) {
    Tessel mesh = holes::openSphere(8, segments, true, false);
    for (VertId v : mesh.VertexIndicesIter()) {
      const Vector3d p = mesh.GetVertex(v);
      const double phi = std::atan2(p.y, p.x);
      mesh.SetVertex(v, p * (1 + 0.1 * std::sin(7 * phi) + 0.03 * std::cos(23 * phi)));
    }
    const HEdgeId h = holes::firstHoleHalfEdge(mesh);
    const std::pair<const char*, FillHoleMetric> named[] = {{"circumscribed", getCircumscribedMetric(mesh)},
                                                            {"least area", getMinAreaMetric(mesh)},
                                                            {"least angle", getMinTriAngleMetric(mesh)},
                                                            {"universal", getUniversalMetric(mesh)}};
    for (const auto& [name, metric] : named)
      for (int policy : {0, 2}) {
        FillHoleMetric called;
        if (metric.triangleMetric)
          called.triangleMetric = [m = metric.triangleMetric](VertId a, VertId b, VertId c) { return m(a, b, c); };
        if (metric.edgeMetric)
          called.edgeMetric = [m = metric.edgeMetric](VertId a, VertId b, VertId c, VertId d) {
            return m(a, b, c, d);
          };
        FillHoleParams params;
        params.duplicateEdgePolicy = policy;
        params.metric = metric;
        const HoleFillPlan fast = getHoleFillPlan(mesh, h, params);
        params.metric = called;
        const HoleFillPlan reference = getHoleFillPlan(mesh, h, params);
        EXPECT_EQ(fast.items, reference.items) << name << ", " << segments << " edges, policy " << policy;
        EXPECT_EQ(fast.numTriangles, segments - 2) << name;
      }
  }
}

namespace {

// A bumpy grid over the unit square with the square hole [0.1, 0.9]^2, and
// apart from it a fine vertical sheet at x = 0.4913 standing in the hole.
Tessel gridWithSheet() {
  constexpr int kGrid = 251, kSheet = 160;
  std::vector<Vector3d> points;
  std::vector<Vector3i> faces;
  auto inHole = [](double x, double y) { return x > 0.1 && x < 0.9 && y > 0.1 && y < 0.9; };
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      const double x = c / double(kGrid - 1), y = r / double(kGrid - 1);
      points.emplace_back(x, y, 0.01 * std::sin(37 * x) * std::cos(29 * y));
    }
  for (int r = 0; r + 1 < kGrid; ++r)
    for (int c = 0; c + 1 < kGrid; ++c) {
      if (inHole((c + 0.5) / (kGrid - 1), (r + 0.5) / (kGrid - 1))) continue;
      const int a = r * kGrid + c;
      faces.emplace_back(a, a + 1, a + kGrid + 1);
      faces.emplace_back(a, a + kGrid + 1, a + kGrid);
    }
  const int base = int(points.size());
  for (int r = 0; r < kSheet; ++r)
    for (int c = 0; c < kSheet; ++c)
      points.emplace_back(0.4913, 0.3 + 0.4 * c / (kSheet - 1), -0.2 + 0.6 * r / (kSheet - 1));
  for (int r = 0; r + 1 < kSheet; ++r)
    for (int c = 0; c + 1 < kSheet; ++c) {
      const int a = base + r * kSheet + c;
      faces.emplace_back(a, a + 1, a + kSheet + 1);
      faces.emplace_back(a, a + kSheet + 1, a + kSheet);
    }
  return Tessel(points, faces);
}

}  // namespace

TEST(HolePatchCheck, EveryWayOfFindingTheSurfaceFlagsTheSameTriangles) {
  // A 30 x 30 lattice of small separate triangles over the hole; one column
  // of them passes through the sheet. They meet tens of thousands of faces
  // near them, so the check goes through a tree over the patch; with the
  // mesh's face tree current, the triangles walk that tree; one triangle at
  // a time, every near face is tested. All three must flag the same ones.
  Tessel mesh = gridWithSheet();
  constexpr int kSide = 30;
  auto lattice = [&](double z) {
    std::vector<alg::detail::PatchTriangle> out;
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        const Vector3d c(0.15 + 0.7 * i / (kSide - 1), 0.15 + 0.7 * j / (kSide - 1), z);
        out.push_back({mesh.AppendVertex(c + Vector3d(-0.01, 0, -0.01)),
                       mesh.AppendVertex(c + Vector3d(0.01, 0.005, 0)),
                       mesh.AppendVertex(c + Vector3d(0, -0.008, 0.012))});
      }
    return out;
  };
  std::vector<alg::detail::PatchTriangle> patch = lattice(0.1);
  auto boxOf = [&] {
    Box3d box;
    for (const auto& t : patch)
      for (VertId v : t) box.include(mesh.GetVertex(v));
    return box;
  };

  ASSERT_FALSE(mesh.HasCurrentAlgAABBTree());
  std::vector<char> byPatchTree, byMeshTree;
  EXPECT_TRUE(alg::detail::makeHolePatchCheck(mesh, boxOf())->collides(patch, &byPatchTree));
  std::vector<char> oneByOne;
  for (const auto& t : patch) oneByOne.push_back(alg::detail::holePatchCollides(mesh, {t}));
  (void)mesh.GetAlgAABBTree(true);
  ASSERT_TRUE(mesh.HasCurrentAlgAABBTree());
  EXPECT_TRUE(alg::detail::makeHolePatchCheck(mesh, boxOf())->collides(patch, &byMeshTree));

  // The column at x = 0.488 within the sheet's 0.3 .. 0.7 in y.
  EXPECT_EQ(std::count(byPatchTree.begin(), byPatchTree.end(), 1), 16);
  EXPECT_EQ(byPatchTree, byMeshTree);
  EXPECT_EQ(byPatchTree, oneByOne);

  // Above the sheet they cross nothing.
  patch = lattice(1.1);
  std::vector<char> none;
  EXPECT_FALSE(alg::detail::makeHolePatchCheck(mesh, boxOf())->collides(patch, &none));
  EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);

}
