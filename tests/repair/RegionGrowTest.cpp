#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/RegionGrow.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

VertId v(int i) { return VertId(i); }

template <class Tag>
std::vector<Id<Tag>> members(const WoldBitSet<Tag>& s) {
  return {s.begin(), s.end()};
}

VertBitSet oneRing(const Tessel& mesh, VertId c) {
  VertBitSet s(mesh.RawVertexCount());
  s.set(c);
  for (VertId w : mesh.VertexVertexIter(c)) s.set(w);
  return s;
}

FaceBitSet faceSet(const Tessel& mesh, std::initializer_list<FaceId> faces) {
  FaceBitSet s(mesh.RawFaceCount());
  for (FaceId f : faces) s.set(f);
  return s;
}

// Faces whose centre lies left of x; x = 2 is the left half of the 4 x 4 grid.
FaceBitSet facesLeftOf(const Tessel& mesh, double x) {
  FaceBitSet s(mesh.RawFaceCount());
  for (FaceId f : mesh.FaceIndexIter())
    if (mesh.GetFaceCenter(f).x < x) s.set(f);
  return s;
}

// The edges between the two halves of the grid (x = 2).
EdgeBitSet middleEdges(const Tessel& mesh) {
  EdgeBitSet s(mesh.RawEdgeCount());
  for (EdgeId e : mesh.EdgeIndicesIter()) {
    const auto ends = mesh.GetEdge(e);
    if (mesh.GetVertex(ends[0]).x == 2 && mesh.GetVertex(ends[1]).x == 2) s.set(e);
  }
  return s;
}

}  // namespace

TEST(RegionGrow, HopCountVertexForms) {
  const Tessel mesh = testmesh::grid(4);
  VertBitSet region = oneRing(mesh, v(12));
  const VertBitSet before = region;
  for (int hops : {0, -2}) {
    expand(mesh, region, hops);
    shrink(mesh, region, hops);
    EXPECT_EQ(region, before) << hops;
  }

  EXPECT_EQ(expand(mesh, v(12), 1), oneRing(mesh, v(12)));
  EXPECT_EQ(members(expand(mesh, v(12), 0)), std::vector<VertId>{v(12)});
  for (int bad : {-1, 25, 1000}) {
    const VertBitSet none = expand(mesh, v(bad), 2);
    EXPECT_EQ(none.size(), mesh.RawVertexCount()) << bad;
    EXPECT_EQ(none.count(), 0u) << bad;
  }
  EXPECT_EQ(expand(mesh, FaceId(0), 3).size(), 0u);
}

// The left half of the 4 x 4 grid grows and shrinks from its rim at x = 2 by
// whole columns; a face touching a reached vertex at one corner only is not
// taken unless its other corners are reached too.
TEST(RegionGrow, HopCountFaceFormsWorkFromTheRim) {
  const Tessel mesh = testmesh::grid(4);
  const struct {
    bool grow;
    int hops;
    double until;
  } cases[] = {{true, 0, 2}, {true, -1, 2}, {true, 1, 3}, {true, 2, 4}, {false, 0, 2}, {false, 1, 1}, {false, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.grow ? "expand " : "shrink ") << c.hops);
    FaceBitSet region = facesLeftOf(mesh, 2);
    if (c.grow)
      expand(mesh, region, c.hops);
    else
      shrink(mesh, region, c.hops);
    EXPECT_EQ(region, facesLeftOf(mesh, c.until));
  }
}

TEST(RegionGrow, ShrinkDropsVerticesNearTheOutside) {
  const Tessel mesh = testmesh::grid(4);
  VertBitSet all = mesh.GetValidVerts();
  shrink(mesh, all, 3);
  EXPECT_EQ(all, mesh.GetValidVerts());  // nothing valid lies outside

  VertBitSet region = mesh.GetValidVerts();
  region.reset(v(12));
  shrink(mesh, region, 1);
  EXPECT_EQ(region, mesh.GetValidVerts() - oneRing(mesh, v(12)));
}

// Layered growth and hop-count growth through the metric fronts are two
// routes to the same vertex sets.
TEST(RegionGrow, LayersMatchHopCounts) {
  const Tessel mesh = testmesh::sphere(8, 12);
  for (int hops : {1, 2, 3}) {
    SCOPED_TRACE(hops);
    VertBitSet layered(mesh.RawVertexCount());
    layered.set(v(5));
    const int added = expandVertsIterative(mesh, layered, hops);
    EXPECT_EQ(layered, expand(mesh, v(5), hops));
    EXPECT_EQ(size_t(added), layered.count() - 1);
  }
  VertBitSet small(3);  // smaller than the slot count: grown first
  small.set(v(0));
  EXPECT_EQ(expandVertsIterative(mesh, small, -1), int(mesh.GetValidVerts().count()) - 1);
  EXPECT_EQ(expandVertsIterative(mesh, small, 0), 0);

  VertBitSet limited(mesh.RawVertexCount());
  limited.set(v(0));
  const VertBitSet limit = oneRing(mesh, v(0)) | oneRing(mesh, v(1));
  expandVertsIterative(mesh, limited, -1, &limit);
  EXPECT_TRUE(limited.is_subset_of(limit));
  EXPECT_EQ(limited, limit);
}

