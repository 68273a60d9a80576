/*
 * Runs the remeshers on small built meshes and on scan data, and checks return codes, mesh
 * consistency and what constraints hold in place. A test hands a shared mesh to a remesher, sets
 * target, projection and constraints, calls Update and then reads the same mesh, because the
 * remesher edits it in place. Tests that compare with the state before therefore copy the mesh or
 * its vertex records first. Code 0 means the run finished and 2 that the callable stopped it; a
 * callable stops a run by answering true. Steps such as smoothing, the edge walk and fin repair
 * are called singly through a derived probe class.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/MeshConstraintUtil.h"
#include "Tessel/remesh/MeshRemesher.h"
#include "Tessel/remesh/MeshRemesherPro.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Opens the protected steps to the tests.
class RemesherProbe : public MeshRemesher {
 public:
  using MeshRemesher::FullSmoothPass;
  using MeshRemesher::next_edge;
  using MeshRemesher::OptimizeFinTrianges;
  using MeshRemesher::ProcessEdge;
  using MeshRemesher::start_edges;
  using MeshRemesher::MeshRemesher;
};

// Only the mean of the three outputs is kept. The scan tests feed it back as the target length, so
// a remesh keeps about the density the mesh already had.
double meanEdgeLength(const Tessel& mesh) {
  double lo, hi, mean;
  MeshUtils::ComputeEdgeLength(mesh, lo, hi, mean);
  return mean;
}

// Builds a new mesh on each call, so two remeshers in one test never edit the same vertices, while
// their inputs are still equal.
std::shared_ptr<Tessel> sphere() { return std::make_shared<Tessel>(testmesh::sphere(12, 24)); }

}  // namespace

TEST(MeshRemesher, TargetLengthSetterAndItsFloor) {
  MeshRemesher remesher(sphere());
  remesher.SetTargetEdgeLength(0.00005);
  // Both limits follow the floored length, not the requested one: 0.66 * 1e-4 and 1.33 * 1e-4,
  // where 0.00005 itself would have given a collapse length of 0.33e-4.
  EXPECT_DOUBLE_EQ(remesher.TargetEdgeLength(), 1e-4);
  EXPECT_DOUBLE_EQ(remesher.CollapseLength(), 0.66e-4);
  EXPECT_DOUBLE_EQ(remesher.SplitLength(), 1.33e-4);
}

TEST(MeshRemesher, NothingToDoLeavesTheMeshAlone) {
  auto mesh = sphere();
  const VertPositions before = mesh->VertRecords();
  MeshRemesher none(mesh);
  none.SetIteration(0);
  EXPECT_EQ(none.Update({})->code, 0);
  // The records are compared exactly, so even a rounding-sized move would fail.
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);

  auto empty = std::make_shared<Tessel>();
  MeshRemesher onEmpty(empty);
  EXPECT_EQ(onEmpty.Update({})->code, 0);
}

TEST(MeshRemesher, RemeshesASphereToItsTargetAndStaysClosed) {
  auto mesh = sphere();
  MeshRemesher remesher(mesh);
  remesher.SetTargetEdgeLength(0.12);
  // Pulls positions back to the unit sphere. The radius check at the end allows only 1e-9, so it
  // holds only if no vertex is moved by smoothing or a split without being projected afterwards.
  remesher.SetProjectionFunc([](const Vector3d& p) { return p.normalized(); });
  ASSERT_EQ(remesher.Update({})->code, 0);
  EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
  // V - E + F = 2 means one closed surface without holes or handles, so the splits, collapses and
  // flips must not have torn or pinched it.
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 2);
  // The tolerance is a fifth of the target: the mean must lie between 0.096 and 0.144.
  EXPECT_NEAR(meanEdgeLength(*mesh), 0.12, 0.2 * 0.12);
  for (VertId v : mesh->GetValidVerts()) ASSERT_NEAR(mesh->GetVertex(v).length(), 1, 1e-9);
}

TEST(MeshRemesher, StopsAndTheRefinerConvention) {
  // A refiner stops on TRUE: a callable that always answers true cuts every
  // pass short after its first edge and the run reports Cancelled.
  auto cut = sphere();
  MeshRemesher stopped(cut);
  stopped.SetTargetEdgeLength(0.12);
  int polls = 0;
  // The comma expression counts the poll and then answers true. SetIteration is not called, so the
  // 20 polls are the passes a new remesher makes: a stop ends the current pass, and the next one
  // still starts and polls once.
  EXPECT_EQ(stopped.Update([&](float) { return ++polls, true; })->code, 2);
  EXPECT_EQ(polls, 20);  // one poll a pass

  // An ordinary "go on" callable, adapted, runs to the end like no callable.
  auto plain = sphere(), adapted = sphere();
  MeshRemesher a(plain), b(adapted);
  a.SetTargetEdgeLength(0.12);
  b.SetTargetEdgeLength(0.12);
  std::vector<float> seen;
  ASSERT_EQ(a.Update({})->code, 0);
  // The inner callable follows the progress convention, where true means go on; the adapter turns
  // that into the refiner's answer. Passed in directly, it would cancel the run.
  ASSERT_EQ(b.Update(refinerPollFromProgress([&](float f) { return seen.push_back(f), true; }))->code, 0);
  // Exact equality needs two things: the run gives the same result each time for equal input, and
  // polling has no influence on the geometry.
  EXPECT_EQ(plain->VertRecords().vec_, adapted->VertRecords().vec_);
  ASSERT_FALSE(seen.empty());
  for (float f : seen) EXPECT_TRUE(f >= 0 && f <= 1) << f;
}

TEST(MeshRemesher, LockedEdgesAndFixedVerticesStay) {
  auto mesh = sphere();
  MeshRemesher remesher(mesh);
  remesher.CreateConstraint();
  const EdgeId locked = mesh->FindEdge(VertId(0), VertId(1));
  // The edge and its two ends are constrained separately and checked separately: the edge by its
  // id, the ends by their exact positions.
  remesher.Constraint()->SetOrUpdateEdgeConstraint(locked, FixedEdgeConstraint);
  remesher.Constraint()->SetOrUpdateVertexConstraint(VertId(0), FixedVertexConstraint);
  remesher.Constraint()->SetOrUpdateVertexConstraint(VertId(1), FixedVertexConstraint);
  const Vector3d p0 = mesh->GetVertex(VertId(0)), p1 = mesh->GetVertex(VertId(1));
  remesher.SetTargetEdgeLength(0.05);  // the locked edge is far longer than the split length
  ASSERT_EQ(remesher.Update({})->code, 0);
  EXPECT_EQ(mesh->FindEdge(VertId(0), VertId(1)), locked);
  EXPECT_EQ(mesh->GetVertex(VertId(0)), p0);
  EXPECT_EQ(mesh->GetVertex(VertId(1)), p1);
}

TEST(MeshRemesher, SplitBetweenFixedEndsInheritsTheirGroup) {
  // Both ends share a set id in either round, but only 2 is handed on to the new vertex. With 0
  // the vertex is still fixed and its set id reads -1.
  for (int set : {2, 0}) {
    auto mesh = std::make_shared<Tessel>(testmesh::grid(2));
    RemesherProbe remesher(mesh);
    remesher.SetTargetEdgeLength(0.3);
    // Leaves only the second of the three edge operations on, so the ProcessEdge call below can
    // answer Split and nothing competes with it.
    remesher.EnableEdgeProcess(false, true, false);
    remesher.CreateConstraint();
    const EdgeId e = mesh->FindEdge(VertId(0), VertId(1));
    // NoFlip still lets the edge be split, unlike the fixed constraint of the locked-edge test.
    // The id 9 is what finds both halves again afterwards.
    remesher.Constraint()->SetOrUpdateEdgeConstraint(e, {EdgeConstraint::NoFlip, nullptr, 9});
    remesher.Constraint()->SetOrUpdateVertexConstraint(VertId(0), {true, set, nullptr});
    remesher.Constraint()->SetOrUpdateVertexConstraint(VertId(1), {true, set, nullptr});
    ASSERT_EQ(remesher.ProcessEdge(e), MeshRemesher::Split);
    // The fresh grid has no freed vertex slots, so the split appends its vertex and the last raw
    // slot is the new one.
    const VertId s(int(mesh->RawVertexCount()) - 1);
    const VertexConstraint c = remesher.Constraint()->GetVertexConstraint(s);
    EXPECT_TRUE(c.fixed);
    EXPECT_EQ(c.setID, set == 2 ? 2 : -1);
    EXPECT_EQ(remesher.Constraint()->FindConstrainedEdgesBySetID(9).size(), 2u);  // both halves tracked
  }
}

TEST(MeshRemesher, TheWalkVisitsEveryEdgeSlot) {
  // A stride sharing a factor with the slot count must still reach them all.
  for (int stride : {31337, 7, 6}) {
    auto mesh = std::make_shared<Tessel>(testmesh::grid(3));
    RemesherProbe remesher(mesh);
    // Stepping by the stride alone would miss slots when the two numbers share a factor: with 33
    // slots, a stride of 6 returns to its start after 11 steps and leaves 22 unseen.
    remesher.edgeStride = stride;
    std::vector<int> seen(mesh->RawEdgeCount(), 0);
    bool done = false;
    // The flag is tested before the body runs, so the id returned together with done = true is not
    // counted. Counting it would make one slot show 2.
    for (EdgeId e = remesher.start_edges(); !done; e = remesher.next_edge(e, done)) ++seen[size_t(e.id)];
    for (int n : seen) EXPECT_EQ(n, 1) << stride;
  }
}

TEST(MeshRemesher, TheWalkEndsAfterTheSlotsItStartedWithWhenSplitsAddMore) {
  // Taken modulo the count of each moment, the walk came back to 0 early.
  auto mesh = std::make_shared<Tessel>(testmesh::grid(6));
  RemesherProbe remesher(mesh);
  const size_t slots = mesh->RawEdgeCount();
  std::vector<int> seen(slots, 0);
  bool done = false;
  for (EdgeId e = remesher.start_edges(); !done; e = remesher.next_edge(e, done)) {
    ASSERT_LT(size_t(e.id), slots);
    ++seen[size_t(e.id)];
    SplitEdgeInfo info;
    // Splits while the walk is under way, which appends edge slots. The walk must neither hand out
    // those new ids nor change its order because the count has grown.
    if (e.id % 3 == 0) {
      ASSERT_EQ(mesh->SplitEdge(e, info, 0.5), MeshResult::Ok);
    }
  }
  // Confirms that the splits did add slots; without growth the once-only check below would prove
  // nothing new.
  EXPECT_GT(mesh->RawEdgeCount(), slots);
  for (int n : seen) EXPECT_EQ(n, 1);
}

TEST(MeshRemesher, ACoarseStripIsRefinedInOnePassIntoShapelyFaces) {
  // Two faces of a 20 x 1 rectangle, like a base's long faces: split in the
  // walk's order, one halving a pass, they left slivers for many passes.
  auto mesh = std::make_shared<Tessel>(std::vector<Vector3d>{{0, 0, 0}, {20, 0, 0}, {20, 1, 0}, {0, 1, 0}},
                                       std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                                                     {VertId(0), VertId(2), VertId(3)}});
  MeshRemesher remesher(mesh);
  remesher.SetTargetEdgeLength(0.25);
  remesher.SetIteration(1);
  ASSERT_EQ(remesher.Update({})->code, 0);
  // The walk's collapses, flips and smoothing may stretch a split edge a little.
  double longest = 0;
  for (EdgeId e : mesh->EdgeIndicesIter())
    longest = std::max(longest, distance(mesh->GetVertex(mesh->GetEdgeVidUnsafe(e, 0)),
                                         mesh->GetVertex(mesh->GetEdgeVidUnsafe(e, 1))));
  // The split length is 1.33 * 0.25 = 0.3325, so no edge may be longer than about 0.499, although
  // the strip began with edges of 20.
  EXPECT_LT(longest, 1.5 * remesher.SplitLength());
  // The strip's area of 20 divided by the area of an equilateral triangle of side 0.25, about
  // 0.02706, gives some 739 faces. The limit is 1.6 times that, about 1182, so short edges cannot
  // be bought with far too many faces.
  const double ideal = 20 / (std::sqrt(3.0) / 4 * 0.25 * 0.25);
  EXPECT_LT(double(mesh->ValidFaceCount()), 1.6 * ideal);
  double worst = 0;
  for (FaceId f : mesh->GetValidFaces()) {
    Vector3d a, b, c;
    mesh->GetFaceVerts(f, a, b, c);
    worst = std::max(worst, triangleAspectRatio(a, b, c));
  }
  EXPECT_LT(worst, 10);
}

TEST(MeshRemesher, SmoothingRespectsFixedVerticesAndPolicy) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(4));
  // Lifts the vertices by 0, 0.1 or 0.2 according to their id, so that smoothing has something to
  // level out.
  for (VertId v : mesh->GetValidVerts()) mesh->SetVertex(v, mesh->GetVertex(v) + Vector3d(0, 0, 0.1 * (v.id % 3)));
  // A copy by value: it keeps the positions from before the pass, while the shared mesh is changed
  // in place.
  const Tessel start = *mesh;
  RemesherProbe remesher(mesh);
  remesher.SetSmoothFactor(1);
  remesher.CreateConstraint();
  remesher.Constraint()->SetOrUpdateVertexConstraint(VertId(6), FixedVertexConstraint);
  // A second way to hold a vertex: the policy answers 1 for vertex 7, while vertex 6 is held by
  // its constraint.
  remesher.vertexPolicy = [](VertId v) { return v.id == 7 ? 1 : 0; };
  remesher.FullSmoothPass(false);
  EXPECT_EQ(mesh->GetVertex(VertId(6)), start.GetVertex(VertId(6)));
  EXPECT_EQ(mesh->GetVertex(VertId(7)), start.GetVertex(VertId(7)));
  // Vertex 12 is interior: factor 1 puts it on its neighbours' old centroid.
  EXPECT_LT(distance(mesh->GetVertex(VertId(12)), MeshUtils::UniformSmooth(start, VertId(12), 1)), 1e-12);
}

TEST(MeshRemesher, NonFiniteSmoothedPositionsLeaveTheVertex) {
  auto mesh = sphere();
  const VertPositions before = mesh->VertRecords();
  RemesherProbe remesher(mesh);
  // One bad coordinate must be enough to refuse the whole position. A NaN that was written would
  // also fail the comparison below, since NaN equals nothing, not even itself.
  remesher.smoothFunc = [](const Tessel&, VertId, double) { return Vector3d(NAN, 0, 0); };
  remesher.FullSmoothPass(false);
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);
}

TEST(MeshRemesher, FinRepair) {
  // A sphere with one hole: no interior edge joins two boundary vertices.
  auto holed = sphere();
  holed->RemoveFace(FaceId(40));
  RemesherProbe none(holed);
  EXPECT_EQ(none.OptimizeFinTrianges(), 0);

  // Two grid corners have a diagonal between boundary vertices cutting off
  // a corner: both are flipped, and then nothing is left to flip.
  auto grid = std::make_shared<Tessel>(testmesh::grid(4));
  RemesherProbe fins(grid);
  // The return value counts the flips. Each flipped edge then runs from the corner to an interior
  // vertex, so it no longer joins two boundary vertices and a second call finds nothing.
  EXPECT_EQ(fins.OptimizeFinTrianges(), 2);
  EXPECT_TRUE(testmesh::consistent(*grid));
  EXPECT_EQ(fins.OptimizeFinTrianges(), 0);
}

TEST(MeshRemesherPro, ProgressScheduleOfTheFastestMode) {
  auto mesh = sphere();
  MeshRemesherPro remesher(mesh);
  remesher.SetTargetEdgeLength(0.15);
  std::vector<float> reports;
  ASSERT_EQ(remesher.Update([&](float f) {
                      // Values below zero are left out, so only real progress counts towards the
                      // 21 reports. Returning false lets the run go on.
                      if (f >= 0) reports.push_back(f);
                      return false;
                    })->code,
            0);
  ASSERT_EQ(reports.size(), 21u);
  EXPECT_FLOAT_EQ(reports.front(), 0.1f);
  // The 19 middle reports climb in steps of 0.04, from 0.1 + 0.8 * 1 / 20 = 0.14 to 0.1 + 0.8 * 19
  // / 20 = 0.86. The last report then jumps to 1.
  for (int i = 0; i < 19; ++i) EXPECT_NEAR(reports[size_t(i) + 1], 0.1 + 0.8 * (i + 1) / 20.0, 1e-6);
  EXPECT_FLOAT_EQ(reports.back(), 1.0f);
  EXPECT_TRUE(testmesh::consistent(*mesh));
}

TEST(MeshRemesherPro, StopAtTheFirstPollAndUnknownTypes) {
  auto mesh = sphere();
  const VertPositions before = mesh->VertRecords();
  MeshRemesherPro stopped(mesh);
  stopped.SetTargetEdgeLength(0.15);
  // Here a stop at the first poll comes before any vertex has moved, which also lets the next
  // remesher reuse the same mesh.
  EXPECT_EQ(stopped.Update([](float) { return true; })->code, 2);
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);

  MeshRemesherPro unknown(mesh);
  // A value outside the known types is no error: Update returns 0 and leaves the positions as they
  // were.
  unknown.SetRemeshType(MeshRemesherPro::RmeshType(5));
  EXPECT_EQ(unknown.Update({})->code, 0);
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);
}

TEST(MeshRemesherPro, BothSchedulesKeepFixedBoundariesOfARealScanPatch) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  for (auto type : {MeshRemesherPro::Fastest, MeshRemesherPro::SharpEdgeReprojection}) {
    // Read again for each type, because the round before has cut and remeshed its own copy.
    auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
    // Open it: drop the faces above the crown's middle.
    const double cut = mesh->GetBoundBox().center().y;
    for (FaceId f : mesh->GetValidFaces())
      if (mesh->GetFaceCenter(f).y > cut) mesh->RemoveFace(f);
    // Taken after the cut, so its boundary includes the rim the cut made. Its ids match those of
    // the mesh, which is why constraints can be built from it and looked up by id later.
    const Tessel original = *mesh;
    const auto surface = std::make_shared<const Tessel>(original);
    MeshRemesherPro remesher(mesh);
    remesher.SetRemeshType(type);
    remesher.SetIteration(4);
    remesher.SetTargetEdgeLength(meanEdgeLength(original));
    // The target is moved into the callable and lives as long as it does. It is built on a
    // separate copy, so projection goes to the surface as it was and not to the one being edited.
    remesher.SetProjectionFunc([target = getMeshProjectionTarget(surface)](const Vector3d& p) { return target.Project(p); });
    remesher.CreateConstraint();
    MeshConstraintUtil::FixAllBoundaryEdges(*remesher.Constraint(), original);
    ASSERT_EQ(remesher.Update({})->code, 0);
    EXPECT_TRUE(testmesh::consistent(*mesh));
    for (EdgeId e : original.BoundaryEdgeIndicesIter()) {
      const VertId a = original.GetEdgeVidUnsafe(e, 0), b = original.GetEdgeVidUnsafe(e, 1);
      ASSERT_EQ(mesh->GetVertex(a), original.GetVertex(a));
      // Looks the edge up by its old end ids: it must still join the same two vertices and still
      // lie on the boundary, so it was neither split nor collapsed.
      ASSERT_TRUE(mesh->IsBoundary(mesh->FindEdge(a, b)));
    }
  }
}

TEST(MeshRemesher, BoundaryLoopsStayOnTheirPolylines) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
  const double cut = mesh->GetBoundBox().center().y;
  for (FaceId f : mesh->GetValidFaces())
    if (mesh->GetFaceCenter(f).y > cut) mesh->RemoveFace(f);
  const auto surface = std::make_shared<const Tessel>(*mesh);
  MeshRemesher remesher(mesh);
  remesher.SetIteration(4);
  remesher.SetTargetEdgeLength(meanEdgeLength(*surface));
  remesher.SetProjectionFunc([target = getMeshProjectionTarget(surface)](const Vector3d& p) { return target.Project(p); });
  remesher.CreateConstraint();
  // Unlike fixing the boundary, this lets rim vertices slide, split and merge along their
  // polyline, so the checks below walk the boundary of the remeshed mesh and not the old one.
  MeshConstraintUtil::PreserveBoundaryLoops(*remesher.Constraint(), *mesh);
  ASSERT_EQ(remesher.Update({})->code, 0);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  for (EdgeId e : mesh->BoundaryEdgeIndicesIter())
    for (int k : {0, 1}) {
      const VertId v = mesh->GetEdgeVidUnsafe(e, k);
      const VertexConstraint c = remesher.Constraint()->GetVertexConstraint(v);
      // Vertices made by splitting the rim need a target as well. The assertion must come before
      // the next line, which dereferences it.
      ASSERT_NE(c.target, nullptr) << v.id;
      // Projecting a point that already lies on its polyline moves it by almost nothing, so the
      // distance measures how far it has strayed.
      ASSERT_LT(distance(c.target->Project(mesh->GetVertex(v)), mesh->GetVertex(v)), 1e-9) << v.id;
    }
}

TEST(MeshRemesher, OpenScanArchKeepsItsRimOnItsPolyline) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_scan.obj");
  auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
  const auto surface = std::make_shared<const Tessel>(*mesh);
  MeshRemesher remesher(mesh);
  remesher.SetIteration(1);
  remesher.SetTargetEdgeLength(meanEdgeLength(*surface));
  remesher.SetProjectionFunc([target = getMeshProjectionTarget(surface)](const Vector3d& p) { return target.Project(p); });
  // This overload takes the remesher itself. There is no CreateConstraint call here, and the loop
  // below already relies on Constraint().
  MeshConstraintUtil::PreserveBoundaryLoops(remesher);
  // A few fixed vertices away from the rim must not move at all.
  const std::vector<VertId> fixed = {VertId(100), VertId(5000), VertId(60000)};
  for (VertId v : fixed) remesher.Constraint()->SetOrUpdateVertexConstraint(v, FixedVertexConstraint);
  ASSERT_EQ(remesher.Update({})->code, 0);
  for (VertId v : fixed) EXPECT_EQ(mesh->GetVertex(v), surface->GetVertex(v));
  // The rim must still be a single loop, so the pass has opened no new hole and has not pinched
  // the rim in two.
  EXPECT_EQ(findBounaryLoops(*mesh, false).size(), 1u);
  for (EdgeId e : mesh->BoundaryEdgeIndicesIter()) {
    const VertId v = mesh->GetEdgeVidUnsafe(e, 0);
    const auto t = remesher.Constraint()->GetVertexConstraint(v).target;
    ASSERT_NE(t, nullptr);
    ASSERT_LT(distance(t->Project(mesh->GetVertex(v)), mesh->GetVertex(v)), 1e-9);
  }
}
