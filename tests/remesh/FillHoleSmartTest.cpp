/*
 * Tests filling a hole, and joining two holes, with patches that are then subdivided to a target
 * edge length. Each test takes a half edge on a hole's rim, records what it needs of the mesh
 * beforehand, because the fill changes the mesh in place, and then compares counts, edges or
 * positions. Expected counts start from the plain triangulation: a rim of n vertices closes with n
 * - 2 triangles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/AlgFillHoleSmart.h"
#include "repair/HoleFixtures.h"

using namespace wold;

namespace {

// Keeps the rim as vertex ids, not edge ids, so that after a fill the test can ask whether two old
// neighbours are still joined by one edge. It must run before the fill, while h still borders the
// hole.
std::set<std::pair<int, int>> rimVertexPairs(const Tessel& mesh, HEdgeId h) {
  std::set<std::pair<int, int>> out;
  for (HEdgeId x : holes::rimOf(mesh, h)) out.insert({mesh.HEOrg(x).id, mesh.HEDest(x).id});
  return out;
}

}  // namespace

TEST(FillHoleSmart, TriangulateOnlyGivesThePlainFillAndNoVertices) {
  for (bool fan : {false, true}) {
    SCOPED_TRACE(fan ? "fan" : "planned");
    Tessel plain = holes::openSphere(5, 9, true, false);
    // Copied before either fill, so the half edge found in one mesh names the same place in the
    // other.
    Tessel smart = plain;
    const HEdgeId h = holes::firstHoleHalfEdge(plain);
    FaceBitSet plainFaces;
    alg::FillHoleParams params;
    params.duplicateEdgePolicy = 1;
    params.fanFill = fan;
    params.outNewFaces = &plainFaces;
    alg::fillHole(plain, h, params);

    alg::FillHoleSmartSettings settings;
    settings.fillHoleParams.fanFill = fan;
    settings.triangulateOnly = true;
    // So short a target would force many splits; the equal face counts show that triangulateOnly
    // overrides it.
    settings.maxEdgeLen = 0.01;
    FaceBitSet outFaces;
    // Starts with size 3 and no bit set, so the checks can tell an untouched set from one that was
    // resized or replaced.
    VertBitSet outVerts(3);
    settings.outNewFaces = &outFaces;
    settings.outNewVerts = &outVerts;
    const FaceBitSet result = alg::fillHoleSmart(smart, h, settings);
    EXPECT_EQ(result.count(), plainFaces.count());
    EXPECT_TRUE(outFaces == result);
    EXPECT_EQ(outVerts.size(), 3u);
    EXPECT_TRUE(outVerts.none());
    EXPECT_EQ(smart.ValidVertexCount(), plain.ValidVertexCount());
  }
}

TEST(FillHoleSmart, SubdividesDownToTheTargetAndRecordsEverything) {
  Tessel mesh = holes::openSphere(6, 10, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  const size_t before = mesh.RawFaceCount();
  double rimEdge = 0;
  for (HEdgeId x : holes::rimOf(mesh, h)) rimEdge = std::max(rimEdge, mesh.GetEdgeLength(x));
  alg::FillHoleSmartSettings settings;
  settings.maxEdgeLen = 0.1;
  FaceBitSet outFaces;
  VertBitSet outVerts;
  settings.outNewFaces = &outFaces;
  settings.outNewVerts = &outVerts;
  const FaceBitSet result = alg::fillHoleSmart(mesh, h, settings);
  EXPECT_TRUE(mesh.IsClosed());
  // Ten rim vertices need only 10 - 2 = 8 triangles, so a larger count proves that the patch was
  // subdivided.
  EXPECT_GT(result.count(), 8u);
  EXPECT_TRUE(outFaces == result);
  EXPECT_TRUE(outVerts.any());
  // Faces past the size the result started with are recorded too.
  EXPECT_GT(result.find_last(), before);
  // The rim keeps its edges, so the faces along it keep sides of about half
  // a rim edge; inside, the patch is far finer than the plan's diagonals.
  double sum = 0;
  int inside = 0;
  for (EdgeId e : mesh.EdgeIndicesIter()) {
    const HEdgeId x = hedgeOf(e, 0);
    // Rim edges have an old face on one side and are left out; only edges between two new faces
    // count.
    if (!result.test(mesh.HELeft(x)) || !result.test(mesh.HERight(x))) continue;
    sum += mesh.GetEdgeLength(e);
    ++inside;
    EXPECT_LT(mesh.GetEdgeLength(e), rimEdge);
  }
  ASSERT_GT(inside, 0);
  EXPECT_LT(sum / inside, 0.5 * rimEdge);
}

TEST(FillHoleSmart, BorderEdgesSplitOnlyWithBothSmoothingSwitches) {
  const struct {
    bool smooth, nearby, borderSplit;
  } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.smooth << c.nearby);
    Tessel mesh = holes::openSphere(4, 8, true, false);
    const HEdgeId h = holes::firstHoleHalfEdge(mesh);
    const auto rim = rimVertexPairs(mesh, h);
    const Tessel original = mesh;
    alg::FillHoleSmartSettings settings;
    settings.maxEdgeLen = 0.05;
    settings.smooth = c.smooth;
    settings.smoothNearby = c.nearby;
    alg::fillHoleSmart(mesh, h, settings);
    bool allRimEdgesKept = true;
    for (const auto& [a, b] : rim) allRimEdgesKept &= mesh.FindEdgeUnsafe(VertId(a), VertId(b)).isValid();
    EXPECT_EQ(allRimEdgesKept, !c.borderSplit);
    // Without smoothing no old vertex moves.
    if (!c.smooth) {
      for (VertId v : original.VertexIndicesIter()) EXPECT_EQ(mesh.GetVertex(v), original.GetVertex(v));
    }
  }
}

TEST(FillHoleSmart, ALongTargetAddsNoVertexAndAFacedHalfEdgeNothing) {
  Tessel mesh = holes::openSphere(4, 8, true, false);
  const HEdgeId h = holes::firstHoleHalfEdge(mesh);
  alg::FillHoleSmartSettings settings;
  settings.maxEdgeLen = 100;
  settings.smooth = true;
  VertBitSet outVerts;
  settings.outNewVerts = &outVerts;
  const size_t verts = mesh.ValidVertexCount();
  // No edge of the sphere comes near 100, so the rim of 8 vertices keeps its plain 8 - 2 = 6
  // triangles.
  EXPECT_EQ(alg::fillHoleSmart(mesh, h, settings).count(), 6u);
  EXPECT_TRUE(outVerts.none());
  EXPECT_EQ(mesh.ValidVertexCount(), verts);
  EXPECT_TRUE(alg::fillHoleSmart(mesh, h, settings).none());
}

TEST(StitchTwoHoleSmart, RefinesTheStrip) {
  Tessel mesh = holes::twoOpenSpheres(8, 8);
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  alg::StitchHolesSmartParams params;
  params.maxEdgeLen = 0.3;
  VertBitSet outVerts;
  params.outNewVerts = &outVerts;
  const FaceBitSet strip = alg::stitchTwoHoleSmart(mesh, a, b, params);
  // Joining two rims of 8 without inner vertices takes 8 + 8 = 16 triangles; more means the strip
  // was refined.
  EXPECT_GT(strip.count(), 16u);
  EXPECT_TRUE(outVerts.any());
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_TRUE(alg::stitchTwoHoleSmart(mesh, a, b, params).none());
}
