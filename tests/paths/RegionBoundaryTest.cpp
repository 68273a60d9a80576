#include <gtest/gtest.h>

#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "support/MeshBuilders.h"
#include "support/StorageEdits.h"

using namespace wold;

namespace {

std::vector<VertId> ids(const VertBitSet& s) { return std::vector<VertId>(s.begin(), s.end()); }

}  // namespace

TEST(IncidentVerts, CornersOfAFaceSet) {
  const Tessel mesh = testmesh::grid(2);
  FaceBitSet faces(3);  // shorter than the face slots: later faces are outside
  faces.set(FaceId(0));
  faces.set(FaceId(2));
  const VertBitSet verts = alg::getIncidentVerts(mesh, faces);
  EXPECT_EQ(verts.size(), mesh.GetValidVerts().size());
  EXPECT_EQ(ids(verts), (std::vector<VertId>{VertId(0), VertId(1), VertId(2), VertId(4), VertId(5)}));
  EXPECT_EQ(alg::getIncidentVerts(mesh, FaceBitSet()).count(), 0u);
  EXPECT_EQ(alg::getIncidentVerts(mesh, mesh.GetValidFaces()), mesh.GetValidVerts());

  // A large closed mesh checks the word-parallel pass against the corners.
  const Tessel sphere = testmesh::sphere(40, 60);
  FaceBitSet band(sphere.RawFaceCount());
  for (int f = 500; f < 2300; f += 3) band.set(FaceId(f));
  VertBitSet expected(sphere.RawVertexCount());
  for (FaceId f : band)
    for (VertId v : sphere.FaceRecords()[f]) expected.set(v);
  EXPECT_EQ(alg::getIncidentVerts(sphere, band), expected);
}

TEST(IncidentVerts, EndsOfAnEdgeSetSkipEdgesNotInUse) {
  Tessel mesh = testmesh::grid(1);
  testmesh::detachFace(mesh, FaceId(0));
  const EdgeId bottom = mesh.FindEdgeUnsafe(VertId(0), VertId(1));
  testmesh::freeLoneEdge(mesh, bottom);
  EdgeBitSet edges(mesh.RawEdgeCount() + 3);
  edges.set(bottom);  // freed: adds nothing, and the scan goes on
  edges.set(mesh.FindEdge(VertId(3), VertId(2)));
  edges.set(EdgeId(int(mesh.RawEdgeCount()) + 1));
  const VertBitSet verts = alg::getIncidentVerts(mesh, edges);
  EXPECT_EQ(verts.size(), mesh.RawVertexCount());
  EXPECT_EQ(ids(verts), (std::vector<VertId>{VertId(2), VertId(3)}));
}

TEST(IncidentVerts, PointerFormsHandBackTheValidSetForNull) {
  const Tessel mesh = testmesh::grid(1);
  VertBitSet out;
  EXPECT_EQ(&alg::getIncidentVerts(mesh, static_cast<const FaceBitSet*>(nullptr), out), &mesh.GetValidVerts());
  EXPECT_EQ(&alg::getIncidentVerts(mesh, static_cast<const EdgeBitSet*>(nullptr), out), &mesh.GetValidVerts());
  FaceBitSet one(2);
  one.set(FaceId(1));
  EXPECT_EQ(&alg::getIncidentVerts(mesh, &one, out), &out);
  EXPECT_EQ(ids(out), (std::vector<VertId>{VertId(0), VertId(2), VertId(3)}));
  EdgeBitSet edge(mesh.RawEdgeCount());
  edge.set(EdgeId(0));
  EXPECT_EQ(&alg::getIncidentVerts(mesh, &edge, out), &out);
  EXPECT_EQ(out.count(), 2u);
}
