/*
 * Checks how vertex selections are built from face and edge selections, which ids Select accepts,
 * and how ExpandSelection grows a selection ring by ring under an optional filter. Selections
 * share their mesh through a shared_ptr, so a mesh edited after selecting is seen by later
 * conversions. Ring growth is compared with a separate breadth-first search.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <queue>
#include <set>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "support/MeshBuilders.h"
#include "support/SelectionHelpers.h"

using namespace wold;
using testmesh::idsOf;

namespace {

std::shared_ptr<Tessel> share(Tessel m) { return std::make_shared<Tessel>(std::move(m)); }

// Vertices within `rings` edge steps of v.
std::set<int> withinSteps(const Tessel& m, VertId v, int rings) {
  // The map doubles as the visited set: emplace fails for a known id, and the queue order makes
  // the first distance stored the shortest.
  std::map<int, int> dist{{v.id, 0}};
  std::queue<VertId> q;
  q.push(v);
  while (!q.empty()) {
    const VertId a = q.front();
    q.pop();
    // A vertex at the limit stays in the result but is not searched further.
    if (dist[a.id] == rings) continue;
    for (VertId b : m.VertexVertexIter(a))
      if (dist.emplace(b.id, dist[a.id] + 1).second) q.push(b);
  }
  std::set<int> out;
  for (const auto& [id, d] : dist) out.insert(id);
  return out;
}

}  // namespace

TEST(MeshVertexSelection, ConversionsTakeTheLiveElementsOnly) {
  const auto mesh = share(testmesh::grid(1));  // two faces sharing the diagonal
  MeshFaceSelection faces(mesh);
  faces.Select(FaceId(0), false);
  faces.Select(FaceId(1), false);
  // Two faces have six corners and six sides, but sharing the diagonal leaves 4 distinct vertices
  // and 5 distinct edges.
  EXPECT_EQ(MeshVertexSelection(faces).Count(), 4);
  const auto edges = MeshEdgeSelection::GenerateFromFaceSel(faces);
  EXPECT_EQ(edges->Count(), 5);
  EXPECT_EQ(edges->GetMesh(), mesh);

  // An edge without faces and a removed face contribute nothing.
  const VertId a = mesh->AppendVertex(Vector3d(5, 5, 0)), b = mesh->AppendVertex(Vector3d(6, 5, 0));
  const EdgeId lone = mesh->AppendEdge(a, b);
  MeshEdgeSelection withLone(mesh);
  withLone.Select(lone, true);
  withLone.Select(EdgeId(0), false);
  EXPECT_EQ(idsOf(MeshVertexSelection(withLone)).size(), 2u);
  EXPECT_FALSE(MeshVertexSelection(withLone).IsSelected(a));

  // The selection still holds id 1, yet conversion must skip it, leaving one triangle's 3 vertices
  // and 3 edges.
  mesh->RemoveFace(FaceId(1));
  EXPECT_EQ(MeshVertexSelection(faces).Count(), 3);
  EXPECT_EQ(MeshEdgeSelection::GenerateFromFaceSel(faces)->Count(), 3);
}

TEST(MeshVertexSelection, SelectTakesLiveVerticesUnlessForced) {
  const auto mesh = share(testmesh::triangle());
  const VertId loose = mesh->AppendVertex(Vector3d(3, 3, 3));
  MeshVertexSelection s(mesh);
  EXPECT_FALSE(s.Select(loose, false));
  EXPECT_TRUE(s.Select(loose, true));
  // Forcing bypasses the check entirely, so even -1 is stored and counted; the expansion below has
  // to cope with it.
  EXPECT_TRUE(s.Select(VertId(-1), true));
  MeshEdgeSelection e(mesh);
  EXPECT_FALSE(e.Select(EdgeId(7), false));
  EXPECT_TRUE(e.Select(EdgeId(-1), true));

  // A selected vertex without edges has no neighbours.
  int calls = 0;
  s.ExpandSelection(3, [&](VertId, const Tessel&) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(s.Count(), 2);
}

TEST(MeshVertexSelection, ExpandSelectionAddsRingsOfEdgeNeighbours) {
  const auto fan = share(testmesh::fan(6, true));
  MeshVertexSelection centre(fan);
  centre.Select(VertId(0), false);
  centre.ExpandSelection(1);
  EXPECT_EQ(centre.Count(), 7);

  const auto mesh = share(testmesh::sphere(10, 12));
  const VertId v(50);
  for (int rings : {1, 2, 3}) {
    SCOPED_TRACE(rings);
    MeshVertexSelection s(mesh);
    s.Select(v, false);
    s.ExpandSelection(rings);
    EXPECT_EQ(idsOf(s), withinSteps(*mesh, v, rings));
  }
  MeshVertexSelection all(mesh);
  all.Select(v, false);
  // Far more rings than the mesh needs: growth must end with every valid vertex selected.
  all.ExpandSelection(1000);
  EXPECT_EQ(size_t(all.Count()), mesh->GetValidVerts().count());
}

TEST(MeshVertexSelection, ExpandSelectionAsksTheFilterForEveryNeighbour) {
  const auto mesh = share(testmesh::sphere(10, 12));
  MeshVertexSelection s(mesh);
  s.Select(VertId(50), false);
  s.Select(VertId(51), false);  // neighbours of each other
  int calls = 0;
  auto reject = [&](VertId, const Tessel&) { return ++calls, false; };
  for (int rings : {0, -4}) s.ExpandSelection(rings, reject);
  EXPECT_EQ(calls, 0);
  s.ExpandSelection(2, reject);
  // Neighbours are asked about once from each selected vertex, even when already selected or
  // shared, so the total is the sum of both edge counts. Nothing was accepted, so the second ring
  // asks nothing.
  EXPECT_EQ(calls, mesh->GetVertexEdgesCount(VertId(50)) + mesh->GetVertexEdgesCount(VertId(51)));
  EXPECT_EQ(s.Count(), 2);

  // Only vertices above the equator.
  MeshVertexSelection north(mesh);
  // The start is selected without asking the filter, so the final comparison also requires vertex
  // 0 to have z > 0.
  north.Select(VertId(0), false);
  north.ExpandSelection(100, [](VertId u, const Tessel& m) { return m.GetVertex(u).z > 0; });
  for (VertId u : mesh->VertexIndicesIter()) EXPECT_EQ(north.IsSelected(u), mesh->GetVertex(u).z > 0) << u.id;
}
