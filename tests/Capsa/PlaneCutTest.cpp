/*
 * Checks that cutWithPlane keeps the part of a mesh on the plane's positive side and then
 * collapses border edges shorter than a given length. The first two tests measure it against
 * plainCut, which runs the bare cutter on the same input, so that a difference comes from the
 * collapse step. The grid supplies the longest border and the speck a second one, which has to
 * come through untouched.
 */
#include <gtest/gtest.h>

#include "Capsa/PlaneCut.h"
#include "support/GeneratedMeshes.h"
#include "support/MeshBuilders.h"
#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// A 10 x 10 grid in z = 0 and, apart from it, a triangle with 0.001-long
// sides. The plane x = 3.01 cuts each diagonal 0.01 above the horizontal
// edge next to it, so the new border alternates edges of 0.01 and 0.99.
std::shared_ptr<Tessel> gridWithSpeck() {
  generated::FlatMesh m = generated::grid(10);
  // Vertex count at three coordinates each, taken before the speck's corners are appended; taken
  // later, its indices would run past the end.
  const int base = int(m.coords.size() / 3);
  for (double c : {8.0, 5.0, 1.0, 8.001, 5.0, 1.0, 8.0, 5.001, 1.0}) m.coords.push_back(c);
  for (int i : {0, 1, 2}) m.indices.push_back(base + i);
  return std::make_shared<Tessel>(m.coords, m.indices);
}

const Plane3d kCut({1, 0, 0}, 3.01);

int shortEdges(const Tessel& mesh, const BoundaryLoop& loop, double length) {
  int n = 0;
  for (const HEdgeId h : loop) n += mesh.GetEdgeLength(h) < length;
  return n;
}

std::shared_ptr<Tessel> plainCut(const std::shared_ptr<Tessel>& mesh, const Plane3d& plane) {
  MeshPlaneCutter cutter(mesh);
  cutter.SetPlane(plane);
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  cutter.Update({});
  return cutter.GetPositiveMesh();
}

}  // namespace

TEST(PlaneCut, WithoutATinyLengthAnswersThePlainPositivePart) {
  const std::shared_ptr<Tessel> mesh = gridWithSpeck();
  const std::shared_ptr<Tessel> plain = plainCut(mesh, kCut);
  ASSERT_TRUE(plain);
  for (const double length : {0.0, -1.0}) {
    SCOPED_TRACE(length);
    const std::shared_ptr<Tessel> part = cutWithPlane(mesh, kCut, length);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->ValidFaceCount(), plain->ValidFaceCount());
    ASSERT_EQ(part->RawVertexCount(), plain->RawVertexCount());
    // Exact, slot by slot: with no collapse the vertices keep both their order and their
    // coordinates.
    for (size_t v = 0; v < part->RawVertexCount(); ++v) EXPECT_EQ(part->GetVertex(VertId(v)), plain->GetVertex(VertId(v)));
  }
  EXPECT_EQ(mesh->ValidFaceCount(), 201u) << "the input is only read";
}

TEST(PlaneCut, CollapsesShortEdgesOfTheLongestBorderOnly) {
  const std::shared_ptr<Tessel> mesh = gridWithSpeck();
  const std::shared_ptr<Tessel> plain = plainCut(mesh, kCut);
  const BoundaryLoops before = findBounaryLoops(*plain, false);
  ASSERT_EQ(before.size(), 2u);
  // Ten grid rows give one 0.01 edge each, so k is 10. The speck has only three edges, so this
  // also proves that loop 0 is the grid's border.
  const int k = shortEdges(*plain, before[0], 0.05);
  ASSERT_EQ(k, 10);

  const std::shared_ptr<Tessel> part = cutWithPlane(mesh, kCut, 0.05);
  ASSERT_TRUE(part);
  const BoundaryLoops after = findBounaryLoops(*part, false);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(shortEdges(*part, after[0], 0.05), 0);
  EXPECT_EQ(shortEdges(*part, after[1], 0.05), 3) << "the speck keeps its short sides";
  // Collapsing a border edge removes the one triangle beside it, so ten collapses cost about ten
  // faces; the limit of 12 catches a collapse that spreads inland.
  EXPECT_LE(plain->ValidFaceCount() - part->ValidFaceCount(), size_t(k + 2));
  EXPECT_TRUE(testmesh::consistent(*part)) << testmesh::checkConsistency(*part);
  for (VertId v : part->VertexIndicesIter()) EXPECT_GE(part->GetVertex(v).x, 3.01 - 1e-12);
}

TEST(PlaneCut, NothingOnThePositiveSideGivesNull) {
  // The grid ends at x = 10, so a plane at x = 50 leaves nothing in front of it.
  EXPECT_FALSE(cutWithPlane(gridWithSpeck(), Plane3d({1, 0, 0}, 50), 0.05));
  EXPECT_FALSE(cutWithPlane(std::make_shared<Tessel>(), kCut, 0.05));
}
