#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/ArrayReference.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/EdgeRecord.h"
#include "Tessel/core/Id.h"
#include "Tessel/core/SmallListSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/geometry/Box3.h"
#include "Tessel/geometry/Triangle3.h"
#include "Tessel/geometry/Vector3.h"

namespace wold {

using VertPositions = WoldVector<Vector3d, VertId>;
using FaceCorners = WoldVector<Index<VertId, 3>, FaceId>;
using FaceEdgeSlots = WoldVector<Index<EdgeId, 3>, FaceId>;
using EdgeRecordVector = WoldVector<EdgeRecord, EdgeId>;

// The editable half-edge triangle mesh. Elements live in slots numbered by
// their ids; freed slots are reused oldest first, so ids stay stable across
// edits. Edges are stored once as two sides; half-edge h of edge h / 2 takes
// side h & 1 as its own (origin and left face). Each cache (normals, box,
// closed flag, trees) keeps the edit counter of its computation and is current
// exactly when the two are equal.
//
// Not synchronised: many threads may read while none edits.
class TESSEL_API Tessel {
 public:
  // ---- Construction -------------------------------------------------------
  Tessel();
  Tessel(const Tessel& other);
  Tessel(Tessel&& other) noexcept;
  ~Tessel();
  Tessel& operator=(const Tessel& other);
  Tessel& operator=(Tessel&& other) noexcept;

  // Each builds with BuildMesh; rejected input gives an empty mesh.
  Tessel(const float* coords, int coordCount, const int* indices, int indexCount);
  Tessel(const double* coords, int coordCount, const int* indices, int indexCount);
  Tessel(const std::vector<float>& coords, const std::vector<int>& indices);
  Tessel(const std::vector<double>& coords, const std::vector<int>& indices);
  Tessel(const std::vector<Vector3d>& points, const std::vector<int>& indices);
  Tessel(const std::vector<Vector3d>& points, const std::vector<Index<VertId, 3>>& faces);
  Tessel(const std::vector<Vector3d>& points, const std::vector<Vector3i>& faces);
  Tessel(const std::vector<Vector3f>& points, const std::vector<int>& indices);
  Tessel(const std::vector<Vector3f>& points, const std::vector<Vector3i>& faces);
  Tessel(const std::vector<Vector3f>& points, const std::vector<Index<VertId, 3>>& faces);

  // Every form clears the mesh first. False (empty mesh) for rejected input:
  // null arrays, zero, negative or non-multiple-of-3 counts, empty lists.
  // Faces that cannot join as a manifold are dropped and the build still
  // succeeds; parts added against their neighbours' orientation are flipped.
  bool BuildMesh(const float* coords, int coordCount, const int* indices, int indexCount);
  bool BuildMesh(const double* coords, int coordCount, const int* indices, int indexCount);
  bool BuildMesh(const std::vector<float>& coords, const std::vector<int>& indices);
  bool BuildMesh(const std::vector<double>& coords, const std::vector<int>& indices);
  bool BuildMesh(const std::vector<Vector3d>& points, const std::vector<int>& indices);
  bool BuildMesh(const std::vector<Vector3d>& points, const std::vector<Index<VertId, 3>>& faces);
  bool BuildMesh(const std::vector<Vector3d>& points, const std::vector<Vector3i>& faces);
  bool BuildMesh(const std::vector<Vector3f>& points, const std::vector<int>& indices);
  bool BuildMesh(const std::vector<Vector3f>& points, const std::vector<Vector3i>& faces);
  bool BuildMesh(const std::vector<Vector3f>& points, const std::vector<Index<VertId, 3>>& faces);

  // Empties all elements and raises the edit counter; caches go stale.
  void ClearMesh();
  // Renumbers densely from the live elements (vertices that are face corners
  // and valid faces); a mesh without faces ends empty.
  void RebuildMesh();

  // ---- Edit counter -------------------------------------------------------
  int GetTimeStamp() const noexcept { return timeStamp_; }
  // Algorithms that move positions in place call this like the edits do.
  void updateTimeStamp(int amount = 1) noexcept { timeStamp_ += amount; }

