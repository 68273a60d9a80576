/*
 * Welds one character's triangle soup, splits it into connected parts and labels their vertices
 * and faces by height. InitializeTextMesh stores the measures first, because classify compares
 * against them, then welds, groups the faces and calls buildPart once per group. Each part maps
 * its own ids to origin ids, while four vectors indexed by origin slot lead the other way. The id
 * lookups start from those vectors, and a mirror is translated back to an origin id through the
 * part's map.
 */
#include "Tessel/text/TextMesh.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/DSubMesh.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {

// Both tolerances are absolute and do not scale with the letter. From 2 upward, neighbouring
// doubles lie further apart than 2^-52, so there the side test amounts to exact equality.
constexpr double flatTolerance = 0x1p-23;
constexpr double sideTolerance = 0x1p-52;

// Each vertex is paired with the vertices of equal x and y: the lowest id of
// a column names its last partner, every other member names the lowest id.
// That is what a scan of all later vertices per unpaired vertex, last match
// winning, gives, found here through one hash pass instead.
void pairMirrors(const Tessel& mesh, std::vector<VertId>& mirror) {
  HashMap<std::pair<double, double>, VertId> first;
  for (VertId v : mesh.VertexIndicesIter()) {
    const Vector3d& p = mesh.GetVertexUnsafe(v);
    // NaN equals nothing, itself included, so such a vertex can have no partner and stays at -1.
    if (std::isnan(p.x) || std::isnan(p.y)) continue;
    // +0.0 folds a negative zero onto zero: the two compare equal.
    const auto [it, inserted] = first.try_emplace(std::pair(p.x + 0.0, p.y + 0.0), v);
    if (inserted) continue;
    const VertId lowest = it->second;
    // Overwritten by every later member, so the last one wins. For a column with ids 2, 5 and 9,
    // vertex 2 ends up with 9, while 5 and 9 both name 2; the relation is therefore not always
    // mutual.
    mirror[size_t(lowest.id)] = v;
    mirror[size_t(v.id)] = lowest;
  }
}

}  // namespace

TextMesh::~TextMesh() = default;

void TextMesh::Clear() {
  offset_ = 0.0;
  roundingSteps_ = 0;
  radius_ = 0.0;
  thickness_ = 0.0;
  height_ = 0.0;
  parts_.clear();
}

void TextMesh::InitializeTextMesh(const std::vector<Vector3d>& vertices, const std::vector<Vector3i>& faces,
                                  double offset, unsigned short roundingSteps, double radius, double thickness,
                                  char32_t character) {
  TimerStart("TextMesh::InitializeTextMesh");
  Clear();
  roundingSteps_ = roundingSteps;
  radius_ = radius;
  thickness_ = thickness;
  // classify tests z against this value with ==, so the order of the additions matters: another
  // grouping could round differently and top vertices would become Upper.
  height_ = (radius + thickness) + radius;
  offset_ = offset;
  character_ = character;

  std::vector<Vector3d> mergedVertices;
  std::vector<Vector3i> mergedFaces;
  // Face grouping relies on shared vertex ids. Without the weld, triangles that merely touch at
  // equal positions would not count as connected.
  MeshUtils::RemoveDuplicateVertices(vertices, faces, mergedVertices, mergedFaces, 0.0);
  TimerSnapShot("RemoveDuplicateVertices");

  origin_ = mergedFaces.empty() ? std::make_shared<Tessel>() : std::make_shared<Tessel>(mergedVertices, mergedFaces);
  MeshConnectivity connectivity(origin_);
  connectivity.SetConnection(MeshConnectivity::FaceBase);
  connectivity.Update({});
  TimerSnapShot("MeshConnectivity");

  // All lookup tables get their full size before the loop, since buildPart writes into them by
  // index. Refilling with -1 also removes entries of an earlier character, which Clear leaves in
  // place.
  parts_.assign(size_t(connectivity.GroupCount()), Part());
  vertexPart_.assign(origin_->RawVertexCount(), -1);
  vertexLocalId_.assign(origin_->RawVertexCount(), VertId());
  facePart_.assign(origin_->RawFaceCount(), -1);
  faceLocalId_.assign(origin_->RawFaceCount(), FaceId());
  TimerSnapShot("clear and init vectors");

  for (int w = 0; w < connectivity.GroupCount(); ++w) {
    std::vector<FaceId> groupFaces;
    for (FaceId f : connectivity.GetGroup(w)->ConvertToBitSet()) groupFaces.push_back(f);
    buildPart(size_t(w), groupFaces);
    TimerSnapShot(fmt::format("separate part - {}", w));
  }
  TimerPrint();
}

// Needs origin_ and the per-origin vectors ready. It records the id maps in both directions, so
// that a vertex can be followed from the origin into the part and back, and classifies last, once
// the feature vectors have their size.
void TextMesh::buildPart(size_t index, const std::vector<FaceId>& faces) {
  Part& part = parts_[index];
  DSubMesh sub(origin_);
  sub.BuildSubMesh(faces, false);
  part.mesh = sub.GetSubMesh();
  part.vertexMap = sub.GetVertexMapSubToBase().vec_;
  part.faceMap = sub.GetFaceMapSubToBase().vec_;
  const Tessel& mesh = *part.mesh;
  part.vertexFeatures.assign(mesh.RawVertexCount(), None);
  part.faceFeatures.assign(mesh.RawFaceCount(), None);
  part.mirrorVertex.assign(mesh.RawVertexCount(), VertId());

  for (VertId h : mesh.VertexIndicesIter()) {
    const VertId o = part.vertexMap[size_t(h.id)];
    vertexPart_[size_t(o.id)] = int(index);
    vertexLocalId_[size_t(o.id)] = h;
  }
  pairMirrors(mesh, part.mirrorVertex);
  for (FaceId f : mesh.FaceIndexIter()) {
    const FaceId o = part.faceMap[size_t(f.id)];
    facePart_[size_t(o.id)] = int(index);
    faceLocalId_[size_t(o.id)] = f;
  }
  classify(part);
}

