/*
 * Copies triangles from one mesh into another by appending vertices and faces, and records which
 * source element became which target element. The free functions list the source faces first, then
 * turn corners into target vertices through a table indexed by source vertex id. A part append
 * seeds that table from matched contours, which is what joins the part to existing geometry. The
 * operator class gathers its meshes beforehand and does the work in UpdateMesh, where the chosen
 * mode fills the per-mesh maps that the lookup methods read afterwards.
 */
#include "Tessel/repair/MeshAppend.h"

#include <functional>

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

namespace alg {

namespace {

// The faces are listed before anything is appended, so a range over a set the
// appends change (the target's own faces) is still walked as it was.
std::vector<FaceId> liveFaces(const Tessel& mesh, FaceBitSet::const_iterator begin, FaceBitSet::const_iterator end) {
  std::vector<FaceId> faces;
  for (auto it = begin; it != end; ++it)
    if (mesh.Valid(*it)) faces.push_back(*it);
  return faces;
}

// Reads the first `length` entries without a bounds check, so the caller must already know that
// the contour is at least that long.
bool allocatedHalfEdges(const Tessel& mesh, const std::vector<HEdgeId>& contour, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (contour[i].id < 0 || !mesh.IsNewOrValid(edgeOf(contour[i]))) return false;
  return true;
}

bool contoursFit(const Tessel& target, const Tessel& source, const HEdgeContours& targetContours,
                 const HEdgeContours& sourceContours) {
  if (sourceContours.size() < targetContours.size()) return false;
  for (size_t i = 0; i < targetContours.size(); ++i) {
    const size_t length = targetContours[i].size();
    // The size test has to come first, as the half-edge checks after it index the source contour
    // up to the target's length. Surplus source contours and longer source tails are neither
    // checked nor used.
    if (sourceContours[i].size() < length || !allocatedHalfEdges(target, targetContours[i], length) ||
        !allocatedHalfEdges(source, sourceContours[i], length))
      return false;
  }
  return true;
}

// Source vertex to target vertex for one call, created on first use.
class VertexMapper {
 public:
  VertexMapper(Tessel& target, const Tessel& source, const PartMapping& map)
      : target_(target), source_(source), map_(map), toTarget_(source.RawVertexCount()) {}

  // Neighbouring half-edges of a contour share a vertex, so a vertex is usually joined twice with
  // the same pair. If the pairs differ, the later one wins.
  void join(VertId s, VertId t) {
    toTarget_[s] = t;
    if (map_.sourceToTargetVerts) (*map_.sourceToTargetVerts)[s] = t;
  }
  VertId operator()(VertId s) {
    VertId& t = toTarget_[s];
    if (!t.isValid()) {
      // The position is copied out before the append, because source and target may be one mesh
      // whose vertex storage grows during the call. The reference t stays good, since the append
      // does not touch toTarget_.
      const Vector3d p = source_.GetVertexUnsafe(s);
      t = target_.AppendVertex(p);
      if (map_.targetToSourceVerts) map_.targetToSourceVerts->setGrowing(t, s);
      if (map_.sourceToTargetVerts) (*map_.sourceToTargetVerts)[s] = t;
    }
    return t;
  }

