/*
 * Tests a bounding-box tree over chosen mesh edges and the search for the nearest point on them. A
 * tree is built from a mesh and an edge bit set; the search then gets the end points of an edge
 * from a callback, a point list or a mesh, so the tree and the source of the end points must agree
 * on edge ids. Small fans of known edges give hand-worked answers, while a sphere and a scanned
 * tooth are compared with a scan of all chosen segments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTreePolyline.h"
#include "Tessel/math/Segment.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using alg::findProjectionOnPolyline;
using alg::PolylineProjectionResult;

namespace {

// Expected distSq when nothing is found under a limit of DBL_MAX, which is beyond the range of
// float.
const float kInf = std::numeric_limits<float>::infinity();

// A fan over the polyline points: vertices 0..n-1 are the points, vertex n an
// apex below them, and edge e runs from point e to point e + 1.
Tessel polylineFan(const std::vector<Vector3d>& points) {
  Tessel mesh;
  for (const Vector3d& p : points) mesh.AppendVertex(p);
  // The edges go in before any face so that edge i gets id i; the callbacks below use the id as an
  // index into the points.
  for (int i = 0; i + 1 < int(points.size()); ++i) EXPECT_EQ(mesh.AppendEdge(VertId(i), VertId(i + 1)).id, i);
  const VertId apex = mesh.AppendVertex(Vector3d(0, 0, -5));
  for (int i = 0; i + 1 < int(points.size()); ++i) EXPECT_TRUE(mesh.AppendFace(VertId(i), VertId(i + 1), apex).isValid());
  return mesh;
}

// Sets bits 0 to n - 1 without asking whether a mesh has such edges, so it can also produce bits
// for freed or absent slots.
EdgeBitSet firstEdges(int n) {
  EdgeBitSet set;
  for (int e = 0; e < n; ++e) set.setGrowing(size_t(e), true);
  return set;
}

Segment3d meshSegment(const Tessel& mesh, EdgeId e) {
  const auto ends = mesh.GetEdge(e);
  return Segment3d(mesh.GetVertex(ends[0]), mesh.GetVertex(ends[1]));
}

// The callback keeps a reference, so the mesh must outlive it.
alg::EdgeEndPointsFn endPointsIn(const Tessel& mesh) {
  return [&mesh](EdgeId e, Vector3d& a, Vector3d& b) {
    const auto ends = mesh.GetEdge(e);
    a = mesh.GetVertex(ends[0]);
    b = mesh.GetVertex(ends[1]);
  };
}

// The valid edges of a mesh whose end points `keep` accepts: as a bit set and
// as segments with their ids.
struct ChosenEdges {
  EdgeBitSet set;
  // Entry i here belongs to entry i of ids, and both follow ascending edge ids.
  std::vector<std::pair<Vector3d, Vector3d>> segments;
  std::vector<int> ids;
};

ChosenEdges chooseEdges(const Tessel& mesh, const std::function<bool(int, const Vector3d&, const Vector3d&)>& keep) {
  ChosenEdges chosen;
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) {
    // Freed slots are skipped before their end points are read.
    if (!mesh.Valid(EdgeId(e))) continue;
    const auto ends = mesh.GetEdge(EdgeId(e));
    const Vector3d a = mesh.GetVertex(ends[0]), b = mesh.GetVertex(ends[1]);
    if (!keep(e, a, b)) continue;
    chosen.set.setGrowing(size_t(e), true);
    chosen.segments.emplace_back(a, b);
    chosen.ids.push_back(e);
  }
  return chosen;
}

// Stays at edge -1 and DBL_MAX when there is no segment to scan.
struct Nearest {
  int edge = -1;
  double distSq = DBL_MAX;
};

// The nearest of the given segments by scanning them all.
Nearest bruteNearest(const Vector3d& p, const std::vector<std::pair<Vector3d, Vector3d>>& segments,
                     const std::vector<int>& ids) {
  Nearest best;
  for (size_t i = 0; i < segments.size(); ++i) {
    const double d = distanceSq(p, Segment3d(segments[i].first, segments[i].second).NearestPoint(p));
    // The strict comparison keeps the first of equally near segments.
    if (d < best.distSq) best = {ids[i], d};
  }
  return best;
}

// A found result against a full scan: the same distance, and a point that
// lies on the edge the result names, at the distance it reports.
void expectNearest(const PolylineProjectionResult& r, const Vector3d& p, const Nearest& brute,
                   const std::function<Segment3d(EdgeId)>& segmentOf) {
  ASSERT_TRUE(r.valid());
  EXPECT_NEAR(distanceSq(r.point, p), brute.distSq, 1e-12 * (1 + brute.distSq));
  // Looser than the check above because distSq carries only float precision; the point itself is
  // in double.
  EXPECT_NEAR(r.distSq, brute.distSq, 1e-6 * (1 + brute.distSq));
  // The edge id is not compared with brute.edge: where two edges share the nearest vertex, either
  // is a right answer.
  const Segment3d s = segmentOf(r.edge);
  EXPECT_NEAR(distance(s.NearestPoint(r.point), r.point), 0, 1e-9);
}

}  // namespace

TEST(AABBTreePolyline, LeavesAreTheChosenValidEdgesWithExactBoxes) {
  EXPECT_TRUE(AABBTreePolyline(testmesh::grid(2), EdgeBitSet()).empty());

  Tessel mesh = testmesh::grid(3);
  // Frees the edges that no other face uses, which leaves invalid slots among the raw edge ids.
  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  // Every slot, the freed ones too, and bits past the last slot.
  EdgeBitSet chosen = firstEdges(int(mesh.RawEdgeCount()) + 40);
  std::vector<int> expected;
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e)
    if (mesh.Valid(EdgeId(e))) expected.push_back(e);
  // Guards the test itself: without a freed slot, the filtering would go unchecked.
  ASSERT_LT(expected.size(), mesh.RawEdgeCount());

  const AABBTreePolyline tree(mesh, chosen);
  // A binary tree with n leaves has n - 1 inner nodes.
  ASSERT_EQ(tree.nodes().size(), 2 * expected.size() - 1);
  std::vector<int> leaves;
  for (const AABBTreePolyline::Node& n : tree.nodes()) {
    if (!n.leaf()) {
      // An inner box must be exactly the union of its children's boxes, with no padding.
      Box3d u = tree[n.l].box;
      u.include(tree[n.r].box);
      EXPECT_EQ(n.box, u);
      continue;
    }
    // In a leaf, l holds the edge id instead of a child index.
    leaves.push_back(n.l);
    const auto ends = mesh.GetEdge(n.leafId());
    Box3d exact;
    exact.include(mesh.GetVertex(ends[0]));
    exact.include(mesh.GetVertex(ends[1]));
    EXPECT_EQ(n.box, exact) << n.l;
  }
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves, expected);

  EdgeBitSet freedOnly;
  for (int e = 0; e < int(mesh.RawEdgeCount()) + 40; ++e)
    if (!mesh.Valid(EdgeId(e))) freedOnly.setGrowing(size_t(e), true);
  EXPECT_TRUE(AABBTreePolyline(mesh, freedOnly).empty());
}

TEST(FindProjectionOnPolyline, AgreesWithAFullScanOverChosenMeshEdges) {
  const Tessel mesh = testmesh::sphere(10, 14);
  const ChosenEdges chosen = chooseEdges(mesh, [](int e, const Vector3d&, const Vector3d&) { return e % 3 == 0; });
  const AABBTreePolyline tree(mesh, chosen.set);
  const alg::EdgeEndPointsFn fromMesh = endPointsIn(mesh);
  auto segmentOf = [&](EdgeId e) { return meshSegment(mesh, e); };

  // A rotation about (1, 2, 2) / 3 by 0.7, scaled by 1.5, and a shift.
  const double c = std::cos(0.7), s = std::sin(0.7);
  const Vector3d k(1.0 / 3, 2.0 / 3, 2.0 / 3);
  // Rodrigues' formula, which needs k to be of unit length; the matrix columns are the rotated
  // axes.
  auto rotated = [&](const Vector3d& v) { return c * v + s * cross(k, v) + (1 - c) * dot(k, v) * k; };
  const Affine3d xf(1.5 * Matrix3d::fromColumns(rotated({1, 0, 0}), rotated({0, 1, 0}), rotated({0, 0, 1})),
                    Vector3d(3, -1, 2));
  // The scan works on end points that are already moved, while the tree and the callback stay in
  // the mesh's own coordinates and the search is handed xf.
  std::vector<std::pair<Vector3d, Vector3d>> moved;
  for (const auto& [a, b] : chosen.segments) moved.emplace_back(xf(a), xf(b));
  auto movedSegment = [&](EdgeId e) {
    const Segment3d m = meshSegment(mesh, e);
    return Segment3d(xf(m.endPoint0()), xf(m.endPoint1()));
  };

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.6, 1.6);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const Vector3d p(u(rng), u(rng), u(rng));
    expectNearest(findProjectionOnPolyline(p, tree, fromMesh), p, bruteNearest(p, chosen.segments, chosen.ids),
                  segmentOf);
    // Rotation and uniform scaling keep the nearest edge the same, so without the shift this query
    // would only repeat the one above.
    const Vector3d q = xf(p) + Vector3d(0.1, 0, 0);
    expectNearest(findProjectionOnPolyline(q, tree, fromMesh, DBL_MAX, &xf), q, bruteNearest(q, moved, chosen.ids),
                  movedSegment);
  }

  // From the mesh's own vertices: 0 for the ends of chosen edges.
  for (int v = 0; v < int(mesh.RawVertexCount()); ++v) {
    SCOPED_TRACE(v);
    const Vector3d p = mesh.GetVertex(VertId(v));
    expectNearest(findProjectionOnPolyline(mesh, VertId(v), tree), p, bruteNearest(p, chosen.segments, chosen.ids),
                  segmentOf);
  }
}

TEST(FindProjectionOnPolyline, ProjectsOntoTheEdgesAcrossAPlaneOfARealTooth) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  const Box3d box = mesh.ComputeBoundBox();
  const double cut = box.center().z;
  // Keeps edges with one end below the cut and the other at or above it. An edge lying entirely in
  // the plane is left out, since both comparisons give false.
  const ChosenEdges across =
      chooseEdges(mesh, [cut](int, const Vector3d& a, const Vector3d& b) { return (a.z < cut) != (b.z < cut); });
  ASSERT_GT(across.ids.size(), 20u);
  const AABBTreePolyline tree(mesh, across.set);
  std::mt19937 rng(5);
  // Fractions of the box size, so queries reach a fifth of its size beyond either side.
  std::uniform_real_distribution<double> u(-0.2, 1.2);
  for (int i = 0; i < 500; ++i) {
    SCOPED_TRACE(i);
    const Vector3d p = box.min + mult(box.size(), Vector3d(u(rng), u(rng), u(rng)));
    expectNearest(findProjectionOnPolyline(p, tree, endPointsIn(mesh)), p,
                  bruteNearest(p, across.segments, across.ids), [&](EdgeId e) { return meshSegment(mesh, e); });
  }
}

TEST(FindProjectionOnPolyline, LimitsEmptyTreesAndWhenTheCallbackRuns) {
  // A roof of two edges: up from (0, 0, 0) to (10, 10, 0), then down to (20, 0, 0).
  const std::vector<Vector3d> points{{0, 0, 0}, {10, 10, 0}, {20, 0, 0}};
  const Tessel mesh = polylineFan(points);
  const AABBTreePolyline tree(mesh, firstEdges(2)), none;
  int calls = 0;
  const alg::EdgeEndPointsFn counted = [&](EdgeId e, Vector3d& a, Vector3d& b) {
    ++calls;
    a = points[size_t(e.id)];
    b = points[size_t(e.id) + 1];
  };
  const struct {
    const char* what;
    const AABBTreePolyline* tree;
    Vector3d p;
    // Both limits are squared distances. From (10, 30, 0) the root box is 20 away, and 400 exceeds
    // 100, so no end points are fetched. From (10, 0, 0), inside the box, both edges lie at
    // squared distance 50, over the limit of 10, which shows only after fetching them.
    double upper, lower;
    // -1 expects no edge; -2 accepts whichever edge is measured first.
    int edge;
    float distSq;
    int maxCalls;
  } cases[] = {
      {"empty tree", &none, {1, 2, 3}, DBL_MAX, 0, -1, kInf, 0},
      {"empty tree with a limit", &none, {1, 2, 3}, 4, 0, -1, 4, 0},
      {"root box beyond the limit", &tree, {10, 30, 0}, 100, 0, -1, 100, 0},
      {"inside the box, edges beyond the limit", &tree, {10, 0, 0}, 10, 0, -1, 10, 2},
      {"midpoint of edge 1", &tree, {15, 5, 0}, DBL_MAX, 0, 1, 0, 2},
      {"any edge will do", &tree, {15, 5, 0}, DBL_MAX, DBL_MAX, -2, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls = 0;
    const PolylineProjectionResult r = findProjectionOnPolyline(c.p, *c.tree, counted, c.upper, nullptr, c.lower);
    EXPECT_LE(calls, c.maxCalls);
    // With the lower limit at DBL_MAX the first measured edge ends the search, so the test fixes
    // the number of calls but not the edge, point or distance.
    if (c.edge == -2) {
      EXPECT_EQ(calls, 1);
      EXPECT_TRUE(r.valid());
      continue;
    }
    EXPECT_EQ(r.edge.id, c.edge);
    // A search that finds nothing reports its upper limit as distSq, so callers must test valid()
    // and not the distance.
    EXPECT_EQ(r.distSq, c.distSq);
    if (c.edge < 0) {
      EXPECT_EQ(r.point, Vector3d());
    }
  }
  const PolylineProjectionResult mid = findProjectionOnPolyline(Vector3d(15, 5, 0), tree, counted);
  EXPECT_EQ(mid.point, Vector3d(15, 5, 0));

  // Without a callback the search throws once it reaches a leaf, not before.
  EXPECT_THROW(findProjectionOnPolyline(Vector3d(), tree, alg::EdgeEndPointsFn()), std::bad_function_call);
  EXPECT_FALSE(findProjectionOnPolyline(Vector3d(), none, alg::EdgeEndPointsFn()).valid());
  // A callback that writes nothing measures a segment at the origin.
  const PolylineProjectionResult silent =
      findProjectionOnPolyline(Vector3d(3, 4, 0), tree, [](EdgeId, Vector3d&, Vector3d&) {});
  EXPECT_EQ(silent.point, Vector3d());
  // Both end points remain at the origin, and 3 * 3 + 4 * 4 = 25.
  EXPECT_EQ(silent.distSq, 25);
}

TEST(FindProjectionOnPolyline, PointListFormMeasuresFromItsQueryPointAndSkipsEdgesPastTheList) {
  const std::vector<Vector3d> points{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}, {-2, 1, 0}, {-2, 6, 0}};
  const Tessel mesh = polylineFan(points);
  const AABBTreePolyline tree(mesh, firstEdges(5));

  const struct {
    const char* what;
    // Edge e needs points e and e + 1, so a list of 5 rules out edge 4. The query (-3, 5, 0) then
    // falls to edge 3, at squared distance 12.5 in (-0.5, 2.5, 0), just ahead of edge 2 with 13 at
    // its end (0, 3, 0).
    size_t listSize;
    Vector3d p;
    int edge;
    Vector3d q;
  } cases[] = {
      {"full list", 6, {-3, 5, 0}, 4, {-2, 5, 0}},
      {"nearest edge lacks its end point", 5, {-3, 5, 0}, 3, {-0.5, 2.5, 0}},
      {"only the first point", 1, {1, 1, 1}, -1, {0, 0, 0}},
      {"empty list", 0, {1, 1, 1}, -1, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Vector3d> list(points.begin(), points.begin() + ptrdiff_t(c.listSize));
    const PolylineProjectionResult r = findProjectionOnPolyline(c.p, list, tree);
    EXPECT_EQ(r.edge.id, c.edge);
    EXPECT_NEAR(distance(r.point, c.q), 0, 1e-12);
  }

  // A zero-length edge is measured as the point where it lies.
  const alg::EdgeEndPointsFn pinched = [&](EdgeId e, Vector3d& a, Vector3d& b) {
    a = points[size_t(e.id)];
    b = points[size_t(e.id) + 1];
    // The pinched point lies on the original edge 1, so it is still inside the box that the tree
    // holds for that edge.
    if (e.id == 1) a = b = Vector3d(4, 1.5, 0);
  };
  const PolylineProjectionResult r = findProjectionOnPolyline(Vector3d(6, 1.5, 0), tree, pinched);
  EXPECT_EQ(r.edge.id, 1);
  EXPECT_EQ(r.point, Vector3d(4, 1.5, 0));
  // From x = 6 to x = 4 is 2, squared 4; edge 0 ends at (4, 0, 0), which is farther at 6.25.
  EXPECT_EQ(r.distSq, 4);

  // The mesh form sees the same segments as the full list.
  for (int v = 0; v < 6; ++v) {
    const PolylineProjectionResult fromVertex = findProjectionOnPolyline(mesh, VertId(v), tree);
    // Exactly 0, as each of the six points is an end of a chosen edge.
    EXPECT_EQ(fromVertex.distSq, 0) << v;
    EXPECT_EQ(fromVertex.point, points[size_t(v)]) << v;
  }
}

TEST(FindProjectionOnPolyline, MeshFormQueriesAndEdgesTheMeshDoesNotHave) {
  Tessel mesh = polylineFan({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  const AABBTreePolyline tree(mesh, firstEdges(2));
  // An allocated vertex without edges is a query point; a bad id gives the origin.
  const VertId lone = mesh.AppendVertex(Vector3d(5, 1, 0));
  const struct {
    VertId v;
    // The lone vertex (5, 1, 0) is 1 away from edge 1 at (4, 1, 0). The bad ids measure from the
    // origin, where edge 0 starts, hence edge 0 at distance 0.
    int edge;
    double distSq;
  } cases[] = {{lone, 1, 1}, {VertId(-1), 0, 0}, {VertId(1000), 0, 0}};
  for (const auto& c : cases) {
    const PolylineProjectionResult r = findProjectionOnPolyline(mesh, c.v, tree);
    EXPECT_EQ(r.edge.id, c.edge) << c.v.id;
    EXPECT_EQ(r.distSq, c.distSq) << c.v.id;
  }

  // A tree of a larger mesh searched against a smaller one: only edges that
  // the smaller mesh has are measured.
  const Tessel big = testmesh::sphere(8, 8);
  const AABBTreePolyline bigTree(big, firstEdges(int(big.RawEdgeCount())));
  const Tessel small = testmesh::triangle();
  for (int v = 0; v < 3; ++v) {
    const PolylineProjectionResult r = findProjectionOnPolyline(small, VertId(v), bigTree);
    // The boxes describe the larger mesh, so they may steer the search away from the nearest edge,
    // or from any edge at all. Only the validity of a reported edge is checked.
    EXPECT_TRUE(!r.valid() || small.Valid(r.edge)) << r.edge.id;
  }
}