void TextMesh::classify(Part& part) const {
  const Tessel& mesh = *part.mesh;
  for (size_t v = 0; v < mesh.RawVertexCount(); ++v) {
    if (!mesh.Valid(VertId(int(v)))) {
      part.vertexFeatures[v] = Bottom;
      continue;
    }
    const double z = mesh.GetVertexUnsafe(VertId(int(v))).z;
    // The exact planes are tested before the ranges. With radius 1 and thickness 3 the height is
    // 5: z = 0 gives Bottom, 1 gives Lower, 2 and 4 give Upper, 5 gives Top. No vertex becomes
    // Side; that label is for faces.
    part.vertexFeatures[v] = z == 0.0 ? Bottom : z == height_ ? Top : z <= radius_ ? Lower : Upper;
  }
  for (FaceId f : mesh.FaceIndexIter()) {
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
    // A face is judged by its lowest and highest corner alone, so the order of its corners has no
    // influence.
    double low = mesh.GetVertexUnsafe(c[0]).z;
    double high = low;
    for (int k = 1; k < 3; ++k) {
      low = std::min(low, mesh.GetVertexUnsafe(c[k]).z);
      high = std::max(high, mesh.GetVertexUnsafe(c[k]).z);
    }
    Feature feature = Upper;
    if (high - low <= flatTolerance)
      feature = std::abs(low) <= flatTolerance ? Bottom : Top;
    else if (std::abs(low - radius_) <= sideTolerance && std::abs(high - (radius_ + thickness_)) <= sideTolerance)
      feature = Side;
    else if (std::abs(low - radius_) <= flatTolerance)
      feature = Lower;
    part.faceFeatures[size_t(f.id)] = feature;
  }
}

int TextMesh::VertexCount() const { return origin_ ? int(origin_->RawVertexCount()) : 0; }

int TextMesh::FaceCount() const { return origin_ ? int(origin_->RawFaceCount()) : 0; }

TextMesh::Feature TextMesh::GetVertexFeature(VertId v) const {
  if (v.id < 0 || size_t(v.id) >= vertexPart_.size()) return None;
  const int p = vertexPart_[size_t(v.id)];
  // Clear empties parts_ but keeps vertexPart_, so a stored part index can be past the end; this
  // check turns it into None.
  if (p < 0 || size_t(p) >= parts_.size()) return None;
  const Part& part = parts_[size_t(p)];
  const VertId local = vertexLocalId_[size_t(v.id)];
  if (local.id < 0 || size_t(local.id) >= part.vertexFeatures.size()) return None;
  return Feature(part.vertexFeatures[size_t(local.id)]);
}

// Goes from origin id to part and local id, takes the mirror there and maps it back. If origin
// vertex 40 is local 3 of its part, with mirror 7 and vertexMap[7] = 44, the result is 44.
VertId TextMesh::SymmetricVertexId(VertId v) const {
  if (v.id < 0 || size_t(v.id) >= vertexPart_.size()) return VertId();
  const int p = vertexPart_[size_t(v.id)];
  if (p < 0 || size_t(p) >= parts_.size()) return VertId();
  const Part& part = parts_[size_t(p)];
  const VertId local = vertexLocalId_[size_t(v.id)];
  if (local.id < 0 || size_t(local.id) >= part.mirrorVertex.size()) return VertId();
  const VertId mirror = part.mirrorVertex[size_t(local.id)];
  if (mirror.id < 0 || size_t(mirror.id) >= part.vertexMap.size()) return VertId();
  return part.vertexMap[size_t(mirror.id)];
}

Box3d TextMesh::GetBounds() { return origin_ ? origin_->GetBoundBox() : Box3d(); }

Box3d TextMesh::GetBounds(int part) {
  if (part < 0 || part >= PartCount() || !parts_[size_t(part)].mesh) return Box3d();
  return parts_[size_t(part)].mesh->GetBoundBox();
}

std::shared_ptr<Tessel> TextMesh::GetOriginTessel(bool copy) const {
  if (!origin_) return nullptr;
  return copy ? std::make_shared<Tessel>(*origin_) : origin_;
}

std::shared_ptr<Tessel> TextMesh::GetPartTessel(int part, bool copy) const {
  const Part* p = GetPart(part);
  if (!p || !p->mesh) return nullptr;
  return copy ? std::make_shared<Tessel>(*p->mesh) : p->mesh;
}

// The pointer refers into parts_, so it is valid only until the next Clear or InitializeTextMesh.
const TextMesh::Part* TextMesh::GetPart(int part) const {
  return part >= 0 && part < PartCount() ? &parts_[size_t(part)] : nullptr;
}

Iterator<std::shared_ptr<Tessel>> TextMesh::PartMeshIter() const {
  for (const Part& part : parts_) co_yield part.mesh;
}

// Runs lazily over parts_, so the object must not be cleared or initialized again while the
// sequence is in use.
Iterator<VertId> TextMesh::TargetVertexIter(Feature f) const {
  for (const Part& part : parts_) {
    if (!part.mesh) continue;
    const size_t count = part.mesh->RawVertexCount();
    for (size_t v = 0; v < count && v < part.vertexFeatures.size() && v < part.vertexMap.size(); ++v) {
      const int feature = part.vertexFeatures[v];
      if (f == All ? feature != None : feature == f) co_yield part.vertexMap[v];
    }
  }
}

}  // namespace wold