 private:
  Tessel& target_;
  const Tessel& source_;
  const PartMapping& map_;
  WoldVector<VertId, VertId> toTarget_;
};

}  // namespace

void addMesh(Tessel& target, const RegionMesh<FaceTag>& source, WoldVector<FaceId, FaceId>* faceMap,
             WoldVector<VertId, VertId>* vertMap, WoldVector<HEdgeId, EdgeId>* edgeMap) {
  const Tessel& mesh = *source.mesh;
  if (faceMap) {
    faceMap->clear();
    faceMap->resize(mesh.RawFaceCount(), FaceId());
  }
  if (edgeMap) {
    edgeMap->clear();
    edgeMap->resize(mesh.RawEdgeCount(), HEdgeId());
  }
  // Sized before anything is appended. That is enough even when the target is the source, because
  // the listed faces name only vertices that existed at this point.
  WoldVector<VertId, VertId> toTarget(mesh.RawVertexCount());
  const FaceBitSet& valid = mesh.GetValidFaces();
  for (FaceId f : liveFaces(mesh, valid.begin(), valid.end())) {
    if (source.region && !source.region->test(f)) continue;
    Index<VertId, 3> corners = mesh.GetFaceVertsUnsafe(f);
    const Index<EdgeId, 3> edges = mesh.GetFaceEdgesUnsafe(f);
    for (VertId& c : corners) {
      VertId& t = toTarget[c];
      if (!t.isValid()) {
        const Vector3d p = mesh.GetVertexUnsafe(c);
        t = target.AppendVertex(p);
      }
      c = t;
    }
    // The corners keep their source order here, which lets edge k of the source face pair with
    // half-edge k of the new face below.
    const FaceId t = target.AppendFace(corners);
    if (faceMap) (*faceMap)[f] = t;
    if (edgeMap) {
      const Index<HEdgeId, 3> hs = t.isValid() ? target.HETriangleEdges(t) : Index<HEdgeId, 3>{};
      for (int k = 0; k < 3; ++k) (*edgeMap)[edges[k]] = hs[k];
    }
  }
  if (vertMap) *vertMap = std::move(toTarget);
}

bool addMeshPartRange(Tessel& target, const Tessel& source, FaceBitSet::const_iterator begin,
                      FaceBitSet::const_iterator end, const std::vector<FaceId>*, bool flip,
                      const HEdgeContours& targetContours, const HEdgeContours& sourceContours,
                      const PartMapping& map) {
  // Checked ahead of the resizes and appends, so a refusal leaves both the target and the caller's
  // maps as they were.
  if (!contoursFit(target, source, targetContours, sourceContours)) return false;
  if (map.targetToSourceEdges) map.targetToSourceEdges->resize(target.RawEdgeCount(), HEdgeId());
  if (map.targetToSourceVerts) map.targetToSourceVerts->resize(target.RawVertexCount(), VertId());
  if (map.targetToSourceFaces) map.targetToSourceFaces->resize(target.RawFaceCount(), FaceId());
  const std::vector<FaceId> faces = liveFaces(source, begin, end);

  VertexMapper toTarget(target, source, map);
  // Contours are joined before the first face is appended. A corner on a contour then finds its
  // existing target vertex; in the other order the mapper would create a second vertex there and
  // the part would stay detached along that seam.
  for (size_t i = 0; i < targetContours.size(); ++i)
    for (size_t j = 0; j < targetContours[i].size(); ++j) {
      const HEdgeId t = targetContours[i][j], s = sourceContours[i][j];
      toTarget.join(source.HEOrg(s), target.HEOrg(t));
      toTarget.join(source.HEDest(s), target.HEDest(t));
    }

  for (FaceId f : faces) {
    Index<VertId, 3> corners = source.GetFaceVertsUnsafe(f);
    Index<EdgeId, 3> edges = source.GetFaceEdgesUnsafe(f);
    for (VertId& c : corners) c = toTarget(c);
    // Swapping corners 0 and 2 turns (5, 6, 7) into (7, 6, 5). Edge 0 now joins 7 and 6, which was
    // edge 1, and edge 1 joins 6 and 5, which was edge 0. Edge 2 still joins 5 and 7, so only the
    // first two edges trade places.
    if (flip) {
      std::swap(corners[0], corners[2]);
      std::swap(edges[0], edges[1]);
    }
    const FaceId t = target.AppendFace(corners);
    const Index<HEdgeId, 3> hs = t.isValid() ? target.HETriangleEdges(t) : Index<HEdgeId, 3>{};
    for (int k = 0; k < 3; ++k) {
      if (t.isValid() && map.targetToSourceEdges)
        map.targetToSourceEdges->setGrowing(edgeOf(hs[k]), hedgeOf(edges[k], 0));
      if (map.sourceToTargetEdges) (*map.sourceToTargetEdges)[edges[k]] = hs[k];
    }
    if (t.isValid() && map.targetToSourceFaces) map.targetToSourceFaces->setGrowing(t, f);
    if (map.sourceToTargetFaces) (*map.sourceToTargetFaces)[f] = t;
  }
  return true;
}

void addMeshPart(Tessel& target, const RegionMesh<FaceTag>& source, const PartMapping& map) {
  // With no contours the fit check cannot fail, so the boolean result carries nothing and is
  // dropped.
  addMeshPart(target, source, false, {}, {}, map);
}

bool addMeshPart(Tessel& target, const RegionMesh<FaceTag>& source, bool flip, const HEdgeContours& targetContours,
                 const HEdgeContours& sourceContours, const PartMapping& map) {
  const FaceBitSet& faces = regionFaces(source);
  return addMeshPartRange(target, *source.mesh, faces.begin(), faces.end(), nullptr, flip, targetContours,
                          sourceContours, map);
}

void inheritFaceMapping(HashMap<FaceId, FaceId>* map, const std::vector<FaceId>& faces, FaceId origin) {
  if (!map) return;
  const auto found = map->find(origin);
  // The value is taken before the loop writes to the map, since an insertion may move its entries
  // and the origin may itself be listed. With 7 mapped to 3, faces 20 and 21 inherit 3 from origin
  // 7; from an unmapped origin 8 they get 8.
  const FaceId value = found != map->end() ? found->second : origin;
  for (FaceId f : faces) (*map)[f] = value;
}

}  // namespace alg

