/*
 * Checks how a shell around a source surface is divided into the part on the wanted side and the
 * rest, from single points up to whole offset surfaces. Hand-made walls above, below or across a
 * flat disc at z = 0 test the treatment of small islands, the merging of outer parts and the
 * splitting of edges. Spheres and open discs go through a real offset first, and dividing a mesh
 * is then compared with dividing its raw triangles. The dividing and splitting calls edit the
 * shell in place, so the order of copies and calls matters.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/volume/InnerShell.h"
#include "Tessel/volume/OffsetMesh.h"
#include "ShellFixtures.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// A grid of unit squares in the plane y = 0: column i at x = x0 + i, row j at
// height z(i, j), for shells crossing the source plane z = 0.
template <class Height>
generated::FlatMesh wall(int columns, int rows, double x0, Height z) {
  // Vertices go in row by row. The y step of 0.01 keeps rows of equal height from falling on the
  // same points.
  generated::FlatMesh m;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i)
      for (double c : {x0 + i, double(j) * 0.01, z(i, j)}) m.coords.push_back(c);
  // A row holds columns + 1 vertices, so with 23 columns vertex v lies in column v % 24. The
  // diagonal of a square runs from (i, j) to (i + 1, j + 1).
  auto at = [columns](int i, int j) { return j * (columns + 1) + i; };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        m.indices.push_back(c);
  return m;
}

// Source: a large flat disc in z = 0 facing +z, far from every shell point's
// projection boundary.
const Tessel& plane() {
  // The lambda runs once, on the first call, and the tests share its result. The radius of 60
  // leaves room for the walls, whose x stays between -11.5 and 23.
  static const Tessel disc = [] {
    Tessel d = shellfix::build(shellfix::disc(60, 12, 48));
    d.GetAlgAABBTree(true);
    return d;
  }();
  return disc;
}

alg::FindInnerShellSettings sideUp() {
  alg::FindInnerShellSettings s;
  s.side = 1;
  return s;
}

}  // namespace

TEST(InnerShell, ClassifiesBySideRangeAndBoundary) {
  const Tessel& src = plane();
  const struct {
    const char* what;
    Vector3d p;
    int side;
    double maxDistSq;
    bool useProjection;
    alg::ShellVertexInfo expected;
  } cases[] = {
      {"above, side 1", {1, 2, 3}, 1, DBL_MAX, false, {true, false, true}},
      {"above, side 0", {1, 2, 3}, 0, DBL_MAX, false, {true, false, false}},
      {"below, side 0", {1, 2, -3}, 0, DBL_MAX, false, {true, false, true}},
      {"too far", {1, 2, 3}, 1, 9.0, false, {false, false, false}},
      {"just in range", {1, 2, 3}, 1, 9.0001, false, {true, false, true}},
      {"past the rim", {70, 0, 1}, 1, DBL_MAX, false, {true, true, false}},
      {"projection skipped", {1, 2, 3}, 1, DBL_MAX, true, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alg::FindInnerShellSettings s;
    s.side = c.side, s.maxDistSq = c.maxDistSq, s.useProjection = c.useProjection;
    const auto info = alg::classifyShellVert(src, c.p, s);
    EXPECT_EQ(info.inRange, c.expected.inRange);
    EXPECT_EQ(info.projOnBoundary, c.expected.projOnBoundary);
    if (!c.expected.projOnBoundary) {
      EXPECT_EQ(info.inner, c.expected.inner);
    }
  }
}

// An offset of 1 around the sphere of radius 5 gives sheets near radii 6 and 4. A positive sign
// keeps the outer one, a negative sign the inner, and zero goes with the negative.
TEST(InnerShell, DivideMeshKeepsTheSheetOfTheOffsetSign) {
  const Tessel sphere = testmesh::sphere(24, 48, 5.0);
  const auto both = volume::offsetMesh(sphere, 1, 0.25f);
  ASSERT_TRUE(both);
  const struct {
    double offset, radius;
  } cases[] = {{1, 6}, {-1, 4}, {0, 4}};
  for (const auto& c : cases) {
    Tessel shell = *both;
    divideMesh(sphere, shell, c.offset, 0, false);
    const auto r = shellfix::radii(shell);
    EXPECT_NEAR(r.min, c.radius, 0.1) << c.offset;
    EXPECT_NEAR(r.max, c.radius, 0.1) << c.offset;
    EXPECT_EQ(alg::MeshComponents::getFaceComponentMap(shell).second, 1) << c.offset;
  }
}

TEST(InnerShell, DivideMeshCutsTheWrapOfAnOpenSurfaceAtItsRim) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  auto wrap = volume::offsetMesh(disc, 1, 0.2f);
  ASSERT_TRUE(wrap);
  divideMesh(disc, *wrap, 1, 0, false);
  ASSERT_GT(wrap->ValidFaceCount(), 0u);
  double lowest = 1e9, widest = 0;
  for (const VertId v : wrap->GetValidVerts()) {
    // A valid vertex without faces is not part of the surface, and counting it could pull lowest
    // or widest away from the cap.
    if (wrap->GetVertexFacesCount(v) == 0) continue;
    const Vector3d p = wrap->GetVertexUnsafe(v);
    lowest = std::min(lowest, p.z);
    widest = std::max(widest, std::hypot(p.x, p.y));
  }
  EXPECT_GT(lowest, 0.9);        // only the cap above the disc is left
  EXPECT_LT(widest, 5.0 + 0.05);  // cut where the nearest point reaches the rim
  EXPECT_GT(widest, 5.0 - 0.3);
}

TEST(InnerShell, SmallIslandsFollowTheirSurroundings) {
  // A wall above the plane with a 2 x 2 vertex dent below it, and a wall
  // below with a 3 x 3 vertex bump above.
  const Tessel dented = shellfix::build(wall(12, 12, -6, [](int i, int j) {
    return i >= 5 && i <= 6 && j >= 5 && j <= 6 ? -1.0 : 1.0;
  }));
  const VertBitSet up = alg::findInnerShellVerts(plane(), dented, sideUp());
  // The wall has 13 x 13 = 169 vertices and 4 of them form the dent. All 169 must come back, so
  // the dent takes the side of the wall around it.
  EXPECT_EQ(up.count(), dented.ValidVertexCount());

  const Tessel bumped = shellfix::build(wall(12, 12, -6, [](int i, int j) {
    return i >= 5 && i <= 7 && j >= 5 && j <= 7 ? 1.0 : -1.0;
  }));
  // The reverse: the 9 bump vertices are on the wanted side by themselves, but the 160 around them
  // are not, so nothing is left.
  EXPECT_EQ(alg::findInnerShellVerts(plane(), bumped, sideUp()).count(), 0u);
}

TEST(InnerShell, MergeJoinsTouchingOuterPartsButNeverTheLargest) {
  // Columns 0..9 below (large outer part), 10..19 above (inner), 20..23 below
  // (a smaller outer part touching the inner one); a separate small wall below
  // touches nothing.
  auto height = [](int i, int) { return i >= 10 && i < 20 ? 1.0 : -1.0; };
  const auto main = wall(23, 3, -11.5, height);
  const auto lone = wall(3, 3, 20, [](int, int) { return -1.0; });
  const Tessel source = shellfix::build(shellfix::joined(main, lone));
  const int mainVerts = int(main.coords.size() / 3);

  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge);
    Tessel shell = source;
    alg::FindInnerShellSettings s = sideUp();
    s.mergeSmallOuter = merge;
    const FaceBitSet keep = alg::findInnerShellFacesWithSplits(plane(), shell, s);
    // Sized after the call, because splitting appends vertices that the kept faces refer to.
    VertBitSet kept(shell.RawVertexCount());
    for (const FaceId f : keep)
      for (const VertId v : shell.GetFaceVerts(f)) kept.set(v);
    auto column = [](int v) { return v % 24; };
    for (int v = 0; v < int(source.RawVertexCount()); ++v) {
      // Ids below mainVerts belong to the main wall. Its columns 10 to 19 are kept in both runs
      // and 20 to 23 just when merging; columns 0 to 9 and the lone wall stay out either way.
      const bool expected = v < mainVerts && ((column(v) >= 10 && column(v) < 20) || (merge && column(v) >= 20));
      EXPECT_EQ(kept.test(VertId(v)), expected) << v;
    }
  }
}

TEST(InnerShell, EachCrossingEdgeIsSplitOnceAtTheSideChange) {
  // Rows at z = -1.3, -0.3, 0.7, 1.7, 2.7: the plane crosses between rows 1
  // and 2, through 5 vertical edges and 4 diagonals.
  Tessel shell = shellfix::build(wall(4, 4, -2, [](int, int j) { return -1.3 + j; }));
  const size_t vertsBefore = shell.ValidVertexCount(), rawBefore = shell.RawVertexCount();
  const FaceBitSet keep = alg::findInnerShellFacesWithSplits(plane(), shell, sideUp());
  // An inner edge is shared by two triangles but must yield one new vertex, hence 5 + 4 = 9.
  EXPECT_EQ(shell.ValidVertexCount(), vertsBefore + 9);
  for (int v = int(rawBefore); v < int(shell.RawVertexCount()); ++v) {
    // The original edge is gone after the split, so its length is bounded from the halves meeting
    // at the new vertex. The height may be off by 1/512 of that length.
    double longest = 0;
    for (const VertId n : shell.VertexVertexIter(VertId(v)))
      longest = std::max(longest, distance(shell.GetVertex(n), shell.GetVertex(VertId(v))));
    // The split edge is at most twice its longer half.
    EXPECT_LE(std::abs(shell.GetVertex(VertId(v)).z), 2 * longest / 512 + 1e-9) << v;
  }
  // Each crossing edge rises by 1, from -0.3 to 0.7, so a split off by 1/512 of the edge puts a
  // kept vertex at most 1/512 below the plane.
  for (const FaceId f : keep)
    for (const VertId v : shell.GetFaceVerts(f)) EXPECT_GT(shell.GetVertex(v).z, -1.0 / 512);
  EXPECT_TRUE(testmesh::consistent(shell));
}

namespace {

// Leaves the soup usable: its float points are widened to double and its triangles copied before
// both vectors are moved into the mesh.
Tessel meshOf(const TesselSimple& soup) {
  std::vector<Vector3d> points(soup.points.begin(), soup.points.end());
  std::vector<Index<VertId, 3>> triangles = soup.triangles;
  return Tessel(std::move(points), std::move(triangles));
}

}  // namespace

// The division of the raw triangles keeps the faces, area and rims the
// division of their mesh keeps: both sheets of a sphere by sign, and the cut
// wrap of an open disc.
TEST(InnerShell, DivideSoupKeepsWhatDivideMeshKeeps) {
  const Tessel sphere = testmesh::sphere(24, 48, 5.0);
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  const struct {
    const Tessel* source;
    double offset;
    float voxel;
    bool merge;
  } cases[] = {{&sphere, 1, 0.25f, false}, {&sphere, -1, 0.25f, true}, {&disc, 1, 0.2f, true}, {&disc, -1, 0.2f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << (c.source == &disc ? " disc" : " sphere"));
    auto soup = volume::offsetRegionAsTriMesh(RegionMesh<FaceTag>(*c.source), 1, c.voxel, {});
    ASSERT_TRUE(soup);
    // Must be built before divideSoup, which rewrites the soup in place. The surface is offset by
    // 1 in every case; c.offset goes to the division alone.
    Tessel divided = meshOf(*soup);
    divideMesh(*c.source, divided, c.offset, 0, c.merge);
    ASSERT_TRUE(divideSoup(*c.source, *soup, c.offset, c.merge));
    const Tessel fromSoup = meshOf(*soup);
    EXPECT_EQ(fromSoup.ValidFaceCount(), divided.ValidFaceCount());
    EXPECT_EQ(fromSoup.ValidVertexCount(), soup->points.size());  // no point left unused
    const double area = MeshUtils::ComputeMeshSurfaceArea(divided);
    EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(fromSoup), area, 1e-5 * area);
    EXPECT_EQ(findBounaryLoops(fromSoup, false).size(), findBounaryLoops(divided, false).size());
    EXPECT_TRUE(testmesh::consistent(fromSoup));
  }
}

// The callback returns false at the first progress value not below stopAt, so 0.0 stops at the
// first report and larger values let more work run. The same soup goes through every round, so a
// change left by one stop would carry into the next.
TEST(InnerShell, DivideSoupThatIsStoppedLeavesTheTrianglesAsTheyWere) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  auto soup = volume::offsetRegionAsTriMesh(RegionMesh<FaceTag>(disc), 1, 0.2f, {});
  ASSERT_TRUE(soup);
  const TesselSimple before = *soup;
  for (const float stopAt : {0.0f, 0.59f, 0.9f}) {
    SCOPED_TRACE(stopAt);
    EXPECT_FALSE(divideSoup(disc, *soup, 1, true, [stopAt](float f) { return f < stopAt; }));
    EXPECT_EQ(soup->triangles.size(), before.triangles.size());
    EXPECT_EQ(soup->points.size(), before.points.size());
  }
}

// Input without area or without triangles must still succeed. Whether the degenerate triangle
// survives is left open, but a remaining index has to point into the point list as it is after the
// division.
TEST(InnerShell, DivideSoupOfAPointOrNothingStaysInRange) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  const Vector3f p(0.5f, 0.5f, 1.0f);
  const struct {
    const char* what;
    TesselSimple soup;
  } cases[] = {{"empty", {}},
               {"one triangle at one point", {{p, p, p}, {{{VertId(0), VertId(1), VertId(2)}}}}},
               {"points no triangle uses", {{p, p}, {}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TesselSimple soup = c.soup;
    ASSERT_TRUE(divideSoup(disc, soup, 1, false));
    EXPECT_LE(soup.triangles.size(), c.soup.triangles.size());
    for (const auto& t : soup.triangles)
      for (const VertId v : t) EXPECT_LT(size_t(v.id), soup.points.size());
  }
}
