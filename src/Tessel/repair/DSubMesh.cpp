/*
 * Copies a chosen set of base faces into a separate mesh and later puts the edited copy back in
 * their place. A build fills the id maps and records each face's corners. With boundary
 * information it also separates the region's edges that are open in the base from those shared
 * with faces outside the region. The merge relies on the shared ones: it checks them first, ties
 * their vertices back to their own base ids and appends the other vertices as new. The checks come
 * before the first change to the base.
 */
#include "Tessel/repair/DSubMesh.h"

#include <utility>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshVertexSelection.h"

namespace wold {

namespace {

// The comparison is exact, so the smallest move counts as a change. A NaN coordinate never equals
// itself, so a border vertex that has one makes the merge refuse.
bool samePosition(const Vector3d& a, const Vector3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

DSubMesh::DSubMesh(std::shared_ptr<Tessel> base) : base_(std::move(base)) {}

DSubMesh::DSubMesh(DSubMesh&& other) noexcept { moveFrom(other); }

DSubMesh& DSubMesh::operator=(DSubMesh&& other) noexcept {
  // Without this test a self-move would reach the Initialize at the end of moveFrom and wipe the
  // object's own maps.
  if (this != &other) moveFrom(other);
  return *this;
}

void DSubMesh::moveFrom(DSubMesh& other) noexcept {
  base_ = std::move(other.base_);
  sub_ = std::move(other.sub_);
  baseToSubV_ = std::move(other.baseToSubV_);
  baseToSubF_ = std::move(other.baseToSubF_);
  subToBaseV_ = std::move(other.subToBaseV_);
  subToBaseF_ = std::move(other.subToBaseF_);
  faces_ = std::move(other.faces_);
  faceCorners_ = std::move(other.faceCorners_);
  baseBoundaryEdges_ = std::move(other.baseBoundaryEdges_);
  baseBorderEdges_ = std::move(other.baseBorderEdges_);
  baseBorderVerts_ = std::move(other.baseBorderVerts_);
  mergedFaces_ = std::move(other.mergedFaces_);
  mergedVerts_ = std::move(other.mergedVerts_);
  baseStamp_ = std::exchange(other.baseStamp_, -1);
  subStamp_ = std::exchange(other.subStamp_, -1);
  other.Initialize(true);
}

DSubMesh::~DSubMesh() = default;

// Leaves both meshes in place, so the sub mesh can still be fetched after a merge although its id
// maps are empty. The merge passes false to keep the selections it has just made.
void DSubMesh::Initialize(bool alsoMerged) {
  baseToSubV_.clear();
  baseToSubF_.clear();
  subToBaseV_.clear();
  subToBaseF_.clear();
  faces_.clear();
  faceCorners_.clear();
  baseBoundaryEdges_.reset();
  baseBorderEdges_.reset();
  baseBorderVerts_.reset();
  baseStamp_ = subStamp_ = -1;
  if (alsoMerged) {
    mergedFaces_.reset();
    mergedVerts_.reset();
  }
}

bool DSubMesh::BuildSubMesh(const MeshFaceSelection& faces, bool withBoundaryInfo) {
  return build(faces, withBoundaryInfo);
}

bool DSubMesh::BuildSubMesh(const std::vector<FaceId>& faces, bool withBoundaryInfo) {
  return build(faces, withBoundaryInfo);
}

bool DSubMesh::BuildSubMesh(const FaceBitSet& faces, bool withBoundaryInfo) { return build(faces, withBoundaryInfo); }

template <class Faces>
bool DSubMesh::build(const Faces& faces, bool withBoundaryInfo) {
  Initialize(true);
  if (!base_) return true;
  // One flag per face slot drops repeats: the list 5, 5, 2 is copied as 5, 2.
  std::vector<char> taken(base_->RawFaceCount(), 0);
  for (FaceId f : faces) {
    // Valid also rules out negative and out-of-range ids, so `taken` is safe.
    if (!base_->Valid(f) || taken[size_t(f.id)]) continue;
    taken[size_t(f.id)] = 1;
    faces_.push_back(f);
  }
  BuildSubMesh();
  baseStamp_ = base_->GetTimeStamp();
  // Read after the copy is filled, so the build's own appends do not pass for an edit when the
  // merge compares stamps.
  subStamp_ = sub_->GetTimeStamp();
  if (withBoundaryInfo) ComputeBoundaryInfo();
  return true;
}

void DSubMesh::BuildSubMesh() {
  sub_ = std::make_shared<Tessel>();
  // Sized by raw counts, so a base id can index its slot directly; an invalid id in a slot means
  // not copied.
  baseToSubV_.resize(base_->RawVertexCount(), VertId());
  baseToSubF_.resize(base_->RawFaceCount(), FaceId());
  subToBaseV_.clear();
  subToBaseF_.clear();
  faceCorners_.clear();
  faceCorners_.reserve(faces_.size());
  for (FaceId f : faces_) {
    const Index<VertId, 3> corners = base_->GetFaceVertsUnsafe(f);
    faceCorners_.push_back(corners);
    const VertId a = BuildSubmeshMappingIndex(corners[0]);
    const VertId b = BuildSubmeshMappingIndex(corners[1]);
    const VertId c = BuildSubmeshMappingIndex(corners[2]);
    // The base keeps one face per half-edge, so the sub mesh takes every face.
    baseToSubF_[f] = sub_->AppendFace(a, b, c);
    subToBaseF_.push_back(f);
  }
}

// Faces (4, 9, 2) and (9, 4, 6) append base vertices 4, 9, 2, 6 as sub vertices 0 to 3, and the
// second face becomes (1, 0, 3). Shared corners thus stay shared in the copy.
VertId DSubMesh::BuildSubmeshMappingIndex(VertId v) {
  VertId& mapped = baseToSubV_[v];
  if (!mapped.isValid()) {
    mapped = sub_->AppendVertex(base_->GetVertexUnsafe(v));
    subToBaseV_.push_back(v);
  }
  return mapped;
}

// Needs the finished sub mesh, because an edge counts as border only once it is known that no
// listed face lies on its other side.
void DSubMesh::ComputeBoundaryInfo() {
  baseBoundaryEdges_ = std::make_shared<MeshEdgeSelection>(base_);
  baseBorderEdges_ = std::make_shared<MeshEdgeSelection>(base_);
  baseBorderVerts_ = std::make_shared<MeshVertexSelection>(base_);
  for (FaceId f : faces_)
    for (EdgeId e : base_->GetFaceEdgesUnsafe(f)) {
      if (base_->IsBoundary(e)) {
        baseBoundaryEdges_->Select(e, false);
        continue;
      }
      const Index<VertId, 2> ends = base_->GetEdge(e);
      const EdgeId se = sub_->FindEdge(baseToSubV_[ends[0]], baseToSubV_[ends[1]]);
      // A face on both sides in the sub mesh means an inner edge. Of two triangles sharing an
      // edge, listing one makes the shared edge border; listing both makes it inner.
      if (!sub_->IsBoundary(se)) continue;
      baseBorderEdges_->Select(e, false);
      baseBorderVerts_->Select(ends[0], false);
      baseBorderVerts_->Select(ends[1], false);
    }
}

EdgeId DSubMesh::BaseToSubEid(EdgeId e) const {
  if (!base_ || !sub_ || !base_->IsNewOrValid(e)) return EdgeId();
  const Index<VertId, 2> ends = base_->GetEdge(e);
  if (!ends[0].isValid()) return EdgeId();
  return sub_->FindEdge(BaseToSubVid(ends[0]), BaseToSubVid(ends[1]));
}

// Vertices added while editing lie past the end of the sub-to-base map, so an edge that uses one
// has no mapped end there.
EdgeId DSubMesh::SubToBaseEid(EdgeId e) const {
  if (!base_ || !sub_ || !sub_->IsNewOrValid(e)) return EdgeId();
  const Index<VertId, 2> ends = sub_->GetEdge(e);
  if (!ends[0].isValid()) return EdgeId();
  return base_->FindEdge(SubToBaseVid(ends[0]), SubToBaseVid(ends[1]));
}

bool DSubMesh::checkBorder(VertMap& subToMerged) const {
  for (EdgeId e : *baseBorderEdges_) {
    const Index<VertId, 2> ends = base_->GetEdge(e);
    if (!ends[0].isValid()) {
      logInfo("Base mesh was modifed");
      return false;
    }
    const VertId p = ends[0], q = ends[1];
    const VertId sp = BaseToSubVid(p), sq = BaseToSubVid(q);
    // An end without a sub vertex means the edge id now names another edge.
    const bool unchanged = sub_->IsNewOrValid(sp) && sub_->IsNewOrValid(sq) &&
                           samePosition(base_->GetVertex(p), sub_->GetVertex(sp)) &&
                           samePosition(base_->GetVertex(q), sub_->GetVertex(sq));
    if (!unchanged) {
      logInfo("Merge enviroment was broken DSubMesh or basemesh border was modifed");
      logInfo("bv1: {0}[{1}],  bv2: {2}[{3}]", p, base_->GetVertex(p), q, base_->GetVertex(q));
      logInfo("sv1: {0}[{1}],  sv2: {2}[{3}]", sp, sub_->GetVertex(sp), sq, sub_->GetVertex(sq));
      logInfo("bEid:{0}, sEid:{1}", e, BaseToSubEid(e));
      return false;
    }
    // Filling these slots first is what stitches the region in: if sub vertex 2 maps to base
    // vertex 40, new faces using 2 attach to 40 instead of to a fresh copy.
    subToMerged[sp] = p;
    subToMerged[sq] = q;
  }
  return true;
}

// Compares corner ids, not positions. Valid runs first because the corner read is unchecked.
bool DSubMesh::regionUnchanged() const {
  for (size_t i = 0; i < faces_.size(); ++i)
    if (!base_->Valid(faces_[i]) || !(base_->GetFaceVertsUnsafe(faces_[i]) == faceCorners_[i])) return false;
  return true;
}

VertId DSubMesh::MergeSubmeshMappingIndex(VertId v, VertMap& subToMerged) {
  VertId& mapped = subToMerged[v];
  if (!mapped.isValid()) mapped = base_->AppendVertex(sub_->GetVertexUnsafe(v));
  return mapped;
}

bool DSubMesh::MergingSubMesh(bool) {
  if (!baseBorderEdges_) return false;
  if (sub_->GetTimeStamp() == subStamp_) {
    Initialize(false);
    return true;
  }

  // Sized now rather than at the build, since editing may have added vertices.
  VertMap subToMerged(sub_->RawVertexCount(), VertId());
  if (!checkBorder(subToMerged)) return false;
  // A listed face that was removed, or whose slot now holds another face,
  // must not be removed now.
  if (!regionUnchanged()) {
    logInfo("Base mesh was modifed");
    return false;
  }

  mergedFaces_ = std::make_shared<MeshFaceSelection>(base_);
  mergedVerts_ = std::make_shared<MeshVertexSelection>(base_);
  // The old faces must go first: they occupy the half-edges along the border that the new faces
  // need.
  for (FaceId f : faces_) base_->RemoveFace(f, false, false, false);

  int refused = 0, offered = 0;
  for (FaceId sf : sub_->FaceIndexIter()) {
    const Index<VertId, 3> corners = sub_->GetFaceVertsUnsafe(sf);
    Index<VertId, 3> merged;
    for (int k = 0; k < 3; ++k) merged[k] = MergeSubmeshMappingIndex(corners[k], subToMerged);
    const FaceId nf = base_->AppendFace(merged);
    ++offered;
    if (!nf.isValid()) ++refused;
    mergedFaces_->Select(nf, false);
    for (VertId v : merged) mergedVerts_->Select(v, false);
  }
  // Leaves only the vertices this merge appended. It must run before Initialize, which drops the
  // border edges.
  for (EdgeId e : *baseBorderEdges_)
    for (VertId v : base_->GetEdge(e)) mergedVerts_->Deselect(v);
  Initialize(false);
  if (refused > 0) {
    logError("Merging the sub mesh: the base mesh refused {0} of {1} faces", refused, offered);
    return false;
  }
  return true;
}

}  // namespace wold
