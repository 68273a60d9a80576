/*
 * Covers the calls that add, place and transform vertices, and what each does to the mesh's time
 * stamp. An edit that is accepted raises the stamp by exactly one, while a refused one leaves both
 * stamp and positions alone, so comparing stamps shows whether a call took effect. Tests that try
 * several edits run each on its own copy of a small mesh, which keeps the results independent of
 * their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"

using namespace wold;

TEST(VertexEdits, AppendReusesTheOldestFreedSlotAsANewVertex) {
  Tessel mesh = testmesh::triangle();
  const VertId a = mesh.AppendVertex(1.0, 2.0, 3.0);
  const VertId b = mesh.AppendVertex(Vector3f(4, 5, 6));
  const VertId c = mesh.AppendVertex(7.f, 8.f, 9.f);
  // The triangle already uses ids 0 to 2, so a, b and c become 3, 4 and 5.
  EXPECT_EQ(a, VertId(3));
  EXPECT_EQ(mesh.VertRecords()[c], Vector3d(7, 8, 9));
  // Freed in the order 5, 4: reused in that order.
  ASSERT_TRUE(mesh.RemoveVertex(c));
  ASSERT_TRUE(mesh.RemoveVertex(b));

  const int stamp = mesh.GetTimeStamp();
  const VertId again = mesh.AppendVertex(Vector3d(-1, -2, -3));
  EXPECT_EQ(again, c);
  // After the two freed slots are taken the queue is empty, and the next vertex is appended as id
  // 6.
  EXPECT_EQ(mesh.AppendVertex(Vector3d()), b);
  EXPECT_EQ(mesh.AppendVertex(Vector3d()), VertId(6));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 3);
  EXPECT_EQ(mesh.VertRecords()[again], Vector3d(-1, -2, -3));
  // A reused slot starts like an appended one: count 0, no edges, and not in the valid set while
  // no edge uses it.
  EXPECT_EQ(mesh.VertexRefCounts()[again.id], 0);
  EXPECT_TRUE(mesh.VertexEdgeLists().empty(again.id));
  EXPECT_FALSE(mesh.GetValidVerts().test(again));
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}

TEST(VertexEdits, SetVertexMovesOnlyVerticesWithEdges) {
  Tessel mesh = testmesh::triangle();
  const VertId lone = mesh.AppendVertex(Vector3d(5, 5, 5));
  int stamp = mesh.GetTimeStamp();
  // A vertex without edges is refused just like an id outside the table, and neither moves the
  // stamp.
  mesh.SetVertex(lone, 1.0, 1.0, 1.0);
  mesh.SetVertex(VertId(-1), Vector3d(1, 1, 1));
  mesh.SetVertex(VertId(99), Vector3d(1, 1, 1));
  EXPECT_EQ(mesh.VertRecords()[lone], Vector3d(5, 5, 5));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp);

  // This form skips the test for edges and does move the lone vertex. Together with the accepted
  // SetVertex on vertex 0 it accounts for the two stamp steps.
  mesh.SetVertexUnsafe(lone, 1.f, 2.f, 3.f);
  EXPECT_EQ(mesh.VertRecords()[lone], Vector3d(1, 2, 3));
  mesh.SetVertex(VertId(0), Vector3d(0, 0, 4));
  EXPECT_EQ(mesh.VertRecords()[VertId(0)], Vector3d(0, 0, 4));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 2);
}

TEST(VertexEdits, WholeTableFormsApplyOnlyWithTheRightLength) {
  Tessel mesh = testmesh::triangle();
  const std::vector<Vector3d> three{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  const struct {
    const char* what;
    std::function<void(Tessel&)> call;
    // Also gives the expected stamp step: true adds 1, false adds 0.
    bool applies;
  } cases[] = {
      {"flat 3n", [](Tessel& m) { m.SetVertexVec(std::vector<double>{1, 1, 1, 2, 2, 2, 3, 3, 3}); }, true},
      {"flat short", [](Tessel& m) { m.SetVertexVec(std::vector<double>{1, 1, 1, 2, 2, 2, 3, 3}); }, false},
      {"vector", [&](Tessel& m) { m.SetVertexVec(three); }, true},
      {"vector long", [&](Tessel& m) { m.SetVertexVec(std::vector<Vector3d>(4)); }, false},
      {"table", [&](Tessel& m) { m.SetVertexVec(VertPositions(three)); }, true},
      {"masked", [&](Tessel& m) { m.SetVertexVec(three, {true, true, true}); }, true},
      {"masked short mask", [&](Tessel& m) { m.SetVertexVec(three, {true, true}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same untouched mesh, so an accepted table cannot hide a later
    // refusal.
    Tessel m = mesh;
    const int stamp = m.GetTimeStamp();
    c.call(m);
    EXPECT_EQ(m.GetTimeStamp(), stamp + int(c.applies));
    EXPECT_EQ(m.VertRecords().vec_, c.applies ? three : mesh.VertRecords().vec_);
  }

  // A mask without any flag still counts as an edit; its own table changes nothing.
  Tessel m = mesh;
  m.SetVertexVec(three, std::vector<bool>(3, false));
  m.SetVertexVec(m.VertRecords().vec_);
  EXPECT_EQ(m.VertRecords(), mesh.VertRecords());
  EXPECT_EQ(m.GetTimeStamp(), mesh.GetTimeStamp() + 2);

  VertPositions mine(three);
  // The swap hands the old positions back through the argument, so the caller's table changes as
  // well.
  m.SwapVertexVec(mine);
  EXPECT_EQ(m.VertRecords().vec_, three);
  EXPECT_EQ(mine, mesh.VertRecords());
  VertPositions wrong(2);
  // Two entries do not match three vertices, so neither side is exchanged and the stamp stays at
  // the three edits counted so far.
  m.SwapVertexVec(wrong);
  EXPECT_EQ(wrong.size(), 2u);
  EXPECT_EQ(m.GetTimeStamp(), mesh.GetTimeStamp() + 3);
}

TEST(VertexEdits, SetVertexFuncRunsOnceAndGuardsTheLength) {
  Tessel mesh = testmesh::triangle();
  int calls = 0;
  // The function edits the positions in place through a reference. Naming the std::function type
  // selects the overload, one taking the plain vector and one the table indexed by vertex id.
  mesh.SetVertexFunc(std::function<void(std::vector<Vector3d>&)>([&](std::vector<Vector3d>& p) {
    ++calls;
    p[2].z = 9;
  }));
  mesh.SetVertexFunc(std::function<void(VertPositions&)>([&](VertPositions& p) {
    ++calls;
    p[VertId(1)].z = 8;
  }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(mesh.VertRecords()[VertId(2)].z, 9);
  EXPECT_EQ(mesh.VertRecords()[VertId(1)].z, 8);
  // Growing the table from three to four entries trips the length assertion and ends the process.
  // The death test runs this in a child process, and the backslashes escape the parentheses for
  // the regular expression.
  EXPECT_DEATH(mesh.SetVertexFunc(std::function<void(std::vector<Vector3d>&)>(
                   [](std::vector<Vector3d>& p) { p.push_back({}); })),
               "Assertion failed: lastSize == _vertices.size\\(\\)");
}

TEST(VertexEdits, TransformsMoveEverySlotFreeOnesIncluded) {
  Tessel mesh = testmesh::cube();
  mesh.AppendVertex(Vector3d(2, 0, 0));  // a slot without edges moves too
  const std::vector<Vector3d> before = mesh.VertRecords().vec_;
  // Applies one transform to a fresh copy, checks that it counts as a single edit however many
  // vertices move, and returns the resulting positions for comparison.
  auto moved = [&](auto apply) {
    Tessel m = mesh;
    const int stamp = m.GetTimeStamp();
    apply(m);
    EXPECT_EQ(m.GetTimeStamp(), stamp + 1);
    return m.VertRecords().vec_;
  };
  // Used where the expected points are computed along another route than the transform, so
  // rounding may differ. The size check comes first because the loop indexes both vectors.
  auto expectNear = [](const std::vector<Vector3d>& got, const std::vector<Vector3d>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(distance(got[i], want[i]), 0, 1e-12) << i;
  };

  std::vector<Vector3d> shifted = before;
  for (Vector3d& p : shifted) p += Vector3d(1, -2, 3);
  EXPECT_EQ(moved([](Tessel& m) { m.TranslateVertex(Vector3d(1, -2, 3)); }), shifted);

  // The bottom row takes no part.
  Matrix4d M = Matrix4d::translation(Vector3d(1, -2, 3));
  M(0, 0) = 2;
  Matrix4d projective = M;
  // If the bottom row were used, the vertex at x = 2 would get the divisor 5 * 2 + 7 = 17 and the
  // results would differ.
  projective(3, 0) = 5;
  projective(3, 3) = 7;
  EXPECT_EQ(moved([&](Tessel& m) { m.TransformVertex(projective); }), moved([&](Tessel& m) { m.TransformVertex(M); }));
  EXPECT_EQ(moved([&](Tessel& m) { m.TransformVertexFast(M); }), moved([&](Tessel& m) { m.TransformVertex(M); }));

  Affine3d A;
  // A quarter turn about z followed by a shift of 1 along z: (2, 0, 0) becomes (0, 2, 1).
  A.A = Matrix3d({0, -1, 0}, {1, 0, 0}, {0, 0, 1});
  A.b = Vector3d(0, 0, 1);
  std::vector<Vector3d> turned = before;
  for (Vector3d& p : turned) p = Vector3d(-p.y, p.x, p.z + 1);
  expectNear(moved([&](Tessel& m) { m.TransformVertex(A); }), turned);

  // A quarter turn about z through the centre (1, 1, 0): the centre stays.
  const Quaterniond q(0, 0, std::sin(std::numbers::pi / 4), std::cos(std::numbers::pi / 4));
  std::vector<Vector3d> rotated = before;
  for (Vector3d& p : rotated) p = Vector3d(1 - (p.y - 1), 1 + (p.x - 1), p.z);
  expectNear(moved([&](Tessel& m) { m.RotateVertex(q, Vector3d(1, 1, 0)); }), rotated);

  std::vector<Vector3d> one = before;
  one[3] = M(one[3]);
  EXPECT_EQ(moved([&](Tessel& m) { m.TransformVertex(VertId(3), M); }), one);
  // A freed slot is moved like any other; only ids outside the table are ignored.
  Tessel withFreed = mesh;
  // The cube fills ids 0 to 7, so the vertex appended above is 8. Its old position stays readable
  // after removal, which is what the transform then works on.
  ASSERT_TRUE(withFreed.RemoveVertex(VertId(8)));
  const Vector3d stale = withFreed.VertRecords()[VertId(8)];
  withFreed.TransformVertex(VertId(8), M);
  EXPECT_EQ(withFreed.VertRecords()[VertId(8)], M(stale));
  for (int bad : {-1, 1000}) {
    Tessel m = testmesh::grid(2);
    const int stamp = m.GetTimeStamp();
    m.TransformVertex(VertId(bad), M);
    EXPECT_EQ(m.GetTimeStamp(), stamp) << bad;
  }

  Tessel empty;
  const int stamp = empty.GetTimeStamp();
  empty.TranslateVertex(Vector3d(1, 1, 1));
  // A transform of a mesh without vertices moves nothing but still counts as an edit.
  EXPECT_EQ(empty.GetTimeStamp(), stamp + 1);
}
