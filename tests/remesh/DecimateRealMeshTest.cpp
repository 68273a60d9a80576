/*
 * Decimates two meshes read from data files and one generated surface, to a half and to a tenth of
 * their faces, and checks that the results stay closed, manifold, unflipped and near the input.
 * The tests supply a mesh and a distance limit; decimateAndCheck does the run and all the checks.
 * The limits are lengths in the units of the mesh, so they must grow with its scale.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/repair/MeshComponents.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// A failed ASSERT leaves just this helper, so the next call in the same test still runs.
void decimateAndCheck(const Tessel& input, double keep, const std::string& name, double maxHausdorff) {
  SCOPED_TRACE(name + " to " + std::to_string(keep));
  const int inputComponents = alg::MeshComponents::getFaceComponentMap(input).second;
  ASSERT_EQ(surfacecheck::openOrNonManifoldComponents(input), 0);
  // The run changes this copy. The input stays whole as the reference for the flip and distance
  // checks, and the run to a tenth starts from it too, not from the half result.
  auto mesh = std::make_shared<Tessel>(input);
  TesselDecimation op(mesh);
  op.SetReduceTargetFaceCount(int(double(input.ValidFaceCount()) * keep));
  ASSERT_EQ(op.Update({})->code, 0);
  EXPECT_LE(mesh->ValidFaceCount(), size_t(double(input.ValidFaceCount()) * keep) + 1);
  EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
  EXPECT_EQ(alg::MeshComponents::getFaceComponentMap(*mesh).second, inputComponents);
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*mesh), 0);
  EXPECT_EQ(surfacecheck::flippedFaces(*mesh, input), 0);
  const double hausdorff = surfacecheck::hausdorff(*mesh, input);
  std::printf("%s to %.0f%%: %zu faces, Hausdorff distance %.4f\n", name.c_str(), 100 * keep, mesh->ValidFaceCount(),
              hausdorff);
  EXPECT_LT(hausdorff, maxHausdorff);
}

}  // namespace

TEST(DecimateRealMesh, LowerArchTeethStayClosedManifoldsWithoutFlippedFaces) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Tessel input = testdata::readObj(path);
  decimateAndCheck(input, 0.5, "lower arch", 0.05);
  decimateAndCheck(input, 0.1, "lower arch", 0.3);
}

TEST(DecimateRealMesh, UpperArchTeethStayClosedManifoldsWithoutFlippedFaces) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper.obj");
  const Tessel input = testdata::readObj(path);
  decimateAndCheck(input, 0.5, "upper arch", 0.05);
  decimateAndCheck(input, 0.1, "upper arch", 0.3);
}

// The million-face run is in the decimation benchmark; a tenth of it here.
TEST(DecimateRealMesh, LargeGeneratedSurface) {
  Tessel input = testmesh::sphere(160, 320, 10.0);
  for (VertId v(0); v.id < int(input.RawVertexCount()); ++v.id) {
    const Vector3d p = input.GetVertex(v);
    // The factor stays between 0.95 and 1.05, so a point slides along its ray from the origin and
    // never crosses it.
    input.SetVertex(v, p * (1 + 0.05 * std::sin(0.9 * p.x) * std::cos(0.7 * p.y + 0.3 * p.z)));
  }
  decimateAndCheck(input, 0.5, "generated surface", 0.01);
  decimateAndCheck(input, 0.1, "generated surface", 0.05);
}
