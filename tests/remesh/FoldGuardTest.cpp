#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/geometry/TriangleCollision.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Edge 0-1 with the faces (0, 1, 2) and (1, 0, 3).
Tessel quad(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return Tessel(std::vector<Vector3d>{a, b, c, d}, std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                                                                  {VertId(1), VertId(0), VertId(3)}});
}

size_t crossingPairs(const Tessel& m) { return alg::findSelfCollidingTrianglePairs(m)->size(); }

// The crossing tests by their plain definition: every face an edit makes
// against the other made faces and every face touching one of their corners
// (and one edge further when a made face swings more than 45 degrees from
// the one it replaces), the faces the edit removes left out, each pair by
// trianglesCollide.
struct MadeFace {
  Index<VertId, 3> v;
  Vector3d p[3];
};

bool swingsFar(const Vector3d& before, const Vector3d& after) {
  const double d = dot(before, after);
  return d <= 0 || d * d < 0.5 * before.lengthSq() * after.lengthSq();
}

bool plainCrossing(const Tessel& mesh, const std::vector<MadeFace>& made, const std::set<FaceId>& removed,
                   bool wide) {
  std::set<VertId> corners;
  for (const MadeFace& m : made)
    for (const VertId v : m.v) corners.insert(v);
  if (wide)
    for (const VertId v : std::set<VertId>(corners))
      for (const VertId w : mesh.VertexVertexIter(v)) corners.insert(w);
  std::set<FaceId> near;
  for (const VertId v : corners)
    for (const FaceId f : mesh.VertexFaceIter(v))
      if (!removed.count(f)) near.insert(f);
  for (size_t i = 0; i < made.size(); ++i) {
    for (size_t j = i + 1; j < made.size(); ++j)
      if (alg::detail::trianglesCollide(made[i].v, made[i].p, made[j].v, made[j].p)) return true;
    for (const FaceId f : near) {
      const Index<VertId, 3> k = mesh.GetFaceVerts(f);
      const Vector3d q[3] = {mesh.GetVertex(k[0]), mesh.GetVertex(k[1]), mesh.GetVertex(k[2])};
      if (alg::detail::trianglesCollide(made[i].v, made[i].p, k, q)) return true;
    }
  }
  return false;
}

bool plainCollapseCrossing(const Tessel& mesh, VertId kept, VertId removed, const Vector3d& p) {
  std::vector<MadeFace> made;
  std::set<FaceId> gone;
  bool wide = false;
  for (const VertId v : {kept, removed})
    for (const FaceId f : mesh.VertexFaceIter(v)) {
      if (!gone.insert(f).second) continue;
      MadeFace m{mesh.GetFaceVerts(f), {}};
      Vector3d was[3];
      bool hasKept = false, hasRemoved = false;
      for (int i = 0; i < 3; ++i) {
        was[i] = mesh.GetVertex(m.v[i]);
        hasKept = hasKept || m.v[i] == kept;
        hasRemoved = hasRemoved || m.v[i] == removed;
        if (m.v[i] == removed) m.v[i] = kept;
        m.p[i] = m.v[i] == kept ? p : was[i];
      }
      if (hasKept && hasRemoved) continue;
      wide = wide || swingsFar(cross(was[1] - was[0], was[2] - was[0]), cross(m.p[1] - m.p[0], m.p[2] - m.p[0]));
      made.push_back(m);
    }
  return plainCrossing(mesh, made, gone, wide);
}

