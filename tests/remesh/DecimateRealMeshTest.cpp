#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/repair/MeshComponents.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// One side of the Hausdorff distance: the farthest vertex of `from` from the
// surface of `to`.
double farthestVertex(const Tessel& from, const Tessel& to) {
  const WoldAABBTree& tree = to.GetAABBTree(true);
  double worst = 0;
  for (VertId v(0); v.id < int(from.RawVertexCount()); ++v.id)
    if (from.Valid(v)) worst = std::max(worst, distance(from.GetVertex(v), tree.Project(from.GetVertex(v))));
  return worst;
}

// Closed and manifold: no boundary edge, and the faces about every vertex
// form one fan that the one-ring walk closes.
bool closedManifold(const Tessel& m, const std::vector<int>& component, int c) {
  for (FaceId f(0); f.id < int(m.RawFaceCount()); ++f.id) {
    if (!m.Valid(f) || component[size_t(f.id)] != c) continue;
    for (const HEdgeId h : m.HETriangleEdges(f)) {
      if (!m.HERight(h).isValid()) return false;
      const VertId v = m.HEOrg(h);
      int steps = 0;
      HEdgeId g = h;
      do {
        g = m.HENextOneRing(g);
        ++steps;
      } while (g.isValid() && g != h && steps <= m.GetVertexEdgesCount(v));
      if (g != h || steps != m.GetVertexEdgesCount(v)) return false;
    }
  }
  return true;
}

// Faces whose normal opposes the input surface's normal at the nearest point.
int flippedFaces(const Tessel& result, const Tessel& input) {
  const WoldAABBTree& tree = input.GetAABBTree(true);
  int flipped = 0;
  for (FaceId f(0); f.id < int(result.RawFaceCount()); ++f.id) {
    if (!result.Valid(f)) continue;
    FaceId near;
    tree.Project(result.GetFaceCenter(f), near);
    if (dot(result.GetFaceNormalUnsafe(f, true), input.GetFaceNormalUnsafe(near, true)) < 0) ++flipped;
  }
  return flipped;
}

void decimateAndCheck(const Tessel& input, double keep, const char* name) {
  const auto [inputComponents, inputCount] = alg::MeshComponents::getFaceComponentMap(input);
  auto mesh = std::make_shared<Tessel>(input);
  TesselDecimation op(mesh);
  op.SetReduceTargetFaceCount(int(double(input.ValidFaceCount()) * keep));
  ASSERT_EQ(op.Update({})->code, 0);
  EXPECT_LE(mesh->ValidFaceCount(), size_t(double(input.ValidFaceCount()) * keep) + 1);
  EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);

  const auto [components, count] = alg::MeshComponents::getFaceComponentMap(*mesh);
  EXPECT_EQ(count, inputCount);
  for (int c = 0; c < count; ++c) EXPECT_TRUE(closedManifold(*mesh, components, c)) << "component " << c;
  EXPECT_EQ(flippedFaces(*mesh, input), 0);
  const double hausdorff = std::max(farthestVertex(*mesh, input), farthestVertex(input, *mesh));
  std::printf("%s to %.0f%%: %zu faces, Hausdorff distance %.4f\n", name, 100 * keep, mesh->ValidFaceCount(),
              hausdorff);
  EXPECT_LT(hausdorff, keep > 0.3 ? 0.05 : 0.3);
}

}  // namespace

TEST(DecimateRealMesh, ArchTeethStayClosedManifoldsWithoutFlippedFaces) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Tessel input = testdata::readObj(path);
  for (const double keep : {0.5, 0.1}) decimateAndCheck(input, keep, "lower arch");
}

TEST(DecimateRealMesh, MillionFaceSurface) {
  Tessel input = testmesh::sphere(500, 1000, 10.0);
  for (VertId v(0); v.id < int(input.RawVertexCount()); ++v.id) {
    const Vector3d p = input.GetVertex(v);
    input.SetVertex(v, p * (1 + 0.05 * std::sin(0.9 * p.x) * std::cos(0.7 * p.y + 0.3 * p.z)));
  }
  for (const double keep : {0.5, 0.1}) decimateAndCheck(input, keep, "million-face surface");
}
