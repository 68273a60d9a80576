/*
 * Checks the solvers that place all free vertices of a mesh at once while the others stay fixed.
 * Small cases are compared with a result worked out by hand from the neighbours, and systems
 * without a unique solution must leave every position exactly as it was. The spacing and inflation
 * tests build on the same grids; inflation is checked against the plain smoothing solver and
 * against its own single steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/PositionVertsSmoothly.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Vertices are numbered row by row with n + 1 to a row: at(4, 2, 2) is 2 * 5 + 2 = 12. Both i and
// j must lie in 0..n, as a larger i would run on into the next row.
VertId at(int n, int i, int j) { return VertId(j * (n + 1) + i); }

VertBitSet single(const Tessel& m, VertId v) {
  VertBitSet s(m.RawVertexCount());
  s.set(v);
  return s;
}

// Leaves out the outer ring, so (n - 1) * (n - 1) vertices are set: 9 for n = 4 and 25 for n = 6.
VertBitSet innerVerts(const Tessel& m, int n) {
  VertBitSet s(m.RawVertexCount());
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i) s.set(at(n, i, j));
  return s;
}

// Adds up the neighbours of v and sets k to their number, so that a caller can mix in an anchor
// before dividing.
Vector3d ringSum(const Tessel& m, VertId v, int& k) {
  Vector3d sum;
  k = 0;
  for (const VertId u : m.VertexVertexIter(v)) sum += m.GetVertex(u), ++k;
  return sum;
}

}  // namespace

TEST(PositionVertsSmoothlySharpBd, OneFreeVertexAmongFixedNeighbours) {
  const int n = 4;
  const VertId v = at(n, 2, 2);
  const Vector3d start(2.3, 1.6, 0.7), shift(0.1, -0.2, 0.3);
  const double anchor = 2.5;
  const struct {
    const char* what;
    bool withShift, withAnchor;
  } cases[] = {{"mean", false, false}, {"mean plus shift", true, false}, {"pulled by the anchor", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel m = testmesh::grid(n);
    // Lifts and shifts one vertex so that the neighbourhood is not flat and symmetric.
    m.SetVertex(at(n, 3, 3), {3.2, 3.1, 0.4});
    m.SetVertex(v, start);
    WoldVector<Vector3d, VertId> shifts(m.RawVertexCount());
    shifts[v] = shift;
    WoldVector<double, VertId> anchors(m.RawVertexCount());
    anchors[v] = anchor;
    alg::positionVertsSmoothlySharpBd(m, single(m, v), c.withShift ? &shifts : nullptr,
                                      c.withAnchor ? &anchors : nullptr);
    int k = 0;
    // The sum may be taken after the solve because only v was free; its neighbours still stand
    // where the solver read them.
    const Vector3d sum = ringSum(m, v, k);
    Vector3d expected = sum / double(k);
    if (c.withShift) expected += shift;
    // The anchor acts like extra neighbours standing at the start position. With k = 6 the start
    // gets 2.5 / 8.5 of the weight and the neighbours share the rest.
    if (c.withAnchor) expected = (sum + anchor * start) / (k + anchor);
    EXPECT_NEAR(distance(m.GetVertex(v), expected), 0, 1e-12);
  }
}

TEST(PositionVertsSmoothlySharpBd, ShortPerVertexArraysCountAsZero) {
  const int n = 4;
  Tessel m = testmesh::grid(n);
  const VertId v = at(n, 2, 2);
  m.SetVertex(v, {2.2, 2.1, 0.5});
  // Vertex 12 lies past these three entries, so neither the shift of 5 nor the anchor of 7 may
  // reach it. It lands on the plain mean of its flat neighbours, (2, 2, 0).
  const WoldVector<Vector3d, VertId> shifts(3, Vector3d(5, 5, 5));
  const WoldVector<double, VertId> anchors(3, 7.0);
  alg::positionVertsSmoothlySharpBd(m, single(m, v), &shifts, &anchors);
  EXPECT_NEAR(distance(m.GetVertex(v), Vector3d(2, 2, 0)), 0, 1e-12);
}

TEST(PositionVertsSmoothlySharpBd, UnusedVertexIsNeverWrittenAndTheRestIsSolved) {
  const int n = 4;
  Tessel m = testmesh::grid(n);
  // No face uses this vertex, so it has no neighbours to form an equation from. It must neither be
  // moved nor spoil the solution for v.
  const VertId lone = m.AppendVertex(Vector3d(9, 9, 9));
  const VertId v = at(n, 2, 2);
  m.SetVertex(v, {2, 2, 1});
  VertBitSet set = single(m, v);
  set.setGrowing(lone, true);
  alg::positionVertsSmoothlySharpBd(m, set);
  EXPECT_EQ(m.GetVertex(lone), Vector3d(9, 9, 9));
  EXPECT_NEAR(m.GetVertex(v).z, 0, 1e-12);
}

TEST(PositionVertsSmoothlySharpBd, SingularSystemLeavesTheMeshAsItWas) {
  Tessel m = testmesh::sphere(6, 8);
  const Tessel before = m;
  // On a closed mesh with every vertex free and no anchors, any solution can be shifted as a whole
  // and still fit, so the system has no single answer.
  alg::positionVertsSmoothlySharpBd(m, m.GetValidVerts());
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) EXPECT_EQ(m.GetVertex(v), before.GetVertex(v));
}

TEST(PositionVertsSmoothly, SharpVertexKeepsItsPlace) {
  const int n = 6;
  Tessel m = testmesh::grid(n);
  const VertBitSet inner = innerVerts(m, n);
  const VertId sharp = at(n, 3, 3);
  for (VertId v = inner.findFirst(); v.isValid(); v = inner.findNext(v)) m.SetVertex(v, m.GetVertex(v) + Vector3d(0, 0, 0.5));
  const Vector3d sharpAt = m.GetVertex(sharp);
  const VertBitSet sharpSet = single(m, sharp);
  // The sharp vertex is also in the free region; being sharp takes precedence and holds it at z =
  // 0.5.
  alg::positionVertsSmoothly(m, inner, alg::EdgeWeights::Cotan, alg::VertexMass::Unit, &sharpSet);
  EXPECT_EQ(m.GetVertex(sharp), sharpAt);
  // The others are a membrane between the rim and the raised sharp vertex.
  for (VertId v = inner.findFirst(); v.isValid(); v = inner.findNext(v))
    if (v != sharp) {
      // Both bounds are strict: a height of 0 would mean the sharp vertex had no pull, and 0.5
      // that the rim had none.
      EXPECT_GT(m.GetVertex(v).z, 0);
      EXPECT_LT(m.GetVertex(v).z, 0.5);
    }
}

TEST(PositionVertsWithSpacing, EdgesAtTheirTargetStayAndShortOnesPushApart) {
  const int n = 4;
  Tessel m = testmesh::grid(n);
  const Tessel before = m;
  alg::SpacingSettings s;
  // Measures the live mesh, so each edge is at its target whenever it is asked and no pass has a
  // reason to move anything.
  s.targetEdgeLength = [&](EdgeId e) { return m.GetEdgeLength(e); };
  s.passes = 3;
  s.anchorWeight = 1;
  alg::positionVertsWithSpacing(m, s);
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) EXPECT_EQ(m.GetVertex(v), before.GetVertex(v));

  // One inner vertex pulled close to a neighbour is pushed back toward it.
  const VertBitSet one = single(m, at(n, 2, 2));
  // The lengths must be stored before the vertex is moved; a target read from the live mesh would
  // accept the squeezed edges as they are.
  const std::vector<double> lengths = [&] {
    std::vector<double> l(m.RawEdgeCount());
    for (EdgeId e(0); e.id < int(m.RawEdgeCount()); ++e.id) l[size_t(e.id)] = m.GetEdgeLength(e);
    return l;
  }();
  // The edge to (3, 2, 0) shrinks from 1 to 0.4, so it pushes the vertex back toward x = 2.
  m.SetVertex(at(n, 2, 2), {2.6, 2, 0});
  s.region = &one;
  s.targetEdgeLength = [&](EdgeId e) { return lengths[size_t(e.id)]; };
  s.passes = 20;
  s.anchorWeight = 0.1;
  alg::positionVertsWithSpacing(m, s);
  // Asks for at least half of the way back from 2.6 to 2.
  EXPECT_LT(m.GetVertex(at(n, 2, 2)).x, 2.3);
}

TEST(PositionVertsWithSpacing, DegenerateWeightsLeaveTheMeshAsItWas) {
  Tessel m = testmesh::sphere(6, 8);
  const Tessel before = m;
  alg::SpacingSettings s;
  s.targetEdgeLength = [](EdgeId) { return 0.0; };  // every weight 1: an unanchored Laplacian
  s.anchorWeight = 0;
  // All three calls work on the same mesh and the comparison comes once at the end, so a change by
  // any of them is caught.
  alg::positionVertsWithSpacing(m, s);
  s.targetEdgeLength = [](EdgeId) { return 100.0; };  // pushes only, with a zero limit
  s.maxNegativeWeightSum = 0;
  alg::positionVertsWithSpacing(m, s);
  s.targetEdgeLength = nullptr;
  // Without a target length function there is nothing to solve for, and the call must return
  // without an edit.
  alg::positionVertsWithSpacing(m, s);
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) EXPECT_EQ(m.GetVertex(v), before.GetVertex(v));
}

TEST(Inflate, PushesAFlatPatchAlongItsNormalInRampedSteps) {
  const int n = 6;
  const Tessel flat = testmesh::grid(n);
  const VertBitSet inner = innerVerts(flat, n);

  Tessel smoothed = flat, smoothedOnly = flat;
  alg::positionVertsSmoothlySharpBd(smoothed, inner);
  // With no passes the inflation of 1 has no effect and only the smoothing step is left.
  alg::inflate(smoothedOnly, inner, {.inflation = 1, .passes = 0, .smoothFirst = true, .rampUp = false});
  for (VertId v(0); v.id < int(flat.RawVertexCount()); ++v.id) EXPECT_EQ(smoothedOnly.GetVertex(v), smoothed.GetVertex(v));

  Tessel ramped = flat, stepped = flat;
  // Ramping spreads the inflation over the passes: 1 in 4 passes gives steps of 0.25, 0.5, 0.75
  // and 1, each starting from the result of the one before.
  alg::inflate(ramped, inner, {.inflation = 1, .passes = 4, .smoothFirst = false, .rampUp = true});
  for (const double p : {0.25, 0.5, 0.75, 1.0}) alg::inflate1(stepped, inner, p);
  for (VertId v = inner.findFirst(); v.isValid(); v = inner.findNext(v)) {
    EXPECT_EQ(ramped.GetVertex(v), stepped.GetVertex(v));
    EXPECT_GT(ramped.GetVertex(v).z, 0);
  }

  // One step on the flat patch moves straight along its normal.
  Tessel once = flat;
  alg::inflate1(once, inner, 1);
  for (VertId v = inner.findFirst(); v.isValid(); v = inner.findNext(v)) {
    EXPECT_GT(once.GetVertex(v).z, 0);
    EXPECT_NEAR(once.GetVertex(v).x, flat.GetVertex(v).x, 1e-9);
    EXPECT_NEAR(once.GetVertex(v).y, flat.GetVertex(v).y, 1e-9);
  }

  Tessel zero = flat;
  // A step with zero pressure must come down to the plain smoothing solve, bit for bit.
  alg::inflate1(zero, inner, 0);
  for (VertId v(0); v.id < int(flat.RawVertexCount()); ++v.id) EXPECT_EQ(zero.GetVertex(v), smoothed.GetVertex(v));
}
