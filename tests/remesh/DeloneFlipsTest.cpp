/*
 * Checks the Delaunay edge flips from the bottom up: first the circumcircle and the unfolded
 * crossing, then the decision about one edge, then whole passes and the repair of a vertex ring.
 * The decision functions return true when the edge is to stay, and false when it should be
 * flipped. Most cases use quad, where the edge in question joins vertices 0 and 1 and a flip would
 * join 2 and 3.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/DeloneFlips.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Two triangles (0, 1, 2) and (1, 0, 3) sharing the edge 0-1.
Tessel quad(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  // The two faces run along the shared edge in opposite directions, as neighbours with the same
  // orientation must.
  return Tessel(std::vector<Vector3d>{a, b, c, d}, std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                                                                  {VertId(1), VertId(0), VertId(3)}});
}

// Valid only until the flip, after which vertices 0 and 1 are no longer joined.
EdgeId diagonal(const Tessel& m) { return m.FindEdge(VertId(0), VertId(1)); }

bool joined(const Tessel& m, int a, int b) { return m.FindEdge(VertId(a), VertId(b)).isValid(); }

const alg::DeloneSettings kOpen{};

}  // namespace

TEST(DeloneFlips, CircumcircleDiameterOfShapes) {
  const struct {
    const char* what;
    Vector3d p, q, r;
    double d2;
  } cases[] = {
      {"right triangle", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, 8},
      {"two corners equal", {0, 0, 0}, {0, 0, 0}, {3, 4, 0}, 25},
      {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, INFINITY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the right triangle the hypotenuse is the diameter: 4 + 4 = 8. With two equal corners the
    // distance to the third is taken, 9 + 16 = 25. Corners on a line have no finite circle, and
    // infinity makes such a triangle worse than any other.
    EXPECT_DOUBLE_EQ(alg::circumcircleDiameterSq(c.p, c.q, c.r), c.d2);
  }
}

TEST(DeloneFlips, UnfoldedDiagonalCrossingOfASquareAndClampedShapes) {
  const Vector3d a{0, 0, 0}, c{2, 0, 0};
  // The result is the position along a-c where the other diagonal crosses, 0 at a and 1 at c. Here
  // it crosses at x = 1 of 2.
  EXPECT_DOUBLE_EQ(alg::unfoldedDiagonalCrossing(a, {1, -1, 0}, c, {1, 1, 0}), 0.5);
  // The crossing at x = 3 would give 1.5 and is clamped to 1; the next case, at x = -1, is clamped
  // to 0. A value at either end thus tells that the quadrangle is not convex.
  EXPECT_DOUBLE_EQ(alg::unfoldedDiagonalCrossing(a, {3, -1, 0}, c, {3, 1, 0}), 1.0);
  EXPECT_DOUBLE_EQ(alg::unfoldedDiagonalCrossing(a, {-1, -1, 0}, c, {-1, 1, 0}), 0.0);
  // Folded out of the plane the crossing is measured after unfolding.
  EXPECT_NEAR(alg::unfoldedDiagonalCrossing(a, {1, 0, -1}, c, {1, 1, 0}), 0.5, 1e-12);
}

TEST(DeloneFlips, RhombusFlipsToItsShortDiagonalAndTheSquareStays) {
  Tessel rhombus = quad({-2, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, -1, 0});
  // The squared circumcircle diameter of both triangles is 25 with the long diagonal and 6.25 with
  // the short one, so a single flip settles it.
  EXPECT_EQ(alg::makeDeloneEdgeFlips(rhombus, kOpen, 5), 1);
  EXPECT_TRUE(joined(rhombus, 2, 3));
  EXPECT_FALSE(joined(rhombus, 0, 1));
  EXPECT_TRUE(testmesh::consistent(rhombus));

  Tessel square = quad({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0});
  // All four corners lie on one circle, so both diagonals are equally good. A tie must keep the
  // edge, or the passes would flip it back and forth.
  EXPECT_EQ(alg::makeDeloneEdgeFlips(square, kOpen, 5), 0);
  EXPECT_TRUE(joined(square, 0, 1));
}

TEST(DeloneFlips, GeometricVetoes) {
  // The decision for the edge 0-1 of quads whose circumcircles all ask for a flip.
  const Vector3d a{-2, 0, 0}, b{2, 0, 0};
  // The second shape has both corners at x = 2.5, beyond the end of the edge at 2, so the new
  // diagonal would miss it. In the ridges the faces meet at about 113 degrees, far past a limit of
  // 0.1 radians, while 2 pi is more than any change can exceed.
  const struct {
    const char* what;
    Vector3d c, d;
    double maxAngle;
    bool stays;
  } cases[] = {
      {"flat rhombus", {0, 1, 0}, {0, -1, 0}, 0.1, false},
      {"not convex when unfolded", {2.5, 1, 0}, {2.5, -1, 0}, 10, true},
      {"sharp ridge under a tight angle limit", {0, 1, -1.5}, {0, -1, -1.5}, 0.1, true},
      {"sharp ridge without an angle limit", {0, 1, -1.5}, {0, -1, -1.5}, 2 * std::numbers::pi, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tessel m = quad(a, b, c.c, c.d);
    alg::DeloneSettings s;
    s.maxAngleChange = c.maxAngle;
    EXPECT_EQ(alg::checkDeloneQuadrangleInMesh(m, hedgeOf(diagonal(m), 0), s), c.stays);
  }
  // A thin triangle above the critical aspect ratio lifts the angle limit.
  const Tessel ridge = quad(a, b, {0, 0.05, -0.01}, {0, -1, -0.5});
  alg::DeloneSettings s;
  s.maxAngleChange = 0.1;
  EXPECT_TRUE(alg::checkDeloneQuadrangleInMesh(ridge, hedgeOf(diagonal(ridge), 0), s));
  s.criticalTriAspectRatio = 10;
  EXPECT_FALSE(alg::checkDeloneQuadrangleInMesh(ridge, hedgeOf(diagonal(ridge), 0), s));
  // The bare decision: a long diagonal goes, unless the new triangles would
  // face apart.
  EXPECT_FALSE(alg::checkDeloneQuadrangle({-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 1, 0}, 10));
  // The line from (0, -1) to (3, 0.2) meets the x axis at 2.5, past the end of the diagonal at 2,
  // so one of the new triangles would be turned over.
  EXPECT_TRUE(alg::checkDeloneQuadrangle({-2, 0, 0}, {0, -1, 0}, {2, 0, 0}, {3, 0.2, 0}, 10));
}

TEST(DeloneFlips, TopologicalVetoes) {
  // The rhombus asks for a flip by its shape, so where the edge stays below, the veto alone is the
  // reason.
  const Tessel m = quad({-2, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, -1, 0});
  const EdgeId e = diagonal(m);
  EdgeBitSet protectedEdges(m.RawEdgeCount());
  protectedEdges.set(e);
  FaceBitSet oneFace(m.RawFaceCount());
  oneFace.set(FaceId(0));
  VertBitSet far(m.RawVertexCount() + 5);
  // The set is larger than the mesh and its one bit lies past the last vertex, so it names no
  // corner of the quadrangle.
  far.set(VertId(int(m.RawVertexCount()) + 2));
  VertBitSet corner(m.RawVertexCount());
  corner.set(VertId(3));

  // The settings point to the sets above, which must stay alive while the table is used. A region
  // needs both faces of the edge, while one corner in vertsToCheck is enough. Half-edge 99 is out
  // of range, as five edges have ten halves.
  const struct {
    const char* what;
    alg::DeloneSettings s;
    HEdgeId h;
    bool stays;
  } cases[] = {
      {"open", {}, hedgeOf(e, 0), false},
      {"other side", {}, hedgeOf(e, 1), false},
      {"not flippable", {.notFlippable = &protectedEdges}, hedgeOf(e, 0), true},
      {"face outside the region", {.region = &oneFace}, hedgeOf(e, 0), true},
      {"no quadrangle corner to check", {.vertsToCheck = &far}, hedgeOf(e, 0), true},
      {"one corner to check", {.vertsToCheck = &corner}, hedgeOf(e, 0), false},
      {"boundary edge", {}, m.HalfEdge(VertId(0), VertId(2)), true},
      {"invalid half-edge", {}, HEdgeId(99), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(alg::checkDeloneQuadrangleInMesh(m, c.h, c.s), c.stays);
  }
}

TEST(DeloneFlips, DeviationIsReportedOnlyPastTheTopologicalStage) {
  const Tessel flat = quad({-2, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, -1, 0});
  // A mark that no real deviation can equal, so it shows whether the function wrote to dev. For a
  // boundary edge it returns before that.
  double dev = -7;
  alg::checkDeloneQuadrangleInMesh(flat, flat.HalfEdge(VertId(0), VertId(2)), kOpen, &dev);
  EXPECT_EQ(dev, -7);
  alg::checkDeloneQuadrangleInMesh(flat, hedgeOf(diagonal(flat), 0), kOpen, &dev);
  EXPECT_EQ(dev, 0);

  const Tessel bent = quad({-2, 0, 0}, {2, 0, 0}, {0, 1, 0.5}, {0, -1, 0.5});
  alg::checkDeloneQuadrangleInMesh(bent, hedgeOf(diagonal(bent), 0), kOpen, &dev);
  // The old edge lies at z = 0 and the new one would lie at z = 0.5. The reported value is the
  // square of that distance, 0.25.
  EXPECT_NEAR(dev, 0.25, 1e-12);
  alg::DeloneSettings s;
  // The limit is a plain length, unlike the reported square: 0.4 is below the distance of 0.5 and
  // forbids the flip, 0.6 allows it.
  s.maxDeviationAfterFlip = 0.4;
  EXPECT_TRUE(alg::checkDeloneQuadrangleInMesh(bent, hedgeOf(diagonal(bent), 0), s));
  s.maxDeviationAfterFlip = 0.6;
  EXPECT_FALSE(alg::checkDeloneQuadrangleInMesh(bent, hedgeOf(diagonal(bent), 0), s));
}

TEST(DeloneFlips, PassesStopOnIterationCountAndProgress) {
  Tessel m = quad({-2, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, -1, 0});
  int calls = 0;
  auto count = [&](float) { return ++calls, true; };
  EXPECT_EQ(alg::makeDeloneEdgeFlips(m, kOpen, 0, count), 0);
  EXPECT_EQ(calls, 0);
  // Cancelling at the first report leaves the rhombus unflipped, though its shape asks for a flip.
  EXPECT_EQ(alg::makeDeloneEdgeFlips(m, kOpen, 3, [](float) { return false; }), 0);
  EXPECT_TRUE(joined(m, 0, 1));
}

TEST(DeloneFlips, JitteredGridBecomesDelaunay) {
  Tessel m = testmesh::grid(12);
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    if (m.IsBoundary(v)) continue;
    m.SetVertex(v, m.GetVertex(v) + Vector3d(0.35 * std::sin(5.3 * v.id), 0.35 * std::cos(2.9 * v.id), 0));
  }
  const int flips = alg::makeDeloneEdgeFlips(m, kOpen, 100);
  EXPECT_GT(flips, 0);
  EXPECT_TRUE(testmesh::consistent(m));
  // Boundary edges need no exception here, since the check answers for them that they stay.
  for (EdgeId e(0); e.id < int(m.RawEdgeCount()); ++e.id)
    EXPECT_TRUE(alg::checkDeloneQuadrangleInMesh(m, hedgeOf(e, 0), kOpen)) << e.id;
}

TEST(DeloneFlips, OriginRingRepairsTheRingOfASplitVertex) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    // A vertex on a long edge, its ring left with thin triangles.
    Tessel m = closed ? testmesh::sphere(8, 10) : testmesh::grid(6);
    SplitEdgeInfo info;
    // The edge 0-1 of the grid is on the boundary, so the new vertex gets an open ring; on the
    // sphere its ring is closed.
    const EdgeId e = closed ? m.FindEdge(VertId(12), VertId(13)) : m.FindEdge(VertId(0), VertId(1));
    ASSERT_EQ(m.SplitEdge(e, info, 0.3), MeshResult::Ok);
    const HEdgeId start = m.HalfEdge(info.s);
    alg::makeDeloneOriginRing(m, start, kOpen);
    EXPECT_TRUE(testmesh::consistent(m));
    int checked = 0;
    for (const HEdgeId g : m.HEOneRingIter(info.s)) {
      // On the boundary, one half-edge leaving the vertex has no face on its left and so no outer
      // edge to check.
      if (!m.HELeft(g).isValid()) continue;
      // Steps from the half-edge to the side of its left face that lies opposite the new vertex.
      // These outer edges are the ones a repair may flip.
      EXPECT_TRUE(alg::checkDeloneQuadrangleInMesh(m, m.HEPrevOneRing(twin(g)), kOpen));
      ++checked;
    }
    // Makes sure the loop checked something. Splitting a boundary edge leaves two faces at the new
    // vertex and an inner edge four, and flips of outer edges only add to them.
    EXPECT_GE(checked, 2);
  }
}
