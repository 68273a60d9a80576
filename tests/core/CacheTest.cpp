/*
 * Checks how a mesh caches its vertex normals and bounding box, and how it exports face regions to
 * Eigen matrices. A build call or a cached getter fills a cache, which then stands until
 * updateTimeStamp moves the edit counter or a build is forced with true; writes through vertices()
 * alone go unseen. Uncached paths such as GetVertexNormal, ComputeBoundBox and a hand-written scan
 * are the reference for the cached and parallel ones. Invalid vertices, freed faces and region
 * bits past the face slots must drop out of the results.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Core>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/VertBoundingBox.h"
#include "support/MeshBuilders.h"
#include "support/StorageEdits.h"
#include "support/TestData.h"
#include "support/VectorExpect.h"

using namespace wold;

namespace {

// A default box is inverted, with min at DBL_MAX and max at -DBL_MAX, so the first point included
// replaces both ends. It is also the answer expected whenever no vertex qualifies.
const Box3d kEmpty;

}  // namespace

TEST(VertexNormals, EveryFaceWeighsTheSameWhateverItsArea) {
  // A large face in z = 0 and a small one in the plane y = 0, sharing the edge
  // 0-1; the shared corners get the mean direction of the two unit normals.
  Tessel folded(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {0, 0, -0.01}},
                std::vector<Vector3i>{{0, 1, 2}, {1, 0, 3}});
  // The areas are 5 and 0.005. Weighted by area, the shared corners would come out almost +z; with
  // equal weights, +z and -y add up to (0, -1, 1) before normalising.
  folded.BuildNormal();
  const Vector3d mean = Vector3d(0, -1, 1).normalized();
  expectNear(folded.VertNormalRecords()[VertId(0)], mean);
  expectNear(folded.VertNormalRecords()[VertId(1)], mean);
  expectNear(folded.VertNormalRecords()[VertId(2)], {0, 0, 1});
  expectNear(folded.VertNormalRecords()[VertId(3)], {0, -1, 0});

  // Coplanar faces, one ten times the other: all four normals are +z.
  Tessel flat(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 10, 0}},
              std::vector<Vector3i>{{0, 1, 2}, {1, 3, 2}});
  flat.BuildNormal();
  for (int v = 0; v < 4; ++v) expectNear(flat.VertNormalRecords()[VertId(v)], {0, 0, 1});

  // One face: its unit normal at every corner; a vertex without faces: zero.
  Tessel one(std::vector<Vector3d>{{0, 0, 0}, {0, 2, 0}, {0, 0, 2}, {5, 5, 5}}, std::vector<Vector3i>{{0, 1, 2}});
  one.BuildNormal();
  for (int v = 0; v < 3; ++v) expectNear(one.VertNormalRecords()[VertId(v)], {1, 0, 0});
  // Vertex 3 has no face normal to sum, so the answer must be an exact zero vector and not a NaN
  // from dividing by a zero length.
  EXPECT_EQ(one.VertNormalRecords()[VertId(3)], Vector3d());
}

TEST(VertexNormals, CacheAgreesWithTheNormalComputedOnDemand) {
  Tessel mesh = testmesh::sphere(12, 17);
  mesh.BuildNormal();
  for (int v = 0; v < int(mesh.RawVertexCount()); ++v) {
    // The two checks cross the plain and Unsafe variants, so each of the four getters is read once
    // per vertex.
    expectNear(mesh.GetCachedVertexNormalUnsafe(VertId(v)), mesh.GetVertexNormal(VertId(v)));
    expectNear(mesh.GetCachedVertexNormal(VertId(v)), mesh.GetVertexNormalUnsafe(VertId(v)));
  }
}

TEST(VertexNormals, ComputedOnceUntilTheEditCounterMoves) {
  Tessel mesh = testmesh::tetrahedron();
  EXPECT_FALSE(mesh.HasNormals());
  mesh.BuildNormal(false);
  // Held as a copy, because later builds rewrite the records it is compared with.
  const VertPositions first = mesh.VertNormalRecords();

  // A move the counter does not see leaves the current cache alone.
  mesh.vertices()[VertId(3)] = {0, 0, 4};
  mesh.BuildNormal(false);
  EXPECT_EQ(mesh.VertNormalRecords(), first);
  EXPECT_EQ(mesh.GetCachedVertexNormal(VertId(0)), first[VertId(0)]);

  // Forcing recomputes a current cache exactly as a fresh mesh would.
  mesh.BuildNormal(true);
  Tessel fresh(mesh);
  // Moving the copy's counter makes any cache it brought along stale, so the unforced build has to
  // compute from the positions.
  fresh.updateTimeStamp();
  fresh.BuildNormal(false);
  EXPECT_EQ(mesh.VertNormalRecords(), fresh.VertNormalRecords());
  EXPECT_NE(mesh.VertNormalRecords(), first);

  // After an edit the next request recomputes.
  mesh.vertices()[VertId(3)] = {0, 0, 1};
  mesh.updateTimeStamp();
  // The getter itself refreshes the whole cache: no build call comes between the edit and the next
  // check, which reads all records. With vertex 3 back at (0, 0, 1) the first normals return
  // exactly.
  EXPECT_EQ(mesh.GetCachedVertexNormal(VertId(2)), first[VertId(2)]);
  EXPECT_EQ(mesh.VertNormalRecords(), first);
}

TEST(VertexNormals, InvalidVertexAnswersZeroWithoutRefreshing) {
  Tessel mesh = testmesh::triangle();
  // The triangle has ids 0 to 2, so 7 and -1 are refused before any cache is built, which
  // HasNormals then confirms.
  EXPECT_EQ(mesh.GetCachedVertexNormal(VertId(7)), Vector3d());
  EXPECT_EQ(mesh.GetCachedVertexNormal(VertId(-1)), Vector3d());
  EXPECT_FALSE(mesh.HasNormals());
  EXPECT_EQ(mesh.GetVertexNormal(VertId(3)), Vector3d());
}

TEST(VertexNormals, UnitAndOutwardOnARealTooth) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel mesh = testdata::readObj(path);
  mesh.BuildNormal();
  const Vector3d center = mesh.GetBoundBox().center();
  int outward = 0, total = 0;
  for (VertId v : mesh.GetValidVerts()) {
    const Vector3d& n = mesh.GetCachedVertexNormalUnsafe(v);
    ASSERT_NEAR(n.length(), 1, 1e-12) << v.id;
    ASSERT_LE(distance(n, mesh.GetVertexNormalUnsafe(v)), 1e-12) << v.id;
    outward += dot(n, mesh.GetVertex(v) - center) > 0;
    ++total;
  }
  // Integer arithmetic: 1005 vertices give 9045 / 10 = 904, so at least 905 normals must point
  // outward.
  EXPECT_GT(outward, total * 9 / 10);  // a crown is nearly star-shaped about its box centre
}

TEST(BoundingBox, EmptyMeshesGiveTheEmptyBox) {
  Tessel empty;
  EXPECT_EQ(empty.GetBoundBox(), kEmpty);
  EXPECT_EQ(kEmpty.min.x, DBL_MAX);
  EXPECT_EQ(kEmpty.max.x, -DBL_MAX);
  // Every face rejected: the vertices stay, none is valid.
  Tessel faceless(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Vector3i>{{0, 0, 1}});
  // The face names vertex 0 twice and is dropped. Asserting the three slots shows that the empty
  // box comes from vertex validity and not from missing storage.
  ASSERT_EQ(faceless.RawVertexCount(), 3u);
  EXPECT_EQ(faceless.GetBoundBox(), kEmpty);
  EXPECT_EQ(faceless.ComputeBoundBox(Affine3d::translation({1, 1, 1})), kEmpty);
}

TEST(BoundingBox, CachedUntilTheEditCounterMoves) {
  Tessel mesh = testmesh::cube();
  const Box3d unit({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(mesh.GetBoundBox(), unit);
  // Written without moving the counter, so the next query still answers from the cache; the forced
  // build is what first sees corner 6 at (2, 2, 2).
  mesh.vertices()[VertId(6)] = {2, 2, 2};
  EXPECT_EQ(mesh.GetBoundBox(), unit);
  mesh.BuildBoundBox(true);
  EXPECT_EQ(mesh.GetBoundBox(), Box3d({0, 0, 0}, {2, 2, 2}));
  mesh.vertices()[VertId(6)] = {1, 1, 1};
  mesh.updateTimeStamp();
  EXPECT_EQ(mesh.GetBoundBox(), unit);
}

TEST(BoundingBox, OnlyValidVerticesAndAllocatedRegionFacesCount) {
  // Vertex 3 is used by no face and lies far away.
  Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}, {1, 1, -1}},
              std::vector<Vector3i>{{0, 1, 2}, {1, 4, 2}});
  EXPECT_EQ(mesh.ComputeBoundBox(), Box3d({0, 0, -1}, {1, 1, 0}));
  EXPECT_EQ(mesh.ComputeBoundBox(nullptr), mesh.ComputeBoundBox());

  // The set has one bit for two face slots, and a face beyond its end counts as unselected. Face 0
  // alone leaves out vertex 4, so z stays at 0 instead of reaching -1.
  FaceBitSet first(1);
  first.set(FaceId(0));
  EXPECT_EQ(mesh.ComputeBoundBox(&first), Box3d({0, 0, 0}, {1, 1, 0}));

  testmesh::detachFace(mesh, FaceId(1));
  // Bit 1 is a face just freed and bit 7 lies past the two face slots, so neither may contribute a
  // vertex.
  FaceBitSet freedOnly(10);
  freedOnly.set(FaceId(1));
  freedOnly.set(FaceId(7));
  EXPECT_EQ(mesh.ComputeBoundBox(&freedOnly), kEmpty);
}

TEST(BoundingBox, TransformsMapThePointsNotTheBox) {
  Tessel mesh = testmesh::triangle();  // (0,0,0), (1,0,0), (0,1,0)
  EXPECT_EQ(mesh.ComputeBoundBox(Affine3d::identity()), mesh.ComputeBoundBox());
  EXPECT_EQ(mesh.ComputeBoundBox(Matrix4d::identity()), mesh.ComputeBoundBox());
  EXPECT_EQ(mesh.ComputeBoundBox(Matrix4d::translation({1, 2, 3})), Box3d({1, 2, 3}, {2, 3, 3}));

  // 45 degrees about z: the mapped corners reach y = sqrt(1/2); a mapped box
  // would reach y = sqrt(2).
  const double h = std::sqrt(0.5);
  // The rows send (1, 0, 0) to (h, h, 0) and (0, 1, 0) to (-h, h, 0), so x spans -h to h and y
  // spans 0 to h.
  const Affine3d turn = Affine3d::linear(Matrix3d({h, -h, 0}, {h, h, 0}, {0, 0, 1}));
  const Box3d box = mesh.ComputeBoundBox(turn);
  EXPECT_NEAR(box.min.x, -h, 1e-15);
  EXPECT_NEAR(box.max.x, h, 1e-15);
  EXPECT_NEAR(box.min.y, 0, 1e-15);
  EXPECT_NEAR(box.max.y, h, 1e-15);

  // The bottom row of a 4x4 matrix takes no part.
  Matrix4d skewed = Matrix4d::translation({1, 2, 3});
  // A perspective divide would now use w = 5x, which is 0 at the corner (0, 0, 0) and 5 at (1, 0,
  // 0). The expected box is the plain translation, so no divide may take place.
  skewed.m[12] = 5;
  skewed.m[15] = 0;
  EXPECT_EQ(mesh.ComputeBoundBox(skewed), Box3d({1, 2, 3}, {2, 3, 3}));
}

TEST(BoundingBox, ParallelReductionMatchesASequentialScan) {
  Tessel mesh = testmesh::sphere(80, 120);
  mesh.vertices()[VertId(4000)].x = std::numeric_limits<double>::quiet_NaN();  // changes nothing
  Box3d expected;
  // This scan includes the NaN vertex as well, so the parallel reduction has to treat that
  // coordinate just as include does.
  for (VertId v : mesh.GetValidVerts()) expected.include(mesh.VertRecords()[v]);
  EXPECT_EQ(mesh.ComputeBoundBox(), expected);
  // The end id is exclusive: the raw count covers every slot, 100 to 200 below covers ids 100 to
  // 199, and 5 to 5 covers none.
  EXPECT_EQ(computeVertBoundingBox(mesh, VertId(0), VertId(int(mesh.RawVertexCount()))), expected);

  Box3d partial;
  for (int v = 100; v < 200; ++v) partial.include(mesh.VertRecords()[VertId(v)]);
  EXPECT_EQ(computeVertBoundingBox(mesh, VertId(100), VertId(200), &mesh.GetValidVerts()), partial);
  EXPECT_EQ(computeVertBoundingBox(mesh, VertId(5), VertId(5)), kEmpty);
}

TEST(RegionToMatrices, RowsFollowAscendingIdsAndMapsLinkBothWays) {
  Tessel mesh = testmesh::grid(3);  // 16 vertices, 18 faces
  FaceBitSet region(mesh.RawFaceCount());
  // Face 4 is set before face 1, yet rows follow the ids: face 1 becomes row 0 and face 4 row 1.
  // An unselected face such as 0 maps to -1.
  region.set(FaceId(4));
  region.set(FaceId(1));
  EigenMatrixXd V;
  EigenMatrixXi F;
  std::vector<int> vmap, fmap;
  std::vector<VertId> vrows;
  std::vector<FaceId> frows;
  mesh.regionToMatrices(V, F, vmap, fmap, vrows, frows, &region);

  ASSERT_EQ(F.rows(), 2);
  EXPECT_EQ(frows, (std::vector<FaceId>{FaceId(1), FaceId(4)}));
  EXPECT_EQ(fmap[1], 0);
  EXPECT_EQ(fmap[4], 1);
  EXPECT_EQ(fmap[0], -1);
  // Both maps are indexed by mesh id and so span all slots, while vrows and frows are indexed by
  // matrix row and hold only what was selected.
  ASSERT_EQ(fmap.size(), mesh.RawFaceCount());
  ASSERT_EQ(vmap.size(), mesh.RawVertexCount());

  // Strictly ascending ids also rule out a second row for a vertex that both faces use.
  for (size_t r = 1; r < vrows.size(); ++r) EXPECT_LT(vrows[r - 1], vrows[r]);
  ASSERT_EQ(V.rows(), Eigen::Index(vrows.size()));
  for (size_t r = 0; r < vrows.size(); ++r) {
    EXPECT_EQ(vmap[size_t(vrows[r].id)], int(r));
    const Vector3d& p = mesh.VertRecords()[vrows[r]];
    EXPECT_EQ(V(Eigen::Index(r), 0), p.x);
    EXPECT_EQ(V(Eigen::Index(r), 2), p.z);
  }
  // F holds row numbers of V, not mesh ids; passed through vrows they must give back the face's
  // corners in their stored order.
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(vrows[size_t(F(row, k))], mesh.FaceRecords()[frows[size_t(row)]][k]) << row << " " << k;
}

TEST(RegionToMatrices, NullRegionTakesEveryFaceAndFreedRegionFacesAreSkipped) {
  Tessel mesh = testmesh::grid(2);
  EigenMatrixXd V;
  EigenMatrixXi F;
  std::vector<int> vmap, fmap;
  std::vector<VertId> vrows;
  std::vector<FaceId> frows;
  mesh.regionToMatrices(V, F, vmap, fmap, vrows, frows);
  EXPECT_EQ(F.rows(), 8);
  EXPECT_EQ(V.rows(), 9);

  testmesh::detachFace(mesh, FaceId(0));
  FaceBitSet region(mesh.RawFaceCount() + 5, true);  // also bits past the slots
  // The outputs still hold the eight rows of the first call, so this one has to replace them and
  // not append. Face 0 is selected but freed, which leaves seven rows starting at face 1.
  mesh.regionToMatrices(V, F, vmap, fmap, vrows, frows, &region);
  EXPECT_EQ(F.rows(), 7);
  EXPECT_EQ(frows.front(), FaceId(1));
  EXPECT_EQ(fmap[0], -1);
  // A -1 here would mean that a face was written whose corner got no row in V.
  for (Eigen::Index r = 0; r < F.rows(); ++r)
    for (int k = 0; k < 3; ++k) EXPECT_GE(F(r, k), 0);
}
