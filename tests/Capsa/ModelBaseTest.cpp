#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Capsa/ModelBase.h"
#include "Tessel/core/Tessel.h"
#include "support/BaseFixtures.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

Tessel fromFlat(const generated::FlatMesh& m) { return Tessel(m.coords, m.indices); }

// Faces whose corners all satisfy the test.
template <class Test>
FaceBitSet facesWhere(const Tessel& mesh, const Test& test) {
  FaceBitSet out(mesh.RawFaceCount());
  for (FaceId f : mesh.GetValidFaces()) {
    bool all = true;
    for (VertId v : mesh.GetFaceVerts(f)) all = all && test(mesh.GetVertex(v));
    out.set(f, all);
  }
  return out;
}

}  // namespace

TEST(ModelBase, FindsTheUndersideAndTheChamferedWallsOfABlock) {
  const Tessel block = fromFlat(generated::standingBlock());
  ASSERT_GT(testmesh::signedVolume(block), 0);
  const FaceBitSet underside = facesWhere(block, [](const Vector3d& p) { return p.z == 0; });
  // Chamfer and walls: up to the walls' rim, less the underside and the two
  // top faces that lie flat on that rim.
  FaceBitSet walls = facesWhere(block, [](const Vector3d& p) { return p.z <= 5; });
  walls -= underside;
  walls -= facesWhere(block, [](const Vector3d& p) { return p.z == 5; });
  ASSERT_EQ(underside.count(), 2u * 18 * 18);

  const FaceBitSet bottom = findModelBase(block, 100.0, 1);
  const FaceBitSet side = findModelBase(block, 100.0, 2);
  EXPECT_TRUE(bottom == underside);
  EXPECT_TRUE(side == walls);
  EXPECT_FALSE(side.intersects(bottom));
  EXPECT_TRUE(findModelBase(block, 100.0, 0) == (underside | walls));
  // The underside's area is 18 x 18: one more and there is no base at all.
  EXPECT_EQ(findModelBase(block, 324.0 - 1e-9, 0).count(), underside.count() + walls.count());
  EXPECT_TRUE(findModelBase(block, 325.0, 0).none());
  EXPECT_EQ(findModelBase(block, 325.0, 0).size(), block.RawFaceCount());
}

TEST(ModelBase, OnEqualAreasTheRegionOfTheLowestFaceWins) {
  // Six unit squares of equal area: face 0's square is the bottom, and the
  // four squares around it are the walls.
  const Tessel cube = testmesh::cube();
  const FaceBitSet bottom = findModelBase(cube, 0.5, 1);
  ASSERT_EQ(bottom.count(), 2u);
  EXPECT_TRUE(bottom.test(FaceId(0)));
  const Vector3d n0 = cube.GetFaceNormal(FaceId(0), true);
  for (FaceId f : bottom) EXPECT_NEAR(dot(cube.GetFaceNormal(f, true), n0), 1, 1e-12);
  const FaceBitSet side = findModelBase(cube, 0.5, 2);
  EXPECT_EQ(side.count(), 8u);
  for (FaceId f : side) EXPECT_NEAR(dot(cube.GetFaceNormal(f, true), n0), 0, 1e-12);
}

TEST(ModelBase, SliversJoinTheBottomWhateverTheirNormal) {
  // A flat plate with one column of cells 1e-6 wide whose far side is raised
  // by 1e-5: its faces are slivers (aspect about 5e4) turned some 84 degrees
  // away, each with a single flat neighbour, so only the sliver rule takes
  // them in.
  std::vector<double> xs;
  for (int i = 0; i <= 9; ++i) xs.push_back(i);
  xs.push_back(9 + 1e-6);
  for (int i = 10; i <= 15; ++i) xs.push_back(i);
  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> faces;
  const int nx = int(xs.size()), ny = 11;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) points.emplace_back(xs[size_t(i)], j, i == 10 ? 1e-5 : 0.0);
  auto at = [nx](int i, int j) { return VertId(j * nx + i); };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  const Tessel plate(points, faces);
  FaceBitSet slivers(plate.RawFaceCount());
  for (FaceId f : plate.GetValidFaces())
    if (plate.GetTriangleAspectRatio(f) > 10000.0) slivers.set(f);
  ASSERT_EQ(slivers.count(), 20u);
  for (FaceId f : slivers) ASSERT_LT(std::abs(plate.GetFaceNormal(f, true).z), 0.2);

  const FaceBitSet bottom = findModelBase(plate, 100.0, 1);
  EXPECT_TRUE(bottom == plate.GetValidFaces());
}

TEST(ModelBase, PruningPeelsChainsThatHangOnByOneEdge) {
  // A 4 x 4 block of grid cells with a one-cell-wide strip of 4 cells leaving
  // it: the strip unravels from its free end up to the block.
  const Tessel grid = testmesh::grid(10);
  auto cellFaces = [&](int i, int j, FaceBitSet& set) {
    for (FaceId f : grid.GetValidFaces()) {
      const Vector3d c = grid.GetFaceCenter(f);
      if (int(std::floor(c.x)) == i && int(std::floor(c.y)) == j) set.set(f);
    }
  };
  FaceBitSet block(grid.RawFaceCount()), strip(grid.RawFaceCount());
  for (int j = 2; j < 6; ++j)
    for (int i = 2; i < 6; ++i) cellFaces(i, j, block);
  for (int i = 6; i < 10; ++i) cellFaces(i, 3, strip);
  FaceBitSet faces = block | strip;
  pruneFaceRegion(grid, faces);

  EXPECT_FALSE(faces.intersects(strip));
  EXPECT_TRUE(faces.is_subset_of(block));
  // Whatever stays is held by two of its own, and the block's middle stays.
  for (FaceId f : faces) {
    int in = 0;
    for (FaceId g : grid.GetFaceFaces(f)) in += faces.test(g);
    EXPECT_GE(in, 2) << f.id;
  }
  FaceBitSet middle(grid.RawFaceCount());
  for (int j = 3; j < 5; ++j)
    for (int i = 3; i < 5; ++i) cellFaces(i, j, middle);
  EXPECT_TRUE(middle.is_subset_of(faces));
}

TEST(ModelBase, StudyModelBaseIsItsFlatBottom) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const Tessel model = testdata::readObj(path);
  const FaceBitSet bottom = findModelBase(model, 100.0, 1);
  ASSERT_GT(bottom.count(), 100u);
  // One plane holds every bottom corner, and it is the model's extreme along
  // its own outward normal: the flat bottom, nothing of the gum or the teeth.
  Vector3d normal(0, 0, 0);
  double area = 0;
  for (FaceId f : bottom) {
    normal += model.GetFaceNormal(f, false);
    area += model.GetTriangleArea(f);
  }
  normal.normalize();
  EXPECT_GE(area, 100.0);
  double lo = 1e300, hi = -1e300;
  for (FaceId f : bottom)
    for (VertId v : model.GetFaceVerts(f)) {
      lo = std::min(lo, dot(model.GetVertex(v), normal));
      hi = std::max(hi, dot(model.GetVertex(v), normal));
    }
  EXPECT_LT(hi - lo, 0.05);
  double extreme = -1e300;
  for (VertId v : model.GetValidVerts()) extreme = std::max(extreme, dot(model.GetVertex(v), normal));
  EXPECT_NEAR(extreme, hi, 0.05);
  const FaceBitSet side = findModelBase(model, 100.0, 2);
  EXPECT_FALSE(side.intersects(bottom));
  EXPECT_TRUE(side.any());
}