  // ---- Stored arrays ------------------------------------------------------
  const VertPositions& VertRecords() const noexcept { return _vertices; }
  const FaceCorners& FaceRecords() const noexcept { return faceCorners_; }
  const EdgeRecordVector& EdgeRecords() const noexcept { return _edges; }
  const FaceEdgeSlots& FaceEdgeRecords() const noexcept { return faceEdges_; }
  const ArrayReference& VertexRefCounts() const noexcept { return *vertexRefs_; }
  const ArrayReference& EdgeRefCounts() const noexcept { return *edgeRefs_; }
  const ArrayReference& FaceRefCounts() const noexcept { return *faceRefs_; }
  const SmallListSet& VertexEdgeLists() const noexcept { return *_vertexEdges; }
  const FaceBitSet& GetValidFaces() const noexcept { return *validFaces_; }
  const FaceBitSet& GetValidFaces(const FaceBitSet* region) const noexcept {
    return region ? *region : *validFaces_;
  }
  const VertBitSet& GetValidVerts() const noexcept { return *validVerts_; }
  const VertBitSet& GetValidVerts(const VertBitSet* region) const noexcept {
    return region ? *region : *validVerts_;
  }

  // ---- Validity, counts and boundary tests --------------------------------
  bool Valid(VertId v) const noexcept { return vertexRefs_->isValid(v.id); }
  bool Valid(EdgeId e) const noexcept { return edgeRefs_->isValid(e.id); }
  bool Valid(FaceId f) const noexcept { return faceRefs_->isValid(f.id); }
  bool Valid(HEdgeId h) const noexcept { return h.id >= 0 && edgeRefs_->isValid(h.id >> 1); }
  bool Invalid(VertId v) const noexcept { return !Valid(v); }
  bool Invalid(EdgeId e) const noexcept { return !Valid(e); }
  bool Invalid(FaceId f) const noexcept { return !Valid(f); }
  bool Invalid(HEdgeId h) const noexcept { return !Valid(h); }
  bool IsNew(VertId v) const noexcept { return vertexRefs_->inRange(v.id) && (*vertexRefs_)[v.id] == 0; }
  bool IsNew(EdgeId e) const noexcept { return edgeRefs_->inRange(e.id) && (*edgeRefs_)[e.id] == 0; }
  bool IsNewOrValid(VertId v) const noexcept { return vertexRefs_->isAllocated(v.id); }
  bool IsNewOrValid(EdgeId e) const noexcept { return edgeRefs_->isAllocated(e.id); }
  bool IsFinVertex(VertId v) const noexcept { return vertexRefs_->inRange(v.id) && (*vertexRefs_)[v.id] == 2; }

  bool IsBoundary(EdgeId e) const;
  bool IsBoundary(HEdgeId h) const;
  bool IsBoundary(VertId v) const;
  bool IsBoundary(FaceId f) const;
  // Region forms: a missing face or one at or beyond the set's size is outside.
  bool IsBoundary(EdgeId e, const FaceBitSet& set) const;
  bool IsBoundary(HEdgeId h, const FaceBitSet& set) const;
  bool IsBoundary(VertId v, const FaceBitSet& set) const;
  bool IsBoundary(FaceId f, const FaceBitSet& set) const;
  // A null set gives the plain test.
  bool IsBoundary(EdgeId e, const FaceBitSet* set) const { return set ? IsBoundary(e, *set) : IsBoundary(e); }
  bool IsBoundary(HEdgeId h, const FaceBitSet* set) const { return set ? IsBoundary(h, *set) : IsBoundary(h); }
  bool IsBoundary(VertId v, const FaceBitSet* set) const { return set ? IsBoundary(v, *set) : IsBoundary(v); }
  bool IsBoundary(FaceId f, const FaceBitSet* set) const { return set ? IsBoundary(f, *set) : IsBoundary(f); }

  // No free vertex or face slot (edge slots are not considered).
  bool IsCompact() const noexcept;
  // No edge without faces and no vertex without edges.
  bool ValidMesh() const noexcept;
  // No edge with exactly one face; cached by the edit counter, so not const.
  bool IsClosed();

