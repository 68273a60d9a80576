/*
 * Meshes small scalar fields whose surface is known in advance and checks points, triangles,
 * orientation and error texts. Most tests call marchingCubesAsTriMesh, which returns plain points
 * and triangles, and some also call marchingCubes to check the connected mesh. Voxel values sit at
 * voxel centres, so voxel (0, 0, 0) is at (0.5, 0.5, 0.5) with the default origin and unit voxels.
 * Later tests hold the output fixed while thread count, caching and volume type change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/volume/MarchingCubes.h"
#include "support/MeshBuilders.h"
#include "volume/VolumeFixtures.h"

using namespace wold;

namespace {

// A 5^3 field of 1 with one voxel of -1 in the middle, iso 0.
SimpleVolume oneLowerVoxel() {
  SimpleVolume v;
  v.dims = {5, 5, 5};
  v.data.assign(125, 1.0f);
  // The index is x + 5 * y + 25 * z, so voxel (2, 2, 2) is entry 62 and its centre lies at (2.5,
  // 2.5, 2.5).
  v.data[2 + 5 * 2 + 25 * 2] = -1.0f;
  return v;
}

MarchingCubesParams isoAt(float iso) {
  MarchingCubesParams p;
  p.iso = iso;
  return p;
}

}  // namespace

TEST(MarchingCubes, OneLowerVoxelGivesAnOctahedronFacingByBelowIsoInside) {
  const Vector3f centre{2.5f, 2.5f, 2.5f};
  for (const bool belowIsoInside : {false, true}) {
    SCOPED_TRACE(belowIsoInside);
    MarchingCubesParams p = isoAt(0);
    p.belowIsoInside = belowIsoInside;
    const auto m = volume::marchingCubesAsTriMesh(oneLowerVoxel(), p);
    ASSERT_TRUE(m) << m.error();
    // The lower voxel has six grid edges to its neighbours, each crossed once, and the eight cells
    // around it give one triangle each.
    ASSERT_EQ(m->points.size(), 6u);
    ASSERT_EQ(m->triangles.size(), 8u);
    // From -1 to 1 the iso value 0 lies halfway, so each vertex is 0.5 from the centre along one
    // axis and the three distances add up to 0.5.
    for (const Vector3f& q : m->points) EXPECT_NEAR(std::abs(q.x - 2.5f) + std::abs(q.y - 2.5f) + std::abs(q.z - 2.5f), 0.5f, 1e-6f);
    for (size_t t = 0; t < m->triangles.size(); ++t) {
      // Positive when the normal points away from the centre. The flag must turn the triangles
      // round without changing their number.
      const float facing = dot(volfix::triangleNormal(*m, t), volfix::triangleCentroid(*m, t) - centre);
      if (belowIsoInside)
        EXPECT_GT(facing, 0) << t;  // away from the lower voxel
      else
        EXPECT_LT(facing, 0) << t;
    }
    const auto mesh = volume::marchingCubes(oneLowerVoxel(), p);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->ValidFaceCount(), 8u);
    EXPECT_TRUE(testmesh::consistent(*mesh));
  }
}

TEST(MarchingCubes, SphereFieldGivesOneClosedSurfaceWithOutwardNormals) {
  for (const float radius : {3.7f, 6.2f}) {
    SCOPED_TRACE(radius);
    MarchingCubesParams p = isoAt(0);
    p.belowIsoInside = true;
    p.origin = {0, 0, 0};
    auto mesh = volume::marchingCubes(volfix::sphereArray(16, radius), p);
    ASSERT_TRUE(mesh) << mesh.error();
    EXPECT_TRUE(testmesh::consistent(*mesh));
    EXPECT_TRUE(mesh->IsClosed());
    // One closed surface without handles has characteristic 2; two separate spheres would give 4
    // and a torus 0.
    EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 2);
    const auto simple = volume::marchingCubesAsTriMesh(volfix::sphereArray(16, radius), p);
    // Sums six times the signed volume of the tetrahedron between the centre and each triangle.
    // Any corner of the triangle serves, since the dot product with the normal is the same across
    // its plane.
    double volume6 = 0;  // signed volume: positive when normals point out
    for (size_t t = 0; t < simple->triangles.size(); ++t)
      volume6 += dot(volfix::triangleNormal(*simple, t), simple->points[size_t(simple->triangles[t][0].id)] - Vector3f{8, 8, 8});
    // Positive: outward normals; a little below the ball, as chords cut inside.
    const double ball = 4.0 / 3.0 * M_PI * radius * radius * radius;
    // For radius 3.7 the ball is about 212, so the mesh volume must lie between about 180 and 212.
    // A flipped surface would come out negative.
    EXPECT_GT(volume6 / 6, 0.85 * ball);
    EXPECT_LT(volume6 / 6, ball);
  }
}

TEST(MarchingCubes, SaddleFieldsCloseAcrossAmbiguousFaces) {
  // A checkerboard of +1/-1 has an ambiguous face in every cell.
  SimpleVolume v;
  v.dims = {6, 6, 6};
  // Lower voxels are kept to indices 1 to 4 on each axis. The border stays at 1, so the surface
  // cannot run out of the grid and leave an open edge that has nothing to do with ambiguous faces.
  for (int z = 0; z < 6; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) v.data.push_back(((x + y + z) % 2 == 0 && x > 0 && y > 0 && z > 0 && x < 5 && y < 5 && z < 5) ? -1.0f : 1.0f);
  const auto mesh = volume::marchingCubes(v, isoAt(0));
  ASSERT_TRUE(mesh) << mesh.error();
  EXPECT_TRUE(testmesh::consistent(*mesh));
  auto copy = *mesh;
  EXPECT_TRUE(copy.IsClosed());
}

TEST(MarchingCubes, EmptyAndDegenerateGrids) {
  // A zero or negative dimension gives an empty result, not an error, even with no data in the
  // volume.
  SimpleVolume zero;
  zero.dims = {0, 4, 4};
  EXPECT_TRUE(volume::marchingCubesAsTriMesh(zero, {})->points.empty());
  zero.dims = {4, -2, 4};
  EXPECT_EQ(volume::marchingCubes(zero, {})->ValidFaceCount(), 0u);

  // dims.x = 1: crossing edges along y and z, but no cells.
  SimpleVolume thin;
  thin.dims = {1, 3, 3};
  thin.data = {1, 1, 1, 1, -1, 1, 1, 1, 1};  // voxel (0, 1, 1) is lower
  const auto soup = volume::marchingCubesAsTriMesh(thin, isoAt(0));
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->points.size(), 4u);  // its four edges in y and z
  EXPECT_TRUE(soup->triangles.empty());
  // The same four points belong to no triangle, so the connected mesh does not keep them as
  // vertices.
  EXPECT_EQ(volume::marchingCubes(thin, isoAt(0))->ValidVertexCount(), 0u);

  // The values lie below, on and above the iso value. With no edge going from one side to the
  // other there is nothing to place.
  for (const float value : {-5.0f, 0.0f, 7.0f}) {
    SimpleVolume flat;
    flat.dims = {3, 3, 3};
    flat.data.assign(27, value);
    const auto r = volume::marchingCubesAsTriMesh(flat, isoAt(0));
    EXPECT_TRUE(r->points.empty() && r->triangles.empty()) << value;
  }
}

TEST(MarchingCubes, ErrorTexts) {
  SimpleVolume oneSlice;
  oneSlice.dims = {3, 3, 1};
  oneSlice.data.assign(9, 1.0f);
  EXPECT_EQ(volume::marchingCubes(oneSlice, {}).error(), "a part must have at least two Z slices");

  FunctionVolume noGetter;
  // These dimensions would count as an empty grid, but the absent getter is reported first.
  noGetter.dims = {-1, 0, 3};
  EXPECT_EQ(volume::marchingCubesAsTriMesh(noGetter, {}).error(), "Getter function is not specified.");

  SimpleVolume shortArray = oneLowerVoxel();
  shortArray.data.resize(100);
  EXPECT_EQ(volume::marchingCubesAsTriMesh(shortArray, {}).error(), "volume holds fewer values than its dimensions");

  // The limit is inclusive: the octahedron has exactly 6 vertices, so 6 passes and 5 fails.
  MarchingCubesParams limit;
  limit.vertexLimit = 6;
  EXPECT_TRUE(volume::marchingCubesAsTriMesh(oneLowerVoxel(), limit));
  limit.vertexLimit = 5;
  EXPECT_EQ(volume::marchingCubesAsTriMesh(oneLowerVoxel(), limit).error(), "Vertices number limit exceeded.");
}

TEST(MarchingCubes, CancelsAtEveryStage) {
  // Stop at the first report whose value reaches the threshold.
  for (const float stopAt : {0.0f, 0.5f, 0.6f, 0.95f, 1.0f}) {
    SCOPED_TRACE(stopAt);
    for (const bool getter : {false, true}) {
      MarchingCubesParams p;
      std::vector<float> seen;
      p.progress = [&](float f) {
        // Appends to a plain vector without a lock, so it relies on progress calls not
        // overlapping, whatever the number of worker threads.
        seen.push_back(f);
        return f < stopAt;
      };
      const auto r = getter ? volume::marchingCubesAsTriMesh(volfix::sphereGetter(12, 4), p)
                            : volume::marchingCubesAsTriMesh(volfix::sphereArray(12, 4), p);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Operation was canceled");
      // Reports may repeat a value but must not go back, also when moving from one stage to the
      // next.
      for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    }
  }
  MarchingCubesParams all;
  std::vector<float> seen;
  all.progress = [&](float f) {
    seen.push_back(f);
    return true;
  };
  ASSERT_TRUE(volume::marchingCubesAsTriMesh(volfix::sphereArray(12, 4), all));
  EXPECT_EQ(seen.back(), 1.0f);
}

TEST(MarchingCubes, IsoValueOnAVoxelCountsAsUpperAndPlacesTheVertexOnIt) {
  SimpleVolume v;
  v.dims = {2, 2, 2};
  v.data = {0, 1, 1, 1, 1, 1, 1, 1};  // voxel 0 sits on iso 0: upper, no surface
  EXPECT_TRUE(volume::marchingCubesAsTriMesh(v, isoAt(0))->points.empty());
  // The crossing lies at (0 - (-1)) / (0 - (-1)) = 1, the far end of each edge, so the vertex
  // lands exactly on the neighbour's centre.
  v.data = {-1, 0, 0, 0, 0, 0, 0, 0};  // its neighbours sit on iso 0
  const auto r = volume::marchingCubesAsTriMesh(v, isoAt(0));
  ASSERT_EQ(r->points.size(), 3u);
  const std::vector<Vector3f> expected{{1.5f, 0.5f, 0.5f}, {0.5f, 1.5f, 0.5f}, {0.5f, 0.5f, 1.5f}};
  // Compared exactly and in order: the vertices of one voxel come out along x, then y, then z.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r->points[i], expected[i]);
}

TEST(MarchingCubes, InvalidVoxelsCarryNoVerticesAndCellsEmitAllOrNothing) {
  // Voxels with x >= 9 have no value; the sphere crosses that plane.
  SimpleVolume v = volfix::sphereArray(16, 5);
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 9; x < 16; ++x) v.data[size_t(x + 16 * (y + 16 * z))] = std::numeric_limits<float>::quiet_NaN();
  MarchingCubesParams p = isoAt(0);
  std::vector<uint64_t> faceVoxels;
  p.faceVoxels = &faceVoxels;
  const auto r = volume::marchingCubesAsTriMesh(v, p);
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(r->triangles.empty());
  // An edge from x = 8 to x = 9 has one NaN end and gets no vertex, so nothing may lie beyond 8 +
  // 0.5.
  for (const Vector3f& q : r->points) EXPECT_LE(q.x, 8.5f);  // centre of the last valid voxel
  // Every emitted cell is a whole case: its triangles close up with the
  // neighbours', so only the cut at the invalid region leaves a boundary.
  const auto mesh = volume::marchingCubes(v, isoAt(0));
  EXPECT_TRUE(testmesh::consistent(*mesh));
  // The second run had its own parameters without this pointer, so the list still belongs to r,
  // with one entry per triangle.
  ASSERT_EQ(faceVoxels.size(), r->triangles.size());
}

TEST(MarchingCubes, FaceVoxelsNameTheCellOfEachTriangle) {
  MarchingCubesParams p = isoAt(0);
  // Starts with a stray entry to show that the list is replaced, not appended to.
  std::vector<uint64_t> faceVoxels{42};
  p.faceVoxels = &faceVoxels;
  const int n = 12;
  const auto r = volume::marchingCubesAsTriMesh(volfix::sphereArray(n, 4), p);
  ASSERT_EQ(faceVoxels.size(), r->triangles.size());
  for (size_t t = 0; t < faceVoxels.size(); ++t) {
    const uint64_t b = faceVoxels[t];
    // Undoes x + n * (y + n * z). For n = 12, entry 329 gives x = 329 % 12 = 5, y = 27 % 12 = 3
    // and z = 329 / 144 = 2, so the cell runs from (5.5, 3.5, 2.5) to (6.5, 4.5, 3.5).
    const Vector3f lo{float(b % n) + 0.5f, float(b / n % n) + 0.5f, float(b / (n * n)) + 0.5f};
    const Vector3f c = volfix::triangleCentroid(*r, t);
    EXPECT_TRUE(c.x >= lo.x && c.x <= lo.x + 1 && c.y >= lo.y && c.y <= lo.y + 1 && c.z >= lo.z && c.z <= lo.z + 1) << t;
  }
}

TEST(MarchingCubes, SameOutputForAnyThreadCountAndCaching) {
  auto run = [](int threads, LayerCaching caching, bool getter) {
    // The limit holds while this object lives, so it has to stay in scope until the meshing call
    // has returned.
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    MarchingCubesParams p = isoAt(0.3f);
    p.caching = caching;
    std::vector<uint64_t> faceVoxels;
    p.faceVoxels = &faceVoxels;
    auto r = getter ? volume::marchingCubesAsTriMesh(volfix::sphereGetter(23, 7.3f), p)
                    : volume::marchingCubesAsTriMesh(volfix::sphereArray(23, 7.3f), p);
    return std::make_pair(*r, faceVoxels);
  };
  const auto reference = run(1, LayerCaching::Direct, false);
  // Guards against a comparison of empty or tiny meshes, which would match whatever the settings
  // were.
  ASSERT_GT(reference.first.triangles.size(), 100u);
  for (const int threads : {1, 2, 8})
    for (const LayerCaching caching : {LayerCaching::Auto, LayerCaching::Direct, LayerCaching::TwoLayers})
      for (const bool getter : {false, true}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, caching " << int(caching) << ", getter " << getter);
        const auto other = run(threads, caching, getter);
        EXPECT_TRUE(volfix::samePoints(reference.first, other.first));
        EXPECT_EQ(reference.first.triangles, other.first.triangles);
        EXPECT_EQ(reference.second, other.second);
      }
}

TEST(MarchingCubes, CrossingPointAndVolumeDoneAreUsed) {
  MarchingCubesParams p = isoAt(0);
  // Puts each vertex at the start of its edge instead of at the interpolated place.
  p.crossingPoint = [](const Vector3f& p0, const Vector3f&, float, float, float) { return p0; };
  int done = 0;
  p.volumeDone = [&] { ++done; };
  const auto r = volume::marchingCubesAsTriMesh(oneLowerVoxel(), p);
  ASSERT_EQ(r->points.size(), 6u);
  EXPECT_EQ(done, 1);
  // Vertices on the edges starting at the lower voxel sit at its centre.
  int atCentre = 0;
  for (const Vector3f& q : r->points) atCentre += q == Vector3f{2.5f, 2.5f, 2.5f};
  // Edges start at the voxel with the lower index. Three of the six start at the lower voxel; the
  // other three start at its neighbours and put their vertices there.
  EXPECT_EQ(atCentre, 3);
}
