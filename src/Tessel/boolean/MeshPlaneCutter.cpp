/*
 * Cuts a copy of a mesh by a plane and sorts the resulting faces into a positive and a negative
 * list. The update gives each vertex a side, files the faces lying on one side, splits the edges
 * whose ends lie on opposite sides, and files the pieces. The two lists, their counts and the copy
 * are the state that the later calls read, so a plane has to be set and an update run before a
 * part can be had. Parts are built from that state on first demand and kept until the next update.
 */
#include "Tessel/boolean/MeshPlaneCutter.h"

#include <cmath>
#include <cstdlib>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshCompact.h"
#include "Tessel/repair/MeshExtraction.h"

namespace wold {

namespace {

// An absolute tolerance on n . x - d, so it is a distance only for a unit normal: with a normal of
// length 2 the band is 5e-7 wide on each side.
constexpr double kOnPlane = 1e-6;

// A NaN fails both comparisons and reads as 0, on the plane.
int sideOf(double v) { return v > kOnPlane ? 1 : (v < -kOnPlane ? -1 : 0); }

// The edges of the face whose ends lie on opposite sides.
template <class Mark>
void markCrossedEdges(const Tessel& mesh, FaceId f, const WoldVector<int, VertId>& sides, const Mark& mark) {
  // The product is negative only for sides 1 and -1. An edge that merely touches the plane gives 0
  // and is not split, which avoids slivers at a vertex already on the plane.
  for (const EdgeId e : mesh.GetFaceEdgesUnsafe(f)) {
    const HEdgeId h = hedgeOf(e, 0);
    if (sides[mesh.HEOrg(h)] * sides[mesh.HEDest(h)] < 0) mark(e);
  }
}

}  // namespace

PlaneCutterOperatorStatus::~PlaneCutterOperatorStatus() = default;

std::string PlaneCutterOperatorStatus::ToString() const {
  return code == NeedSetPlane ? "NeedSetPlane" : MeshOperatorStatus::ToString();
}

MeshPlaneCutter::MeshPlaneCutter(std::shared_ptr<Tessel> mesh) : MeshConstOperator(std::move(mesh)) {}
MeshPlaneCutter::~MeshPlaneCutter() = default;

void MeshPlaneCutter::SetPlane(const Plane3d& plane) {
  plane_ = plane;
  planeSet_ = true;
}

void MeshPlaneCutter::SetPlane(const Vector3d& normal, const Vector3d& point) {
  plane_ = Plane3d(normal, point);
  planeSet_ = true;
}

// Works on the sum of the three sides: (1, 1, 0) and (1, 0, 0) are positive, (1, 1, -1) is
// crossing, (1, 0, -1) and (0, 0, 0) give 0.
int MeshPlaneCutter::WhatKindOfTriangleCut(VertId a, VertId b, VertId c, const WoldVector<int, VertId>& sides) {
  const int sa = sides[a], sb = sides[b], sc = sides[c];
  const int s = sa + sb + sc;
  if (s == 0) return 0;
  if (s >= 2) return 1;
  if (s <= -2) return 2;
  // A sum of 1 or -1 comes either from one corner off the plane, as in (1, 0, 0), or from three
  // corners off it, as in (1, 1, -1). The absolute sum, 1 against 3, tells them apart.
  if (std::abs(sa) + std::abs(sb) + std::abs(sc) == 1) return s == 1 ? 1 : 2;
  return 3;
}

std::unique_ptr<MeshOperatorStatus> MeshPlaneCutter::UpdateMesh(ProgressFn) {
  if (!planeSet_) return std::make_unique<PlaneCutterOperatorStatus>(PlaneCutterOperatorStatus::NeedSetPlane);
  // The old parts must go first: buildPart keeps a part that exists, so it would otherwise hand
  // out the previous cut.
  cutting_ = false;
  positivePart_.reset();
  negativePart_.reset();
  cutCopy_ = std::make_shared<Tessel>(*mesh_);
  if (!cutCopy_->IsCompact()) MeshCompact(cutCopy_).Update({});
  Tessel& m = *cutCopy_;

  // Leaves room for one new vertex per edge, since each marked edge is split at most once.
  WoldVector<int, VertId> sides(m.RawVertexCount() + m.RawEdgeCount(), 0);
  for (size_t v = 0; v < m.RawVertexCount(); ++v)
    sides[VertId(int(v))] = sideOf(dot(plane_.normal, m.GetVertex(VertId(int(v)))) - plane_.d);

  positiveFaces_.clear();
  negativeFaces_.clear();
  positiveCount_ = negativeCount_ = 0;
  FaceBitSet positive(m.RawFaceCount()), negative(m.RawFaceCount());
  EdgeBitSet split(m.RawEdgeCount());
  const auto mark = [&](EdgeId e) { split.set(e); };
  // Files a face wholly on one side; answers its kind of cut.
  const auto sort = [&](FaceId f) {
    const Index<VertId, 3>& c = m.GetFaceVertsUnsafe(f);
    const int kind = WhatKindOfTriangleCut(c[0], c[1], c[2], sides);
    if (kind == 1) {
      positive.set(f);
      ++positiveCount_;
    } else if (kind == 2) {
      negative.set(f);
      ++negativeCount_;
    }
    return kind;
  };
  for (const FaceId f : m.GetValidFaces()) {
    switch (sort(f)) {
      case 1:
      case 2:
        break;
      case 3:
        cutting_ = true;
        markCrossedEdges(m, f, sides, mark);
        break;
      default:
        // One corner on the plane between the other two: split it there too,
        // or it would belong to neither part.
        markCrossedEdges(m, f, sides, mark);
        break;
    }
  }

  // Collected with repeats, because a face crossed on two edges is divided twice.
  std::vector<FaceId> affected;
  for (const EdgeId e : split) {
    const HEdgeId h = hedgeOf(e, 0);
    const double sa = dot(plane_.normal, m.HEOrgPos(h)) - plane_.d;
    const double sb = dot(plane_.normal, m.HEDestPos(h)) - plane_.d;
    SplitEdgeInfo info;
    // The parameter is the share of the edge before the plane: distances 3 and -1 give 0.75. The
    // denominator cannot vanish, as both ends were found outside the tolerance band.
    if (m.SplitEdge(e, info, std::abs(sa) / (std::abs(sa) + std::abs(sb))) != MeshResult::Ok) continue;
    for (const FaceId f : {info.newT1, info.newT2, info.t1, info.t2})
      if (f.isValid()) affected.push_back(f);
    if (info.s.isValid()) {
      if (size_t(info.s.id) >= sides.size()) sides.resize(size_t(info.s.id) + 1, 0);
      // The new vertex counts as on the plane, so the other corners alone decide the side of each
      // piece.
      sides[info.s] = 0;
    }
  }

  // Splitting has added faces with ids beyond the first sizes, and sort sets bits by face id.
  positive.resize(m.RawFaceCount());
  negative.resize(m.RawFaceCount());
  FaceBitSet seen(m.RawFaceCount());
  for (const FaceId f : affected) {
    // Without this test a repeated face would be counted twice. Faces beside a split edge had
    // corners on both sides, so the first pass did not count them.
    if (seen.test(f) || !m.Valid(f)) continue;
    seen.set(f);
    if (const int kind = sort(f); kind != 1 && kind != 2) {
      positive.set(f);
      negative.set(f);
      logError("MeshPlaneCutter::UpdateMesh() - Error in triangle cut");
    }
  }
  positiveFaces_.assign(positive.begin(), positive.end());
  negativeFaces_.assign(negative.begin(), negative.end());
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

bool MeshPlaneCutter::selectsPositive(CutMode mode) const {
  switch (mode) {
    case CutMode::Positive: return true;
    case CutMode::Negative: return false;
    // Size means the number of faces after the cut, not area or volume.
    case CutMode::Biggest: return positiveCount_ > negativeCount_;
    case CutMode::Smallest: return positiveCount_ < negativeCount_;
  }
  return true;
}

std::shared_ptr<Tessel> MeshPlaneCutter::GetCachedMesh(CutMode mode) const {
  const int m = int(mode);
  if (m < 0 || m > 3) return nullptr;
  return selectsPositive(mode) ? positivePart_ : negativePart_;
}

void MeshPlaneCutter::buildPart(bool positive) {
  std::shared_ptr<Tessel>& part = positive ? positivePart_ : negativePart_;
  if (part || !cutCopy_) return;
  // With nothing counted on the other side the whole copy serves as the part, including faces
  // lying in the plane, which are in neither list.
  if ((positive ? negativeCount_ : positiveCount_) == 0)
    part = std::make_shared<Tessel>(*cutCopy_);
  else
    part = ExtractMeshByFaces(*cutCopy_, positive ? positiveFaces_ : negativeFaces_, nullptr, nullptr);
}

void MeshPlaneCutter::UpdateCachedMesh(CutMode mode) {
  if (positiveCount_ == 0 && negativeCount_ == 0) return;
  const int m = int(mode);
  buildPart(m < 0 || m > 3 || selectsPositive(mode));
}

std::shared_ptr<Tessel> MeshPlaneCutter::GetOppositeMesh() {
  const int m = int(mode_);
  if (m < 0 || m > 3) return nullptr;
  bool positive = false;
  switch (mode_) {
    case CutMode::Positive: positive = false; break;
    case CutMode::Negative: positive = true; break;
    // The comparison is the reverse of selectsPositive: with 4 positive and 7 negative faces,
    // Biggest selects the negative part and this gives the positive one.
    case CutMode::Biggest: positive = positiveCount_ < negativeCount_; break;
    case CutMode::Smallest: positive = positiveCount_ > negativeCount_; break;
  }
  if (positiveCount_ != 0 || negativeCount_ != 0) buildPart(positive);
  return positive ? positivePart_ : negativePart_;
}

}  // namespace wold