AppendOperatorStatus::~AppendOperatorStatus() = default;

std::string AppendOperatorStatus::ToString() const {
  return code == NoCandidates ? "NoCandidates" : MeshOperatorStatus::ToString();
}

MeshAppend::MeshAppend(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
MeshAppend::~MeshAppend() = default;

int MeshAppend::SetAppendMesh(const std::vector<std::shared_ptr<Tessel>>& meshes) {
  meshes_.clear();
  int accepted = 0;
  // Refused meshes take no place in the list, so the mesh index used by the lookups counts
  // accepted meshes. Offering A, null, B returns 2, and B has index 1.
  for (const auto& m : meshes) accepted += AddAppendMesh(m);
  return accepted;
}

int MeshAppend::AddAppendMesh(std::shared_ptr<Tessel> mesh) {
  if (!mesh) {
    logError("input mesh is nullptr.");
    return 0;
  }
  if (mesh == mesh_) {
    logError("appendMesh is same the main mesh");
    return 0;
  }
  meshes_.push_back(std::move(mesh));
  return 1;
}

int MeshAppend::AddAppendMesh(const Tessel& mesh) {
  // A mesh appended to itself would be read while it grows.
  if (&mesh == mesh_.get()) {
    logError("appendMesh is same the main mesh");
    return 0;
  }
  meshes_.push_back(deliveryShared(mesh));
  return 1;
}

std::unique_ptr<MeshOperatorStatus> MeshAppend::UpdateMesh(ProgressFn) {
  // The old maps are dropped before any early return, so after a failed run the lookups answer -1
  // instead of ids from the run before.
  vertMaps_.clear();
  faceMaps_.clear();
  if (!mesh_ || meshes_.empty()) return std::make_unique<AppendOperatorStatus>(AppendOperatorStatus::NoCandidates);
  // One map per mesh must exist before the mode functions run, as they index these vectors by mesh
  // position.
  vertMaps_.resize(meshes_.size());
  faceMaps_.resize(meshes_.size());
  switch (mode_) {
    case Simple:
      appendSimple();
      break;
    case SharedVertices:
      appendShared();
      break;
    default:
      return std::make_unique<AppendOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  }
  return std::make_unique<AppendOperatorStatus>(MeshOperatorStatus::Success);
}

namespace {

// Shared by both modes, which differ in how mapCorner finds a target vertex. faceMap must already
// have a slot for each source face; slots of faces that are not valid keep the caller's initial
// value.
template <class Map>
void appendFaces(Tessel& target, const Tessel& source, std::vector<FaceId>& faceMap, Map&& mapCorner) {
  for (size_t f = 0, n = source.RawFaceCount(); f < n; ++f) {
    if (!source.Valid(FaceId(f))) continue;
    Index<VertId, 3> corners = source.GetFaceVertsUnsafe(FaceId(f));
    for (VertId& c : corners) c = mapCorner(c);
    faceMap[f] = target.AppendFace(corners);
  }
}

// Equal when all three coordinates compare equal, so +0 and -0 share a key.
struct PositionHash {
  size_t operator()(const Vector3d& p) const noexcept {
    size_t seed = 0;
    for (double x : {p.x, p.y, p.z}) {
      // Keys that compare equal must hash equally, so -0 is replaced by 0 before hashing. The
      // shifted seed makes the order of the coordinates count.
      const size_t h = std::hash<double>{}(x == 0 ? 0.0 : x);
      seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

}  // namespace

void MeshAppend::appendSimple() {
  Tessel& target = *mesh_;
  TimerStart("MeshAppend - Simple");
  for (size_t k = 0; k < meshes_.size(); ++k) {
    const Tessel& source = *meshes_[k];
    std::vector<VertId>& vertMap = vertMaps_[k];
    vertMap.assign(source.RawVertexCount(), VertId());
    faceMaps_[k].assign(source.RawFaceCount(), FaceId());
    // All valid vertices are appended before the faces, so the corner lookup below is a plain
    // read. Vertices at equal positions stay separate in this mode.
    for (size_t v = 0; v < vertMap.size(); ++v)
      if (source.Valid(VertId(v))) {
        const Vector3d p = source.GetVertexUnsafe(VertId(v));
        vertMap[v] = target.AppendVertex(p);
      }
    appendFaces(target, source, faceMaps_[k], [&](VertId c) { return vertMap[size_t(c.id)]; });
    if (TimerOn())
      TimerSnapShot(fmt::format("append simple mesh({}/{}) - add v: {}, add f: {}", k + 1, meshes_.size(),
                                source.ValidVertexCount(), source.ValidFaceCount()));
  }
}

void MeshAppend::appendShared() {
  Tessel& target = *mesh_;
  TimerStart("MeshAppend - NonDuplicated");
  absl::flat_hash_map<Vector3d, VertId, PositionHash> table;
  for (size_t v = 0; v < target.RawVertexCount(); ++v)
    if (target.IsNewOrValid(VertId(v))) table[target.GetVertexUnsafe(VertId(v))] = VertId(v);
  TimerSnapShot("mapping origin vertex");

  // The table lives across the whole loop, so a later mesh also shares vertices that an earlier
  // one added.
  for (size_t k = 0; k < meshes_.size(); ++k) {
    const Tessel& source = *meshes_[k];
    std::vector<VertId>& vertMap = vertMaps_[k];
    vertMap.assign(source.RawVertexCount(), VertId());
    faceMaps_[k].assign(source.RawFaceCount(), FaceId());
    size_t added = 0;
    // Vertices are made on demand from face corners, so a source vertex that no valid face uses
    // keeps -1 in the map.
    appendFaces(target, source, faceMaps_[k], [&](VertId c) {
      VertId& mapped = vertMap[size_t(c.id)];
      if (mapped.isValid()) return mapped;
      const Vector3d p = source.GetVertexUnsafe(c);
      // A single lookup serves both cases: a known position yields its vertex, and a new one gets
      // a placeholder that is filled at once. The position has to match exactly, with no
      // tolerance, and equal positions inside one source mesh are merged too.
      const auto [it, inserted] = table.try_emplace(p, VertId());
      if (inserted) {
        it->second = target.AppendVertex(p);
        ++added;
      }
      return mapped = it->second;
    });
    if (TimerOn())
      TimerSnapShot(fmt::format("Append merged mesh({}/{}) - add v: {}, add f: {}", k + 1, meshes_.size(), added,
                                source.ValidFaceCount()));
  }
}

}  // namespace wold
