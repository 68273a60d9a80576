#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/ArrayReference.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/EdgeRecord.h"
#include "Tessel/core/EigenFwd.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/core/SmallListSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Matrix4.h"
#include "Tessel/math/Quaternion.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/RaycastHitInfo3.h"
#include "Tessel/math/Triangle3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

namespace detail {
struct ManifoldBuild;

// The edit counter a cache was computed at. Stored after the cache itself, so
// a thread that reads a current stamp also sees the finished cache and needs
// no lock.
class CacheStamp {
 public:
  CacheStamp() = default;
  CacheStamp(const CacheStamp& other) noexcept : stamp_(other.load()) {}
  CacheStamp& operator=(const CacheStamp& other) noexcept {
    store(other.load());
    return *this;
  }
  int load() const noexcept { return stamp_.load(std::memory_order_acquire); }
  void store(int stamp) noexcept { stamp_.store(stamp, std::memory_order_release); }
  bool is(int stamp) const noexcept { return load() == stamp; }

 private:
  std::atomic<int> stamp_{-1};
};

// One lock per cache, so that filling one cache never waits for another.
struct CacheLocks {
  std::mutex normals, box, closed, triangleTree, faceTree, meanEdge;
};
}

class IntrRay3Triangle3;
class IntrTriangle3Triangle3;
class WoldAABBTree;
class AABBTree;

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
// Threads: any number of threads may run const queries and the cached
// queries (BuildNormal, BuildBoundBox, GetBoundBox, IsClosed, the cached
// normals and trees) on one mesh at the same time: each cache is filled once
// under its own lock and then read without one. An edit (every other
// non-const member, and a forced refresh after positions changed behind the
// edit counter) needs the mesh to itself: no other thread may read it
// meanwhile, and references into a cache (a tree, a normal) are stale after.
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
  Tessel(std::vector<Vector3d>&& points, std::vector<Index<VertId, 3>>&& faces);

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
  // As the form above, but may take the arrays' storage instead of copying
  // it (they are left valid but unspecified).
  bool BuildMesh(std::vector<Vector3d>&& points, std::vector<Index<VertId, 3>>&& faces);
  // As that form when `built` is what the bulk build of these faces makes
  // (core/ManifoldBuild.h), for a caller that knows the faces' edges; not
  // checked.
  void AdoptBuiltMesh(std::vector<Vector3d>&& points, std::vector<Index<VertId, 3>>&& faces,
                      detail::ManifoldBuild&& built);

  // Empties all elements and raises the edit counter; caches go stale.
  void ClearMesh();
  // Renumbers densely from the live elements (vertices that are face corners
  // and valid faces); a mesh without faces ends empty.
  void RebuildMesh();

  // ---- Edit counter -------------------------------------------------------
  int GetTimeStamp() const noexcept { return _timeStamp; }
  // Algorithms that move positions in place call this like the edits do.
  void updateTimeStamp(int amount = 1) noexcept { _timeStamp += amount; }

  // ---- Stored arrays ------------------------------------------------------
  const VertPositions& VertRecords() const noexcept { return _vertices; }
  const FaceCorners& FaceRecords() const noexcept { return _faceCorners; }
  const EdgeRecordVector& EdgeRecords() const noexcept { return _edges; }
  const FaceEdgeSlots& FaceEdgeRecords() const noexcept { return _faceEdges; }
  const ArrayReference& VertexRefCounts() const noexcept { return *_vertexRefs; }
  const ArrayReference& EdgeRefCounts() const noexcept { return *_edgeRefs; }
  const ArrayReference& FaceRefCounts() const noexcept { return *_faceRefs; }
  const SmallListSet& VertexEdgeLists() const noexcept { return *_vertexEdges; }
  const FaceBitSet& GetValidFaces() const noexcept { return *_validFaces; }
  const FaceBitSet& GetValidFaces(const FaceBitSet* region) const noexcept {
    return region ? *region : *_validFaces;
  }
  const VertBitSet& GetValidVerts() const noexcept { return *_validVerts; }
  const VertBitSet& GetValidVerts(const VertBitSet* region) const noexcept {
    return region ? *region : *_validVerts;
  }

  // ---- Validity, counts and boundary tests --------------------------------
  bool Valid(VertId v) const noexcept { return _vertexRefs->isValid(v.id); }
  bool Valid(EdgeId e) const noexcept { return _edgeRefs->isValid(e.id); }
  bool Valid(FaceId f) const noexcept { return _faceRefs->isValid(f.id); }
  bool Valid(HEdgeId h) const noexcept { return h.id >= 0 && _edgeRefs->isValid(h.id >> 1); }
  bool Invalid(VertId v) const noexcept { return !Valid(v); }
  bool Invalid(EdgeId e) const noexcept { return !Valid(e); }
  bool Invalid(FaceId f) const noexcept { return !Valid(f); }
  bool Invalid(HEdgeId h) const noexcept { return !Valid(h); }
  bool IsNew(VertId v) const noexcept { return _vertexRefs->inRange(v.id) && (*_vertexRefs)[v.id] == 0; }
  bool IsNew(EdgeId e) const noexcept { return _edgeRefs->inRange(e.id) && (*_edgeRefs)[e.id] == 0; }
  bool IsNewOrValid(VertId v) const noexcept { return _vertexRefs->isAllocated(v.id); }
  bool IsNewOrValid(EdgeId e) const noexcept { return _edgeRefs->isAllocated(e.id); }
  bool IsFinVertex(VertId v) const noexcept { return _vertexRefs->inRange(v.id) && (*_vertexRefs)[v.id] == 2; }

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
  // The edges' lengths summed in id order, over the allocated edges' count
  // (0 without one); cached by the edit counter, safe from several threads.
  double GetMeanEdgeLength() const;

  // Allocated elements: slots minus queued freed ids (includes count-0 ones).
  size_t ValidVertexCount() const noexcept { return _vertexRefs->size() - _vertexRefs->freeCount(); }
  size_t ValidEdgeCount() const noexcept { return _edgeRefs->size() - _edgeRefs->freeCount(); }
  size_t ValidFaceCount() const noexcept { return _faceRefs->size() - _faceRefs->freeCount(); }
  size_t RawVertexCount() const noexcept { return _vertexRefs->size(); }
  size_t RawEdgeCount() const noexcept { return _edgeRefs->size(); }
  size_t RawFaceCount() const noexcept { return _faceRefs->size(); }
  size_t RawHEdgeCount() const noexcept { return 2 * _edgeRefs->size(); }
  // True when no vertex slot is in use.
  bool Empty() const noexcept { return _vertexRefs->size() == _vertexRefs->freeCount(); }
  // True when the normal cache has one entry per vertex slot.
  bool HasNormals() const noexcept { return _vertexNormals.size() == _vertices.size(); }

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
  // Unit vertex normals: every valid face adds its unit normal to its three
  // corners whatever its area, then the sums are normalised (vertices without
  // faces keep (0, 0, 0)). Recomputed unless current and not forced.
  void BuildNormal(bool force = false);
  // The cached box of the valid vertices, under the same stamp rule; the empty
  // box when there is none.
  void BuildBoundBox(bool force = false);
  Box3d GetBoundBox();
  // Uncached boxes of the valid vertices (parallel reductions).
  Box3d ComputeBoundBox() const;
  // Box of the corners of the allocated faces in `faces`; null means all.
  Box3d ComputeBoundBox(const FaceBitSet* faces) const;
  // Box of the mapped points (not a mapped box); the matrix form uses its
  // upper 3x4 part.
  Box3d ComputeBoundBox(const Affine3d& transform) const;
  Box3d ComputeBoundBox(const Matrix4d& transform) const;
  // The normal cache as last built; not refreshed here.
  const VertPositions& VertNormalRecords() const noexcept { return _vertexNormals; }
  // Dense copy of a face region (null: every valid face) for matrix solvers:
  // V holds the positions of the region's corners in ascending vertex id, F
  // each region face in ascending id as rows of V. The maps are indexed by old
  // id (-1 outside), the row vectors by row. Region bits on free face slots
  // are skipped.
  void regionToMatrices(EigenMatrixXd& V, EigenMatrixXi& F, std::vector<int>& vertexMap, std::vector<int>& faceMap,
                        std::vector<VertId>& vertexRows, std::vector<FaceId>& faceRows,
                        const FaceBitSet* region = nullptr) const;

  // ---- Vertex and edge queries --------------------------------------------
  // Checked forms answer -1 for ids and lengths, 0 for counts, (0, 0, 0) for
  // positions and normals, false or an empty result when the id fails its
  // test ("allocated": count >= 0, otherwise "valid": count >= 1). Unsafe forms
  // need the id of an allocated element.
  EdgeId FindEdge(VertId a, VertId b) const { return Valid(a) && Valid(b) ? findEdge(a, b) : EdgeId(); }
  EdgeId FindEdgeUnsafe(VertId a, VertId b) const { return findEdge(a, b); }
  // The k-th edge of v's list; -1 past its end or for a negative k.
  EdgeId FindEdge(VertId v, int k) const;

  Vector3d GetVertex(VertId v) const { return IsNewOrValid(v) ? _vertices[v] : Vector3d(); }
  const Vector3d& GetVertexUnsafe(VertId v) const noexcept { return _vertices[v]; }
  int GetVertexEdgesCount(VertId v) const { return Valid(v) ? GetVertexEdgesCountUnsafe(v) : 0; }
  int GetVertexVertexCount(VertId v) const { return GetVertexEdgesCount(v); }
  int GetVertexEdgesCountUnsafe(VertId v) const { return int(_vertexEdges->count(v.id)); }
  int GetVertexFacesCount(VertId v) const { return Valid(v) ? GetVertexFacesCountUnsafe(v) : 0; }
  // Outgoing half-edges with a left face: the faces with v as a corner.
  int GetVertexFacesCountUnsafe(VertId v) const;
  Vector3d GetVertexNormal(VertId v) const { return Valid(v) ? GetVertexNormalUnsafe(v) : Vector3d(); }
  // Computed now with the weighting of BuildNormal.
  Vector3d GetVertexNormalUnsafe(VertId v) const;
  // Refreshes the normal cache first (safe from several threads at once).
  Vector3d GetCachedVertexNormal(VertId v);
  const Vector3d& GetCachedVertexNormalUnsafe(VertId v) const noexcept { return _vertexNormals[v]; }

  // Ends of the first and second side.
  Index<VertId, 2> GetEdge(EdgeId e) const;
  void GetEdge(EdgeId e, VertId& a, VertId& b, FaceId& t0, FaceId& t1) const;
  // Also the opposite corners c of t0 and d of t1 (-1 on an open side).
  void GetEdge(EdgeId e, VertId& a, VertId& b, VertId& c, VertId& d, FaceId& t0, FaceId& t1) const;
  // Positions of the two ends; left untouched for an edge not allocated.
  void GetEdge(EdgeId e, Vector3d& pa, Vector3d& pb) const;
  // The wing edges a-c, b-c, a-d, b-d (-1 on an open side).
  void GetEdge(EdgeId e, EdgeId& ac, EdgeId& bc, EdgeId& ad, EdgeId& bd) const;
  void GetEdge(EdgeId e, VertId& a, VertId& b, VertId& c, VertId& d, FaceId& t0, FaceId& t1, EdgeId& ac, EdgeId& bc,
               EdgeId& ad, EdgeId& bd) const;
  double GetEdgeLength(EdgeId e) const { return Valid(e) ? GetEdgeLengthUnsafe(e) : -1.0; }
  double GetEdgeLengthUnsafe(EdgeId e) const { return std::sqrt(GetEdgeLengthSqUnsafe(e)); }
  double GetEdgeLengthSq(EdgeId e) const { return Valid(e) ? GetEdgeLengthSqUnsafe(e) : -1.0; }
  double GetEdgeLengthSqUnsafe(EdgeId e) const { return distanceSq(_vertices[_edges[e].e1.v], _vertices[_edges[e].e2.v]); }
  double GetEdgeLength(HEdgeId h) const { return GetEdgeLength(edgeOf(h)); }
  double GetEdgeLengthUnsafe(HEdgeId h) const { return GetEdgeLengthUnsafe(edgeOf(h)); }
  double GetEdgeLengthSq(HEdgeId h) const { return GetEdgeLengthSq(edgeOf(h)); }
  double GetEdgeLengthSqUnsafe(HEdgeId h) const { return GetEdgeLengthSqUnsafe(edgeOf(h)); }
  // The face on the other side from t; -1 when t is on neither side.
  FaceId GetEdgeOtherTid(EdgeId e, FaceId t) const { return Valid(e) ? GetEdgeOtherTidUnsafe(e, t) : FaceId(); }
  FaceId GetEdgeOtherTidUnsafe(EdgeId e, FaceId t) const;
  VertId GetEdgeOtherVid(EdgeId e, VertId v) const { return Valid(e) ? GetEdgeOtherVidUnsafe(e, v) : VertId(); }
  VertId GetEdgeOtherVidUnsafe(EdgeId e, VertId v) const;
  // First side's vertex for even k, second side's for odd k.
  VertId GetEdgeVid(EdgeId e, int k) const { return Valid(e) ? GetEdgeVidUnsafe(e, k) : VertId(); }
  VertId GetEdgeVidUnsafe(EdgeId e, int k) const noexcept { return _edges[e].side(k & 1).v; }
  // (1 - t) origin + t destination, t not clamped; (0, 0, 0) when h's edge is
  // not allocated.
  Vector3d GetEdgePoint(HEdgeId h, double t) const;
  Index<FaceId, 2> GetEdgeTriangles(EdgeId e) const { return Valid(e) ? GetEdgeTrianglesUnsafe(e) : Index<FaceId, 2>{}; }
  Index<FaceId, 2> GetEdgeTrianglesUnsafe(EdgeId e) const noexcept { return {_edges[e].e1.f, _edges[e].e2.f}; }
  // First side's face for even k, second side's for odd k; -1 for an invalid e.
  FaceId GetEdgeTriangle(EdgeId e, int k) const { return Valid(e) ? _edges[e].side(k & 1).f : FaceId(); }
  // The other edges at the first end, then those at the second, in list order.
  std::vector<EdgeId> GetEdgeNeighbors(EdgeId e) const;
  std::vector<EdgeId> GetEdgeNeighborsUnsafe(EdgeId e) const;
  // e2 is in the list of either end of e1 (so also e2 == e1); false when e1
  // is not allocated.
  bool IsNeighborEdges(EdgeId e1, EdgeId e2) const;
  bool IsEdgeOrder(EdgeId e, VertId a, VertId b) const { return Valid(e) && _edges[e].e1.v == a && _edges[e].e2.v == b; }
  bool IsEdgeVertex(EdgeId e, VertId v) const { return Valid(e) && (_edges[e].e1.v == v || _edges[e].e2.v == v); }

  // ---- Face queries -------------------------------------------------------
  // Checked forms test that the face is valid and answer -1 ids, 0 areas,
  // (0, 0, 0) normals, DBL_MAX points and triangles or the empty box otherwise.
  // Corner k of a face is its stored corner k; slot k joins corners k, k + 1.
  Index<VertId, 3> GetFaceVerts(FaceId t) const { return Valid(t) ? _faceCorners[t] : Index<VertId, 3>{}; }
  void GetFaceVerts(FaceId t, VertId& a, VertId& b, VertId& c) const;
  const Index<VertId, 3>& GetFaceVertsUnsafe(FaceId t) const noexcept { return _faceCorners[t]; }
  void GetFaceVertsUnsafe(FaceId t, VertId& a, VertId& b, VertId& c) const noexcept;
  Index<EdgeId, 3> GetFaceEdges(FaceId t) const { return Valid(t) ? _faceEdges[t] : Index<EdgeId, 3>{}; }
  void GetFaceEdges(FaceId t, EdgeId& a, EdgeId& b, EdgeId& c) const;
  const Index<EdgeId, 3>& GetFaceEdgesUnsafe(FaceId t) const noexcept { return _faceEdges[t]; }
  void GetFaceEdgesUnsafe(FaceId t, EdgeId& a, EdgeId& b, EdgeId& c) const noexcept;
  // The faces across slots 0, 1, 2; -1 across a boundary edge.
  void GetFaceFaces(FaceId t, FaceId& a, FaceId& b, FaceId& c) const;
  void GetFaceFacesUnsafe(FaceId t, FaceId& a, FaceId& b, FaceId& c) const;
  Index<FaceId, 3> GetFaceFaces(FaceId t) const { return Valid(t) ? GetFaceFacesUnsafe(t) : Index<FaceId, 3>{}; }
  Index<FaceId, 3> GetFaceFacesUnsafe(FaceId t) const;
  // Corner and slot k mod 3; -1 for a negative k as for an invalid face.
  VertId GetFaceVid(FaceId t, int k) const { return Valid(t) && k >= 0 ? _faceCorners[t][k % 3] : VertId(); }
  VertId GetFaceVidUnsafe(FaceId t, int k) const noexcept { return _faceCorners[t][k]; }
  EdgeId GetTriangleEdge(FaceId t, int k) const { return Valid(t) && k >= 0 ? _faceEdges[t][k % 3] : EdgeId(); }
  EdgeId GetFaceEid(FaceId t, int k) const { return GetTriangleEdge(t, k); }
  EdgeId GetTriangleEdgeUnsafe(FaceId t, int k) const noexcept { return _faceEdges[t][(k % 3 + 3) % 3]; }
  EdgeId GetFaceEidUnsafe(FaceId t, int k) const noexcept { return _faceEdges[t][k]; }
  // The slot joining corners a and b in either order; -1 unless they are two
  // different corners of t.
  EdgeId GetTriangleEdge(FaceId t, VertId a, VertId b) const { return Valid(t) ? GetTriangleEdgeUnsafe(t, a, b) : EdgeId(); }
  EdgeId GetTriangleEdgeUnsafe(FaceId t, VertId a, VertId b) const { return findTriangleNeighborEdge(t, a, b); }
  EdgeId FindEdgeFromTriangleWithTwoVertex(VertId a, VertId b, FaceId t) const { return GetTriangleEdge(t, a, b); }
  EdgeId FindEdgeFromTriangleWithTwoVertexUnsafe(VertId a, VertId b, FaceId t) const {
    return findTriangleNeighborEdge(t, a, b);
  }
  // The next and previous slot of t after e; -1 when e is no slot of t.
  EdgeId GetTriangleNextEdge(FaceId t, EdgeId e) const { return Valid(t) ? GetTriangleNextEdgeUnsafe(t, e) : EdgeId(); }
  EdgeId GetTriangleNextEdgeUnsafe(FaceId t, EdgeId e) const;
  EdgeId GetTrianglePrevEdge(FaceId t, EdgeId e) const { return Valid(t) ? GetTrianglePrevEdgeUnsafe(t, e) : EdgeId(); }
  EdgeId GetTrianglePrevEdgeUnsafe(FaceId t, EdgeId e) const;
  // The third corner when a and b are two different corners (not checked).
  VertId FindRemainingVertex(FaceId t, VertId a, VertId b) const {
    return Valid(t) ? findTriangleOtherVertex(t, a, b) : VertId();
  }
  bool IsTriangleEdge(FaceId t, EdgeId e) const;
  bool IsTriangleVertex(FaceId t, VertId v) const { return Valid(t) && triangleHasV(t, v); }

  Triangle3d GetTriangle3D(FaceId t) const;
  Triangle3d GetTriangle3DUnsafe(FaceId t) const;
  // As GetTriangle3D.
  void GetTriangleVertex(FaceId t, Triangle3d& tri) const { tri = GetTriangle3D(t); }
  // Corner positions; left untouched for an invalid face.
  void GetFaceVerts(FaceId t, Vector3d& a, Vector3d& b, Vector3d& c) const;
  void GetFaceVertsUnsafe(FaceId t, Vector3d& a, Vector3d& b, Vector3d& c) const;
  double GetTriangleArea(FaceId t) const { return Valid(t) ? GetTriangleAreaUnsafe(t) : 0.0; }
  double GetTriangleAreaUnsafe(FaceId t) const { return 0.5 * GetFaceNormalUnsafe(t, false).length(); }
  // (P1 - P0) x (P2 - P0), unit when normalize is set (zero stays zero).
  Vector3d GetFaceNormal(FaceId t, bool normalize) const {
    return Valid(t) ? GetFaceNormalUnsafe(t, normalize) : Vector3d();
  }
  Vector3d GetFaceNormalUnsafe(FaceId t, bool normalize) const;
  // The normal of h's left face; (0, 0, 0) without one.
  Vector3d GetFaceNormal(HEdgeId h, bool normalize) const {
    return Valid(h) ? GetFaceNormalUnsafe(h, normalize) : Vector3d();
  }
  Vector3d GetFaceNormalUnsafe(HEdgeId h, bool normalize) const;
  Vector3d GetFaceCenter(FaceId t) const;
  Vector3d GetFaceCenterUnsafe(FaceId t) const;
  Box3d GetFaceBounds(FaceId t) const { return Valid(t) ? GetFaceBoundsUnsafe(t) : Box3d(); }
  Box3d GetFaceBoundsUnsafe(FaceId t) const;
  // l0 l1 l2 / (8 (s - l0)(s - l1)(s - l2)): 1 when equilateral, DBL_MAX for
  // zero area; -1 for an invalid face.
  double GetTriangleAspectRatio(FaceId t) const { return Valid(t) ? GetTriangleAspectRatioUnsafe(t) : -1.0; }
  double GetTriangleAspectRatioUnsafe(FaceId t) const;
  // Unnormalised normal, centroid and area; (0, 0, 0), DBL_MAX and 0 for an
  // invalid face.
  void GetTriangleInfo(FaceId t, Vector3d& normal, Vector3d& centroid, double& area) const;
  // Interior angle at corner k (0 or 1; any other k means 2); -1 for an
  // invalid face.
  double GetTriangleInternalAngleRadian(FaceId t, int k) const;
  // Squared distance from p to the face; DBL_MAX (and DBL_MAX outputs) for an
  // invalid face, so it never wins a nearest-face comparison.
  double TrianglePointSquaredDistance(FaceId t, const Vector3d& p) const;
  double TrianglePointSquaredDistance(FaceId t, const Vector3d& p, Vector3d& closest, Vector3d& barycentric) const;
  // w.x P0 + w.y P1 + w.z P2, weights as given.
  Vector3d GetTriangleBarycentricPoint(FaceId t, const Vector3d& w) const;
  // Refreshes the normal cache (safe from several threads at once), then the
  // normalised blend of the corners' cached normals; (0, 0, 0) for an invalid
  // face.
  Vector3d GetTriangleBarycentricNormal(FaceId t, float a, float b, float c) {
    return GetTriangleBarycentricNormal(t, double(a), double(b), double(c));
  }
  Vector3d GetTriangleBarycentricNormal(FaceId t, double a, double b, double c);
  // The ray against the face, with Find already run; null for an invalid face.
  std::shared_ptr<IntrRay3Triangle3> TriangleIntersection(FaceId t, const Ray3d& ray) const;
  // This face against face t2 of `other`, whose corners are mapped by
  // `transform` first (none when empty), with Find already run; null when
  // either face is invalid in its mesh.
  std::shared_ptr<IntrTriangle3Triangle3> TrianglesIntersection(
      FaceId t, const Tessel& other, FaceId t2, const std::function<Vector3d(const Vector3d&)>& transform) const;
  // On a hit fills every field of `hit` but its shared handle (distance from
  // the ray origin to the hit point, back-face flag when direction . normal
  // >= 0) and returns true; otherwise false with `hit` untouched.
  bool Raycast(FaceId t, const Ray3d& ray, RaycastHitInfo3d& hit) const;

  // ---- Lazy sequences -----------------------------------------------------
  // Nothing is read or checked until the first step; the mesh must outlive
  // the sequence. Id sequences fix their slot count at the first step and
  // read each count when they reach it; the boundary sequences and
  // VerticesIter read the current slot count at every step; list sequences
  // check the vertex at the first step and keep their list node (editing that
  // vertex's list during the walk is not supported).
  Iterator<VertId> VertexIndicesIter(bool includeNew = false) const;  // with includeNew also count 0
  Iterator<EdgeId> EdgeIndicesIter() const;
  Iterator<FaceId> FaceIndexIter() const;
  Iterator<VertId> BoundaryVertexIndicesIter() const;
  Iterator<EdgeId> BoundaryEdgeIndicesIter() const;
  Iterator<Vector3d> VerticesIter() const;
  Iterator<EdgeId> VertexEdgesIter(VertId v) const;
  // Per edge of v's list, its half-edge that starts at v.
  Iterator<HEdgeId> VertexHalfEdgesIter(VertId v) const;
  // As VertexHalfEdgesIter without the validity check.
  Iterator<HEdgeId> HEOneRingIter(VertId v) const;
  // The half-edges leaving h's origin in list order; h only with includeStart.
  Iterator<HEdgeId> HEOneRingIter(HEdgeId h, bool includeStart) const;
  Iterator<FaceId> VertexFaceIter(VertId v) const;
  Iterator<VertId> VertexVertexIter(VertId v) const;
  Iterator<VertId> TriangleVertexIter(FaceId t) const;
  Iterator<FaceId> EdgeTrianglesIter(EdgeId e) const;
  // Rotation order through HENextOneRing (HEPrevOneRing), starting with h
  // when includeStart is set and ending at -1 or back at h; at a boundary the
  // steps jump across the gap, so a whole fan is covered.
  Iterator<HEdgeId> HEOneRingNextIter(HEdgeId h, bool includeStart) const;
  Iterator<HEdgeId> HEOneRingPrevIter(HEdgeId h, bool includeStart) const;
  // Start at HalfEdge(v), looked up now: throws std::out_of_range
  // ("SmallListSet::front") for a vertex without edges.
  Iterator<HEdgeId> HEOneRingNextIter(VertId v) const { return HEOneRingNextIter(HalfEdge(v), true); }
  Iterator<HEdgeId> HEOneRingPrevIter(VertId v) const { return HEOneRingPrevIter(HalfEdge(v), true); }

  // ---- Vertex edits -------------------------------------------------------
  // A new vertex in the oldest freed slot (else a new one): count 0, empty
  // edge list, valid-vertex bit clear; it becomes valid with its first edge.
  VertId AppendVertex(double x, double y, double z) { return AppendVertex(Vector3d(x, y, z)); }
  VertId AppendVertex(float x, float y, float z) { return AppendVertex(Vector3d(x, y, z)); }
  VertId AppendVertex(const Vector3d& p);
  VertId AppendVertex(const Vector3f& p) { return AppendVertex(Vector3d(p)); }

  // Moves v only when it has an edge; otherwise a silent no-op.
  void SetVertex(VertId v, double x, double y, double z) { SetVertex(v, Vector3d(x, y, z)); }
  void SetVertex(VertId v, float x, float y, float z) { SetVertex(v, Vector3d(x, y, z)); }
  void SetVertex(VertId v, const Vector3d& p);
  // v must be an existing slot.
  void SetVertexUnsafe(VertId v, double x, double y, double z) { SetVertexUnsafe(v, Vector3d(x, y, z)); }
  void SetVertexUnsafe(VertId v, float x, float y, float z) { SetVertexUnsafe(v, Vector3d(x, y, z)); }
  void SetVertexUnsafe(VertId v, const Vector3d& p);

  // Whole-table forms: applied (one edit) only when the length matches the
  // vertex slots (three values each for the flat form); otherwise no-ops.
  void SetVertexVec(const std::vector<double>& xyz);
  void SetVertexVec(const VertPositions& positions);
  void SetVertexVec(const std::vector<Vector3d>& positions);
  // Copies the slots whose flag is set.
  void SetVertexVec(const std::vector<Vector3d>& positions, std::vector<bool> mask);
  // Exchanges storage without copying; the caller gets the old positions.
  void SwapVertexVec(VertPositions& positions);
  // Calls f once on the position table; aborts when f changes its length.
  void SetVertexFunc(std::function<void(std::vector<Vector3d>&)> f);
  void SetVertexFunc(std::function<void(VertPositions&)> f);

  // Every vertex slot, free ones included; one edit each.
  void TranslateVertex(const Vector3d& d);
  // Each slot p goes to R (p - centre) + centre.
  void RotateVertex(const Quaterniond& q, const Vector3d& centre);
  // The bottom row of M is not used.
  void TransformVertex(const Matrix4d& M);
  void TransformVertexFast(const Matrix4d& M) { TransformVertex(M); }
  void TransformVertex(const Affine3d& A);
  // Slot v only, a free one too; an id outside the table is ignored.
  void TransformVertex(VertId v, const Matrix4d& M);

  // ---- Edge edits ---------------------------------------------------------
  // Split, flip and collapse keep the id of every element they do not create
  // or free. A refusal returns its code (the first failed check) and changes
  // nothing; an inconsistent mesh makes them throw before any write.

  // Turns interior edge a-b of t1 = (a, b, c) and t2 = (b, a, d) into c-d.
  // 3 not an edge with faces, 20 boundary edge, 21 c and d already joined
  // (or equal). One edit.
  MeshResult FlipEdge(EdgeId e, FlipEdgeInfo& info);
  MeshResult FlipEdge(HEdgeId h, FlipEdgeInfo& info) { return FlipEdge(edgeOf(h), info); }

  // Inserts s = (1 - t) first-side vertex + t second-side vertex (t is not
  // clamped). 3 free or missing edge (an edge without faces is split too),
  // 11 an opposite corner already has more than 32764 edges. Two edits with
  // faces, one without.
  MeshResult SplitEdge(EdgeId e, SplitEdgeInfo& info, double t);
  // t measured from a. 3 also for equal, unused or unjoined vertices.
  MeshResult SplitEdge(VertId a, VertId b, SplitEdgeInfo& info, double t);
  MeshResult SplitEdge(HEdgeId h, SplitEdgeInfo& info, double t);

  // Merges `remove` into `keep` (which does not move). 3 equal, unused or
  // unjoined vertices; 24 both faces have the same opposite corner (also an
  // edge without faces); 26 interior edge between two boundary vertices;
  // 23 link condition fails; 25 the four vertices close a tetrahedron.
  // One edit.
  MeshResult CollapseEdge(VertId keep, VertId remove, CollapseEdgeInfo& info);
  // Keeps the end with more edges (the first-side one on a tie).
  MeshResult CollapseEdge(EdgeId e, CollapseEdgeInfo& info);
  // Keeps the origin of h.
  MeshResult CollapseEdge(HEdgeId h, CollapseEdgeInfo& info);
  // Without the checks 26, 23 and 25: the caller guarantees the topology.
  MeshResult CollapseEdgeUnsafe(VertId keep, VertId remove, CollapseEdgeInfo& info);
  MeshResult CollapseEdgeUnsafe(EdgeId e, CollapseEdgeInfo& info);
  MeshResult CollapseEdgeUnsafe(HEdgeId h, CollapseEdgeInfo& info);

  // An edge without faces between two allocated, distinct, not yet joined
  // vertices (count 0 is accepted); -1, writing nothing, otherwise.
  EdgeId AppendEdge(VertId a, VertId b);
  // Moves an end of an edge without faces from oldV to the allocated vertex
  // newV; false, writing nothing, when that does not apply.
  bool ChangeEdgeVertex(EdgeId e, VertId oldV, VertId newV, bool freeOld);
  // Frees an edge without faces. 3 negative id, 4 past the end or not a
  // count-0 edge. Ends whose count drops to 0 are freed (unless kept).
  MeshResult RemoveLoneEdge(EdgeId e, bool keepVertexCounts);

 private:
  MeshResult collapseEdge(VertId keep, VertId remove, CollapseEdgeInfo& info, bool checkTopology);
  MeshResult collapseEdgeById(EdgeId e, CollapseEdgeInfo& info, bool checkTopology);
  MeshResult collapseHalfEdge(HEdgeId h, CollapseEdgeInfo& info, bool checkTopology);
  // One reference less for an end of a freed edge (none when keepCount,
  // unless the count is already 0); a freed vertex loses its valid bit.
  void dropVertexReference(VertId v, bool keepCount);

 public:

  // ---- Face edits ---------------------------------------------------------
  // Face (a, b, c); -1, adding nothing, for a repeated or unallocated corner
  // or a side whose half-edge already has a face. One edit.
  FaceId AppendFace(VertId a, VertId b, VertId c);
  FaceId AppendFace(HEdgeId h1, HEdgeId h2, HEdgeId h3);
  FaceId AppendFace(const Index<VertId, 3>& t) { return AppendFace(t[0], t[1], t[2]); }

  // 2 not a face; 30 (with checkBowtie) exactly one corner on the boundary.
  // Edges left without faces are freed with their unused ends, unless the
  // keep flags hold the counts. One edit.
  MeshResult RemoveFace(FaceId f, bool checkBowtie = false, bool keepVertexCounts = false,
                        bool keepEdgeCounts = false);
  // One face after another (each check sees the earlier removals); each
  // refusal is logged at error level. Answers (removed, refused).
  Index<int, 2> RemoveFaces(const MeshBaseSelection<FaceTag>& faces, bool checkBowtie = false);
  Index<int, 2> RemoveFaces(const std::vector<FaceId>& faces, bool checkBowtie = false);
  Index<int, 2> RemoveFaces(const FaceId* faces, int count, bool checkBowtie = false);
  Index<int, 2> RemoveFaces(const FaceBitSet& faces, bool checkBowtie = false);

  // Three faces around an interior vertex of three edges become one.
  bool MergeTripleTriangles(VertId v);
  // (a, b, c) becomes (a, b, s), (s, b, c), (c, a, s) with s at p (not
  // tested to lie in the face). 2 not a face. One edit; info may be null.
  MeshResult DivideFace(FaceId f, const Vector3d& p, DivideFaceInfo* info = nullptr);
  // At the mean of the three corners.
  MeshResult DivideFace(FaceId f, DivideFaceInfo* info = nullptr);
  // Reverses every face (free slots included). One edit.
  void FlipNormal();
  // Removes v with its edges without faces first, then its faces. Throws
  // std::out_of_range for an id outside the table; false for a free slot.
  bool RemoveVertex(VertId v);

  // ---- Cached trees -------------------------------------------------------
  // The triangle tree (midpoint split) and the face box tree, built on first
  // demand and owned by the mesh. With rebuild false the cached tree comes
  // back current or not; with rebuild true a tree older than the last edit
  // is replaced first (references to the old one become invalid). Built once
  // under a lock however many threads ask at the same time.
  const WoldAABBTree& GetAABBTree(bool rebuild) const;
  const AABBTree& GetAlgAABBTree(bool rebuild) const;
  // Whether the triangle tree is built and no edit came after it.
  bool HasCurrentAABBTree() const noexcept {
    return _triangleTreeStamp.is(_timeStamp) && _triangleTreeView.load(std::memory_order_acquire);
  }
  // The same for the face box tree.
  bool HasCurrentAlgAABBTree() const noexcept {
    return _faceTreeStamp.is(_timeStamp) && _faceTreeView.load(std::memory_order_acquire);
  }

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

  ArrayReference& vertexRefs() noexcept { return *_vertexRefs; }
  ArrayReference& edgeRefs() noexcept { return *_edgeRefs; }
  ArrayReference& faceRefs() noexcept { return *_faceRefs; }
  SmallListSet& vertexEdges() noexcept { return *_vertexEdges; }
  VertPositions& vertices() noexcept { return _vertices; }
  FaceBitSet& validFaces() noexcept { return *_validFaces; }
  VertBitSet& validVerts() noexcept { return *_validVerts; }

 private:
  void newInstance();
  void copy(const Tessel& other);
  void copyLocked(const Tessel& other);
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
  // Takes over what adding `faces` one by one after the vertices would have
  // left (Tessel::buildFrom has checked that it applies).
  void adoptBuild(std::vector<Index<VertId, 3>>&& faces, detail::ManifoldBuild& built);
  template <class Points, class Faces>
  bool buildFrom(const Points& points, const Faces& faces, size_t vertexCount, size_t faceCount);
  // The rest of buildFrom once the faces are gathered; storePoints fills the
  // positions when the bulk build applies.
  template <class Points, class StorePoints>
  bool buildFromFaces(const Points& points, size_t vertexCount, std::vector<Index<VertId, 3>>&& faces,
                      const StorePoints& storePoints);

  VertPositions _vertices;
  FaceCorners _faceCorners;
  EdgeRecordVector _edges;
  std::unique_ptr<SmallListSet> _vertexEdges;
  FaceEdgeSlots _faceEdges;
  std::unique_ptr<ArrayReference> _vertexRefs;
  std::unique_ptr<ArrayReference> _edgeRefs;
  std::unique_ptr<ArrayReference> _faceRefs;
  std::unique_ptr<FaceBitSet> _validFaces;
  std::unique_ptr<VertBitSet> _validVerts;
  // Sets the lock-free views of the trees after the owners changed.
  void publishTrees() noexcept;

  int _timeStamp = -1;
  detail::CacheStamp _boxStamp;
  detail::CacheStamp _normalsStamp;
  detail::CacheStamp _closedStamp;
  mutable detail::CacheStamp _faceTreeStamp;
  mutable detail::CacheStamp _triangleTreeStamp;
  mutable std::unique_ptr<WoldAABBTree> _triangleTree;
  mutable std::unique_ptr<AABBTree> _faceTree;
  // What readers load without the lock; each tracks its owner above.
  mutable std::atomic<const WoldAABBTree*> _triangleTreeView{nullptr};
  mutable std::atomic<const AABBTree*> _faceTreeView{nullptr};
  mutable detail::CacheLocks _cacheLocks;
  VertPositions _vertexNormals;
  // Where a forced refresh of current normals computes (not copied or moved).
  VertPositions _normalScratch;
  std::unique_ptr<Box3d> _boundBox;
  bool _closed = false;
  mutable detail::CacheStamp _meanEdgeStamp;
  mutable double _meanEdgeLength = 0;
};

}  // namespace wold