bool plainFlipCrossing(const Tessel& mesh, EdgeId e) {
  const HEdgeId h = hedgeOf(e, 0);
  const FaceId left = mesh.HELeft(h), right = mesh.HERight(h);
  if (!left.isValid() || !right.isValid()) return true;
  const VertId a = mesh.HEOrg(h), b = mesh.HEDest(h);
  const VertId c = mesh.HEDest(mesh.HENext(h)), d = mesh.HEDest(mesh.HENext(twin(h)));
  std::vector<MadeFace> made;
  bool wide = false;
  for (const Index<VertId, 3>& k : {Index<VertId, 3>{c, d, b}, Index<VertId, 3>{d, c, a}}) {
    MadeFace m{k, {mesh.GetVertex(k[0]), mesh.GetVertex(k[1]), mesh.GetVertex(k[2])}};
    const Vector3d n = cross(m.p[1] - m.p[0], m.p[2] - m.p[0]);
    wide = wide || swingsFar(mesh.GetFaceNormal(left, false), n) || swingsFar(mesh.GetFaceNormal(right, false), n);
    made.push_back(m);
  }
  return plainCrossing(mesh, made, {left, right}, wide);
}

bool plainMoveCrossing(const Tessel& mesh, VertId v, const Vector3d& p) {
  std::vector<MadeFace> made;
  std::set<FaceId> moved;
  for (const FaceId f : mesh.VertexFaceIter(v)) {
    moved.insert(f);
    MadeFace m{mesh.GetFaceVerts(f), {}};
    for (int i = 0; i < 3; ++i) m.p[i] = m.v[i] == v ? p : mesh.GetVertex(m.v[i]);
    made.push_back(m);
  }
  return plainCrossing(mesh, made, moved, false);
}

// Random collapses, flips and moves, from none to several edge lengths away,
// each checked against the plain definition; counts the answers of each kind.
void expectPlainAnswers(const Tessel& mesh, int trials, unsigned seed, int (&crossing)[3], int (&free)[3]) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pickEdge(0, int(mesh.RawEdgeCount()) - 1);
  std::uniform_real_distribution<double> unit(-1, 1), share(0, 1);
  for (int trial = 0; trial < trials; ++trial) {
    const EdgeId e(pickEdge(rng));
    if (!mesh.Valid(e)) continue;
    const HEdgeId h = hedgeOf(e, 0);
    const VertId a = mesh.HEOrg(h), b = mesh.HEDest(h);
    const Vector3d pa = mesh.GetVertex(a), pb = mesh.GetVertex(b);
    const double shift = 3 * share(rng) * share(rng) * distance(pa, pb);
    const Vector3d step = shift * Vector3d(unit(rng), unit(rng), unit(rng));
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const int kind = trial % 3;
    bool got = false, expected = false;
    if (kind == 0) {
      const Vector3d p = 0.5 * (pa + pb) + step;
      got = collapseWouldCross(mesh, a, b, p);
      expected = plainCollapseCrossing(mesh, a, b, p);
    } else if (kind == 1) {
      got = flipWouldCross(mesh, e);
      expected = plainFlipCrossing(mesh, e);
    } else {
      got = moveWouldCross(mesh, a, pa + step);
      expected = plainMoveCrossing(mesh, a, pa + step);
    }
    ASSERT_EQ(got, expected);
    (expected ? crossing : free)[kind] += 1;
  }
}

}  // namespace