TEST(RegionGrow, OneLayerAcrossEdges) {
  const Tessel mesh = testmesh::cube();
  const FaceId f(0);
  const Index<FaceId, 3> across = mesh.GetFaceFaces(f);
  EXPECT_EQ(expandFaces(mesh, faceSet(mesh, {f})), faceSet(mesh, {f, across[0], across[1], across[2]}));

  EdgeBitSet stop(mesh.RawEdgeCount());
  stop.set(mesh.GetFaceEdges(f)[1]);
  EXPECT_EQ(expandFaces(mesh, faceSet(mesh, {f}), &stop), faceSet(mesh, {f, across[0], across[2]}));
}

TEST(RegionGrow, ShrinkAndRimOfAFaceRegion) {
  const Tessel mesh = testmesh::grid(4);
  const FaceBitSet all = mesh.GetValidFaces();
  EXPECT_EQ(shrinkFaces(mesh, all), all);  // rim faces border open edges only
  EXPECT_EQ(getBoundaryFaces(mesh, all).count(), 0u);

  const FaceBitSet left = facesLeftOf(mesh, 2);
  FaceBitSet column(mesh.RawFaceCount());  // left faces with an edge on x = 2
  for (FaceId t : left)
    if (mesh.GetFaceCenter(t).x > 1.5) column.set(t);
  EXPECT_EQ(getBoundaryFaces(mesh, left), column);
  EXPECT_EQ(shrinkFaces(mesh, left), left - column);
  const EdgeBitSet middle = middleEdges(mesh);
  EXPECT_EQ(shrinkFaces(mesh, left, &middle), left);
  EXPECT_EQ(expandFaces(mesh, left, &middle), left);
}

TEST(RegionGrow, LayeredFaceGrowth) {
  const Tessel mesh = testmesh::grid(4);
  const FaceBitSet start = faceSet(mesh, {FaceId(0)});
  FaceBitSet region = start;
  EXPECT_EQ(expandFacesIterative(mesh, region, 0), 0);
  EXPECT_EQ(region, start);

  EXPECT_EQ(expandFacesIterative(mesh, region, -1), int(mesh.ValidFaceCount()) - 1);
  EXPECT_EQ(region, mesh.GetValidFaces());

  // Stop edges split the grid: only the left half is reached.
  const EdgeBitSet middle = middleEdges(mesh);
  region = start;
  EXPECT_EQ(expandFacesIterative(mesh, region, -1, &middle), int(facesLeftOf(mesh, 2).count()) - 1);
  EXPECT_EQ(region, facesLeftOf(mesh, 2));

  // Limited to the bottom row: the rows above are next to it but never added.
  FaceBitSet limit(mesh.RawFaceCount());
  for (FaceId t : mesh.FaceIndexIter())
    if (mesh.GetFaceCenter(t).y < 1) limit.set(t);
  region = start;
  EXPECT_EQ(expandFacesIterative(mesh, region, -1, nullptr, &limit), int(limit.count()) - 1);
  EXPECT_EQ(region, limit);

  // Layer by layer: each layer adds only faces next to the previous one.
  FaceBitSet layered = start, reference = start;
  for (int layer = 1; layer <= 3; ++layer) {
    expandFacesIterative(mesh, layered, 1);
    reference = expandFaces(mesh, reference);
    EXPECT_EQ(layered, reference) << layer;
  }
}

TEST(RegionGrow, AcceptanceTestIsAskedEveryTimeAFaceIsReached) {
  const Tessel mesh = testmesh::grid(4);
  const FaceBitSet start = faceSet(mesh, {FaceId(0)});
  FaceBitSet plain = start, withEmpty = start;
  expandFacesIterative(mesh, plain, 2);
  EXPECT_EQ(expandFacesFunc(mesh, withEmpty, 2, {}), int(plain.count()) - 1);
  EXPECT_EQ(withEmpty, plain);

  // Reject one interior face, the one with corners (1, 1), (2, 2), (1, 2):
  // each of its three neighbours reaches it after joining, while an accepted
  // face is asked once and lies inside from then on.
  FaceId rejected;
  for (FaceId t : mesh.FaceIndexIter())
    if (distance(mesh.GetFaceCenter(t), Vector3d(4.0 / 3, 5.0 / 3, 0)) < 1e-9) rejected = t;
  ASSERT_TRUE(rejected.isValid());
  std::map<int, int> asked;
  FaceBitSet region = start;
  expandFacesFunc(mesh, region, -1, [&](FaceId t) {
    ++asked[t.id];
    return t != rejected;
  });
  EXPECT_EQ(region, mesh.GetValidFaces() - faceSet(mesh, {rejected}));
  for (const auto& [id, n] : asked) EXPECT_EQ(n, id == rejected.id ? 3 : 1) << id;
}
