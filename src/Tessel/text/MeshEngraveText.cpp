/*
 * Lays generated text along a path on a mesh surface and joins it to a copy of the mesh by a
 * boolean. Setters store values and mark work as outdated: textDirty_ makes UpdateTextMesh
 * generate the letters again, and placementDirty_ makes UpdateRaycastHitMesh find a path with
 * findPath and move a fresh copy of the combined text onto it with place, which reads its axes
 * from PathFrames. UpdateMesh runs these steps in that order and then unites or subtracts. placed_
 * tells it whether the current text reached the surface.
 */
#include "Tessel/text/MeshEngraveText.h"

#include <algorithm>
#include <cmath>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/SurfacePaths.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/text/Generate3DText.h"
#include "Tessel/text/TextMesh.h"
#include "Tessel/text/TextMeshGroup.h"

namespace wold {

namespace {

constexpr double kShortSegment = 1e-9;

std::unique_ptr<MeshOperatorStatus> engraveStatus(int code) {
  return std::make_unique<EngraveTextOperatorStatus>(code);
}

Vector3d normalisedOrZero(const Vector3d& v) {
  const double length = v.length();
  return length > 0 ? v / length : Vector3d();
}

// Axes of one path segment. `side` is normal x tangent, so with the normal along z and the tangent
// along x, the text height (y) stays along y.
struct Frame {
  Vector3d origin, tangent, side, normal;
};

// One frame per segment of the surface polyline, with the arc length at each
// polyline point. Segments too short to have a direction take the previous
// frame's axes, and the leading ones the first real frame's.
class PathFrames {
 public:
  PathFrames(const std::vector<Vector3d>& points, const std::vector<Vector3d>& normals) {
    arc_.assign(points.size(), 0.0);
    for (size_t j = 1; j < points.size(); ++j) {
      const Vector3d step = points[j] - points[j - 1];
      const double w = step.length();
      arc_[j] = arc_[j - 1] + w;
      // Frame j - 1 covers the segment from point j - 1 to point j and takes the normal at its end
      // point, so n points give n - 1 frames.
      Frame f{points[j - 1], {}, {}, normals[j]};
      if (w >= kShortSegment) {
        f.tangent = step / w;
        f.side = normalisedOrZero(cross(normals[j], f.tangent));
      } else if (j > 1) {
        f.tangent = frames_.back().tangent;
        f.side = frames_.back().side;
        f.normal = frames_.back().normal;
      }
      frames_.push_back(f);
    }
    // Tangents are unit length or zero, so 0.5 tells them apart. When no segment is long enough,
    // the zero tangents stay.
    const auto real = std::find_if(frames_.begin(), frames_.end(),
                                   [](const Frame& f) { return f.tangent.lengthSq() >= 0.5; });
    for (auto f = frames_.begin(); real != frames_.end() && f != real; ++f) {
      f->tangent = real->tangent;
      f->side = real->side;
      f->normal = real->normal;
    }
  }

  // The frame at arc position u; positions before or past the path take the
  // first or last frame.
  size_t lookup(double u) const {
    // With arc lengths 0, 2, 5, u = 3 gives frame 1 and so does u = 7, since it is pulled back
    // into the last segment. Only the choice of frame is clamped: place goes on from the unclamped
    // u, so text past the end runs straight along the last tangent.
    u = std::max(std::min(u, arc_.back() - 1e-12), 0.0);
    // upper_bound steps past equal arc lengths, so a zero-length segment is passed over for the
    // one that follows it.
    const ptrdiff_t k = (std::upper_bound(arc_.begin(), arc_.end(), u) - arc_.begin()) - 1;
    return size_t(std::clamp<ptrdiff_t>(k, 0, ptrdiff_t(frames_.size()) - 1));
  }
  const Frame& frame(size_t k) const { return frames_[k]; }
  double arc(size_t k) const { return arc_[k]; }