TEST(FoldGuard, FlipIsRefusedUnlessTheQuadrangleIsConvexAndNoFaceTurnsOver) {
  const Vector3d a{-2, 0, 0}, b{2, 0, 0};
  const struct {
    const char* what;
    Vector3d c, d;
    bool folds;
  } cases[] = {
      {"flat rhombus", {0, 1, 0}, {0, -1, 0}, false},
      {"dart: d beyond the line through a and c", {-1, 1, 0}, {-3, -0.2, 0}, true},
      {"flat but reflex at b", {2.5, 1, 0}, {2.5, -1, 0}, true},
      {"mild ridge", {0, 1, 0.3}, {0, -1, 0.3}, false},
      // Both new faces stay convex in the mean plane, yet one turns 90 degrees
      // or more from an old face: the old faces meet at a sharp crease.
      {"new face turned over against an old one", {0, 0.05, -0.05}, {0, -1, -1.5}, true},
      {"cap: c on the edge, the flip removes it", {0, 0, 0}, {0, -1, 0}, false},
      {"both faces degenerate", {0.5, 0, 0}, {-0.5, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flipWouldFold(a, b, c.c, c.d), c.folds);
    const Tessel m = quad(a, b, c.c, c.d);
    EXPECT_EQ(flipWouldFold(m, m.FindEdge(VertId(0), VertId(1))), c.folds);
  }
  // A boundary edge has nothing to flip to.
  const Tessel m = quad(a, b, {0, 1, 0}, {0, -1, 0});
  EXPECT_TRUE(flipWouldFold(m, m.FindEdge(VertId(0), VertId(2))));
}

TEST(FoldGuard, CollapseThatTurnsASurvivingFaceOverIsRefused) {
  // Fan of 8 around vertex 0 in z = 0; rim vertices 1..8 on the unit circle.
  Tessel fan = testmesh::fan(8, true);
  const VertId centre(0), rim(1);
  EXPECT_FALSE(collapseWouldFold(fan, rim, centre, fan.GetVertex(rim)));
  EXPECT_FALSE(collapseWouldFold(fan, centre, rim, 0.5 * fan.GetVertex(rim)));
  // Pushed past the opposite rim, the far faces turn over.
  EXPECT_TRUE(collapseWouldFold(fan, centre, rim, -1.5 * fan.GetVertex(rim)));
  // A reflex rim: rim vertex 5 (opposite 1) pulled inside beyond the centre
  // makes the collapse of 0 into 1 fold the faces at vertex 5.
  fan.SetVertex(VertId(5), {0.2, 0, 0});
  EXPECT_TRUE(collapseWouldFold(fan, rim, centre, fan.GetVertex(rim)));
}

TEST(FoldGuard, FlipWhoseNewFacePassesThroughANeighbourIsFound) {
  // A valley a-b between c and d whose flip is convex and turns nothing over,
  // and a face hanging from c whose edge e-g pierces the new face (c, d, b).
  const Vector3d a{-2, 0, 0}, b{2, 0, 0}, c{0, 1, 1}, d{0, -1, 1};
  const Vector3d centroid = (c + d + b) / 3.0, n = cross(d - c, b - c).normalized();
  const Vector3d e = centroid + 0.5 * n, g = centroid - 0.5 * n;
  const Tessel m(std::vector<Vector3d>{a, b, c, d, e, g},
                 std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                               {VertId(1), VertId(0), VertId(3)},
                                               {VertId(2), VertId(4), VertId(5)}});
  ASSERT_EQ(crossingPairs(m), 0u);
  const EdgeId ab = m.FindEdge(VertId(0), VertId(1));
  EXPECT_FALSE(flipWouldFold(m, ab));
  EXPECT_TRUE(flipWouldCross(m, ab));
  // Without the hanging face the same flip is free.
  const Tessel alone = quad(a, b, c, d);
  EXPECT_FALSE(flipWouldCross(alone, alone.FindEdge(VertId(0), VertId(1))));
}

TEST(FoldGuard, UndoShortensOnlyTheMovesThatTurnFacesOver) {
  Tessel grid = testmesh::grid(6);
  const VertId inner(8), other(30);
  const Vector3d p = grid.GetVertex(inner), q = grid.GetVertex(other);
  FoldGuard guard(grid);
  // One vertex thrown three cells sideways: its ring turns over. Another
  // moves a little and stays.
  grid.SetVertex(inner, p + Vector3d{3, 0, 0});
  grid.SetVertex(other, q + Vector3d{0.1, 0.1, 0.05});
  EXPECT_EQ(guard.undo(grid), 1);
  EXPECT_EQ(grid.GetVertex(other), q + Vector3d(0.1, 0.1, 0.05));
  const Vector3d now = grid.GetVertex(inner);
  EXPECT_LT(distance(now, p), 3.0);
  EXPECT_FALSE(moveWouldFold(grid, inner, now));
  for (FaceId f : grid.GetValidFaces()) EXPECT_GT(grid.GetFaceNormal(f, false).z, 0) << f.id;
  EXPECT_EQ(crossingPairs(grid), 0u);
}

