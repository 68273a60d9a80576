/*
 * Checks that a point stored as the two end vertices of an edge plus a position between them can
 * still be found once that edge has been split. A record is built from a half-edge and a
 * parameter, the mesh may then change, and the lookup answers with the sub-edge that now holds the
 * point and the position rescaled to it. Points at a vertex, unknown edges and walks that cannot
 * arrive must give false instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/SurfaceEdgeSplit.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

VertId v(int i) { return VertId(i); }

struct Found {
  bool ok = false;
  VertId first, second;
  double s = -1;
};

Found locate(const Tessel& mesh, const SurfaceEdgeSplitInfo& rec) {
  Found f;
  f.ok = rec.getSplitInfo(mesh, f.first, f.second, f.s);
  return f;
}

// Holds the record by reference, so the record has to outlive the list it is passed in; the
// callers use named locals.
struct Expected {
  const char* what;
  const SurfaceEdgeSplitInfo& rec;
  VertId first, second;
  double param;
};

// A failed ASSERT leaves only this helper, so the calling test goes on with its next step.
void expectFound(const Tessel& mesh, std::initializer_list<Expected> cases) {
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.what);
    const Found f = locate(mesh, c.rec);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.first, c.first);
    EXPECT_EQ(f.second, c.second);
    EXPECT_NEAR(f.s, c.param, 1e-12);
  }
}

}  // namespace

TEST(SurfaceEdgeSplit, RecordsNameTheEndAPointLiesAt) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(v(4), v(5));
  const double eps = kSurfacePointEps;
  // The end zones are closed: t equal to eps still belongs to vertex 4, while the next larger
  // double already lies inside the edge. A vert of -1 stands for no vertex.
  const struct {
    double t;
    int vert;
  } cases[] = {{0, 4}, {eps, 4}, {std::nextafter(eps, 1.0), -1}, {0.5, -1}, {1 - eps, 5}, {1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const SurfaceEdgeSplitInfo rec(mesh, MeshEdgePoint(h, c.t));
    EXPECT_EQ(rec.org, v(4));
    EXPECT_EQ(rec.dest, v(5));
    EXPECT_EQ(rec.t, c.t);
    EXPECT_EQ(rec.inVertex(), v(c.vert));
    const Found f = locate(mesh, rec);
    EXPECT_EQ(f.ok, c.vert < 0);  // a point at a vertex needs no split
    if (f.ok) {
      EXPECT_EQ(f.first, v(4));
      EXPECT_EQ(f.second, v(5));
      EXPECT_EQ(f.s, c.t);
    }
  }
  const SurfaceEdgeSplitInfo none(mesh, MeshEdgePoint(HEdgeId(9999), 0.5));
  EXPECT_EQ(none.org, VertId());
  EXPECT_FALSE(locate(mesh, none).ok);
}

// Edge 4-5 split at its middle s, then 4-s split at its middle q: the walk
// follows the sub-edges from 4.
TEST(SurfaceEdgeSplit, FindsTheSubEdgeAfterSplits) {
  Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(v(4), v(5));
  // All four records are taken while h still spans 4 to 5, so their parameters refer to the whole
  // edge.
  const SurfaceEdgeSplitInfo quarter(mesh, {h, 0.25}), threeQuarters(mesh, {h, 0.75}), tenth(mesh, {h, 0.1}),
      sixTenths(mesh, {h, 0.6});
  SplitEdgeInfo info;
  ASSERT_EQ(mesh.SplitEdge(v(4), v(5), info, 0.5), MeshResult::Ok);
  const VertId s = info.s;
  // With s at 0.5, the point 0.25 lies at 0.25 / 0.5 = 0.5 of 4-s, and 0.75 at (0.75 - 0.5) / 0.5
  // = 0.5 of s-5.
  expectFound(mesh, {{"0.25", quarter, v(4), s, 0.5}, {"0.75", threeQuarters, s, v(5), 0.5}});

  ASSERT_EQ(mesh.SplitEdge(v(4), s, info, 0.5), MeshResult::Ok);
  const VertId q = info.s;
  // Now q sits at 0.25 of the old edge, so 0.1 becomes 0.1 / 0.25 = 0.4 on 4-q, and 0.6 becomes
  // (0.6 - 0.5) / 0.5 = 0.2 on s-5.
  expectFound(mesh, {{"0.1", tenth, v(4), q, 0.4}, {"0.6", sixTenths, s, v(5), 0.2}});
}

// org's only neighbours point away from dest and lead straight back to org,
// so the walk swings between two vertices; it gives up instead of hanging.
TEST(SurfaceEdgeSplit, WalkThatNeverArrivesEndsWithFalse) {
  const Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {-1, -1, 0}, {2, 0, 0}, {1, 1, 0}},
                    std::vector<int>{0, 2, 3, 1, 4, 5});
  SurfaceEdgeSplitInfo rec;
  rec.org = v(0);
  rec.dest = v(1);
  rec.t = 0.5;
  Found f;
  // The marker 77 shows that a failed lookup leaves the vertex outputs unwritten.
  f.first = f.second = v(77);
  f.ok = rec.getSplitInfo(mesh, f.first, f.second, f.s);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.first, v(77));

  const Tessel lone(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, std::vector<int>{0, 1, 2});
  rec.org = v(3);  // no neighbours
  rec.dest = v(1);
  EXPECT_FALSE(locate(lone, rec).ok);
}

TEST(SurfaceEdgeSplit, ConvertsWholePaths) {
  const Tessel mesh = testmesh::grid(2);
  EXPECT_TRUE(convertSplitInfo(mesh, std::vector<MeshEdgePoint>{}).empty());
  const HEdgeId h = mesh.HalfEdge(v(0), v(1)), g = mesh.HalfEdge(v(4), v(8));
  // The empty path in the middle must keep its slot, or the results would no longer line up with
  // the inputs.
  const std::vector<std::vector<MeshEdgePoint>> paths{{{h, 0.5}, {g, 0}}, {}, {{g, 0.3}}};
  const auto out = convertSplitInfo(mesh, paths);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(out[i].size(), paths[i].size());
  EXPECT_EQ(out[0][0].org, v(0));
  EXPECT_EQ(out[0][1].inVertex(), v(4));
  EXPECT_EQ(out[2][0].dest, v(8));
}

TEST(SurfaceEdgeSplit, IntersectionCheckIsNotImplemented) {
  const Tessel mesh = testmesh::grid(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(checkIntersection(mesh, {}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Assertion failed: false, file AlgSurfacePathStruct.cpp, line 120\nMessage: Not implementationed\n");
}