 private:
  std::vector<Frame> frames_;
  std::vector<double> arc_;
};

}  // namespace

EngraveTextOperatorStatus::~EngraveTextOperatorStatus() = default;

std::string EngraveTextOperatorStatus::ToString() const {
  switch (code) {
    case RemeshFailed: return "RemeshFailed";
    case RegionHasSelfIntersection: return "RegionHasSelfIntersection";
    case TextHasSelfIntersection: return "TextHasSelfIntersection";
    case BooleanFailed: return "BooleanFailed";
    default: return MeshOperatorStatus::ToString();
  }
}

MeshEngraveText::MeshEngraveText(std::shared_ptr<Tessel> mesh)
    : MeshConstOperator(std::move(mesh)),
      group_(std::make_shared<TextMeshGroup>()),
      generator_(std::make_shared<Generate3DText>()) {
  generator_->SetThickness(1.0);
}

MeshEngraveText::~MeshEngraveText() = default;

// The ray counts only while start_ or end_ is unset, since findPath prefers the stored ends.
void MeshEngraveText::SetRay(const Vector3d& origin, const Vector3d& direction, const Vector3d& textDirection) {
  rayOrigin_ = origin;
  rayDirection_ = normalisedOrZero(direction);
  textDirection_ = normalisedOrZero(textDirection);
  placementDirty_ = true;
}

void MeshEngraveText::SetStartEnd(const alg::MeshFacePoint& start, const alg::MeshFacePoint& end) {
  bool changed = false;
  if (start != start_) {
    start_ = start;
    changed = true;
  }
  if (end != end_) {
    end_ = end;
    changed = true;
  }
  if (changed) placementDirty_ = true;
}

void MeshEngraveText::ClearStartEnd() {
  start_ = {};
  end_ = {};
  placementDirty_ = true;
}

void MeshEngraveText::SetText(const std::u32string& text) {
  text_ = text;
  textDirty_ = true;
}

void MeshEngraveText::SetSize(double size) {
  generator_->SetTextSize(size);
  textDirty_ = true;
}

void MeshEngraveText::SetThickness(double thickness) {
  // A change of sign alone, such as 1 to -1, keeps the letters and the placement: it only switches
  // UpdateMesh from union to difference.
  const bool regenerate = std::abs(thickness) != std::abs(thickness_);
  thickness_ = thickness;
  if (!regenerate) return;
  generator_->SetThickness(std::abs(thickness));
  textDirty_ = true;
}

void MeshEngraveText::SetLeftOffset(double offset) {
  // A non-finite offset or depth would move every text vertex to NaN.
  if (!std::isfinite(offset) || offset == leftOffset_) return;
  leftOffset_ = std::max(offset, 0.0);
  placementDirty_ = true;
}

void MeshEngraveText::SetDepth(double depth) {
  if (!std::isfinite(depth) || std::abs(depth) == depth_) return;
  depth_ = std::abs(depth);
  placementDirty_ = true;
}

void MeshEngraveText::SetPlacementMode(TextPlacementMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  placementDirty_ = true;
}

void MeshEngraveText::SetMaxPenetration(double penetration) {
  if (penetration == maxPenetration_) return;
  maxPenetration_ = penetration;
  placementDirty_ = true;
}

bool MeshEngraveText::LoadFont(const char* path) { return generator_->LoadFont(path); }
bool MeshEngraveText::LoadFont(const std::string& path) { return generator_->LoadFont(path); }

std::shared_ptr<Tessel> MeshEngraveText::GetTextMesh() {
  UpdateTextMesh();
  group_->Rebuild();
  return group_->GetCombinedMesh();
}

std::shared_ptr<Tessel> MeshEngraveText::GetTextMesh(int index) {
  UpdateTextMesh();
  if (index < 0 || index >= group_->Count()) return nullptr;
  return group_->GetTextMeshes()[size_t(index)]->GetOriginTessel(false);
}

std::shared_ptr<Tessel> MeshEngraveText::GetHitTextMesh() {
  UpdateRaycastHitMesh();
  return hitText_;
}

void MeshEngraveText::UpdateTextMesh() {
  if (!textDirty_) return;
  group_->Clear();
  for (std::shared_ptr<TextMesh>& mesh : generator_->GenerateTextMeshes(text_))
    if (mesh->PartCount() > 0) group_->Add(std::move(mesh));
  // Rebuilt even for a text without characters, so an old text never stays
  // behind as the combined mesh.
  group_->Rebuild();
  textDirty_ = false;
  // The placement and the placed copy belong to the old letters, so one is marked outdated and the
  // other dropped.
  placementDirty_ = true;
  hitText_.reset();
  placed_ = false;
  TimerSnapShot("Generate text meshes");
}

void MeshEngraveText::UpdateRaycastHitMesh() {
  UpdateTextMesh();
  if (!placementDirty_ || !mesh_) return;
  mesh_->GetAABBTree(true);
  // Cleared before the attempt, so a failed search is not repeated until something marks the
  // placement again. An earlier placement of the same text then stays in hitText_ with placed_
  // still true.
  placementDirty_ = false;
  UpdateTextMesh();
  group_->Rebuild();
  const std::shared_ptr<Tessel> combined = group_->GetCombinedMesh();
  if (!combined) return;
  if (!hitText_) hitText_ = std::make_shared<Tessel>(*combined);
  if (combined->ValidFaceCount() == 0) return;

  const Box3d box = combined->GetBoundBox();
  std::vector<alg::MeshFacePoint> points;
  if (!findPath(box.max.x - box.min.x + leftOffset_, points)) return;
  // place reads generated coordinates and overwrites them, so it needs a new copy; a mesh already
  // placed would be moved twice.
  hitText_ = std::make_shared<Tessel>(*combined);
  place(points);
  placed_ = true;
}

bool MeshEngraveText::findPath(double length, std::vector<alg::MeshFacePoint>& points) {
  const Tessel& mesh = *mesh_;
  alg::MeshFacePoint start = start_, end = end_;
  alg::SurfacePathResult path;
  if (start.valid() && end.valid()) {
    path = alg::computeGeodesicPath(mesh, start, end, alg::GeodesicPathApprox::FastMarching, 100);
    if (!path || path->empty()) return false;
  } else {
    // Only the shot uses `length`; between two stored ends the path is as long as the geodesic,
    // whatever the text width.
    RaycastHitInfo3d hit;
    if (!mesh.GetAABBTree(false).RaycastHit(rayOrigin_, rayDirection_, hit)) return false;
    start = alg::getMeshFacePoint(mesh, hit.face, hit.hitPoint);
    end = {};
    path = alg::computeGeodsicShootingPath(mesh, start, end, textDirection_, length);
    if (!path || path->empty()) return false;
    // A shot stopped by a boundary edge ends on its last crossing.
    if (!end.valid()) end = alg::MeshFacePoint(path->back());
    start_ = start;
    end_ = end;
  }
  points.clear();
  points.reserve(path->size() + 2);
  // The path holds edge crossings only, so both ends are added. When the end is the last crossing
  // itself, the zero-length segment takes its axes from the frame before it in PathFrames.
  points.push_back(start);
  for (const alg::MeshEdgePoint& e : *path) points.emplace_back(e);
  points.push_back(end);
  return true;
}

void MeshEngraveText::place(const std::vector<alg::MeshFacePoint>& points) {
  const Tessel& mesh = *mesh_;
  std::vector<Vector3d> positions, normals;
  for (const alg::MeshFacePoint& q : points) {
    positions.push_back(alg::facePoint(mesh, q));
    normals.push_back(alg::pseudonormal(mesh, q));
  }
  // findPath gives at least three points, so there is a frame for lookup to return.
  const PathFrames frames(positions, normals);

  const Box3d box = group_->GetCombinedMesh()->GetBoundBox();
  // Text x minus h is the arc position: with the box starting at x = 1 and an offset of 0.5, h is
  // 0.5 and the leftmost vertex lands 0.5 along the path.
  const double h = box.min.x - leftOffset_;
  const double midY = (box.min.y + box.max.y) / 2;
  // Depth 0.5 gives d = 0.2 with a limit of 0.2, and stays 0.5 with a limit of 2 or -1; a NaN
  // limit fails the test and counts as none. Text at z = d lands level with the path.
  const double d = maxPenetration_ >= 0 && maxPenetration_ < depth_ ? maxPenetration_ : depth_;

  Tessel& text = *hitText_;
  const std::vector<std::shared_ptr<TextMesh>>& characters = group_->GetTextMeshes();
  for (size_t c = 0; c < characters.size(); ++c) {
    TextMesh& character = *characters[c];
    // Per-character placement: one frame at the character's centre, the
    // tangent made perpendicular to that frame's normal.
    double cu = 0;
    size_t ck = 0;
    Vector3d along;
    if (mode_ != PlaceVertices) {
      const Box3d cb = character.GetBounds();
      // One centre and one frame serve the whole character, so it does not bend: with h = 0.5 and
      // bounds from x = 3 to 5, cu is 3.5 and a vertex at x = 5 goes 1 in the direction of
      // `along`.
      cu = (cb.min.x + cb.max.x) / 2 - h;
      ck = frames.lookup(cu);
      const Frame& f = frames.frame(ck);
      along = f.tangent - dot(f.normal, f.tangent) * f.normal;
      // A tangent parallel to the normal leaves nothing to normalise; the raw tangent then serves.
      along = along.lengthSq() >= 1e-18 ? along.normalized() : f.tangent;
    }
    for (const VertId local : character.TargetVertexIter(TextMesh::All)) {
      const VertId v = group_->CombinedVertexId(int(c), local);
      if (!text.Valid(v)) continue;
      const Vector3d p = text.GetVertex(v);
      if (mode_ == PlaceVertices) {
        const double u = p.x - h;
        const size_t k = frames.lookup(u);
        const Frame& f = frames.frame(k);
        text.SetVertex(v, f.origin + (u - frames.arc(k)) * f.tangent + (p.y - midY) * f.side + (p.z - d) * f.normal);
      } else {
        const Frame& f = frames.frame(ck);
        text.SetVertex(v, f.origin + (cu - frames.arc(ck)) * f.tangent + (p.x - h - cu) * along +
                              (p.y - midY) * f.side + (p.z - d) * f.normal);
      }
    }
  }
}

std::unique_ptr<MeshOperatorStatus> MeshEngraveText::UpdateMesh(ProgressFn progress) {
  // Both refusals return before engraved_ is touched, so it still holds the result of the run
  // before.
  if (auto refused = refuseParameter("MeshEngraveText", finiteFault("thickness", thickness_))) return refused;
  if (auto refused = refuseNonFinite(*mesh_, "MeshEngraveText")) return refused;
  TimerStart("MeshEngraveText");
  UpdateRaycastHitMesh();
  if (progress) progress(0.1f);
  // Set ahead of the checks so that each failure below leaves a plain copy of the input; the
  // boolean writes to `result`, which replaces the copy only on success.
  engraved_ = std::make_shared<Tessel>(*mesh_);
  // Without text on the surface there is nothing to join; the text would
  // otherwise be joined where it was generated.
  if (!placed_ || !hitText_ || hitText_->ValidFaceCount() == 0)
    return engraveStatus(MeshOperatorStatus::InvalidParameter);
  if (MeshUtils::HasSelfIntersection(*hitText_))
    return engraveStatus(EngraveTextOperatorStatus::TextHasSelfIntersection);

  std::shared_ptr<Tessel> result;
  const ProgressFn boolProgress = subprogress(progress, 0.2f, 0.8f);
  const bool joined = thickness_ < 0
                          ? MeshUtils::BooleanDifference(*engraved_, *hitText_, result, nullptr, boolProgress)
                          : MeshUtils::BooleanUnion(*engraved_, *hitText_, result, nullptr, boolProgress);
  if (!joined || !result) return engraveStatus(EngraveTextOperatorStatus::BooleanFailed);
  engraved_ = std::move(result);
  if (progress) progress(0.8f);
  TimerSnapShot("boolean submesh with text");
  if (progress) progress(1.0f);
  TimerSnapShot("append submesh");
  return engraveStatus(MeshOperatorStatus::Success);
}

}  // namespace wold