  // Allocated elements: slots minus queued freed ids (includes count-0 ones).
  size_t ValidVertexCount() const noexcept { return vertexRefs_->size() - vertexRefs_->freeCount(); }
  size_t ValidEdgeCount() const noexcept { return edgeRefs_->size() - edgeRefs_->freeCount(); }
  size_t ValidFaceCount() const noexcept { return faceRefs_->size() - faceRefs_->freeCount(); }
  size_t RawVertexCount() const noexcept { return vertexRefs_->size(); }
  size_t RawEdgeCount() const noexcept { return edgeRefs_->size(); }
  size_t RawFaceCount() const noexcept { return faceRefs_->size(); }
  size_t RawHEdgeCount() const noexcept { return 2 * edgeRefs_->size(); }
  // True when no vertex slot is in use.
  bool Empty() const noexcept { return vertexRefs_->size() == vertexRefs_->freeCount(); }
  // True when the normal cache has one entry per vertex slot.
  bool HasNormals() const noexcept { return vertexNormals_.size() == _vertices.size(); }

  // ---- Half-edge navigation -----------------------------------------------
  // Checked forms answer -1 when their test fails; "no checks" forms need the
  // id of an allocated element.
  HEdgeId HalfEdge(VertId a, VertId b) const;
  // Throws std::out_of_range("SmallListSet::front") for a vertex without edges.
  HEdgeId HalfEdge(VertId v) const;
  HEdgeId HalfEdge(EdgeId e) const;
  HEdgeId HalfEdge(FaceId f) const;
  HEdgeId HalfEdge(FaceId f, int k) const;
  HEdgeId HalfEdge(FaceId f, EdgeId e) const;
  HEdgeId HalfEdge(FaceId f, VertId v) const;
  HEdgeId HalfEdge(EdgeId e, VertId v) const;

  HEdgeId HENext(HEdgeId h) const;
  HEdgeId HEPrev(HEdgeId h) const;
  HEdgeId HENextOneRing(HEdgeId h) const;
  HEdgeId HEPrevOneRing(HEdgeId h) const;

  const EdgeSide& HEOwnSide(HEdgeId h) const noexcept { return _edges[edgeOf(h)].side(h.id & 1); }
  const EdgeSide& HETwinSide(HEdgeId h) const noexcept { return _edges[edgeOf(h)].side((h.id & 1) ^ 1); }
  FaceId HELeft(HEdgeId h) const noexcept { return HEOwnSide(h).f; }
  FaceId HERight(HEdgeId h) const noexcept { return HETwinSide(h).f; }
  std::pair<FaceId, FaceId> HELeftAndRight(HEdgeId h) const noexcept { return {HELeft(h), HERight(h)}; }
  VertId HEOrg(HEdgeId h) const noexcept { return HEOwnSide(h).v; }
  VertId HEDest(HEdgeId h) const noexcept { return HETwinSide(h).v; }
  const Vector3d& HEOrgPos(HEdgeId h) const noexcept { return _vertices[HEOrg(h)]; }
  const Vector3d& HEDestPos(HEdgeId h) const noexcept { return _vertices[HEDest(h)]; }
  Vector3d HEDir(HEdgeId h) const noexcept { return HEDestPos(h) - HEOrgPos(h); }

  FaceId HESharedFace(HEdgeId h1, HEdgeId h2) const;
  HEdgeId HESharedEdge(FaceId f1, FaceId f2) const;
  Index<VertId, 3> HELeftFace(HEdgeId h) const;
  Triangle3d HELeftTriangle3D(HEdgeId h) const;
  void HELeftTriangleVert(HEdgeId h, VertId& a, VertId& b, VertId& c) const;
  void HELeftTriangleEdge(HEdgeId h, EdgeId& a, EdgeId& b, EdgeId& c) const;
  Index<HEdgeId, 3> HETriangleEdges(FaceId f) const;
  Index<HEdgeId, 3> HELeftTriangleEdges(HEdgeId h) const;

  // ---- Normals, bounds and derived arrays ---------------------------------

  // ---- Vertex and edge queries --------------------------------------------

  // ---- Face queries -------------------------------------------------------

  // ---- Lazy sequences -----------------------------------------------------

  // ---- Vertex edits -------------------------------------------------------

  // ---- Edge edits ---------------------------------------------------------

  // ---- Face edits ---------------------------------------------------------

  // ---- Cached trees -------------------------------------------------------

