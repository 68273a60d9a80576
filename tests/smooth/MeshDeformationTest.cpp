/*
 * Checks a mesh deformer that drags or holds chosen control vertices and lets the rest of the
 * surface follow. The usual order is PrepareMesh, which saves the rest shape, SetControlVertex, a
 * setter for displacements or target positions, then Update to write the mesh or UpdateVertices to
 * fill a caller's array. Operator and test share one mesh, so an outside edit after preparation
 * makes the saved state stale. Failures show in status codes, setter results and captured log
 * texts, and the mesh time stamp tells whether a call wrote anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/MeshDeformation.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

// Vertex of a grid(n) at (x, y).
VertId gridVertex(int n, int x, int y) { return VertId(y * (n + 1) + x); }

// A null status becomes -1, which matches no code expected here, so a missing result fails the
// comparison instead of being dereferenced.
int code(const std::unique_ptr<MeshOperatorStatus>& s) { return s ? s->code : -1; }

}  // namespace

// The later tests compare bare numbers, and this table is the key to them. Codes from 1000 belong
// to the deformation, while 0 and 3 have general texts.
TEST(MeshDeformation, StatusTexts) {
  const struct { int code; const char* text; } cases[] = {
      {1000, "HasDegenerateFaces"}, {1001, "PrecomputeNotReady"}, {1002, "SolveFailed"},
      {1003, "DeformationMismatch"}, {1004, "SolveHasNan"},      {1005, "MeshNotPrepared"},
      {1006, "VerticesLengthMismatch"}, {0, "Success"},          {3, "NotImplemented"}};
  for (const auto& c : cases) EXPECT_EQ(DeformationOperatorStatus(c.code).ToString(), c.text) << c.code;
}

TEST(MeshDeformation, MovedControlEndsExactlyOneHigherAndHeldOneStays) {
  auto mesh = shared(testmesh::grid(6));
  const VertId moved = gridVertex(6, 3, 3), held = gridVertex(6, 0, 0);
  const Vector3d movedStart = mesh->GetVertex(moved), heldStart = mesh->GetVertex(held);
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({moved, held}));
  // Displacements pair with controls by position in the array: the first lifts `moved`, the zero
  // one pins `held`.
  ASSERT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{0, 0, 1}, {0, 0, 0}}));
  ASSERT_EQ(code(deform.Update({})), 0);
  // Exact equality is intended: a control must land on its target itself, not on a solver's
  // approximation of it.
  EXPECT_EQ(mesh->GetVertex(moved), movedStart + Vector3d(0, 0, 1));
  EXPECT_EQ(mesh->GetVertex(held), heldStart);
  for (VertId v : mesh->GetValidVerts()) EXPECT_TRUE(std::isfinite(mesh->GetVertex(v).z));
  // The neighbour at (3, 4) is no control, so its height comes from the solve alone. It has to
  // follow the lift of 1 by more than half.
  EXPECT_GT(mesh->GetVertex(gridVertex(6, 3, 4)).z, 0.5);
}

// A single control fixes where the surface is but gives nothing to bend it against, so each vertex
// must shift by the same vector.
TEST(MeshDeformation, OneControlTranslatesTheConnectedRegionRigidly) {
  auto mesh = shared(testmesh::sphere(8, 12));
  const Tessel rest = *mesh;
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(5)}));
  const Vector3d d(0.3, -0.2, 0.7);
  ASSERT_TRUE(deform.SetVertexMoveF(std::vector<Vector3f>{Vector3f(d)}));
  ASSERT_EQ(code(deform.Update({})), 0);
  for (VertId v : mesh->GetValidVerts()) {
    const Vector3d shift = mesh->GetVertex(v) - rest.GetVertex(v);
    // The displacement went in as floats, so the expected shift is rounded to float too.
    EXPECT_NEAR(shift.x, float(d.x), 1e-6);
    EXPECT_NEAR(shift.y, float(d.y), 1e-6);
    EXPECT_NEAR(shift.z, float(d.z), 1e-6);
  }
}

TEST(MeshDeformation, PositionsAreAbsoluteAndZeroMovesKeepTheRestShape) {
  auto mesh = shared(testmesh::grid(4));
  const Tessel rest = *mesh;
  const VertId a = gridVertex(4, 1, 1), b = gridVertex(4, 3, 2);
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({a, b}));
  // Controls without displacements count as zero moves: Update succeeds and every position stays
  // bit for bit the same.
  ASSERT_EQ(code(deform.Update({})), 0);  // no displacement set yet
  for (VertId v : mesh->GetValidVerts()) EXPECT_EQ(mesh->GetVertex(v), rest.GetVertex(v));

  // Targets are places, not offsets. Passing the rest positions therefore means no movement; read
  // as offsets, they would shift `a` by its own coordinates.
  ASSERT_TRUE(deform.SetVertexMovedPositionD(std::vector<Vector3d>{rest.GetVertex(a), rest.GetVertex(b)}));
  ASSERT_EQ(code(deform.Update({})), 0);
  for (VertId v : mesh->GetValidVerts()) EXPECT_NEAR(distance(mesh->GetVertex(v), rest.GetVertex(v)), 0, 1e-12);

  const Vector3d target(1.2, 0.9, 0.5);
  ASSERT_TRUE(deform.SetVertexMovedPositionF(std::vector<Vector3f>{Vector3f(target), Vector3f(rest.GetVertex(b))}));
  ASSERT_EQ(code(deform.Update({})), 0);
  EXPECT_NEAR(distance(mesh->GetVertex(a), target), 0, 1e-6);
}

TEST(MeshDeformation, RejectedControlArrays) {
  auto mesh = shared(testmesh::grid(3));
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  testlog::LogCapture log;
  const int slots = int(mesh->RawVertexCount());
  // Three kinds of bad id: a duplicate, a negative one, and one equal to the slot count. grid(3)
  // has 16 slots, so 15 is the last valid id and 16 is just past the end. These are refused
  // without a log line, unlike the empty array below.
  const std::vector<VertId> silent[] = {{VertId(1), VertId(2), VertId(1)}, {VertId(0), VertId(-1)}, {VertId(slots)}};
  for (const auto& ids : silent) EXPECT_FALSE(deform.SetControlVertex(ids));
  EXPECT_TRUE(log.texts().empty());
  EXPECT_FALSE(deform.SetControlVertex(std::vector<VertId>{}));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"MeshDeformation::SetControlVertex - Invalid control vertex array."});
}

TEST(MeshDeformation, RejectedDisplacementArrays) {
  auto mesh = shared(testmesh::grid(3));
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(0), VertId(5), VertId(10)}));
  testlog::LogCapture log;
  // The pointer setters count scalars, not vectors. Seven is no multiple of three; six makes two
  // whole vectors but the three controls need nine. The null pointer below comes with the right
  // length, so only the pointer can be the reason for its refusal.
  const std::vector<double> seven(7, 0.0), six(6, 0.0);
  EXPECT_FALSE(deform.SetVertexMoveD(seven.data(), 7));
  EXPECT_FALSE(deform.SetVertexMovedPositionD(six.data(), 6));
  EXPECT_FALSE(deform.SetVertexMoveF(nullptr, 9));
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "MeshDeformation::SetVertexMoveD - Invalid move array.",
                             "MeshDeformation::SetVertexMovedPositionD - Position array size mismatch. Call SetControlVertex first",
                             "MeshDeformation::SetVertexMoveF - Invalid move array."}));
}

TEST(MeshDeformation, AnOutsideEditMakesItStale) {
  auto mesh = shared(testmesh::grid(3));
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(5)}));
  // An edit the operator did not make itself. From here on each setter must refuse, even with
  // arrays of the right size, until PrepareMesh runs again.
  mesh->SetVertex(VertId(6), Vector3d(2, 1, 0.25));
  testlog::LogCapture log;
  const double move[3] = {0, 0, 1};
  const float movef[3] = {0, 0, 1};
  EXPECT_FALSE(deform.SetVertexMoveD(move, 3));
  EXPECT_FALSE(deform.SetVertexMoveF(movef, 3));
  EXPECT_FALSE(deform.SetVertexMovedPositionD(move, 3));
  EXPECT_FALSE(deform.SetVertexMovedPositionF(movef, 3));
  EXPECT_FALSE(deform.SetControlVertex({VertId(5)}));
  const std::vector<std::string> expected = {
      "MeshDeformation::SetVertexMoveD - Mesh not prepared. Call PrepareMesh() first.",
      "MeshDeformation::SetVertexMoveF - Mesh not prepared. Call PrepareMesh() first.",
      "MeshDeformation::SetVertexMovedPositionD - Mesh not prepared. Call PrepareMesh() first.",
      "MeshDeformation::SetVertexMovedPositionF - Mesh not prepared. Call PrepareMesh() first.",
      "MeshDeformation::SetControlVertex - Mesh not prepared. Call PrepareMesh() first."};
  EXPECT_EQ(log.texts(), expected);
  // Taken after the outside edit, so an unchanged stamp proves that the failed Update wrote
  // nothing.
  const int stamp = mesh->GetTimeStamp();
  EXPECT_EQ(code(deform.Update({})), 1005);
  EXPECT_EQ(mesh->GetTimeStamp(), stamp);

  // One entry short on a mesh that is also stale: the result is 1006 and not 1005, so the length
  // is checked before the preparation. The length here counts vertices, not scalars as in the
  // setters.
  std::vector<Vector3d> out(mesh->RawVertexCount() - 1);
  EXPECT_EQ(code(deform.UpdateVertices(out.data(), int(out.size()), {})), 1006);
}

TEST(MeshDeformation, UpdateVerticesWritesOnlyTheCallersArray) {
  auto mesh = shared(testmesh::grid(4));
  const int stamp = mesh->GetTimeStamp();
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({gridVertex(4, 2, 2), gridVertex(4, 0, 0)}));
  ASSERT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{0, 0, 2}, {0, 0, 0}}));
  // The output needs one entry per vertex slot and is indexed by vertex id, here 2 * 5 + 2 = 12
  // for the moved control.
  std::vector<Vector3f> out(mesh->RawVertexCount());
  ASSERT_EQ(code(deform.UpdateVertices(out.data(), int(out.size()), {})), 0);
  EXPECT_EQ(out[size_t(gridVertex(4, 2, 2).id)].z, 2.0f);
  EXPECT_EQ(mesh->GetTimeStamp(), stamp);
  // A second call starts from the same rest shape, so moves do not add up, and the float results
  // are the double ones rounded.
  std::vector<Vector3d> again(mesh->RawVertexCount());
  ASSERT_EQ(code(deform.UpdateVertices(again.data(), int(again.size()), {})), 0);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], Vector3f(again[i]));
}

TEST(MeshDeformation, NeedleFacesAreLeftOutAndTheirLoneCornersStay) {
  Tessel grid = testmesh::grid(3);
  // A needle hanging off the boundary edge (0,0)-(1,0): its apex is a corner
  // of no other face.
  const VertId apex = grid.AppendVertex(Vector3d(0.5, -1e-7, 0));
  // The order 1, 0, apex runs counter-clockwise seen from +Z, since the apex lies just below the
  // edge. The face has length 1 and height 1e-7, thin enough to be treated as degenerate.
  ASSERT_GE(grid.AppendFace(VertId(1), VertId(0), apex).id, 0);
  auto mesh = shared(std::move(grid));
  const Vector3d apexStart = mesh->GetVertex(apex);
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  EXPECT_TRUE(deform.HasDegenerateFaces());
  ASSERT_TRUE(deform.SetControlVertex({apex, VertId(5)}));
  // The apex is asked to rise by 5 but stays, because its only face takes no part in the solve.
  // That leaves vertex 5 as the one effective control.
  ASSERT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{0, 0, 5}, {0, 0, 1}}));
  ASSERT_EQ(code(deform.Update({})), 0);
  EXPECT_EQ(mesh->GetVertex(apex), apexStart);
  EXPECT_NEAR(mesh->GetVertex(VertId(0)).z, 1.0, 1e-9);  // one control: a rigid shift

  // After an outside edit a mesh known to have degenerate faces reports 1000, where one without
  // them reports 1005.
  mesh->SetVertex(VertId(3), Vector3d(3, 0, 1));
  EXPECT_EQ(code(deform.Update({})), 1000);
}

TEST(MeshDeformation, ResetRestoresTheSavedShapeAndStaysFresh) {
  auto mesh = shared(testmesh::sphere(6, 8));
  const Tessel rest = *mesh;
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(3), VertId(20)}));
  // Two updates without preparing in between: the operator's own writes must not make it stale.
  // They also leave the mesh away from its rest shape, so the reset has to go back to the prepared
  // state and not just one step.
  for (double h : {0.2, 0.4}) {
    ASSERT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{0, 0, h}, {0, 0, 0}}));
    ASSERT_EQ(code(deform.Update({})), 0);
  }
  deform.ResetPosition();
  for (VertId v : mesh->GetValidVerts()) EXPECT_EQ(mesh->GetVertex(v), rest.GetVertex(v));
  // Accepted without another PrepareMesh, so the reset counts as the operator's own write too.
  EXPECT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{0, 0, 0}, {0, 0, 0}}));
}

TEST(MeshDeformation, PreparingAgainDropsTheControls) {
  auto mesh = shared(testmesh::grid(4));
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(0), VertId(12)}));
  ASSERT_TRUE(deform.Precompute());
  // Preparing again drops the controls together with the earlier precomputation, so Precompute has
  // nothing to work on and Update answers 1001 until SetControlVertex is called.
  ASSERT_TRUE(deform.PrepareMesh());
  EXPECT_FALSE(deform.Precompute());
  EXPECT_EQ(code(deform.Update({})), 1001);
}

TEST(MeshDeformation, FailedControlArrayLeavesNoStaleControls) {
  auto mesh = shared(testmesh::grid(4));
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(0), VertId(12)}));
  // The duplicate comes last, after three good ids. Nine scalars would fit those three, so the
  // refusal below shows that neither they nor the earlier pair were kept.
  EXPECT_FALSE(deform.SetControlVertex({VertId(1), VertId(2), VertId(3), VertId(3)}));
  testlog::LogCapture log;
  const std::vector<double> nine(9, 1.0);
  EXPECT_FALSE(deform.SetVertexMoveD(nine.data(), 9));
  EXPECT_EQ(code(deform.Update({})), 1001);
}

TEST(MeshDeformation, ResetAfterTheSlotCountChangedNeedsPreparation) {
  auto mesh = shared(testmesh::grid(2));
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(0)}));
  // Grows the mesh from 9 to 10 slots, so the saved positions no longer cover it. The reset must
  // not make the operator look prepared again.
  mesh->AppendVertex(Vector3d(9, 9, 9));
  deform.ResetPosition();
  EXPECT_EQ(code(deform.Update({})), 1005);
}

TEST(MeshDeformation, NaNPositionFailsAndLeavesTheMesh) {
  auto mesh = shared(testmesh::grid(3));
  // The NaN is in place before preparation. PrepareMesh and both setters still succeed, and the
  // failure first shows in Update.
  mesh->SetVertex(VertId(6), Vector3d(std::nan(""), 1, 0));
  const int stamp = mesh->GetTimeStamp();
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(0), VertId(15)}));
  ASSERT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{0, 0, 1}, {0, 0, 0}}));
  EXPECT_EQ(code(deform.Update({})), 1001);  // the factorisation refuses NaN
  EXPECT_EQ(mesh->GetTimeStamp(), stamp);
}

TEST(MeshDeformation, PartsWithoutControlKeepTheirShape) {
  Tessel two = testmesh::tetrahedron();
  const Tessel second = testmesh::tetrahedron();
  std::vector<VertId> map;
  // `map` is indexed by the old vertex id, which works because the tetrahedron's ids run from 0
  // without gaps. The copy sits 5 away along X and shares no vertex with the first part.
  for (VertId v : second.GetValidVerts()) map.push_back(two.AppendVertex(second.GetVertex(v) + Vector3d(5, 0, 0)));
  for (FaceId f : second.GetValidFaces()) {
    const auto c = second.GetFaceVerts(f);
    two.AppendFace(map[size_t(c[0].id)], map[size_t(c[1].id)], map[size_t(c[2].id)]);
  }
  auto mesh = shared(std::move(two));
  const Tessel rest = *mesh;
  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex({VertId(0)}));
  ASSERT_TRUE(deform.SetVertexMoveD(std::vector<Vector3d>{{1, 0, 0}}));
  ASSERT_EQ(code(deform.Update({})), 0);
  // Exact equality: a part that no control reaches keeps its coordinates untouched rather than
  // solved back to nearly the same place.
  for (VertId v : map) EXPECT_EQ(mesh->GetVertex(v), rest.GetVertex(v));
  EXPECT_NEAR(mesh->GetVertex(VertId(1)).x, rest.GetVertex(VertId(1)).x + 1, 1e-9);
}

TEST(MeshDeformation, CuspDragOnAToothGivesASmoothBumpQuickly) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  auto mesh = shared(testdata::readObj(path));
  // The lift direction below is read from the vertex normals, so they are built first.
  mesh->BuildNormal();
  VertId cusp;
  for (VertId v : mesh->GetValidVerts())
    if (!cusp.isValid() || mesh->GetVertex(v).z > mesh->GetVertex(cusp).z) cusp = v;
  const Vector3d top = mesh->GetVertex(cusp);
  const Vector3d lift = mesh->GetVertexNormal(cusp) * 0.5;
  // The cusp goes first, so moves[0] is its lift. The vertices between 2.0 and 2.4 away keep zero
  // moves and form a held ring around the bump.
  std::vector<VertId> controls{cusp};
  for (VertId v : mesh->GetValidVerts()) {
    const double d = distance(mesh->GetVertex(v), top);
    if (d > 2.0 && d < 2.4) controls.push_back(v);
  }
  ASSERT_GT(controls.size(), 10u);
  const Tessel rest = *mesh;

  MeshDeformation deform(mesh);
  ASSERT_TRUE(deform.PrepareMesh());
  ASSERT_TRUE(deform.SetControlVertex(controls));
  std::vector<Vector3d> moves(controls.size());
  moves[0] = lift;
  ASSERT_TRUE(deform.SetVertexMoveD(moves));
  // Done ahead of the timed loop, so that the limit applies to repeated solves, as in a drag, and
  // not to the factorisation.
  ASSERT_TRUE(deform.Precompute());
  std::vector<Vector3d> out(mesh->RawVertexCount());
  double bestMs = 1e9;
  // The best of three runs counts, which keeps a single scheduling hiccup from failing the test.
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(code(deform.UpdateVertices(out.data(), int(out.size()), {})), 0);
    bestMs = std::min(bestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
#ifndef __SANITIZE_ADDRESS__  // instrumented builds run several times slower
  EXPECT_LT(bestMs, 10.0);
#endif
  ASSERT_EQ(code(deform.Update({})), 0);

  EXPECT_EQ(mesh->GetVertex(cusp), top + lift);
  // No vertex may travel farther than the cusp itself, so the solve must not overshoot.
  for (VertId v : mesh->GetValidVerts())
    EXPECT_LE(distance(mesh->GetVertex(v), rest.GetVertex(v)), 0.5 + 1e-6) << v.id;
  // The lift has length 0.5 for a unit normal, so a dot product above 0.1 means each neighbour
  // rose more than 0.2 along it. A lone spike at the cusp would fail here.
  for (VertId n : mesh->VertexVertexIter(cusp))
    EXPECT_GT(dot(mesh->GetVertex(n) - rest.GetVertex(n), lift), 0.1) << n.id;
  // A positive dot product means that a face turned by less than 90 degrees, so none has flipped
  // over.
  for (FaceId f : mesh->GetValidFaces())
    EXPECT_GT(dot(mesh->GetFaceNormal(f, true), rest.GetFaceNormal(f, true)), 0.0) << f.id;
}