TEST(FoldGuard, MoveCrossesExactlyWhenTheSelfIntersectionSearchFindsANearbyPair) {
  // Random moves on a small sphere, many of them far enough to pierce the
  // ring: the guard must agree with the exact search over the pairs it owns,
  // a moved face with another moved face or a face at one of their corners.
  Tessel mesh = testmesh::sphere(8, 12, 1.0);
  ASSERT_EQ(crossingPairs(mesh), 0u);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(0, int(mesh.RawVertexCount()) - 1);
  std::uniform_real_distribution<double> shift(-0.6, 0.6);
  int crossing = 0, free = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const VertId v(pick(rng));
    const Vector3d p = mesh.GetVertex(v) + Vector3d(shift(rng), shift(rng), shift(rng));
    std::set<FaceId> moved, near;
    for (const FaceId f : mesh.VertexFaceIter(v)) moved.insert(f);
    for (const FaceId f : moved)
      for (const VertId c : mesh.GetFaceVerts(f))
        for (const FaceId g : mesh.VertexFaceIter(c)) near.insert(g);
    Tessel after = mesh;
    after.SetVertex(v, p);
    bool expected = false;
    const auto pairs = alg::findSelfCollidingTrianglePairs(after);
    ASSERT_TRUE(pairs);
    for (const alg::FacePair& pair : *pairs) {
      const bool a = moved.count(pair[0]) > 0, b = moved.count(pair[1]) > 0;
      expected = expected || (a && near.count(pair[1])) || (b && near.count(pair[0]));
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    EXPECT_EQ(moveWouldCross(mesh, v, p), expected);
    (expected ? crossing : free) += 1;
  }
  EXPECT_GT(crossing, 20);
  EXPECT_GT(free, 20);
}

TEST(FoldGuard, CrossingAnswersMatchThePlainPairwiseDefinition) {
  // Small fixtures where the edits tangle often: a bumpy sphere, a flat grid
  // (coplanar faces), a crumpled grid with corners snapped to a coarse
  // lattice (needles, coincident corners, folds) and fans.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(-1, 1);
  int crossing[3] = {0, 0, 0}, free[3] = {0, 0, 0};
  for (int k = 0; k < 24; ++k) {
    Tessel m = k % 4 == 0 ? testmesh::sphere(6 + k % 3, 9, 1.0) : k % 4 == 3 ? testmesh::fan(5 + k % 6, k % 2 == 0)
                                                                              : testmesh::grid(6);
    const double noise = k % 4 == 1 ? 0.0 : 0.25;
    for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
      if (!m.Valid(v)) continue;
      Vector3d p = m.GetVertex(v) + noise * Vector3d(unit(rng), unit(rng), unit(rng));
      if (k % 4 == 2) p = Vector3d(std::round(p.x * 2), std::round(p.y * 2), std::round(p.z * 4)) / 2.0;
      m.SetVertex(v, p);
    }
    SCOPED_TRACE(testing::Message() << "fixture " << k);
    expectPlainAnswers(m, 300, 100 + unsigned(k), crossing, free);
  }
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_GT(crossing[kind], 50) << kind;
    EXPECT_GT(free[kind], 50) << kind;
  }
}

TEST(FoldGuard, CrossingAnswersMatchThePlainDefinitionOnARealArch) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_scan.obj");
  const Tessel arch = testdata::readObj(path);
  int crossing[3] = {0, 0, 0}, free[3] = {0, 0, 0};
  expectPlainAnswers(arch, 6000, 7, crossing, free);
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_GT(crossing[kind], 20) << kind;
    EXPECT_GT(free[kind], 500) << kind;
  }
}
