/*
 * Tests meshDenoiseViaNormals on whole meshes and, apart from it, the edge indicator updates and
 * the NormalsToPoints fit. The indicator is near 1 where neighbouring faces agree and drops at a
 * crease; edges that count as creases come back through outCreaseEdges. Most whole-mesh tests keep
 * a copy of the input and compare positions afterwards, exactly where nothing may move and within
 * a tolerance where the input should already be a fixed point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/DenoiseViaNormals.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Two unit right triangles folded 90 degrees along the edge (0,0,0)-(1,0,0).
Tessel fold() {
  // The faces run along the shared edge in opposite directions, so their winding agrees. Their
  // normals are (0,0,1) and (0,1,0).
  return Tessel(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                std::vector<Vector3i>{{0, 1, 2}, {1, 0, 3}});
}

FaceNormals faceNormals(const Tessel& mesh) {
  // Sized by the raw face count so that a FaceId indexes it directly; only the entries of valid
  // faces are filled.
  FaceNormals n(mesh.RawFaceCount());
  for (FaceId f : mesh.GetValidFaces()) n[f] = mesh.GetFaceNormal(f, true);
  return n;
}

// Standard deviation of the distance from the origin, as the root of the mean square minus the
// squared mean. Radii 0.9 and 1.1 give sqrt(1.01 - 1) = 0.1. It measures roundness only for a mesh
// centred at the origin with at least one valid vertex.
double radiusSpread(const Tessel& mesh) {
  double sum = 0, sumSq = 0;
  int k = 0;
  for (VertId v : mesh.GetValidVerts()) {
    const double r = mesh.GetVertex(v).length();
    sum += r;
    sumSq += r * r;
    ++k;
  }
  const double mean = sum / k;
  return std::sqrt(sumSq / k - mean * mean);
}

void expectSamePositions(const Tessel& a, const Tessel& b, double tolerance) {
  ASSERT_EQ(a.RawVertexCount(), b.RawVertexCount());
  for (VertId v : a.VertexIndicesIter(true)) {
    // One sum covers all three coordinates, since a NaN or infinity in any of them makes it
    // non-finite. A failed assertion leaves this helper only, not the calling test.
    ASSERT_TRUE(std::isfinite(a.GetVertex(v).x + a.GetVertex(v).y + a.GetVertex(v).z)) << v.id;
    EXPECT_NEAR(distance(a.GetVertex(v), b.GetVertex(v)), 0, tolerance) << v.id;
  }
}

}  // namespace

TEST(DenoiseViaNormals, FastIndicatorOfAFoldAndABoundary) {
  const Tessel mesh = fold();
  EdgeIndicator v(mesh.RawEdgeCount(), 0.0f);
  updateIndicatorFast(mesh, v, faceNormals(mesh), 0.01f, 5);
  const EdgeId shared = mesh.FindEdge(VertId(0), VertId(1));
  EXPECT_NEAR(v[shared], 0.2f, 1e-6);
  // A border edge has one face and so no jump between normals; its indicator must be exactly 1.
  EXPECT_EQ(v[mesh.FindEdge(VertId(1), VertId(2))], 1.0f);

  // The solved indicator also dips on the fold and stays near 1 elsewhere.
  EdgeIndicator slow(mesh.RawEdgeCount(), 0.0f);
  updateIndicator(mesh, slow, faceNormals(mesh), 0.01f, 5);
  EXPECT_LT(slow[shared], 0.5f);
  EXPECT_GT(slow[mesh.FindEdge(VertId(1), VertId(2))], 0.9f);
}

TEST(DenoiseViaNormals, BadParametersAndCancellationLeaveTheMeshAlone) {
  Tessel mesh = testmesh::sphere(6, 8);
  const Tessel before = mesh;
  int calls = 0;
  DenoiseViaNormalsSettings s;
  // The callback counts its calls and lets the run go on, so a count of zero shows that bad
  // parameters are rejected before any progress is reported.
  s.progressCallback = [&](float) { return ++calls, true; };
  for (auto [normalIterations, pointIterations] : {std::pair{0, 5}, std::pair{5, 0}}) {
    s.normalIterations = normalIterations;
    s.pointIterations = pointIterations;
    const auto r = meshDenoiseViaNormals(mesh, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Bad parameters");
  }
  EXPECT_EQ(calls, 0);
  s.normalIterations = s.pointIterations = 2;
  for (float stopAt : {0.0f, 0.95f}) {
    // The run stops only when exactly this value is reported. If the progress steps changed so
    // that 0 or 0.95 no longer occurred, the run would finish and the next assertion would fail.
    s.progressCallback = [stopAt](float x) { return x != stopAt; };
    const auto r = meshDenoiseViaNormals(mesh, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Operation was canceled");
    expectSamePositions(mesh, before, 0);
  }
}

TEST(DenoiseViaNormals, NonFiniteResultIsAnErrorAndLeavesTheMesh) {
  Tessel mesh = testmesh::sphere(6, 8);
  mesh.SetVertex(VertId(4), Vector3d(std::nan(""), 0, 0));
  const Tessel before = mesh;
  const auto r = meshDenoiseViaNormals(mesh, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Denoising gave a non-finite position");
  for (VertId v : mesh.GetValidVerts()) {
    // The NaN vertex is left out because NaN never compares equal, not even to its own copy.
    if (v == VertId(4)) continue;
    EXPECT_EQ(mesh.GetVertex(v), before.GetVertex(v));
  }
}

TEST(DenoiseViaNormals, FlatMeshStaysFlatWithEitherIndicator) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast);
    Tessel mesh = testmesh::grid(5);
    mesh.AppendVertex(Vector3d(9, 9, 9));  // a free slot: neither read nor written
    const Tessel before = mesh;
    EdgeBitSet creases;
    DenoiseViaNormalsSettings s;
    s.fastIndicator = fast;
    s.outCreaseEdges = &creases;
    ASSERT_TRUE(meshDenoiseViaNormals(mesh, s));
    expectSamePositions(mesh, before, 1e-9);
    // The result set is sized for all edge slots even when no crease is found.
    EXPECT_EQ(creases.size(), mesh.RawEdgeCount());
    EXPECT_TRUE(creases.none());
  }
}

TEST(DenoiseViaNormals, KeepsCreasesOfACubeAndNoReportInsideItsFaces) {
  Tessel mesh = testmesh::cube();
  EdgeBitSet creases;
  DenoiseViaNormalsSettings s;
  s.outCreaseEdges = &creases;
  ASSERT_TRUE(meshDenoiseViaNormals(mesh, s));
  int reported = 0;
  for (EdgeId e : mesh.EdgeIndicesIter()) {
    const auto t = mesh.GetEdgeTriangles(e);
    // Triangles on the same side of the cube have a normal product of 1, and those across a cube
    // edge have 0, so the threshold separates the two kinds. Both faces exist because the cube is
    // closed.
    const bool flat = dot(mesh.GetFaceNormal(t[0], true), mesh.GetFaceNormal(t[1], true)) > 0.99;
    if (flat) {
      EXPECT_FALSE(creases.test(e)) << e.id;
    }
    reported += creases.test(e);
  }
  EXPECT_EQ(reported, 12);
}

TEST(DenoiseViaNormals, NoisySphereGetsRounderAndLimitZeroKeepsItStill) {
  Tessel noisy = testmesh::sphere(16, 24);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 0.01);
  // The noise scales each vertex along its radius, so radiusSpread measures it directly.
  for (VertId v : noisy.GetValidVerts()) noisy.SetVertex(v, noisy.GetVertex(v) * (1 + noise(rng)));

  Tessel mesh = noisy;
  ASSERT_TRUE(meshDenoiseViaNormals(mesh, {}));
  EXPECT_LT(radiusSpread(mesh), 0.6 * radiusSpread(noisy));

  Tessel held = noisy;
  DenoiseViaNormalsSettings s;
  s.keepNearStart = true;
  // A distance limit of zero pins each vertex to its start, whatever the fit would like to do.
  s.maxStartDistance = 0;
  ASSERT_TRUE(meshDenoiseViaNormals(held, s));
  expectSamePositions(held, noisy, 0);
}

TEST(DenoiseViaNormals, NormalsToPointsDoesNothingBeforePrepare) {
  const Tessel mesh = testmesh::tetrahedron();
  VertPositions points(mesh.RawVertexCount(), Vector3d(1, 2, 3));
  NormalsToPoints fit;
  fit.run(mesh.VertRecords(), faceNormals(mesh), points);
  for (const Vector3d& p : points) EXPECT_EQ(p, Vector3d(1, 2, 3));
  // With exact normals and the current shape as guide, a pass is a fixed point.
  fit.prepare(mesh, 1);
  // The prepared state has to survive the move, as the pass below runs on the moved object without
  // another prepare.
  NormalsToPoints moved = std::move(fit);
  points = mesh.VertRecords();
  moved.run(mesh.VertRecords(), faceNormals(mesh), points);
  for (VertId v : mesh.GetValidVerts()) EXPECT_NEAR(distance(points[v], mesh.GetVertex(v)), 0, 1e-9);
}
