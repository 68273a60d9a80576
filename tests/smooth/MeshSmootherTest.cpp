/*
 * Checks MeshSmoother through its public calls by comparing a mesh before and after Update. Most
 * tests build a grid whose vertices are all off their resting place, so a vertex that stays put
 * was left out by the mode, the target set or the fixed set. The smoother edits the mesh through
 * the shared pointer, so a test takes a deep copy first and compares exact positions. Expected ids
 * and counts rest on the grid numbering its vertices row by row from 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/MeshSmoother.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// A grid(n) with every vertex lifted by a little noise, so every vertex has
// somewhere to go.
std::shared_ptr<Tessel> bumpyGrid(int n) {
  Tessel grid = testmesh::grid(n);
  // The fixed seed makes every call lift the vertices alike, and the lower bound of 0.05 keeps any
  // vertex from staying flat.
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> dz(0.05, 0.3);
  for (VertId v : grid.GetValidVerts()) grid.SetVertex(v, grid.GetVertex(v) + Vector3d(0, 0, dz(rng)));
  return std::make_shared<Tessel>(std::move(grid));
}

// Compares exactly, without a tolerance, so the smallest edit counts as a move. Only vertices
// valid in the earlier mesh are looked at; ones appended later would not be listed.
std::vector<VertId> movedVertices(const Tessel& before, const Tessel& after) {
  std::vector<VertId> moved;
  for (VertId v : before.GetValidVerts())
    if (before.GetVertex(v) != after.GetVertex(v)) moved.push_back(v);
  return moved;
}

// The smoother must hold this same mesh. The check on the status is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
std::vector<VertId> smoothAndList(const std::shared_ptr<Tessel>& mesh, MeshSmoother& smoother) {
  // Copies the mesh itself; a copied pointer would follow the edits and no vertex would seem to
  // have moved.
  const Tessel before = *mesh;
  EXPECT_EQ(smoother.Update({})->code, 0);
  return movedVertices(before, *mesh);
}

std::vector<VertId> all(const Tessel& mesh) {
  std::vector<VertId> ids;
  for (VertId v : mesh.GetValidVerts()) ids.push_back(v);
  return ids;
}

}  // namespace

TEST(MeshSmoother, StatusTexts) {
  EXPECT_EQ(SmoothOperatorStatus(1000).ToString(), "InvalidFunc");
  EXPECT_EQ(SmoothOperatorStatus(1001).ToString(), "InvalidMode");
  EXPECT_EQ(SmoothOperatorStatus(4).ToString(), "InvalidParameter");
}

TEST(MeshSmoother, CustomWithoutAFunctionAnswers1000AndTouchesNothing) {
  auto mesh = bumpyGrid(3);
  const int stamp = mesh->GetTimeStamp();
  MeshSmoother smoother(mesh);
  smoother.SetSmoothMode(MeshSmoother::Custom);
  int calls = 0;
  const auto status = smoother.Update([&](float) { return ++calls, true; });
  EXPECT_EQ(status->code, 1000);
  EXPECT_EQ(status->ToString(), "InvalidFunc");
  // An unchanged stamp shows that Update gave up before its first edit, and the zero call count
  // that it did so before any progress report.
  EXPECT_EQ(mesh->GetTimeStamp(), stamp);
  EXPECT_EQ(calls, 0);
}

TEST(MeshSmoother, EightPassesReportEighthsAndEditEightTimes) {
  auto mesh = bumpyGrid(3);
  const int stamp = mesh->GetTimeStamp();
  MeshSmoother smoother(mesh);
  std::vector<float> reports;
  // The callback returns false each time and yet all eight passes run, so its return value does
  // not stop the smoother. No pass count is set here: eight is the default.
  ASSERT_EQ(smoother.Update([&](float x) { return reports.push_back(x), false; })->code, 0);
  // Eighths are exact in binary floating point, so the reports can be compared without a
  // tolerance.
  EXPECT_EQ(reports, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f}));
  EXPECT_EQ(mesh->GetTimeStamp(), stamp + 8);

  // Zero passes still count as success, but with no report and no new time stamp.
  smoother.SetSmoothIteration(0);
  reports.clear();
  ASSERT_EQ(smoother.Update([&](float x) { return reports.push_back(x), true; })->code, 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(mesh->GetTimeStamp(), stamp + 8);
}

TEST(MeshSmoother, TargetsAndFixedVerticesAndTheLastCallWins) {
  auto mesh = bumpyGrid(4);
  MeshSmoother smoother(mesh);
  smoother.SetSmoothIteration(1);
  EXPECT_EQ(smoothAndList(mesh, smoother).size(), mesh->GetValidVerts().count());

  const std::vector<VertId> three{VertId(6), VertId(7), VertId(12)};
  smoother.SetTargetVertex(three);
  EXPECT_EQ(smoothAndList(mesh, smoother), three);

  // Fixing vertices replaces the earlier targets instead of narrowing them: all 25 vertices but 7
  // move, not just 6 and 12. The id -3 names no vertex and must be ignored.
  smoother.SetFixedVertex(std::vector<VertId>{VertId(7), VertId(-3)});
  std::vector<VertId> others = all(*mesh);
  // Ids run from 0 without gaps here, so the entry at index 7 is vertex 7.
  others.erase(others.begin() + 7);
  EXPECT_EQ(smoothAndList(mesh, smoother), others);

  // The bit set overload must in turn drop the fixed set given before.
  VertBitSet bits(mesh->RawVertexCount());
  bits.set(VertId(12));
  smoother.SetTargetVertex(bits);
  EXPECT_EQ(smoothAndList(mesh, smoother), std::vector<VertId>{VertId(12)});
}

TEST(MeshSmoother, TargetsStillApplyWhenSizesDiffer) {
  auto mesh = bumpyGrid(4);
  MeshSmoother smoother(mesh);
  smoother.SetSmoothIteration(1);
  VertBitSet shortSet(3);  // fewer bits than the mesh has vertices
  shortSet.set(VertId(1));
  smoother.SetTargetVertex(shortSet);
  EXPECT_EQ(smoothAndList(mesh, smoother), std::vector<VertId>{VertId(1)});

  // Targets given before the mesh grew keep restricting it, and fixed
  // vertices stay fixed.
  smoother.SetTargetVertex(std::vector<VertId>{VertId(6)});
  // The target list was given while the mesh had 25 vertices; these two take ids 25 and 26, past
  // its end. The face gives them neighbours, without which they would have nothing to move toward.
  const VertId a = mesh->AppendVertex(Vector3d(9, 9, 1)), b = mesh->AppendVertex(Vector3d(9, 8, 1));
  mesh->AppendFace(VertId(4), a, b);
  EXPECT_EQ(smoothAndList(mesh, smoother), std::vector<VertId>{VertId(6)});
  smoother.SetFixedVertex(std::vector<VertId>{VertId(6)});
  const Tessel before = *mesh;
  ASSERT_EQ(smoother.Update({})->code, 0);
  EXPECT_EQ(mesh->GetVertex(VertId(6)), before.GetVertex(VertId(6)));
  // A vertex past the end of the fixed set counts as free.
  EXPECT_NE(mesh->GetVertex(a), before.GetVertex(a));
}

TEST(MeshSmoother, ModesPickTheirCandidates) {
  {
    // A closed sphere has no boundary vertex, so this mode finds no candidates; the lone triangle
    // below is the opposite case, with no inner vertex.
    auto sphere = std::make_shared<Tessel>(testmesh::sphere(6, 8));
    MeshSmoother smoother(sphere);
    smoother.SetSmoothMode(MeshSmoother::Boundary);
    EXPECT_TRUE(smoothAndList(sphere, smoother).empty());
  }
  {
    auto triangle = std::make_shared<Tessel>(testmesh::triangle());
    MeshSmoother smoother(triangle);
    smoother.SetSmoothMode(MeshSmoother::Inner);
    EXPECT_TRUE(smoothAndList(triangle, smoother).empty());
  }
  // On a 4 x 4 grid: 16 boundary vertices, 9 inner ones of which 8 touch the
  // boundary.
  const struct { MeshSmoother::SmoothMode mode; int nearby; size_t moved; } cases[] = {
      {MeshSmoother::Inner, 1, 9},          {MeshSmoother::Boundary, 1, 16},
      {MeshSmoother::BoundaryNearby, 0, 16}, {MeshSmoother::BoundaryNearby, 1, 24},
      {MeshSmoother::BoundaryNearby, -1, 25}, {MeshSmoother::SmoothMode(9), 1, 25}};
  // The grid has 5 x 5 = 25 vertices. Boundary plus one ring gives 16 + 8 = 24 and leaves out only
  // the centre, while a negative ring count and an unknown mode both take all 25.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.nearby);
    auto mesh = bumpyGrid(4);
    MeshSmoother smoother(mesh);
    smoother.SetSmoothIteration(1);
    smoother.SetSmoothMode(c.mode);
    smoother.SetSmoothNearby(c.nearby);
    EXPECT_EQ(smoothAndList(mesh, smoother).size(), c.moved);
  }
}

TEST(MeshSmoother, DefaultRuleKeepsAStraightBoundaryOnItsLine) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(4));
  // Pull the inner vertices around so the boundary sees uneven neighbours.
  for (VertId v : {VertId(6), VertId(7), VertId(8)}) mesh->SetVertex(v, mesh->GetVertex(v) + Vector3d(0.3, -0.4, 0.5));
  // Vertex 2 starts off the midpoint of its boundary neighbours (1, 0) and (3, 0), so the rule has
  // a pull along the line to show.
  mesh->SetVertex(VertId(2), Vector3d(2.3, 0, 0));
  MeshSmoother smoother(mesh);
  smoother.SetSmoothFactor(0.5);
  smoother.SetSmoothIteration(1);  // later passes see the corners cut
  smoother.SetSmoothMode(MeshSmoother::Boundary);
  ASSERT_EQ(smoother.Update({})->code, 0);
  // (2, 0) has only inner vertices besides its two boundary neighbours.
  const Vector3d p = mesh->GetVertex(VertId(2));
  // Exact zeros show that only the boundary neighbours count: the inner ones were lifted to z =
  // 0.5 and would pull the vertex off the line.
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(p.z, 0.0);
  // The midpoint is x = 2 and the factor 0.5, so x goes from 2.3 to 2.3 + 0.5 * (2 - 2.3) = 2.15.
  EXPECT_NEAR(p.x, 2.15, 1e-12);
}

TEST(MeshSmoother, CustomRuleAndProjectionAreUsed) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(8, 12, 2.0));
  MeshSmoother smoother(mesh);
  smoother.SetSmoothFunction([](const Tessel& m, VertId v, double factor) { return m.GetVertex(v) * (1 + factor); });
  smoother.SetSmoothIteration(3);
  ASSERT_EQ(smoother.Update({})->code, 0);  // mode All still uses the rule
  // Each pass scales by 1 + factor. No factor is set, so this also pins the default of 0.1: 2 *
  // 1.1 * 1.1 * 1.1 = 2.662.
  for (VertId v : mesh->GetValidVerts()) EXPECT_NEAR(mesh->GetVertex(v).length(), 2.0 * 1.1 * 1.1 * 1.1, 1e-12);

  smoother.SetSmoothMode(MeshSmoother::Custom);
  smoother.SetProjection([](const Vector3d& p) { return p / p.length(); });
  ASSERT_EQ(smoother.Update({})->code, 0);
  // The rule still enlarges the sphere in every pass, so a length of 1 means the projection ran
  // after the last use of the rule.
  for (VertId v : mesh->GetValidVerts()) EXPECT_NEAR(mesh->GetVertex(v).length(), 1.0, 1e-12);

  MeshSmoother copy = smoother;
  // Copying a smoother shares the mesh; it does not clone it.
  EXPECT_EQ(copy.GetMesh(), mesh);
  EXPECT_EQ(MeshSmoother().Update({})->code, 1);
}
