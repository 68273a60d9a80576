/*
 * Tests a Laplacian solver that moves a set of free vertices to fit the fixed ones around them. An
 * object is bound to its mesh on construction, init sets the free vertices, weights and mass, and
 * apply writes the solved positions back into that mesh. Calls to fixVertex go between init and
 * apply and change what is held. The method applyToScalar solves for one value per vertex instead
 * and leaves the positions alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/Laplacian.h"
#include "support/MeshBuilders.h"

using namespace wold;
using alg::EdgeWeights;
using alg::Laplacian;
using alg::VertexMass;

namespace {

// Vertex (i, j) of testmesh::grid(n).
VertId at(int n, int i, int j) { return VertId(j * (n + 1) + i); }

// The inner vertices of a grid, lifted off the plane by a bump.
VertBitSet liftInner(Tessel& m, int n) {
  VertBitSet inner(m.RawVertexCount());
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i) {
      const VertId v = at(n, i, j);
      inner.set(v);
      // The height varies with i and j, so the patch has real bumps to remove. The outer ring
      // stays at z = 0 and outside the returned set.
      m.SetVertex(v, m.GetVertex(v) + Vector3d(0, 0, 0.3 * std::sin(i + 2.0 * j)));
    }
  return inner;
}

bool allFinite(const Tessel& m) {
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id)
    if (!m.GetVertex(v).isFinite()) return false;
  return true;
}

}  // namespace

TEST(Laplacian, EmptyFreeSetChangesNothing) {
  Tessel m = testmesh::grid(4);
  const int stamp = m.GetTimeStamp();
  Laplacian lap(m);
  lap.init(VertBitSet(m.RawVertexCount()), EdgeWeights::Cotan, VertexMass::NeiArea, Laplacian::RememberShape::No);
  lap.apply();
  WoldVector<double, VertId> values(m.RawVertexCount(), 2.5);
  lap.applyToScalar(values);
  // An unchanged stamp shows that an empty free set does not even count as an edit.
  EXPECT_EQ(m.GetTimeStamp(), stamp);
  for (const double x : values) EXPECT_EQ(x, 2.5);
}

TEST(Laplacian, FlattensAPatchBetweenPlanarFixedVertices) {
  for (const EdgeWeights w : {EdgeWeights::Unit, EdgeWeights::Cotan})
    for (const VertexMass mass : {VertexMass::Unit, VertexMass::NeiArea}) {
      SCOPED_TRACE(int(w) * 2 + int(mass));
      const int n = 6;
      Tessel m = testmesh::grid(n);
      const VertBitSet inner = liftInner(m, n);
      Laplacian lap(m);
      lap.init(inner, w, mass, Laplacian::RememberShape::No);
      lap.apply();
      // All fixed vertices lie in the plane z = 0, so the flat patch solves the system exactly
      // under any of the four combinations of weight and mass.
      for (VertId v = inner.findFirst(); v.isValid(); v = inner.findNext(v)) EXPECT_NEAR(m.GetVertex(v).z, 0, 1e-9);
    }
}

TEST(Laplacian, SingleFreeVertexIsGenerallyNotTheMeanOfItsRing) {
  const int n = 4;
  Tessel m = testmesh::grid(n);
  const VertId v = at(n, 2, 2);
  // The shift within the plane makes the ring uneven. On a regular ring the solution would
  // coincide with the mean by symmetry and the test would show nothing.
  m.SetVertex(at(n, 3, 2), m.GetVertex(at(n, 3, 2)) + Vector3d(0.4, 0.1, 0));
  VertBitSet one(m.RawVertexCount());
  one.set(v);
  Laplacian lap(m);
  lap.init(one, EdgeWeights::Unit, VertexMass::Unit, Laplacian::RememberShape::No);
  lap.apply();
  Vector3d mean;
  int k = 0;
  for (const VertId u : m.VertexVertexIter(v)) mean += m.GetVertex(u), ++k;
  mean = mean / double(k);
  EXPECT_NEAR(m.GetVertex(v).z, 0, 1e-12);
  // The fixed neighbours contribute equations of their own, so the vertex settles where all of
  // them fit best and not at the mean of its ring.
  EXPECT_GT(distance(m.GetVertex(v), mean), 1e-3);
  EXPECT_EQ(lap.firstLayerFixedVerts().count(), size_t(k));
}

TEST(Laplacian, RememberedShapeStaysWhileFixedVerticesStay) {
  Tessel m = testmesh::sphere(12, 16);
  VertBitSet cap(m.RawVertexCount());
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    // The position is read before the bump is applied, so the cap is chosen by the height on the
    // smooth sphere.
    const Vector3d p = m.GetVertex(v);
    m.SetVertex(v, p * (1 + 0.1 * std::sin(3 * p.x)));
    if (p.z > 0.2) cap.set(v);
  }
  const Tessel before = m;
  Laplacian lap(m);
  lap.init(cap, EdgeWeights::Cotan, VertexMass::NeiArea, Laplacian::RememberShape::Yes);
  lap.apply();
  for (VertId v = cap.findFirst(); v.isValid(); v = cap.findNext(v))
    EXPECT_NEAR(distance(m.GetVertex(v), before.GetVertex(v)), 0, 1e-9);

  // Moving the ring through fixVertex carries the detail along.
  const Vector3d up(0, 0, 0.5);
  // Passing true keeps the vertex in the first fixed layer, so the set does not lose members while
  // it is being walked.
  for (VertId v = lap.firstLayerFixedVerts().findFirst(); v.isValid(); v = lap.firstLayerFixedVerts().findNext(v))
    lap.fixVertex(v, m.GetVertex(v) + up, true);
  lap.apply();
  for (VertId v = cap.findFirst(); v.isValid(); v = cap.findNext(v))
    EXPECT_GT(m.GetVertex(v).z - before.GetVertex(v).z, 0.1) << v.id;
}

TEST(Laplacian, FixingWithoutSmoothingDropsTheEquation) {
  const int n = 6;
  // Solves the same small problem twice, differing only in the flag given to fixVertex. The vertex
  // at (2, 1) is lifted by 1 and borders the free ones, so dropping its equation must shift the
  // result.
  auto solve = [&](bool smooth) {
    Tessel m = testmesh::grid(n);
    m.SetVertex(at(n, 2, 1), m.GetVertex(at(n, 2, 1)) + Vector3d(0, 0, 1));
    VertBitSet free(m.RawVertexCount());
    free.set(at(n, 2, 2));
    free.set(at(n, 3, 2));
    Laplacian lap(m);
    lap.init(free, EdgeWeights::Unit, VertexMass::Unit, Laplacian::RememberShape::No);
    lap.fixVertex(at(n, 2, 1), smooth);
    lap.apply();
    EXPECT_EQ(lap.firstLayerFixedVerts().test(at(n, 2, 1)), smooth);
    return m.GetVertex(at(n, 2, 2));
  };
  EXPECT_GT(distance(solve(true), solve(false)), 1e-6);
}

TEST(Laplacian, ScalarFieldIsInterpolatedHarmonically) {
  // Free vertices two rings inside a regular grid: every equation of the
  // system is a full symmetric ring, so a linear field is reproduced.
  const int n = 8;
  Tessel m = testmesh::grid(n);
  VertBitSet inner(m.RawVertexCount());
  for (int j = 2; j <= n - 2; ++j)
    for (int i = 2; i <= n - 2; ++i) inner.set(at(n, i, j));
  WoldVector<double, VertId> values(m.RawVertexCount());
  // Free entries start at 0, so a correct value there can only come from the solve. The 0.1 makes
  // the fixed values inexact in float, so the exact comparison below would also notice if they
  // were rounded.
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) values[v] = inner.test(v) ? 0.0 : 0.1 + m.GetVertex(v).x;
  const WoldVector<double, VertId> before = values;
  const Tessel shape = m;
  Laplacian lap(m);
  // The shape is remembered on purpose: it must have no influence on a scalar field.
  lap.init(inner, EdgeWeights::Unit, VertexMass::Unit, Laplacian::RememberShape::Yes);
  lap.applyToScalar(values);
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    EXPECT_EQ(m.GetVertex(v), shape.GetVertex(v));
    if (!inner.test(v)) {
      EXPECT_EQ(values[v], before[v]);
      continue;
    }
    EXPECT_NEAR(values[v], 0.1 + m.GetVertex(v).x, 1e-6);
    // Solved values come back with float precision, so a round trip through float changes nothing.
    EXPECT_EQ(values[v], double(float(values[v])));
  }
}

TEST(Laplacian, UnconstrainedComponentLeavesTheMeshAsItWas) {
  Tessel m = testmesh::sphere(8, 8);
  const Tessel before = m;
  // With all vertices free nothing holds the sphere in place, and any shifted copy would fit the
  // equations equally well. Positions and values must then stay exactly as they were.
  VertBitSet all = m.GetValidVerts();
  Laplacian lap(m);
  lap.init(all, EdgeWeights::Unit, VertexMass::Unit, Laplacian::RememberShape::No);
  lap.apply();
  EXPECT_TRUE(allFinite(m));
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) EXPECT_EQ(m.GetVertex(v), before.GetVertex(v));
  WoldVector<double, VertId> values(m.RawVertexCount(), 1.0);
  lap.applyToScalar(values);
  for (const double x : values) EXPECT_EQ(x, 1.0);
}

TEST(Laplacian, FreeVertexWithoutNeighboursCountsAsFixed) {
  const int n = 4;
  Tessel m = testmesh::grid(n);
  const VertId lone = m.AppendVertex(Vector3d(9, 9, 9));
  m.SetVertex(at(n, 2, 2), m.GetVertex(at(n, 2, 2)) + Vector3d(0, 0, 1));
  VertBitSet free(m.RawVertexCount());
  free.set(lone);
  free.set(at(n, 2, 2));
  Laplacian lap(m);
  lap.init(free, EdgeWeights::Unit, VertexMass::Unit, Laplacian::RememberShape::No);
  // A vertex without edges has no equation to determine it, so init takes it out of the free set;
  // the other free vertex is still solved.
  EXPECT_FALSE(lap.freeVerts().test(lone));
  lap.apply();
  EXPECT_NEAR(m.GetVertex(at(n, 2, 2)).z, 0, 1e-12);
  EXPECT_EQ(m.GetVertex(lone), Vector3d(9, 9, 9));
}