  // ---- Storage-level element operations -----------------------------------
  // No validity tests and no edit-counter change: the library's own edit
  // algorithms (cutting, hole filling, the build) compose edits from these.
  EdgeId addEdge(VertId a, VertId b, FaceId t1, FaceId t2);
  EdgeId addTriangleEdge(FaceId f, VertId a, VertId b, int k, EdgeId e);
  EdgeId addTriangleUndirectedEdge(FaceId f, VertId a, VertId b, int k, EdgeId e);
  FaceId allocateFace();
  void deallocateFace(FaceId f);
  FaceId addTriangleOnly(VertId a, VertId b, VertId c, EdgeId e0, EdgeId e1, EdgeId e2);
  void setTriangle(FaceId f, VertId a, VertId b, VertId c);
  void setTriangleEdges(FaceId f, EdgeId e0, EdgeId e1, EdgeId e2);
  void setEdge(EdgeId e, VertId a, VertId b, FaceId t1, FaceId t2);
  void setEdgeVertices(EdgeId e, VertId a, VertId b);
  void setEdgeTriangles(EdgeId e, FaceId t1, FaceId t2);
  int replaceEdgeVertex(EdgeId e, VertId oldV, VertId newV);
  int replaceEdgeTriangle(EdgeId e, FaceId oldF, FaceId newF);
  int replaceTriangleEdge(FaceId f, EdgeId oldE, EdgeId newE);
  int replaceTriangleVertex(FaceId f, VertId oldV, VertId newV);
  bool triangleHasV(FaceId f, VertId v) const;
  HEdgeId findHalfEdge(VertId a, VertId b) const;
  EdgeId findTriangleNeighborEdge(FaceId f, VertId a, VertId b) const;
  VertId findTriangleOtherVertex(FaceId f, VertId a, VertId b) const;
  VertId FindRemainingVertexUnsafe(FaceId f, VertId a, VertId b) const { return findTriangleOtherVertex(f, a, b); }
  // First edge in a's list with b as its other end; -1 when none.
  EdgeId findEdge(VertId a, VertId b) const;

  ArrayReference& vertexRefs() noexcept { return *vertexRefs_; }
  ArrayReference& edgeRefs() noexcept { return *edgeRefs_; }
  ArrayReference& faceRefs() noexcept { return *faceRefs_; }
  SmallListSet& vertexEdges() noexcept { return *_vertexEdges; }
  VertPositions& vertices() noexcept { return _vertices; }
  FaceBitSet& validFaces() noexcept { return *validFaces_; }
  VertBitSet& validVerts() noexcept { return *validVerts_; }

 private:
  void newInstance();
  void copy(const Tessel& other);
  void move(Tessel& other) noexcept;
  void initCapacity(size_t vertexCount, size_t faceCount);
  // Appends a vertex for the build: oldest freed id, position stored, edge
  // list emptied, valid-vertex bit cleared.
  VertId appendVertexForBuild(const Vector3d& p);
  // 0 added, -4 added against a neighbour's orientation; -1 repeated corner,
  // -2 bad corner, -3 non-manifold edge (nothing added for those).
  int appendTriangleForBuild(VertId a, VertId b, VertId c, bool checkOrientation);
  int appendTriangleForBuild(int a, int b, int c, bool checkOrientation) {
    return appendTriangleForBuild(VertId(a), VertId(b), VertId(c), checkOrientation);
  }
  void flipInverseTriangles();
  template <class Points, class Faces>
  bool buildFrom(const Points& points, const Faces& faces, size_t vertexCount, size_t faceCount);

  VertPositions _vertices;
  FaceCorners faceCorners_;
  EdgeRecordVector _edges;
  std::unique_ptr<SmallListSet> _vertexEdges;
  FaceEdgeSlots faceEdges_;
  std::unique_ptr<ArrayReference> vertexRefs_;
  std::unique_ptr<ArrayReference> edgeRefs_;
  std::unique_ptr<ArrayReference> faceRefs_;
  std::unique_ptr<FaceBitSet> validFaces_;
  std::unique_ptr<VertBitSet> validVerts_;
  int timeStamp_ = -1;
  int boxStamp_ = -1;
  int normalsStamp_ = -1;
  int closedStamp_ = -1;
  int faceTreeStamp_ = -1;
  int triangleTreeStamp_ = -1;
  VertPositions vertexNormals_;
  std::unique_ptr<Box3d> boundBox_;
  bool closed_ = false;
};

}  // namespace wold
