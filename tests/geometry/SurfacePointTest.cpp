/*
 * Checks points on a mesh surface, stored as a half-edge plus a parameter t, or as a half-edge
 * plus two weights a and b in the triangle on its left. One position has several such forms, so
 * the tests convert between them, compare them with same(), and ask which vertex, edge, face or
 * border a point lies on. All but the tolerance test run on a flat grid of 9 vertices and 8
 * triangles. The last two tests cover fromSameTriangle, which rewrites two points onto a common
 * face in place, or returns false and leaves both untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

constexpr double kEps = 0x1p-23;

void expectNear(const Vector3d& a, const Vector3d& b, double tol = 1e-12) { EXPECT_LE(distance(a, b), tol); }

// A half-edge of the 3 x 3 grid that lies on the rim with no face on its left.
HEdgeId openHalfEdge(const Tessel& mesh) {
  for (int h = 0; h < int(mesh.RawHEdgeCount()); ++h)
    if (!mesh.HELeft(HEdgeId(h)).isValid()) return HEdgeId(h);
  return HEdgeId();
}

}  // namespace

TEST(SurfacePoints, ToleranceIsTwoToTheMinus23OnBothSides) {
  const double above = std::nextafter(kEps, 1.0);
  // The weights a and b are tested one by one, not through the third weight: at (kEps, kEps) that
  // weight is 1 - 2 * kEps, further from 1 than the tolerance, yet the point counts as corner 0. A
  // corner of -1 means none.
  const struct {
    double a, b;
    int corner;
  } cases[] = {{0, 0, 0},     {1, 0, 1},         {0, 1, 2},          {0.5, 0.5, -1},      {1.0 / 3, 1.0 / 3, -1},
               {kEps, kEps, 0}, {above, 0, -1},  {0, above, -1},     {1 - kEps, 0, 1},    {1 - 2 * kEps, 0, -1},
               {0, 1 - kEps, 2}, {kEps, 1 - kEps, 2}, {above, 1 - above, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(TriPoint<double>::inVertex(c.a, c.b), c.corner);
    EXPECT_EQ(MeshFacePoint(HEdgeId(0), {c.a, c.b}).inVertex(), c.corner >= 0);
  }
  // kEps is about 1.19e-7, so 1.0e-7 falls inside it and 2.0e-7 outside.
  const struct {
    double t;
    bool atVertex;
  } edges[] = {{1.0e-7, true}, {2.0e-7, false}, {kEps, true}, {above, false}, {1 - 1.0e-7, true}, {0.5, false}};
  for (const auto& c : edges) EXPECT_EQ(MeshEdgePoint(HEdgeId(0), c.t).inVertex(), c.atVertex) << c.t;
}

TEST(SurfacePoints, EdgePointMembers) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(VertId(4), VertId(5));  // interior edge
  // The midpoint is a tie, and ties go to the origin of the half-edge: t = 0.5 moves to 0, while
  // 0.5000001 moves to 1.
  const MeshEdgePoint mid(h, 0.5);
  EXPECT_EQ(mid.closestVertex(mesh), VertId(4));
  MeshEdgePoint moved = mid;
  moved.moveToClosestVertex();
  EXPECT_EQ(moved.t, 0.0);
  moved = MeshEdgePoint(h, 0.5000001);
  moved.moveToClosestVertex();
  EXPECT_EQ(moved.t, 1.0);

  // Turning the point over gives t = 0.4 on the twin; turning it back must restore the starting
  // point.
  const MeshEdgePoint odd(h, 0.6);
  EXPECT_EQ(odd.sym().sym(), odd);
  EXPECT_EQ(odd.sym().hedge, twin(h));
  EXPECT_EQ(MeshEdgePoint(h, 1e-8).inVertex(mesh), VertId(4));
  EXPECT_EQ(MeshEdgePoint(h, 1 - 1e-8).inVertex(mesh), VertId(5));
  EXPECT_EQ(mid.inVertex(mesh), VertId());
  // t = 0 alone would say vertex, so the invalid half-edge has to be what decides here.
  EXPECT_EQ(MeshEdgePoint(HEdgeId(-1), 0).inVertex(mesh), VertId());

  // At an end the vertex decides, not the edge: the same interior half-edge is on the border at t
  // = 1 and off it at t = 0.
  EXPECT_FALSE(mid.isBoundary(mesh));
  EXPECT_TRUE(MeshEdgePoint(h, 1).isBoundary(mesh));  // vertex 5 is on the rim
  EXPECT_FALSE(MeshEdgePoint(h, 0).isBoundary(mesh));
  EXPECT_TRUE(MeshEdgePoint(openHalfEdge(mesh), 0.5).isBoundary(mesh));

  const MeshEdgePoint atVertex(mesh, VertId(4));
  EXPECT_EQ(atVertex.hedge, mesh.HalfEdge(VertId(4)));
  EXPECT_EQ(atVertex.t, 0.0);
  EXPECT_EQ(edgePoint(mesh, MeshEdgePoint(h, 0.25)), Vector3d(1.25, 1, 0));
  EXPECT_EQ(edgePoint(mesh, MeshEdgePoint(h, 1)), mesh.HEDestPos(h));
}

TEST(SurfacePoints, OnEdgeTestsTheThreeEdgesInOrder) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(FaceId(3));
  const HEdgeId next = mesh.HENext(h), prev = mesh.HEPrev(h);
  // Corner points lie on two edges and show the order: (0, 0) is on h and prev but gives prev at t
  // = 1, and (1, 0) is on h and next but gives next at t = 0, so h comes last. Along next, t
  // equals b; along h, it equals a.
  const struct {
    double a, b;
    MeshEdgePoint expected;
  } cases[] = {{0, 0, {prev, 1}}, {0.3, 0.7, {next, 0.7}}, {0.4, 0, {h, 0.4}}, {0.2, 0.2, {}}, {1, 0, {next, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    const MeshFacePoint p(h, {c.a, c.b});
    const MeshEdgePoint e = p.onEdge(mesh);
    EXPECT_EQ(e.hedge, c.expected.hedge);
    EXPECT_NEAR(e.t, c.expected.t, 1e-15);
    if (e.valid()) expectNear(edgePoint(mesh, e), facePoint(mesh, p));
  }

  // On a side without a face only the half-edge itself can hold the point.
  const HEdgeId open = openHalfEdge(mesh);
  // Inside a triangle (1, 0) would give next at t = 0; with no face here it stays on open at t =
  // 1.
  EXPECT_EQ(MeshFacePoint(open, {1, 0}).onEdge(mesh), MeshEdgePoint(open, 1));
  EXPECT_EQ(MeshFacePoint(open, {0, 0}).onEdge(mesh), MeshEdgePoint(open, 0));
  EXPECT_EQ(MeshFacePoint(open, {1, 0}).inVertex(mesh), mesh.HEDest(open));
  EXPECT_EQ(facePoint(mesh, MeshFacePoint(open, {0.25, 0})), edgePoint(mesh, MeshEdgePoint(open, 0.25)));
  EXPECT_EQ(facePoint(mesh, MeshFacePoint(MeshEdgePoint(open, 0.25))), edgePoint(mesh, MeshEdgePoint(open, 0.25)));
}

TEST(SurfacePoints, FacePointRepresentationsAndWeights) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(FaceId(5));
  const MeshFacePoint p(h, {0.125, 0.25});  // exact sums keep the weights exact
  // Each step moves to the next half-edge of the face and rotates the weights. The corners of p
  // weigh 0.625, 0.125 and 0.25, so the new a is the old b, 0.25, and the new b is the weight of
  // the old first corner, 0.625. Three steps come full circle.
  const MeshFacePoint p1 = p.lnext(mesh), p2 = p1.lnext(mesh), p3 = p2.lnext(mesh);
  EXPECT_EQ(p1, MeshFacePoint(mesh.HENext(h), {0.25, 0.625}));
  EXPECT_EQ(p3, p);
  for (const MeshFacePoint& q : {p1, p2, p3}) {
    expectNear(facePoint(mesh, q), facePoint(mesh, p));
    EXPECT_TRUE(same(mesh, p, q));
    EXPECT_TRUE(q.fromFace(mesh, FaceId(5)));
  }
  EXPECT_FALSE(p.fromFace(mesh, FaceId(4)));
  EXPECT_FALSE(p.inVertex());
  EXPECT_EQ(MeshFacePoint(h, {0, 1}).inVertex(mesh), mesh.HEDest(mesh.HENext(h)));

  // Located points come back; outside points are clamped into the triangle.
  const Vector3d inside = facePoint(mesh, p);
  // The grid lies in z = 0, so the lift by 3 is perpendicular and projects back to the same point.
  const MeshFacePoint located = getMeshFacePoint(mesh, FaceId(5), inside + Vector3d(0, 0, 3));
  EXPECT_EQ(located.hedge, mesh.HalfEdge(FaceId(5), 0));
  expectNear(facePoint(mesh, located), inside);
  const Triangle3d tri = mesh.GetTriangle3D(FaceId(5));
  // In the triangle's plane this point has weights (5, 3). The expected corner (1, 0) differs from
  // what dividing by the sum of the two would give, (0.625, 0.375).
  const MeshFacePoint outside(h, tri[0] + 5.0 * (tri[1] - tri[0]) + 3.0 * (tri[2] - tri[0]), tri[0], tri[1], tri[2]);
  EXPECT_EQ(outside.bary.a, 1.0);
  EXPECT_EQ(outside.bary.b, 0.0);
  const MeshFacePoint behind(h, tri[0] - (tri[1] - tri[0]), tri[0], tri[1], tri[2]);
  EXPECT_EQ(behind.bary, (TriPoint<double>{0, 0}));
  // The three corners are collinear, so no unique weights exist and the centroid is the fallback.
  const MeshFacePoint flat(h, {7, 7, 7}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  EXPECT_EQ(flat.bary, (TriPoint<double>{1.0 / 3, 1.0 / 3}));
  EXPECT_FALSE(getMeshFacePoint(mesh, FaceId(99), inside).valid());
}

TEST(SurfacePoints, SameComparesExactlyExceptAtVertices) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(VertId(4), VertId(5));
  const MeshEdgePoint p(h, 0.6);
  EXPECT_TRUE(same(mesh, p, p.sym()));
  // One step of the last bit already makes a different point, as the tolerance applies only near
  // vertices.
  EXPECT_FALSE(same(mesh, p, MeshEdgePoint(h, std::nextafter(0.6, 1.0))));
  // Two half-edges leaving vertex 4, both at it.
  const HEdgeId g = mesh.HalfEdge(VertId(4), VertId(1));
  EXPECT_TRUE(same(mesh, MeshEdgePoint(h, 0), MeshEdgePoint(g, 1e-9)));
  EXPECT_FALSE(same(mesh, MeshEdgePoint(h, 0), MeshEdgePoint(g, 0.5)));
  EXPECT_TRUE(same(mesh, MeshEdgePoint(), MeshEdgePoint()));
  EXPECT_FALSE(same(mesh, MeshEdgePoint(), p));
  EXPECT_FALSE(same(mesh, MeshEdgePoint(h, 0), MeshEdgePoint()));

  const HEdgeId f5 = mesh.HalfEdge(FaceId(5)), f4 = mesh.HalfEdge(FaceId(4));
  EXPECT_FALSE(same(mesh, MeshFacePoint(f5, {0.2, 0.2}), MeshFacePoint(f4, {0.2, 0.2})));
  EXPECT_TRUE(same(mesh, MeshFacePoint(), MeshFacePoint()));
  EXPECT_FALSE(same(mesh, MeshFacePoint(f5, {0.2, 0.2}), MeshFacePoint()));
  // An edge point seen from the faces on both sides.
  EXPECT_TRUE(same(mesh, MeshFacePoint(p), MeshFacePoint(p.sym())));
  EXPECT_TRUE(same(mesh, MeshFacePoint(f5, {0, 0}), MeshFacePoint(mesh, mesh.HEOrg(f5))));
}

TEST(SurfacePoints, VertexAsCornerOfAFace) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(FaceId(0));
  const auto c = mesh.HELeftFace(h);
  EXPECT_EQ(getVertexAsMeshTriPoint(mesh, h, c[0]), MeshFacePoint(h, {0, 0}));
  EXPECT_EQ(getVertexAsMeshTriPoint(mesh, h, c[1]), MeshFacePoint(h, {1, 0}));
  EXPECT_EQ(getVertexAsMeshTriPoint(mesh, h, c[2]), MeshFacePoint(h, {0, 1}));
  // Vertex 8 is at the far corner of the grid, not on face 0, and the half-edge in the next check
  // has no face at all; both give an invalid point.
  EXPECT_FALSE(getVertexAsMeshTriPoint(mesh, h, VertId(8)).valid());
  EXPECT_FALSE(getVertexAsMeshTriPoint(mesh, openHalfEdge(mesh), VertId(0)).valid());
}

TEST(SurfacePoints, BoundaryAndFaceMembershipWithARegion) {
  const Tessel mesh = testmesh::grid(2);
  FaceBitSet region(mesh.RawFaceCount());
  region.set(FaceId(0));
  region.set(FaceId(1));  // cell (0, 0)
  const HEdgeId diagonal = mesh.HalfEdge(VertId(0), VertId(4));
  const MeshFacePoint onDiagonal(MeshEdgePoint(diagonal, 0.5));
  EXPECT_FALSE(onDiagonal.isBoundary(mesh));
  EXPECT_FALSE(onDiagonal.isBoundary(mesh, &region));  // both faces inside
  // This edge separates cell (0, 0) from its neighbour, so just one of its two faces is in the
  // region.
  const HEdgeId side = mesh.HalfEdge(VertId(1), VertId(4));
  EXPECT_TRUE(MeshFacePoint(MeshEdgePoint(side, 0.5)).isBoundary(mesh, &region));
  // Vertex 4 is the grid's centre, with faces in and out of the region: a border point for the
  // region, an inner one for the mesh.
  EXPECT_TRUE(MeshFacePoint(mesh, VertId(4)).isBoundary(mesh, &region));
  EXPECT_FALSE(MeshFacePoint(mesh, VertId(4)).isBoundary(mesh));
  EXPECT_FALSE(MeshFacePoint(mesh.HalfEdge(FaceId(0)), {0.2, 0.2}).isBoundary(mesh, &region));

  // On an edge: either face; at a vertex: every face around it.
  EXPECT_TRUE(onDiagonal.fromFace(mesh, mesh.HELeft(diagonal)));
  EXPECT_TRUE(onDiagonal.fromFace(mesh, mesh.HERight(diagonal)));
  EXPECT_FALSE(onDiagonal.fromFace(mesh, FaceId(7)));
  for (FaceId f : mesh.VertexFaceIter(VertId(4))) EXPECT_TRUE(MeshFacePoint(mesh, VertId(4)).fromFace(mesh, f));
  EXPECT_FALSE(MeshFacePoint(mesh, VertId(0)).fromFace(mesh, FaceId(7)));
  // The left side of this half-edge is itself an invalid face, so a bare comparison of ids would
  // match FaceId().
  EXPECT_FALSE(MeshFacePoint(MeshEdgePoint(openHalfEdge(mesh), 0.5)).fromFace(mesh, FaceId()));
}

TEST(SurfacePoints, FromSameTriangleRewritesOntoTheCommonFace) {
  const Tessel mesh = testmesh::grid(2);
  const HEdgeId h = mesh.HalfEdge(FaceId(2));
  const auto c = mesh.HELeftFace(h);

  // Vertex and inside point: the vertex becomes a corner of that face.
  MeshFacePoint v(mesh, c[2]), inside(h, {0.2, 0.3});
  // An inside point belongs to one face only, so the vertex has to do the moving.
  ASSERT_TRUE(fromSameTriangle(mesh, v, inside));
  EXPECT_EQ(v, MeshFacePoint(h, {0, 1}));
  EXPECT_EQ(inside, MeshFacePoint(h, {0.2, 0.3}));

  // Points inside two different faces: false, both unchanged.
  MeshFacePoint a(h, {0.2, 0.3}), b(mesh.HalfEdge(FaceId(7)), {0.3, 0.3});
  const MeshFacePoint a0 = a, b0 = b;
  EXPECT_FALSE(fromSameTriangle(mesh, a, b));
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);

  // Two edge points expressed from the far sides of a face's edges.
  const HEdgeId n = mesh.HENext(h), p = mesh.HEPrev(h);
  // Both start on the neighbours' side of face 2; t = 0.25 on twin(n) is the same place as 0.75 on
  // n.
  MeshEdgePoint e1(twin(n), 0.25), e2(twin(p), 0.75);
  ASSERT_TRUE(fromSameTriangle(mesh, e1, e2));
  EXPECT_EQ(mesh.HELeft(e1.hedge), FaceId(2));
  EXPECT_EQ(mesh.HELeft(e2.hedge), FaceId(2));
  EXPECT_EQ(e1, MeshEdgePoint(n, 0.75));

  // Two vertices joined by an edge.
  MeshEdgePoint x(mesh, VertId(0)), y(mesh, VertId(4));
  ASSERT_TRUE(fromSameTriangle(mesh, x, y));
  // The two vertices end up on one shared half-edge, x at its origin and y at its destination.
  EXPECT_EQ(x.hedge, y.hedge);
  EXPECT_EQ(mesh.HEOrg(x.hedge), VertId(0));
  EXPECT_EQ(y.t, 1.0);
  MeshEdgePoint far1(mesh, VertId(0)), far2(mesh, VertId(8));
  EXPECT_FALSE(fromSameTriangle(mesh, far1, far2));
}

// Every pair of sample points on a small mesh: a rewrite keeps both
// positions, a refusal keeps both points, and success leaves both on a face
// that the other belongs to as well.
TEST(SurfacePoints, FromSameTriangleKeepsPositionsForEveryPairOfSamples) {
  const Tessel mesh = testmesh::grid(2);
  std::vector<MeshFacePoint> samples;
  for (int f = 0; f < int(mesh.RawFaceCount()); ++f) {
    const HEdgeId h = mesh.HalfEdge(FaceId(f));
    for (TriPoint<double> w : {TriPoint<double>{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0, 0.5}, {0.5, 0.5}, {0.25, 0.25}})
      samples.emplace_back(h, w);
  }
  // Takes in the rim half-edges too, so points with no face on their left take part.
  for (int e = 0; e < int(mesh.RawHEdgeCount()); ++e) samples.push_back(MeshFacePoint(MeshEdgePoint(HEdgeId(e), 0.4)));

  int successes = 0;
  for (const MeshFacePoint& p0 : samples)
    for (const MeshFacePoint& q0 : samples) {
      MeshFacePoint p = p0, q = q0;
      const bool ok = fromSameTriangle(mesh, p, q);
      if (!ok) {
        ASSERT_EQ(p, p0);
        ASSERT_EQ(q, q0);
        continue;
      }
      ++successes;
      ASSERT_LE(distance(facePoint(mesh, p), facePoint(mesh, p0)), 1e-12);
      ASSERT_LE(distance(facePoint(mesh, q), facePoint(mesh, q0)), 1e-12);
      ASSERT_TRUE(same(mesh, p, p0));
      ASSERT_TRUE(same(mesh, q, q0));
    }
  // Pairs of a sample with itself number samples.size(), so passing this takes successes between
  // different samples, and a function that refuses nearly all pairs would fail.
  EXPECT_GT(successes, int(samples.size()));

  std::vector<MeshEdgePoint> edgeSamples;
  for (int e = 0; e < int(mesh.RawHEdgeCount()); ++e)
    for (double t : {0.0, 0.3, 1.0}) edgeSamples.emplace_back(HEdgeId(e), t);
  for (const MeshEdgePoint& p0 : edgeSamples)
    for (const MeshEdgePoint& q0 : edgeSamples) {
      MeshEdgePoint p = p0, q = q0;
      if (!fromSameTriangle(mesh, p, q)) {
        ASSERT_EQ(p, p0);
        ASSERT_EQ(q, q0);
        continue;
      }
      ASSERT_LE(distance(edgePoint(mesh, p), edgePoint(mesh, p0)), 1e-12);
      ASSERT_LE(distance(edgePoint(mesh, q), edgePoint(mesh, q0)), 1e-12);
    }
}
