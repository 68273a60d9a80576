/*
 * Cuts holes into generated spheres, closes them with MeshFillHole and checks status codes, the
 * sets of new faces and vertices, and log lines. A typical test builds a shared mesh, takes a
 * boundary edge from the fixtures, sets mode, metric or target length, calls Update, then reads
 * the operator and the mesh. Update edits the shared mesh in place, so edge ids are read before
 * the fill and a copy or snapshot is taken wherever an earlier state is compared. Expected face
 * counts follow from the rim: n edges give n - 2 triangles without a centre vertex, and n with
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshFillHole.h"
#include "repair/HoleFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshState.h"

using namespace wold;

namespace {

// Drops the side of the rim: the half-edge from the fixture becomes its undirected edge, so the
// operator has to find the open side itself.
EdgeId holeEdge(const Tessel& mesh, HEdgeId after = HEdgeId()) { return edgeOf(holes::firstHoleHalfEdge(mesh, after)); }

// One boundary edge of each of the two holes.
std::pair<EdgeId, EdgeId> twoHoleEdges(const Tessel& mesh) {
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  return {edgeOf(a), edgeOf(b)};
}

// Level and text must both match exactly, so a message logged at another level, or with anything
// added to it, does not count.
bool hasLine(const testlog::LogCapture& log, int level, const std::string& text) {
  for (const auto& [l, t] : log.lines())
    if (l == level && t == text) return true;
  return false;
}

}  // namespace

// Codes from 1000 to 1003 have texts of their own, 0 and 3 show the general operator texts, and
// 1004, one past the last special code, falls back to "UnknownError".
TEST(MeshFillHoleStatus, Texts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{1000, "InvalidBoundary"}, {1001, "InvalidFillMode"}, {1002, "GenerateFaceFailed"},
               {1003, "HoleHasComplexBowtie"}, {0, "Success"}, {3, "NotImplemented"}, {1004, "UnknownError"}};
  for (const auto& c : cases) EXPECT_EQ(FillHoleOperatorStatus(c.code).ToString(), c.text);
}

TEST(MeshFillHole, DefaultsPlanAMinimumAreaTriangulation) {
  auto mesh = std::make_shared<Tessel>(holes::openSphere(5, 9, true, false));
  const size_t verts = mesh->ValidVertexCount();
  MeshFillHole op(mesh);
  op.SetBoundaryEdge(holeEdge(*mesh));
  const auto status = op.Update({});
  EXPECT_EQ(status->code, 0);
  // Nine rim edges make 9 - 2 = 7 triangles, and a plain triangulation adds no vertex, which the
  // unchanged vertex count below confirms from the mesh side.
  EXPECT_EQ(op.GetNewFaces().count(), 7u);
  EXPECT_EQ(op.GetNewVerts().size(), 0u);
  EXPECT_EQ(mesh->ValidVertexCount(), verts);
  EXPECT_TRUE(mesh->IsClosed());
}

TEST(MeshFillHole, FanModesAndTheRebuiltVertexSet) {
  const struct {
    MeshFillHole::FillMode mode;
    size_t faces;
    size_t newVerts;  // set bits of GetNewVerts
  } cases[] = {
      {MeshFillHole::CentralVertexFan, 6, 0},        // the centre is not reported
      {MeshFillHole::CentralVertexFanRemesh, 6, 1},  // rebuilt: the centre touches only new faces
      {MeshFillHole::PlannedRemesh, 4, 0},           // rim vertices also touch old faces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto mesh = std::make_shared<Tessel>(holes::openSphere(3, 6, true, false));
    MeshFillHole op(mesh);
    // Passes the half-edge itself, where the test above passes an edge id; SetBoundaryEdge accepts
    // both.
    op.SetBoundaryEdge(holes::firstHoleHalfEdge(*mesh));
    op.SetFillMode(c.mode);
    // Zero iterations keep the remeshing modes at their starting triangulation, which makes their
    // counts predictable: 6 faces for a fan over six rim edges, 6 - 2 = 4 for the planned one.
    // What still differs from the plain modes is that the vertex set is rebuilt.
    op.SetRemeshIter(0);
    EXPECT_EQ(op.Update({})->code, 0);
    EXPECT_EQ(op.GetNewFaces().count(), c.faces);
    EXPECT_EQ(op.GetNewVerts().count(), c.newVerts);
    EXPECT_TRUE(mesh->IsClosed());
  }
}

TEST(MeshFillHole, InvalidBoundaryLeavesEverythingAsItWas) {
  auto mesh = std::make_shared<Tessel>(holes::openSphere(3, 6, true, true));
  // Both edges are read before any fill; e2 is used again at the end, after the first hole has
  // been closed.
  const auto [e1, e2] = twoHoleEdges(*mesh);
  MeshFillHole op(mesh);
  op.SetBoundaryEdge(e1);
  ASSERT_EQ(op.Update({})->code, 0);
  // A copy, not a reference, because the operator is run again below and the comparison needs the
  // set of this first successful fill.
  const FaceBitSet faces = op.GetNewFaces();
  // An interior edge, a negative one and one past the slots.
  for (EdgeId bad : {mesh->FindEdge(VertId(1), VertId(7)), EdgeId(), EdgeId(1 << 28)}) {
    // Taken anew for each bad edge, so a change made by one failed call is reported for that edge
    // and not carried over to the next.
    const testmesh::MeshState before(*mesh);
    op.SetBoundaryEdge(bad);
    const auto status = op.Update({});
    EXPECT_EQ(status->code, 1000);
    EXPECT_EQ(status->ToString(), "InvalidBoundary");
    // A refused boundary does not clear the result: the operator still reports the faces of its
    // last successful fill.
    EXPECT_TRUE(op.GetNewFaces() == faces);
    EXPECT_TRUE(testmesh::MeshState(*mesh) == before);
  }
  // A second edge that is not on a hole is ignored: the first hole alone.
  op.SetBoundaryEdges(e2, mesh->FindEdge(VertId(1), VertId(7)));
  EXPECT_EQ(op.Update({})->code, 0);
  // The remaining hole has six rim edges, so filling it alone gives 6 - 2 = 4 faces; the set now
  // describes this run and no longer the first one.
  EXPECT_EQ(op.GetNewFaces().count(), 4u);
  EXPECT_TRUE(mesh->IsClosed());
  // A null mesh is answered with the general code 1, not with one of the hole codes from 1000 on.
  EXPECT_EQ(MeshFillHole(nullptr).Update({})->code, 1);
}

TEST(MeshFillHole, TwoEdgesStitchTheSameStripInEitherOrder) {
  // Each triangle is kept as a set of its corner ids, and each strip as a set of those. Face ids,
  // starting corner and winding therefore drop out of the comparison: (7, 3, 5) and (3, 5, 7) both
  // become {3, 5, 7}.
  std::set<std::set<int>> strips[2];
  for (int order = 0; order < 2; ++order) {
    // Built afresh with the same arguments for both orders, so that vertex ids mean the same
    // points and the two strips can be compared by id.
    auto mesh = std::make_shared<Tessel>(holes::openSphere(5, 5, true, true));
    const auto [e1, e2] = twoHoleEdges(*mesh);
    MeshFillHole op(mesh);
    // The second round swaps the holes and also passes half-edges, from different sides of their
    // edges, so neither the order nor the side given may change the strip.
    if (order == 0)
      op.SetBoundaryEdges(e1, e2);
    else
      op.SetBoundaryEdges(hedgeOf(e2, 1), hedgeOf(e1, 0));
    ASSERT_EQ(op.Update({})->code, 0);
    // Every triangle between two rims uses up one rim edge, so two rims of five edges give 5 + 5 =
    // 10 faces.
    EXPECT_EQ(op.GetNewFaces().count(), 10u);
    EXPECT_TRUE(mesh->IsClosed());
    for (FaceId f : op.GetNewFaces()) {
      const auto c = mesh->GetFaceVerts(f);
      strips[order].insert({c[0].id, c[1].id, c[2].id});
    }
  }
  EXPECT_EQ(strips[0], strips[1]);
}

TEST(MeshFillHole, NothingCreatedAnswers1003) {
  // A hole of two rims that the stitch cannot join: both on one loop.
  auto mesh = std::make_shared<Tessel>(holes::openSphere(3, 6, true, false));
  const std::vector<HEdgeId> rim = holes::rimOf(*mesh, holes::firstHoleHalfEdge(*mesh));
  MeshFillHole op(mesh);
  // Edges 0 and 3 lie opposite each other on the same six-edge rim, so both are real boundary
  // edges and the call gets past the boundary check; it fails later, when no face comes out.
  op.SetBoundaryEdges(rim[0], rim[3]);
  const auto status = op.Update({});
  EXPECT_EQ(status->code, 1003);
  EXPECT_EQ(status->ToString(), "HoleHasComplexBowtie");
  EXPECT_EQ(op.GetNewFaces().count(), 0u);
}

TEST(MeshFillHole, UnknownModesAndMetricsAreLogged) {
  // One capture spans both fills. The metrics 9 and -1 differ so that the second search cannot be
  // satisfied by a line from the first fill.
  testlog::LogCapture log;
  {
    // An unknown metric falls back to the circumscribed one and fills.
    auto mesh = std::make_shared<Tessel>(holes::openSphere(3, 6, true, false));
    MeshFillHole op(mesh);
    op.SetBoundaryEdge(holeEdge(*mesh));
    op.SetMetric(MeshFillHole::HoleMetric(9));
    EXPECT_EQ(op.Update({})->code, 0);
    EXPECT_TRUE(hasLine(log, 4, "Unknown hole metric: 9"));
    EXPECT_EQ(op.GetNewFaces().count(), 4u);
  }
  // An unknown mode runs as mode 4: planned, then subdivided.
  auto mesh = std::make_shared<Tessel>(holes::openSphere(3, 6, true, false));
  MeshFillHole op(mesh);
  op.SetBoundaryEdge(holeEdge(*mesh));
  op.SetFillMode(MeshFillHole::FillMode(7));
  op.SetMetric(MeshFillHole::HoleMetric(-1));
  // Short enough to make the fallback mode split the patch, which the check for new vertices below
  // relies on.
  op.SetTargetEdgeLength(0.2);
  EXPECT_EQ(op.Update({})->code, 0);
  const auto lines = log.texts();
  const auto metricLine = std::find(lines.begin(), lines.end(), "Unknown hole metric: -1");
  const auto modeLine = std::find(lines.begin(), lines.end(), "Unknown fill mode: 7");
  // Both lines must be found before their order is compared: a missing mode line would leave
  // modeLine at end(), and the metric line would then count as earlier.
  ASSERT_NE(metricLine, lines.end());
  ASSERT_NE(modeLine, lines.end());
  EXPECT_LT(metricLine, modeLine);
  EXPECT_TRUE(op.GetNewVerts().any());
  EXPECT_TRUE(mesh->IsClosed());
}

namespace {

// Mean distance of the listed vertices from the origin. An empty set would divide 0 by 0 and
// return NaN, so the caller asserts that there are new vertices first.
double meanNewVertexRadius(const Tessel& mesh, const VertBitSet& verts) {
  double sum = 0;
  for (size_t v = verts.find_first(); v != VertBitSet::npos; v = verts.find_next(v))
    sum += mesh.GetVertex(VertId(int(v))).length();
  return sum / double(verts.count());
}

}  // namespace

TEST(MeshFillHole, RefinedModesCloseTheHoleAndRecordTheirVertices) {
  // Remesh iterations are varied along with the mode, including 0 for a stitched pair of holes,
  // where the new vertices cannot come from a remeshing pass.
  const struct {
    MeshFillHole::FillMode mode;
    bool twoHoles;
    int remeshIter;
  } cases[] = {{MeshFillHole::PlannedRefined, false, 1}, {MeshFillHole::PlannedRefined, true, 1},
               {MeshFillHole::PlannedRemesh, true, 0},   {MeshFillHole::PlannedRemesh, false, 1},
               {MeshFillHole::CentralVertexFanRemesh, false, 2}, {MeshFillHole::CentralVertexFanRemesh, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << (c.twoHoles ? " two holes" : " one hole"));
    auto mesh = std::make_shared<Tessel>(holes::openSphere(8, 12, true, true));
    const auto [e1, e2] = twoHoleEdges(*mesh);
    MeshFillHole op(mesh);
    if (c.twoHoles)
      op.SetBoundaryEdges(e1, e2);
    else
      op.SetBoundaryEdge(e1);
    op.SetFillMode(c.mode);
    op.SetRemeshIter(c.remeshIter);
    op.SetTargetEdgeLength(0.15);
    EXPECT_EQ(op.Update({})->code, 0);
    EXPECT_TRUE(op.GetNewFaces().any());
    EXPECT_TRUE(op.GetNewVerts().any());
    // Each rim has 12 edges. Filling one hole leaves the other 12 open, which also shows that
    // refining did not touch the second rim.
    EXPECT_EQ(holes::boundaryEdgeCount(*mesh), c.twoHoles ? 0 : 12);
    // Refining and remeshing can replace faces, so the reported ids are checked to name live faces
    // of the final mesh.
    for (size_t f = op.GetNewFaces().find_first(); f != FaceBitSet::npos; f = op.GetNewFaces().find_next(f))
      EXPECT_TRUE(mesh->Valid(FaceId(int(f))));
    // After remeshing the vertex set is rebuilt: vertices of new faces only.
    if (c.mode == MeshFillHole::PlannedRefined) continue;
    for (size_t v = op.GetNewVerts().find_first(); v != VertBitSet::npos; v = op.GetNewVerts().find_next(v))
      for (FaceId f : mesh->VertexFaceIter(VertId(int(v)))) EXPECT_TRUE(op.GetNewFaces().test(f));
  }
}

TEST(MeshFillHole, SmoothingLiftsTheRefinedPatchTowardsTheSphere) {
  // The planned patch over a pole is flat; faired, its inner vertices bulge
  // out towards the sphere it was cut from.
  double flat = 0, faired = 0;
  for (bool smooth : {false, true}) {
    auto mesh = std::make_shared<Tessel>(holes::openSphere(10, 16, true, false));
    MeshFillHole op(mesh);
    op.SetBoundaryEdge(holeEdge(*mesh));
    op.SetFillMode(MeshFillHole::PlannedRefined);
    // A small target puts many vertices inside the patch; without them there would be nothing to
    // lift.
    op.SetTargetEdgeLength(0.08);
    op.SetSmooth(smooth);
    ASSERT_EQ(op.Update({})->code, 0);
    // Stops before the mean is taken over an empty set. The result goes to `flat` in the first
    // round and to `faired` in the second.
    ASSERT_TRUE(op.GetNewVerts().any());
    (smooth ? faired : flat) = meanNewVertexRadius(*mesh, op.GetNewVerts());
    EXPECT_TRUE(mesh->IsClosed());
  }
  // Points of a flat patch across a cap lie inside the sphere, so their mean radius is lower. The
  // margin of 0.01 keeps rounding or a tiny shift from passing as fairing.
  EXPECT_GT(faired, flat + 0.01);
}

TEST(MeshFillHole, WithoutATargetLengthTheMeanEdgeOfTheCurrentStateRefines) {
  // Recomputes the mean from the edges themselves, as a reference that owes nothing to a value the
  // mesh may have stored. The results are compared exactly, with no tolerance.
  auto direct = [](const Tessel& mesh) {
    double sum = 0;
    for (EdgeId e : mesh.EdgeIndicesIter()) sum += mesh.GetEdgeLength(e);
    return sum / double(mesh.ValidEdgeCount());
  };
  auto mesh = std::make_shared<Tessel>(holes::openSphere(8, 12, true, true));
  const auto [e1, e2] = twoHoleEdges(*mesh);
  // Asked before the first fill, so a stale value would survive it.
  EXPECT_EQ(mesh->GetMeanEdgeLength(), direct(*mesh));
  MeshFillHole first(mesh);
  first.SetBoundaryEdge(e1);
  first.SetFillMode(MeshFillHole::PlannedRefined);
  ASSERT_EQ(first.Update({})->code, 0);
  const double now = direct(*mesh);
  EXPECT_EQ(mesh->GetMeanEdgeLength(), now);

  // The second hole with that mean given and left to the mesh: the same fill.
  auto given = std::make_shared<Tessel>(*mesh);
  EXPECT_EQ(given->GetMeanEdgeLength(), now);
  // The first round gives the mean explicitly to the copy; the second passes 0, which leaves the
  // choice to the mesh. A mean left over from before the first fill would refine differently and
  // could change the counts below.
  for (const auto& [target, m] : {std::pair{now, given}, std::pair{0.0, mesh}}) {
    MeshFillHole second(m);
    second.SetBoundaryEdge(e2);
    second.SetFillMode(MeshFillHole::PlannedRefined);
    second.SetTargetEdgeLength(target);
    ASSERT_EQ(second.Update({})->code, 0);
  }
  EXPECT_EQ(mesh->ValidFaceCount(), given->ValidFaceCount());
  EXPECT_EQ(mesh->ValidVertexCount(), given->ValidVertexCount());
  EXPECT_EQ(holes::boundaryEdgeCount(*mesh), 0);
}

TEST(MeshFillHole, TriangulatingModesCheckOnlyTheirRimForNonFiniteVertices) {
  // A fill that only triangulates reads its rim alone, so the whole mesh is
  // not scanned on every call; the refining modes still refuse any
  // non-finite vertex.
  const struct {
    MeshFillHole::FillMode mode;
    bool onRim;
    int code;
  } cases[] = {{MeshFillHole::PlannedTriangulation, false, MeshOperatorStatus::Success},
               {MeshFillHole::CentralVertexFan, false, MeshOperatorStatus::Success},
               {MeshFillHole::PlannedTriangulation, true, MeshOperatorStatus::InvalidMesh},
               {MeshFillHole::CentralVertexFan, true, MeshOperatorStatus::InvalidMesh},
               {MeshFillHole::PlannedRefined, false, MeshOperatorStatus::InvalidMesh}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << (c.onRim ? " on the rim" : " away"));
    auto mesh = std::make_shared<Tessel>(holes::openSphere(8, 12, true, false));
    const HEdgeId h = holes::firstHoleHalfEdge(*mesh);
    // The bad vertex is either the origin of a rim half-edge or the one in the last slot, which
    // lies away from the rim.
    const VertId bad = c.onRim ? mesh->HEOrg(h) : VertId(int(mesh->RawVertexCount()) - 1);
    // One NaN coordinate is enough to make the position non-finite; the other two stay finite on
    // purpose.
    mesh->SetVertex(bad, Vector3d(std::nan(""), 0, 0));
    testlog::LogCapture log;
    MeshFillHole op(mesh);
    op.SetBoundaryEdge(edgeOf(h));
    op.SetFillMode(c.mode);
    EXPECT_EQ(op.Update({})->code, c.code);
    // A refused fill must leave the rim of 12 edges open, while an accepted one closes it despite
    // the NaN elsewhere.
    EXPECT_EQ(holes::boundaryEdgeCount(*mesh), c.code == MeshOperatorStatus::Success ? 0 : 12);
    // Checked in both directions: the line has to appear on refusal and must be absent when the
    // fill succeeds.
    EXPECT_EQ(hasLine(log, 4, "MeshFillHole: non-finite vertex position"),
              c.code != MeshOperatorStatus::Success);
  }
}
