/*
 * Checks how a Tessel comes into being and is replaced: built from flat arrays or typed vectors,
 * copied, moved, cleared and rebuilt. Most tests feed a few hand-numbered points and faces to a
 * constructor or BuildMesh, then compare the stored records with expected rows. Because ids follow
 * input order, the expected values can be written out by hand. testmesh::checkConsistency serves
 * as the general check after a build, and an empty string from it means it found nothing to
 * report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;


TEST(TesselBuild, FlatArraysAndRejectedInput) {
  // Ten floats and four indices exist so that the rejected counts 10 and 4 below still lie inside
  // the arrays. The valid build passes 9 and 3, which makes three points and one face.
  const float coords[10] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 9};
  const int indices[4] = {0, 1, 2, 0};
  Tessel one(coords, 9, indices, 3);
  EXPECT_EQ(one.ValidVertexCount(), 3u);
  EXPECT_EQ(one.ValidEdgeCount(), 3u);
  EXPECT_EQ(one.ValidFaceCount(), 1u);
  // A vertex counts its edges and an edge counts its faces, so in a single triangle the numbers
  // are 2 and 1.
  for (int v = 0; v < 3; ++v) EXPECT_EQ(one.VertexRefCounts()[v], 2);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(one.EdgeRefCounts()[e], 1);
  EXPECT_EQ(one.GetTimeStamp(), 4);  // vertex count + 1

  const struct {
    const char* what;
    const float* c;
    int nc;
    const int* i;
    int ni;
  } rejected[] = {{"10 coordinates", coords, 10, indices, 3},  {"4 indices", coords, 9, indices, 4},
                  {"negative coords", coords, -3, indices, 3}, {"negative indices", coords, 9, indices, -3},
                  {"null coords", nullptr, 9, indices, 3},     {"null indices", coords, 9, nullptr, 3},
                  {"zero counts", coords, 0, indices, 0}};
  for (const auto& r : rejected) {
    SCOPED_TRACE(r.what);
    // Starting from a filled mesh shows that a rejected build also discards the old content
    // instead of leaving the tetrahedron in place.
    Tessel m = testmesh::tetrahedron();
    EXPECT_FALSE(m.BuildMesh(r.c, r.nc, r.i, r.ni));
    EXPECT_EQ(m.RawVertexCount(), 0u);
    EXPECT_EQ(m.RawFaceCount(), 0u);
    EXPECT_TRUE(m.Empty());
  }

  Tessel m;
  // The typed overloads refuse faces without points, points without faces, and a coordinate list
  // whose length is not a multiple of three.
  EXPECT_FALSE(m.BuildMesh(std::vector<Vector3d>{}, std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)}}));
  EXPECT_FALSE(m.BuildMesh(std::vector<Vector3d>{{0, 0, 0}}, std::vector<Index<VertId, 3>>{}));
  EXPECT_FALSE(m.BuildMesh(std::vector<double>{0, 0}, std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Tessel().GetTimeStamp(), 0);
}

TEST(TesselBuild, FaceResultsAreDroppedSilently) {
  // Bad faces: repeated corner (-1), index -1 and index == vertex count (-2),
  // a third face on one edge (-3). The build still succeeds.
  const std::vector<Vector3d> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  // Edge 0-1 is filled by {0, 1, 2} and {1, 0, 3}, so {0, 1, 4} comes third and is dropped. With
  // five points, index 5 is the first one out of range.
  const std::vector<Vector3i> f{{0, 0, 1}, {0, 1, 2}, {-1, 1, 2}, {0, 1, 5}, {1, 0, 3}, {0, 1, 4}, {2, 1, 3}};
  Tessel mesh;
  ASSERT_TRUE(mesh.BuildMesh(p, f));
  EXPECT_EQ(mesh.ValidFaceCount(), 3u);  // (0,1,2), (1,0,3) and (2,1,3)
  // Dropped faces use up no id: the seventh input row becomes face 2.
  EXPECT_EQ(mesh.FaceRecords()[FaceId(2)], (Index<VertId, 3>{VertId(2), VertId(1), VertId(3)}));
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  // Vertex 4 appears only in the dropped {0, 1, 4}, so it exists without being valid.
  EXPECT_FALSE(mesh.GetValidVerts().test(VertId(4)));
  EXPECT_TRUE(mesh.IsNew(VertId(4)));
}

TEST(TesselBuild, SharedEdgeTakesSecondFaceOnSecondSide) {
  Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
              std::vector<Vector3i>{{0, 1, 2}, {0, 2, 3}});
  const EdgeId e = mesh.findEdge(VertId(0), VertId(2));
  ASSERT_TRUE(e.isValid());
  const EdgeRecord& r = mesh.EdgeRecords()[e];
  // A side pairs a face with the vertex from which that face runs along the edge. Face (0, 1, 2)
  // goes from 2 to 0 and face (0, 2, 3) from 0 to 2, hence vertices 2 and 0.
  EXPECT_EQ(r.e1, (EdgeSide{VertId(2), FaceId(0)}));
  EXPECT_EQ(r.e2, (EdgeSide{VertId(0), FaceId(1)}));
  EXPECT_EQ(mesh.FaceRecords()[FaceId(1)], (Index<VertId, 3>{VertId(0), VertId(2), VertId(3)}));
}

TEST(TesselBuild, OrientationRepairReversesTheSmallerClass) {
  Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}},
              std::vector<Vector3i>{{0, 1, 2}, {0, 1, 3}});
  // Both input faces run from 0 to 1, which is a conflict with one face on either side. The first
  // stays as given and the second turns by swapping its last two corners, (0, 1, 3) to (0, 3, 1).
  EXPECT_EQ(mesh.FaceRecords()[FaceId(0)], (Index<VertId, 3>{VertId(0), VertId(1), VertId(2)}));
  EXPECT_EQ(mesh.FaceRecords()[FaceId(1)], (Index<VertId, 3>{VertId(0), VertId(3), VertId(1)}));
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  const HEdgeId h = mesh.HalfEdge(VertId(0), VertId(1));
  // After the repair face 0 runs from 0 to 1 and lies left of that half-edge, while face 1 runs
  // from 1 to 0 and lies right.
  EXPECT_EQ(mesh.HELeft(h), FaceId(0));
  EXPECT_EQ(mesh.HERight(h), FaceId(1));
}

TEST(TesselBuild, OrientationRepairTreatsEachPartOnItsOwn) {
  // Four separate parts in input order. A: a tie, the face of the last class
  // expanded turns. B: the third face conflicts, C: no conflict, D: the first
  // face is the minority. Only A's conflict is tested while adding faces; B
  // and D are found by the repair alone.
  std::vector<Vector3d> p;
  // The parts use separate id ranges, 0-3, 4-8, 9-12 and 13-17, so no edge links one part to
  // another.
  for (int i = 0; i < 18; ++i) p.emplace_back(double(i), double(i % 3), double(i % 2));
  auto tri = [](int a, int b, int c) { return Index<VertId, 3>{VertId(a), VertId(b), VertId(c)}; };
  Tessel mesh(p, std::vector<Index<VertId, 3>>{tri(0, 1, 2), tri(0, 1, 3),                  // A
                                               tri(4, 5, 6), tri(6, 5, 7), tri(7, 6, 8),    // B
                                               tri(9, 10, 11), tri(11, 10, 12),             // C
                                               tri(13, 14, 15), tri(14, 15, 16), tri(16, 15, 17)});  // D
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  // In B, (6, 5, 7) and (7, 6, 8) both run from 7 to 6, so the lone third face turns to (7, 8, 6).
  // In D, the first two faces both run from 14 to 15 and the last two agree, so the first one
  // turns.
  const std::vector<Index<VertId, 3>> expected{tri(0, 1, 2),   tri(0, 3, 1),    tri(4, 5, 6),   tri(6, 5, 7),
                                               tri(7, 8, 6),   tri(9, 10, 11),  tri(11, 10, 12), tri(13, 15, 14),
                                               tri(14, 15, 16), tri(16, 15, 17)};
  ASSERT_EQ(mesh.RawFaceCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(mesh.FaceRecords()[FaceId(i)], expected[i]) << i;
}

TEST(TesselBuild, OrientationRepairOnAFlippedHalfOfASphere) {
  Tessel ref = testmesh::sphere(8, 12);
  std::vector<Vector3d> p(ref.VertRecords().begin(), ref.VertRecords().end());
  std::vector<Index<VertId, 3>> f(ref.FaceRecords().begin(), ref.FaceRecords().end());
  // Reverse the faces of the southern cap (a minority) after the rest.
  size_t flipped = 0;
  for (auto& t : f) {
    // A z sum below -1.5 means that the mean height of the three corners is below -0.5.
    if (p[size_t(t[0].id)].z + p[size_t(t[1].id)].z + p[size_t(t[2].id)].z < -1.5) {
      std::swap(t[1], t[2]);
      ++flipped;
    }
  }
  // Without a flipped face the comparison below would pass with no repair done.
  ASSERT_GT(flipped, 0u);
  Tessel mesh(p, f);
  EXPECT_EQ(mesh.ValidFaceCount(), ref.ValidFaceCount());
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  EXPECT_TRUE(mesh.IsClosed());
  for (size_t i = 0; i < f.size(); ++i) {
    const auto& a = ref.FaceRecords()[FaceId(i)];
    const auto& b = mesh.FaceRecords()[FaceId(i)];
    // Same cyclic order as the reference face.
    const bool same = (a[0] == b[0] && a[1] == b[1]) || (a[0] == b[1] && a[1] == b[2]) || (a[0] == b[2] && a[1] == b[0]);
    EXPECT_TRUE(same) << i;
  }
}

TEST(TesselBuild, NonFiniteCoordinatesBuildNormally) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Tessel mesh(std::vector<double>{nan, 0, 0, inf, 0, 0, 0, -inf, nan}, std::vector<int>{0, 1, 2});
  EXPECT_EQ(mesh.ValidFaceCount(), 1u);
  // NaN compares unequal to itself, so the stored value has to be tested with isnan.
  EXPECT_TRUE(std::isnan(mesh.VertRecords()[VertId(0)].x));
}

TEST(TesselBuild, CopyMoveClearAndRebuild) {
  Tessel a = testmesh::grid(3);
  Tessel b(a);
  EXPECT_EQ(testmesh::checkConsistency(b), "");
  EXPECT_EQ(b.EdgeRecords(), a.EdgeRecords());
  EXPECT_EQ(b.GetTimeStamp(), a.GetTimeStamp());
  Tessel c(std::move(b));
  EXPECT_EQ(c.FaceRecords(), a.FaceRecords());
  EXPECT_EQ(testmesh::checkConsistency(b), "");  // moved-from stays usable
  EXPECT_EQ(b.RawVertexCount(), 0u);
  EXPECT_TRUE(b.IsClosed());
  EXPECT_EQ(b.GetBoundBox(), Box3d());
  b = c;
  // The cast makes this a copy assignment from the object itself, which must not lose the content.
  b = static_cast<const Tessel&>(b);
  EXPECT_EQ(b.FaceRecords(), a.FaceRecords());

  const int before = c.GetTimeStamp();
  c.ClearMesh();
  // Clearing moves the time stamp on by one and does not set it back to zero.
  EXPECT_EQ(c.GetTimeStamp(), before + 1);
  EXPECT_EQ(c.RawFaceCount(), 0u);
  EXPECT_TRUE(c.IsClosed());

  // Rebuild drops a vertex that lost all its faces and shifts ids down.
  Tessel d(std::vector<Vector3d>{{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Vector3i>{{1, 2, 3}});
  d.RebuildMesh();
  EXPECT_EQ(d.RawVertexCount(), 3u);
  // Point (9, 9, 9) is in no face, so old ids 1, 2, 3 become 0, 1, 2.
  EXPECT_EQ(d.FaceRecords()[FaceId(0)], (Index<VertId, 3>{VertId(0), VertId(1), VertId(2)}));
  EXPECT_EQ(d.VertRecords()[VertId(0)], Vector3d(0, 0, 0));

  // The only face repeats a corner and is dropped, which leaves the rebuild no vertex to keep.
  Tessel e(std::vector<Vector3d>{{0, 0, 0}}, std::vector<Vector3i>{{0, 0, 0}});
  e.RebuildMesh();
  EXPECT_EQ(e.RawVertexCount(), 0u);
}

TEST(TesselBuild, RealToothIsConsistentAndClosed) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel mesh = testdata::readObj(path);
  ASSERT_GT(mesh.ValidFaceCount(), 1000u);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  EXPECT_TRUE(mesh.IsClosed());
  Tessel copy(mesh);
  copy.RebuildMesh();
  // A rebuild may renumber elements but must not lose a face.
  EXPECT_EQ(copy.ValidFaceCount(), mesh.ValidFaceCount());
  EXPECT_EQ(testmesh::checkConsistency(copy), "");
}
