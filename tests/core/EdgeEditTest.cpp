/*
 * Tests the local edits of a Tessel: flipping, splitting and collapsing an edge, and handling
 * edges that carry no face. A successful edit is judged by its info struct, the edge and face
 * records, the reference counts, the time stamp and testmesh::checkConsistency. A refused edit
 * must return its code and leave the mesh equal to a MeshState taken just before the call. The
 * broken-link tests first damage one connection through low-level setters, then expect an
 * exception and again an unchanged mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/WoldAssert.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"

using namespace wold;
using testmesh::MeshState;

namespace {

EdgeId edgeOfPair(const Tessel& m, int a, int b) { return m.FindEdge(VertId(a), VertId(b)); }
// The id type picks the count: edges at a vertex here, faces at an edge in the overload below.
// Zero means allocated but unused, and -1 marks a freed slot.
int refs(const Tessel& m, VertId v) { return m.VertexRefCounts()[v.id]; }
int refs(const Tessel& m, EdgeId e) { return m.EdgeRefCounts()[e.id]; }
// Returned as a set because which end sits on the first side is not of interest to the callers.
std::set<VertId> ends(const Tessel& m, EdgeId e) { return {m.EdgeRecords()[e].e1.v, m.EdgeRecords()[e].e2.v}; }

// Sorting the ids drops both the starting corner and the orientation, and the set drops the face
// ids. Two meshes therefore compare equal when they cover the same corner triples; two faces on
// the same three corners count once.
std::set<std::array<int, 3>> cornerSets(const Tessel& m) {
  std::set<std::array<int, 3>> out;
  for (FaceId f : m.GetValidFaces()) {
    const auto& c = m.FaceRecords()[f];
    std::array<int, 3> t{c[0].id, c[1].id, c[2].id};
    std::sort(t.begin(), t.end());
    out.insert(t);
  }
  return out;
}

// The corners of f as the cyclic order (x, y, z).
bool runs(const Tessel& m, FaceId f, VertId x, VertId y, VertId z) {
  const auto& c = m.FaceRecords()[f];
  // Tries the three rotations, so a row (1, 2, 0) matches x, y, z = 0, 1, 2, while the reversed
  // row (0, 2, 1) does not.
  for (int k = 0; k < 3; ++k)
    if (c[k] == x && c[(k + 1) % 3] == y && c[(k + 2) % 3] == z) return true;
  return false;
}

// Triangle (0, 1, 2) whose edge 0-1 carries the face on its second side.
Tessel secondSideTriangle() {
  Tessel m;
  for (const Vector3d& p : {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0)}) m.AppendVertex(p);
  // The edge has to exist before the face. It is stored as 0 then 1, and the face runs it from 1
  // to 0, so the face lands on the side of vertex 1.
  m.AppendEdge(VertId(0), VertId(1));
  m.AppendFace(VertId(1), VertId(0), VertId(2));
  return m;
}

// w = 0, v = 1 with opposite corners 2 and 3; vertex 4 neighbours both ends
// without a face on the edge: collapsing v into w breaks the link condition.
Tessel linkFixture() {
  const std::vector<Vector3d> p{{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0.5, 1, 0}, {0.5, 0.3, 1}};
  // Four faces close around vertex 0, so edge 0-1 does not join two boundary vertices. That keeps
  // the refusal at the link code 23 instead of 26.
  const std::vector<int> f{0, 1, 3, 1, 0, 2, 3, 1, 4, 2, 0, 4, 0, 3, 4};
  return Tessel(p, f);
}

}  // namespace

// ---- Flip ---------------------------------------------------------------------

TEST(FlipEdge, TurnsTheDiagonalAndTwoFlipsRestoreTheCornerSets) {
  Tessel mesh = testmesh::grid(1);
  // The one-cell grid has four vertices and two faces, which share the diagonal 0-3. It is the one
  // edge there that can be flipped.
  const EdgeId e = edgeOfPair(mesh, 0, 3);
  const auto before = cornerSets(mesh);
  const int stamp = mesh.GetTimeStamp();

  FlipEdgeInfo info;
  ASSERT_EQ(mesh.FlipEdge(e, info), MeshResult::Ok);
  EXPECT_EQ(info.eid, e);
  // Compared as sets because the test does not fix which end is reported as a and which opposite
  // corner as c.
  EXPECT_EQ(std::set<VertId>({info.a, info.b}), std::set<VertId>({VertId(0), VertId(3)}));
  EXPECT_EQ(std::set<VertId>({info.c, info.d}), std::set<VertId>({VertId(1), VertId(2)}));
  EXPECT_TRUE(runs(mesh, info.t1, info.c, info.d, info.b));
  EXPECT_TRUE(runs(mesh, info.t2, info.d, info.c, info.a));
  // The edge keeps its id and now joins c and d. Since t1 runs from c to d, it sits on c's side,
  // and t2 on d's.
  EXPECT_EQ(mesh.EdgeRecords()[e], (EdgeRecord{{info.c, info.t1}, {info.d, info.t2}}));
  // The old ends lose the diagonal, 3 edges down to 2, and the opposite corners gain it, 2 up to
  // 3.
  EXPECT_EQ(refs(mesh, info.a), 2);
  EXPECT_EQ(refs(mesh, info.c), 3);
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");

  FlipEdgeInfo back;
  // Edge e owns the half-edges 2e and 2e + 1. Passing the odd one shows that the flip resolves
  // either to the same edge.
  ASSERT_EQ(mesh.FlipEdge(HEdgeId(2 * e.id + 1), back), MeshResult::Ok);
  EXPECT_EQ(back.eid, e);
  // The second flip may report the two faces in swapped roles, so only the pair is compared.
  EXPECT_EQ(std::set<FaceId>({back.t1, back.t2}), std::set<FaceId>({info.t1, info.t2}));
  EXPECT_EQ(cornerSets(mesh), before);
  EXPECT_EQ(std::set<VertId>({mesh.EdgeRecords()[e].e1.v, mesh.EdgeRecords()[e].e2.v}),
            std::set<VertId>({VertId(0), VertId(3)}));
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(FlipEdge, RefusalsChangeNothing) {
  Tessel grid = testmesh::grid(1);
  // Adds an edge between two new vertices, which is in range and allocated but has no face to
  // flip.
  const EdgeId lone = grid.AppendEdge(grid.AppendVertex(Vector3d()), grid.AppendVertex(Vector3d(1, 1, 1)));
  Tessel tetra = testmesh::tetrahedron();
  const struct {
    const char* what;
    // Held by reference, so several cases share one mesh. This works because a refused flip leaves
    // it as it was for the next case.
    Tessel& mesh;
    EdgeId e;
    int code;
  } cases[] = {{"negative", grid, EdgeId(-1), 3},
               {"past the end", grid, EdgeId(99), 3},
               {"without faces", grid, lone, 3},
               {"boundary", grid, edgeOfPair(grid, 0, 1), 20},
               {"opposite corners joined", tetra, EdgeId(0), 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshState before(c.mesh);
    FlipEdgeInfo info;
    EXPECT_EQ(c.mesh.FlipEdge(c.e, info), MeshResult(c.code));
    EXPECT_EQ(MeshState(c.mesh), before);
    // The info struct must also stay untouched, so its edge id is still the default one.
    EXPECT_EQ(info.eid, EdgeId());
  }
}

TEST(FlipEdge, BrokenLinkThrowsBeforeAnyWrite) {
  Tessel mesh = testmesh::grid(1);
  const EdgeId e = edgeOfPair(mesh, 0, 3);
  const EdgeRecord r = mesh.EdgeRecords()[e];
  const VertId c = mesh.FindRemainingVertexUnsafe(r.e1.f, r.e1.v, r.e2.v);
  const EdgeId eca = mesh.findTriangleNeighborEdge(r.e1.f, c, r.e1.v);
  // Edge c-a passes from t1 to t2 in a flip. Naming face 7 on it instead of t1 means there is no
  // t1 entry to replace.
  mesh.setEdgeTriangles(eca, FaceId(7), FaceId());
  // Taken after the damage, so the comparison at the end covers the flip alone.
  const MeshState before(mesh);
  FlipEdgeInfo info;
  try {
    mesh.FlipEdge(e, info);
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& ex) {
    EXPECT_EQ(std::string(ex.what()),
              fmt::format("Tessel[FlipEdge] replace eca({0}) triangles : t1({1}) --> t2({2}) is failed", eca, r.e1.f,
                          r.e2.f));
  }
  EXPECT_EQ(MeshState(mesh), before);
}

// A face whose row runs against its edge's sides misses the flip's quick
// placement of corners and sides; the general search must give the same flip.
TEST(FlipEdge, FaceStoredAgainstTheEdgeTurnFlipsAlike) {
  Tessel plain = testmesh::grid(1);
  const EdgeId e = edgeOfPair(plain, 0, 3);
  const EdgeRecord r = plain.EdgeRecords()[e];
  const VertId a = r.e1.v, b = r.e2.v;
  const VertId c = plain.FindRemainingVertexUnsafe(r.e1.f, a, b);
  const EdgeId ebc = plain.findTriangleNeighborEdge(r.e1.f, b, c);
  const EdgeId eca = plain.findTriangleNeighborEdge(r.e1.f, c, a);
  Tessel turned = plain;
  // Stores the face as (a, c, b), the reverse of how it runs along the edge, while the edge
  // records keep their sides.
  turned.setTriangle(r.e1.f, a, c, b);
  // Edge slots follow the corners: the first joins corners one and two, the next two and three,
  // the last three and one. For (a, c, b) that gives eca, ebc, e; leaving the old order would
  // break the row itself.
  turned.setTriangleEdges(r.e1.f, eca, ebc, e);

  FlipEdgeInfo plainInfo, turnedInfo;
  ASSERT_EQ(plain.FlipEdge(e, plainInfo), MeshResult::Ok);
  ASSERT_EQ(turned.FlipEdge(e, turnedInfo), MeshResult::Ok);
  // Full equality means the flip also writes the turned face back in the ordinary order.
  EXPECT_EQ(MeshState(turned), MeshState(plain));
  EXPECT_EQ(turnedInfo.c, plainInfo.c);
  EXPECT_EQ(turnedInfo.d, plainInfo.d);
}

// ---- Split --------------------------------------------------------------------

TEST(SplitEdge, InteriorEdgeGetsTwoNewFaces) {
  Tessel mesh = testmesh::grid(1);
  const EdgeId e = edgeOfPair(mesh, 0, 3);
  const EdgeRecord r = mesh.EdgeRecords()[e];
  const VertId a = r.e1.v, b = r.e2.v;
  const VertId c = mesh.FindRemainingVertexUnsafe(r.e1.f, a, b), d = mesh.FindRemainingVertexUnsafe(r.e2.f, a, b);
  const int stamp = mesh.GetTimeStamp();

  SplitEdgeInfo info;
  // The parameter runs from a to b, so 0.25 puts the new vertex a quarter of the way from a.
  ASSERT_EQ(mesh.SplitEdge(e, info, 0.25), MeshResult::Ok);
  const VertId s = info.s;
  EXPECT_EQ(s, VertId(4));
  EXPECT_EQ(mesh.VertRecords()[s], lerp(mesh.VertRecords()[a], mesh.VertRecords()[b], 0.25));
  EXPECT_EQ(info.t1, r.e1.f);
  EXPECT_EQ(info.t2, r.e2.f);
  EXPECT_EQ(info.eid, e);
  // The old faces keep their ids and the half next to a, and the new faces take the half next to
  // b. The same holds for the edges: eid stays at a and esb reaches b.
  EXPECT_TRUE(runs(mesh, info.t1, a, s, c));
  EXPECT_TRUE(runs(mesh, info.t2, s, a, d));
  EXPECT_TRUE(runs(mesh, info.newT1, s, b, c));
  EXPECT_TRUE(runs(mesh, info.newT2, s, d, b));
  EXPECT_EQ(mesh.GetEdge(info.eid), (Index<VertId, 2>{a, s}));
  EXPECT_EQ(mesh.GetEdge(info.esb), (Index<VertId, 2>{s, b}));
  EXPECT_EQ(mesh.GetEdge(info.esc), (Index<VertId, 2>{s, c}));
  // Stored from d to s because t2 = (s, a, d) runs it that way, while esc goes from s to c as in
  // t1 = (a, s, c).
  EXPECT_EQ(mesh.GetEdge(info.esd), (Index<VertId, 2>{d, s}));
  // The new vertex joins a, b, c and d. The opposite corners rise from 2 to 3, and a and b stay at
  // 3 because each swaps one edge for another.
  EXPECT_EQ(refs(mesh, s), 4);
  EXPECT_EQ(refs(mesh, c), 3);
  EXPECT_EQ(refs(mesh, d), 3);
  EXPECT_EQ(refs(mesh, a), 3);
  EXPECT_EQ(refs(mesh, b), 3);
  EXPECT_TRUE(mesh.GetValidVerts().test(s));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 2);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  // s's list holds the split edge first, then the new edges in creation order.
  const auto& lists = mesh.VertexEdgeLists();
  EXPECT_EQ(std::vector<int>(lists.values(s.id).begin(), lists.values(s.id).end()),
            (std::vector<int>{e.id, info.esb.id, info.esc.id, info.esd.id}));
}

TEST(SplitEdge, BoundaryEdgeOnEitherSide) {
  const struct {
    const char* what;
    Tessel mesh;
  } cases[] = {{"face on the first side", testmesh::triangle()}, {"face on the second side", secondSideTriangle()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case array is const, so the split works on a copy.
    Tessel mesh = c.mesh;
    const EdgeId e = edgeOfPair(mesh, 0, 1);
    const EdgeRecord r = mesh.EdgeRecords()[e];
    const FaceId f = r.e1.f.isValid() ? r.e1.f : r.e2.f;
    const int stamp = mesh.GetTimeStamp();
    SplitEdgeInfo info;
    ASSERT_EQ(mesh.SplitEdge(e, info, 0.5), MeshResult::Ok);
    // A single face is reported as t1 whichever side of the edge held it, and the fields for the
    // other side stay at their defaults.
    EXPECT_EQ(info.t1, f);
    EXPECT_TRUE(info.newT1.isValid());
    EXPECT_EQ(info.t2, FaceId());
    EXPECT_EQ(info.newT2, FaceId());
    EXPECT_EQ(info.esd, EdgeId());
    // The new vertex joins both ends and the one opposite corner, hence three edges.
    EXPECT_EQ(refs(mesh, info.s), 3);
    EXPECT_EQ(mesh.VertRecords()[info.s], Vector3d(0.5, 0, 0));
    EXPECT_EQ(mesh.GetTimeStamp(), stamp + 2);
    EXPECT_EQ(mesh.ValidFaceCount(), 2u);
    EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  }
}

TEST(SplitEdge, EdgeWithoutFaces) {
  Tessel mesh;
  const VertId a = mesh.AppendVertex(Vector3d(0, 0, 0)), b = mesh.AppendVertex(Vector3d(2, 0, 0));
  const EdgeId e = mesh.AppendEdge(a, b);
  const int stamp = mesh.GetTimeStamp();
  SplitEdgeInfo info;
  ASSERT_EQ(mesh.SplitEdge(e, info, 0.5), MeshResult::Ok);
  EXPECT_EQ(info.eid, e);
  EXPECT_EQ(mesh.GetEdge(e), (Index<VertId, 2>{a, info.s}));
  EXPECT_EQ(mesh.GetEdge(info.esb), (Index<VertId, 2>{info.s, b}));
  EXPECT_EQ(info.t1, FaceId());
  EXPECT_EQ(info.esc, EdgeId());
  EXPECT_EQ(refs(mesh, info.s), 2);
  // Vertex b trades the old edge for esb, so its count stays at 1.
  EXPECT_EQ(refs(mesh, b), 1);
  // A vertex becomes valid through a face, and this split creates none. The time stamp moves by
  // one here, against two for a split with faces.
  EXPECT_FALSE(mesh.GetValidVerts().test(info.s));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  const auto& lists = mesh.VertexEdgeLists();
  // The new edge comes before the split one here, the opposite of the order after a split with
  // faces.
  EXPECT_EQ(std::vector<int>(lists.values(info.s.id).begin(), lists.values(info.s.id).end()),
            (std::vector<int>{info.esb.id, e.id}));
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(SplitEdge, ParameterIsExactAtTheEndsAndMeasuredFromTheFirstVertex) {
  const Tessel mesh = testmesh::grid(1);
  const EdgeId e = edgeOfPair(mesh, 0, 3);
  const EdgeRecord r = mesh.EdgeRecords()[e];
  const Vector3d pa = mesh.VertRecords()[r.e1.v], pb = mesh.VertRecords()[r.e2.v];
  // Runs each split on a fresh copy of the mesh, so the results are independent, and returns the
  // position of the new vertex.
  auto splitAt = [&](const std::function<MeshResult(Tessel&, SplitEdgeInfo&)>& split) {
    Tessel m = mesh;
    SplitEdgeInfo info;
    EXPECT_EQ(split(m, info), MeshResult::Ok);
    return m.VertRecords()[info.s];
  };
  EXPECT_EQ(splitAt([&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(e, i, 0.0); }), pa);
  EXPECT_EQ(splitAt([&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(e, i, 1.0); }), pb);
  // The parameter is not clamped: a + 2(b - a) = 2b - a lies beyond b.
  EXPECT_EQ(splitAt([&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(e, i, 2.0); }), 2.0 * pb - pa);
  const Vector3d fromA = splitAt([&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(VertId(0), VertId(3), i, 0.3); });
  // The distance counts from the vertex passed first, so 0.7 from vertex 3 is the same point as
  // 0.3 from vertex 0. Rounding may differ between the two, which is why the check allows 1e-15.
  const Vector3d fromB = splitAt([&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(VertId(3), VertId(0), i, 0.7); });
  EXPECT_NEAR(distance(fromA, fromB), 0, 1e-15);
  EXPECT_NEAR(distance(fromA, Vector3d(0.3, 0.3, 0)), 0, 1e-15);
  const Vector3d viaHalfEdge =
      splitAt([&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(m.HalfEdge(e, VertId(0)), i, 0.3); });
  // The half-edge starts at vertex 0, so this must equal the split by vertices 0 and 3 exactly,
  // with no tolerance.
  EXPECT_EQ(viaHalfEdge, fromA);
}

TEST(SplitEdge, RefusalsChangeNothing) {
  // The grid has vertices 0 to 8; 0 and 8 are far corners without a common edge. The added lone
  // vertex tests the lookup at a vertex that has no edges.
  Tessel mesh = testmesh::grid(2);
  const VertId lone = mesh.AppendVertex(Vector3d());
  const struct {
    const char* what;
    std::function<MeshResult(Tessel&, SplitEdgeInfo&)> split;
  } cases[] = {
      {"negative edge", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(EdgeId(-1), i, 0.5); }},
      {"edge past the end", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(EdgeId(500), i, 0.5); }},
      {"equal vertices", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(VertId(4), VertId(4), i, 0.5); }},
      {"unjoined vertices", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(VertId(0), VertId(8), i, 0.5); }},
      {"vertex without edges", [&](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(VertId(0), lone, i, 0.5); }},
      {"negative vertex", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(VertId(-1), VertId(0), i, 0.5); }},
      {"negative half-edge", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(HEdgeId(-1), i, 0.5); }},
      {"half-edge past the end", [](Tessel& m, SplitEdgeInfo& i) { return m.SplitEdge(HEdgeId(999), i, 0.5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshState before(mesh);
    SplitEdgeInfo info;
    EXPECT_EQ(c.split(mesh, info), MeshResult(3));
    EXPECT_EQ(MeshState(mesh), before);
    EXPECT_EQ(info.s, VertId());
  }

  // A freed edge slot.
  Tessel freed = testmesh::triangle();
  ASSERT_EQ(freed.RemoveFace(FaceId(0), false, false, false), MeshResult::Ok);
  SplitEdgeInfo info;
  // Id 0 is still within the edge range, so a bounds check alone would not refuse it; the freed
  // slot has to be noticed.
  EXPECT_EQ(freed.SplitEdge(EdgeId(0), info, 0.5), MeshResult(3));
}

TEST(SplitEdge, OppositeCornerEdgeLimit) {
  Tessel mesh = testmesh::grid(1);
  const EdgeId e = edgeOfPair(mesh, 0, 3);
  const EdgeRecord r = mesh.EdgeRecords()[e];
  // Corner c starts with two edges. The loop raises its count with faceless edges to new vertices,
  // which leaves the two faces at the diagonal alone.
  const VertId c = mesh.FindRemainingVertexUnsafe(r.e1.f, r.e1.v, r.e2.v);
  while (refs(mesh, c) < 32764) mesh.AppendEdge(c, mesh.AppendVertex(Vector3d(5, 5, 5)));

  SplitEdgeInfo info;
  ASSERT_EQ(mesh.SplitEdge(e, info, 0.5), MeshResult::Ok);  // 32764 edges are still accepted
  // The accepted split gave c one more edge. Edge e still lies opposite c, because t1 is now (a,
  // s, c), so splitting it again meets the limit at 32765 and returns 11.
  ASSERT_EQ(refs(mesh, c), 32765);
  const MeshState before(mesh);
  SplitEdgeInfo refused;
  EXPECT_EQ(mesh.SplitEdge(e, refused, 0.5), MeshResult(11));
  EXPECT_EQ(MeshState(mesh), before);
  EXPECT_EQ(refused.s, VertId());
}

TEST(SplitEdge, BrokenLinkThrowsBeforeAnyWrite) {
  Tessel mesh = testmesh::triangle();
  const EdgeId e = edgeOfPair(mesh, 0, 1);
  const FaceId f = mesh.EdgeRecords()[e].e1.f;
  const EdgeId ebc = edgeOfPair(mesh, 1, 2);
  // The edge forgets its face while the face still lists the edge, so the two records no longer
  // agree.
  mesh.setEdgeTriangles(ebc, FaceId(), FaceId());
  const MeshState before(mesh);
  SplitEdgeInfo info;
  try {
    mesh.SplitEdge(e, info, 0.5);
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& ex) {
    // The message shows esc as -1: the mismatch is found before a new edge has been created.
    EXPECT_EQ(std::string(ex.what()),
              fmt::format("Tessel[SplitEdge] replace triangle's edge({0}) : ebc({1}) --> esc([-1]) is failed", f, ebc));
  }
  EXPECT_EQ(MeshState(mesh), before);
}

// ---- Collapse -----------------------------------------------------------------

TEST(CollapseEdge, InteriorCollapseFreesSixElementsThatAreReusedOldestFirst) {
  Tessel mesh = testmesh::grid(2);
  // Vertex 4 is the middle of the 2 x 2 grid and vertex 1 lies on its border. The edge between
  // them has two faces, so the collapse frees one vertex, three edges and two faces.
  const VertId keep(4), remove(1);
  const EdgeId e = edgeOfPair(mesh, 4, 1);
  // The half-edge starts at the kept vertex, which decides what left and right mean in the info
  // struct. Here d is the corner opposite the edge on the left and c the one on the right.
  const HEdgeId h = mesh.HalfEdge(e, keep);
  const FaceId tLeft = mesh.HELeft(h), tRight = mesh.HERight(h);
  const VertId d = mesh.FindRemainingVertexUnsafe(tLeft, keep, remove);
  const VertId c = mesh.FindRemainingVertexUnsafe(tRight, keep, remove);
  const Vector3d keptAt = mesh.VertRecords()[keep];
  const int stamp = mesh.GetTimeStamp();

  CollapseEdgeInfo info;
  ASSERT_EQ(mesh.CollapseEdge(keep, remove, info), MeshResult::Ok);
  EXPECT_EQ(info.eid, e);
  EXPECT_EQ(info.vKeep, keep);
  EXPECT_EQ(info.vRemove, remove);
  EXPECT_EQ(info.tLeft, tLeft);
  EXPECT_EQ(info.tRight, tRight);
  // On each side two edges would fall together. The one at the kept vertex survives as ebc or ebd,
  // and eac and ead are freed.
  EXPECT_EQ(ends(mesh, info.ebc), std::set<VertId>({keep, c}));
  EXPECT_EQ(ends(mesh, info.ebd), std::set<VertId>({keep, d}));
  EXPECT_EQ(mesh.VertRecords()[keep], keptAt);
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  for (EdgeId freed : {info.eid, info.eac, info.ead}) EXPECT_EQ(refs(mesh, freed), -1);
  EXPECT_EQ(refs(mesh, remove), -1);
  EXPECT_FALSE(mesh.GetValidVerts().test(remove));
  EXPECT_EQ(mesh.ValidFaceCount(), 6u);

  // The freed vertex slot is handed out first; the vertices appended after it get new slots.
  EXPECT_EQ(mesh.AppendVertex(Vector3d()), remove);
  std::vector<EdgeId> reused;
  for (int i = 0; i < 3; ++i) reused.push_back(mesh.AppendEdge(mesh.AppendVertex(Vector3d()), VertId(0)));
  // Free slots come back in the order they were freed, so this pins the collapse's own order: eac,
  // then the edge itself, then ead. For the faces below it is right before left.
  EXPECT_EQ(reused, (std::vector<EdgeId>{info.eac, info.eid, info.ead}));
  const VertId x = mesh.AppendVertex(Vector3d()), y = mesh.AppendVertex(Vector3d()), z = mesh.AppendVertex(Vector3d());
  EXPECT_EQ(mesh.AppendFace(x, y, z), tRight);
  EXPECT_EQ(mesh.AppendFace(x, z, mesh.AppendVertex(Vector3d())), tLeft);
}

TEST(CollapseEdge, BoundaryCollapseHasOnlyARightFace) {
  Tessel mesh = testmesh::grid(2);
  CollapseEdgeInfo info;
  // Edge 2-1 lies on the border and has one face, so the count falls from eight to seven.
  ASSERT_EQ(mesh.CollapseEdge(VertId(2), VertId(1), info), MeshResult::Ok);
  EXPECT_TRUE(info.tRight.isValid());
  EXPECT_EQ(info.tLeft, FaceId());
  EXPECT_EQ(info.ead, EdgeId());
  EXPECT_EQ(info.ebd, EdgeId());
  EXPECT_EQ(mesh.ValidFaceCount(), 7u);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(CollapseEdge, RefusalCodesInCheckOrder) {
  Tessel lone;
  const VertId a = lone.AppendVertex(Vector3d()), b = lone.AppendVertex(Vector3d(1, 0, 0));
  // One edge gives two codes: 24 when it is named by its vertices and 3 when it is named by its
  // id.
  const EdgeId faceless = lone.AppendEdge(a, b);
  // All four vertices of the one-cell grid lie on the border, yet its diagonal has two faces,
  // which is the situation behind code 26.
  Tessel strip = testmesh::grid(1);
  Tessel tetra = testmesh::tetrahedron();
  Tessel link = linkFixture();
  Tessel grid = testmesh::grid(2);
  using Collapse = std::function<MeshResult(Tessel&, CollapseEdgeInfo&)>;
  // The cases share meshes by reference, which relies on a refusal changing nothing. The unsafe
  // form appears with equal vertices because it still refuses those with 3.
  const struct {
    const char* what;
    Tessel& mesh;
    Collapse collapse;
    int code;
  } cases[] = {
      {"equal vertices", grid, [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(VertId(4), VertId(4), i); }, 3},
      {"equal vertices, unsafe", grid,
       [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdgeUnsafe(VertId(4), VertId(4), i); }, 3},
      {"unjoined", grid, [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(VertId(0), VertId(8), i); }, 3},
      {"negative", grid, [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(VertId(-1), VertId(0), i); }, 3},
      {"half-edge past the end", grid, [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(HEdgeId(999), i); },
       3},
      {"faceless by vertices", lone, [&](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(a, b, i); }, 24},
      {"faceless by edge id", lone, [&](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(faceless, i); }, 3},
      {"interior edge between boundary vertices", strip,
       [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(VertId(0), VertId(3), i); }, 26},
      {"link condition", link, [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(VertId(0), VertId(1), i); },
       23},
      {"closed tetrahedron", tetra, [](Tessel& m, CollapseEdgeInfo& i) { return m.CollapseEdge(EdgeId(0), i); }, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshState before(c.mesh);
    CollapseEdgeInfo info;
    EXPECT_EQ(c.collapse(c.mesh, info), MeshResult(c.code));
    EXPECT_EQ(MeshState(c.mesh), before);
    EXPECT_EQ(info.eid, EdgeId());
  }
}

TEST(CollapseEdge, UnsafeSkipsTheTopologyChecks) {
  // The tetrahedron flattens into two faces on the same three corners.
  Tessel tetra = testmesh::tetrahedron();
  CollapseEdgeInfo info;
  EXPECT_EQ(tetra.CollapseEdgeUnsafe(EdgeId(0), info), MeshResult::Ok);
  // Two of the four faces touch the collapsed edge and disappear.
  EXPECT_EQ(tetra.ValidFaceCount(), 2u);
  EXPECT_EQ(testmesh::checkConsistency(tetra), "");

  Tessel strip = testmesh::grid(1);
  // The checked form refuses this diagonal with 26. Both faces of the grid contain it, so none is
  // left.
  EXPECT_EQ(strip.CollapseEdgeUnsafe(VertId(0), VertId(3), info), MeshResult::Ok);
  EXPECT_EQ(strip.ValidFaceCount(), 0u);
  EXPECT_EQ(testmesh::checkConsistency(strip), "");
}

TEST(CollapseEdge, EdgeIdFormKeepsTheBusierEndAndHalfEdgeFormItsOrigin) {
  Tessel grid = testmesh::grid(2);
  const EdgeId e = edgeOfPair(grid, 4, 1);
  CollapseEdgeInfo info;
  ASSERT_EQ(grid.CollapseEdge(e, info), MeshResult::Ok);
  EXPECT_EQ(info.vKeep, VertId(4));  // six edges against four

  Tessel tri = testmesh::triangle();
  // Each vertex of a triangle has two edges, so the ends tie.
  const EdgeRecord r = tri.EdgeRecords()[EdgeId(1)];
  ASSERT_EQ(tri.CollapseEdge(EdgeId(1), info), MeshResult::Ok);
  EXPECT_EQ(info.vKeep, r.e1.v);  // a tie keeps the first side

  Tessel other = testmesh::grid(2);
  // Vertex 1 has fewer edges than vertex 4 and is kept all the same, because the half-edge starts
  // there.
  const HEdgeId h = other.HalfEdge(edgeOfPair(other, 4, 1), VertId(1));
  ASSERT_EQ(other.CollapseEdgeUnsafe(h, info), MeshResult::Ok);
  EXPECT_EQ(info.vKeep, VertId(1));
}

TEST(CollapseEdge, IsolatedTriangleLeavesAConsistentFacelessEdge) {
  Tessel mesh = testmesh::triangle();
  CollapseEdgeInfo info;
  ASSERT_EQ(mesh.CollapseEdge(VertId(0), VertId(1), info), MeshResult::Ok);
  EXPECT_EQ(mesh.ValidFaceCount(), 0u);
  // The single face may lie on either side of the collapsed edge, so the surviving edge is in ebc
  // or in ebd, depending on which face was reported.
  const EdgeId kept = info.tRight.isValid() ? info.ebc : info.ebd;
  EXPECT_EQ(refs(mesh, kept), 0);
  EXPECT_EQ(mesh.EdgeRecords()[kept].e1.f, FaceId());
  EXPECT_EQ(mesh.EdgeRecords()[kept].e2.f, FaceId());
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  // The leftover edge is still allocated, so it can be removed like an edge made by AppendEdge.
  EXPECT_EQ(mesh.RemoveLoneEdge(kept, false), MeshResult::Ok);
  EXPECT_EQ(mesh.ValidVertexCount(), 0u);
}

TEST(CollapseEdge, BrokenLinkThrowsBeforeAnyWrite) {
  Tessel mesh = testmesh::grid(2);
  const VertId keep(4), remove(1);
  const HEdgeId h = mesh.HalfEdge(edgeOfPair(mesh, 4, 1), keep);
  const FaceId tRight = mesh.HERight(h);
  const VertId c = mesh.FindRemainingVertexUnsafe(tRight, keep, remove);
  // Puts a face id that the grid does not have in place of tRight on the surviving edge. The
  // collapse must replace tRight there and cannot find it.
  mesh.replaceEdgeTriangle(edgeOfPair(mesh, 4, c.id), tRight, FaceId(77));
  const MeshState before(mesh);
  CollapseEdgeInfo info;
  try {
    mesh.CollapseEdge(keep, remove, info);
    // Here a WoldException is expected, while the flip and split tests catch std::runtime_error.
    FAIL() << "expected a throw";
  } catch (const WoldException& ex) {
    EXPECT_STREQ(ex.what(), "isboundary=false branch, ebc replace triangle");
  }
  EXPECT_EQ(MeshState(mesh), before);
}

// ---- Edges without faces ------------------------------------------------------

TEST(AppendEdge, JoinsAllocatedDistinctUnjoinedVerticesOnly) {
  Tessel mesh = testmesh::triangle();
  const VertId a = mesh.AppendVertex(Vector3d()), b = mesh.AppendVertex(Vector3d());
  const VertId freed = mesh.AppendVertex(Vector3d());
  // Leaves an id that is in range but freed, for the case named free slot.
  ASSERT_TRUE(mesh.RemoveVertex(freed));
  const struct {
    const char* what;
    VertId x, y;
  } refused[] = {{"already joined", VertId(0), VertId(1)},
                 {"same vertex", a, a},
                 {"free slot", a, freed},
                 {"past the end", VertId(40), a},
                 {"negative", VertId(-3), a}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const MeshState before(mesh);
    EXPECT_EQ(mesh.AppendEdge(c.x, c.y), EdgeId());
    EXPECT_EQ(MeshState(mesh), before);
  }
  const int stamp = mesh.GetTimeStamp();
  const EdgeId e = mesh.AppendEdge(a, b);
  ASSERT_TRUE(e.isValid());
  EXPECT_EQ(refs(mesh, e), 0);
  EXPECT_EQ(refs(mesh, a), 1);
  EXPECT_EQ(refs(mesh, b), 1);
  // Adding a faceless edge changes the reference counts but neither the time stamp nor the valid
  // vertices.
  EXPECT_EQ(mesh.GetTimeStamp(), stamp);
  EXPECT_FALSE(mesh.GetValidVerts().test(a));
  // The lookup ignores direction, so b-a counts as already joined once a-b exists.
  EXPECT_EQ(mesh.AppendEdge(b, a), EdgeId());
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(ChangeEdgeVertex, MovesOneEndOfAFacelessEdge) {
  Tessel mesh = testmesh::triangle();
  const VertId a = mesh.AppendVertex(Vector3d()), b = mesh.AppendVertex(Vector3d()), n = mesh.AppendVertex(Vector3d());
  const EdgeId e = mesh.AppendEdge(a, b);
  const struct {
    const char* what;
    EdgeId e;
    VertId oldV, newV;
  } refused[] = {{"edge with a face", EdgeId(0), VertId(0), n},
                 {"negative edge", EdgeId(-1), a, n},
                 {"old is no end", e, n, VertId(0)},
                 {"new is an end", e, a, b},
                 {"new is not allocated", e, a, VertId(50)}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const MeshState before(mesh);
    // Passing true for freeOld also checks that a refused call does not free the old vertex.
    EXPECT_FALSE(mesh.ChangeEdgeVertex(c.e, c.oldV, c.newV, true));
    EXPECT_EQ(MeshState(mesh), before);
  }
  ASSERT_TRUE(mesh.ChangeEdgeVertex(e, a, n, false));
  // The new vertex takes the place of the old one, so the order of the ends is kept.
  EXPECT_EQ(mesh.GetEdge(e), (Index<VertId, 2>{n, b}));
  EXPECT_EQ(refs(mesh, a), 0);  // kept at zero without freeOld
  EXPECT_EQ(refs(mesh, n), 1);
  // Vertex a can serve as the new end because the previous call left it allocated at zero. With
  // freeOld set, b loses its last edge and its slot is freed.
  ASSERT_TRUE(mesh.ChangeEdgeVertex(e, b, a, true));
  EXPECT_EQ(refs(mesh, b), -1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(RemoveLoneEdge, CodesAndVertexCounts) {
  Tessel mesh = testmesh::triangle();
  const VertId a = mesh.AppendVertex(Vector3d()), b = mesh.AppendVertex(Vector3d());
  const EdgeId e = mesh.AppendEdge(a, b);
  EXPECT_EQ(mesh.RemoveLoneEdge(EdgeId(-1), false), MeshResult(3));
  // A negative id gives 3, while an edge that has a face and an id past the end both give 4.
  EXPECT_EQ(mesh.RemoveLoneEdge(EdgeId(0), false), MeshResult(4));
  EXPECT_EQ(mesh.RemoveLoneEdge(EdgeId(17), false), MeshResult(4));

  Tessel kept = mesh;
  ASSERT_EQ(kept.RemoveLoneEdge(e, true), MeshResult::Ok);
  // With true the vertex counts are left alone: a still shows 1 although its edge is gone. This is
  // done on a copy, and the consistency check below looks at the other mesh.
  EXPECT_EQ(refs(kept, a), 1);
  EXPECT_EQ(refs(kept, e), -1);

  const int stamp = mesh.GetTimeStamp();
  ASSERT_EQ(mesh.RemoveLoneEdge(e, false), MeshResult::Ok);
  // With false both ends give up their last edge and are freed with it.
  EXPECT_EQ(refs(mesh, a), -1);
  EXPECT_EQ(refs(mesh, b), -1);
  EXPECT_EQ(mesh.GetTimeStamp(), stamp);
  // The slot is now free, so a second removal is refused with 4.
  EXPECT_EQ(mesh.RemoveLoneEdge(e, false), MeshResult(4));
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}
