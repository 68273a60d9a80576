#include "Tessel/volume/MeshUndercut.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/math/VectorMath.h"
#include "Tessel/remesh/MeshConstraintUtil.h"
#include "Tessel/remesh/MeshRemesherPro.h"
#include "Tessel/repair/DSubMesh.h"
#include "Tessel/repair/MeshClean.h"
#include "Tessel/repair/MeshCompact.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "Tessel/smooth/MeshSmoother.h"

namespace wold {

namespace {

constexpr double kOriginShift = 0.001;  // keeps a ray from meeting the faces at its own origin
constexpr double kTrialShrink = 0.7;
constexpr int kTrials = 7;
constexpr int kLastPass = 9;
constexpr int kLatePass = 6;  // from this pass on a moved vertex is not tried again in the stage
constexpr int kStages = 3;
constexpr int kRemeshIterations = 10;
constexpr double kFinalSmoothFactor = 0.01;
constexpr double kCleanHolePerimeter = 20.0;

// Ray tests against the mesh as it was at the last rebuild; the tree lives
// only as long as the run.
class Visibility {
 public:
  Visibility(const Tessel& mesh, const Vector3d& d) : mesh_(mesh), d_(d) {}

  void rebuild() { tree_ = std::make_unique<MeshAABBTree>(mesh_, false); }

  bool hidden(const Vector3d& p) const {
    return tree_->FindNearestHitTriangle(Ray3d(p - kOriginShift * d_, -d_), DBL_MAX).isValid();
  }

  // The valid vertices whose current position is hidden, ascending.
  std::vector<VertId> hiddenVertices() const {
    const int n = int(mesh_.RawVertexCount());
    std::vector<char> flag(size_t(n), 0);
    Parallel::For(0, n, Parallel::CallSimplyMaker{}, [&](int i) {
      const VertId v(i);
      if (mesh_.Valid(v) && hidden(mesh_.GetVertexUnsafe(v))) flag[size_t(i)] = 1;
    });
    std::vector<VertId> out;
    for (int i = 0; i < n; ++i)
      if (flag[size_t(i)]) out.emplace_back(i);
    return out;
  }

 private:
  const Tessel& mesh_;
  Vector3d d_;
  std::unique_ptr<MeshAABBTree> tree_;
};

// Mean over the valid faces with a hidden corner of their mean edge length,
// in single precision as the step lengths have always been derived.
float meanEdgeOfHiddenFaces(const Tessel& mesh, const std::vector<VertId>& hidden) {
  std::vector<char> mark(mesh.RawVertexCount(), 0);
  for (VertId v : hidden) mark[size_t(v.id)] = 1;
  float sum = 0.0f;
  int count = 0;
  const int tn = int(mesh.RawFaceCount());
  for (int i = 0; i < tn; ++i) {
    const FaceId f(i);
    if (!mesh.Valid(f)) continue;
    const auto c = mesh.GetFaceVertsUnsafe(f);
    if (mark[size_t(c[0].id)] + mark[size_t(c[1].id)] + mark[size_t(c[2].id)] < 1) continue;
    const Vector3d a = mesh.GetVertexUnsafe(c[0]), b = mesh.GetVertexUnsafe(c[1]), d = mesh.GetVertexUnsafe(c[2]);
    const float l1 = float(distance(a, b)), l2 = float(distance(b, d)), l3 = float(distance(d, a));
    sum += (l1 + l2 + l3) / 3.0f;
    ++count;
  }
  return sum / float(count);
}

void smoothVertices(const std::shared_ptr<Tessel>& mesh, const std::vector<VertId>& targets, double factor) {
  MeshSmoother smoother(mesh);
  smoother.SetTargetVertex(targets);
  smoother.SetSmoothFactor(factor);
  smoother.Update({});
}

// One pass's ray tests and moves; answers the moved vertices, ascending.
// All trials read the mesh as it was before the first move.
std::vector<VertId> pushAlongNormals(Tessel& mesh, const Visibility& vis, const std::vector<VertId>& targets,
                                     double step) {
  struct Trial {
    Vector3d p, n;
    double length = -1.0;  // negative: no trial point was hidden
  };
  std::vector<Trial> trials(targets.size());
  Parallel::For(size_t(0), targets.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    Trial& t = trials[i];
    t.n = mesh.GetVertexNormal(targets[i]);
    t.p = mesh.GetVertex(targets[i]);
    double length = step;
    for (int k = 0; k < kTrials; ++k, length *= kTrialShrink) {
      if (vis.hidden(t.p + length * t.n)) {
        t.length = length;
        break;
      }
    }
  });
  std::printf("=== move vertices (Set Pos)...\n");
  std::vector<VertId> moved;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (trials[i].length < 0.0) continue;
    mesh.SetVertex(targets[i], trials[i].p + trials[i].length * trials[i].n);
    moved.push_back(targets[i]);
  }
  return moved;
}

// Remeshes the faces around the vertices of `region` that are still in use,
// the border of that patch held fixed.
void remeshRegion(const std::shared_ptr<Tessel>& mesh, const std::vector<VertId>& region, double smoothFactor) {
  MeshVertexSelection verts(mesh);
  for (VertId v : region)
    if (mesh->Valid(v)) verts.Select(v, false);
  const auto faces = MeshFaceSelection::GenerateFromVertexSel(verts, 1);
  std::cout << "Fsel count: " << faces->Count() << std::endl;
  if (faces->Count() == 0) return;
  DSubMesh sub(mesh);
  sub.BuildSubMesh(*faces, true);
  MeshRemesherPro remesher(sub.GetSubMesh());
  remesher.CreateConstraint();
  MeshConstraintUtil::FixAllBoundaryEdges(*remesher.Constraint(), *sub.GetSubMesh());
  double minLength = 0.0, maxLength = 0.0, meanLength = 0.0;
  MeshUtils::ComputeEdgeLength(*mesh, minLength, maxLength, meanLength);
  remesher.SetTargetEdgeLength(meanLength);
  remesher.SetPreventNormalFlips(true);
  remesher.SetSmoothFactor(smoothFactor);
  remesher.SetIteration(kRemeshIterations);
  // The refiners stop on a TRUE answer: this poll never stops the remesh.
  remesher.Update([](float) { return false; });
  sub.MergingSubMesh(true);
}

void runStages(const std::shared_ptr<Tessel>& mesh, Visibility& vis, const std::vector<VertId>& firstHidden) {
  const float average = meanEdgeOfHiddenFaces(*mesh, firstHidden);
  std::printf("AVG: %g\n", double(average));
  std::vector<VertId> hidden = firstHidden;
  for (int j = 0; j < kStages; ++j) {
    if (j >= 1) {
      vis.rebuild();
      hidden = vis.hiddenVertices();
    }
    std::printf("===========================\n");
    std::printf("STAGE %d/3 Start\n", j + 1);
    std::printf("===========================\n");
    const double step = j < 2 ? double(average * 0.5f) : double(average * 0.25f);
    const double factor = j < 2 ? 1.0 : 0.5;
    std::vector<VertId> targets = hidden;
    for (int k = 0;; ++k) {
      std::printf("=== Smooth...\n");
      smoothVertices(mesh, targets, factor);
      std::printf("=== Raycast...\n");
      vis.rebuild();
      std::vector<VertId> moved = pushAlongNormals(*mesh, vis, targets, step);
      if (k >= kLatePass) moved.clear();
      targets = std::move(moved);
      if (k == kLastPass || targets.empty()) break;
      std::printf("=== END iter: %d, moveDist: %g, targetNum: %d\n\n", k, step, int(targets.size()));
    }
    remeshRegion(mesh, firstHidden, factor);
    if (targets.empty()) std::printf("=== EMPTY !!!!! break\n");
  }
}

}  // namespace

MeshUndercut::MeshUndercut(std::shared_ptr<Tessel> mesh, const Vector3d& direction)
    : MeshOperator(std::move(mesh)), direction_(direction) {
  if (!mesh_) throw std::invalid_argument("mesh must be not null");
}

MeshUndercut::~MeshUndercut() = default;

std::unique_ptr<MeshOperatorStatus> MeshUndercut::UpdateMesh(ProgressFn progress) {
  // Held for the run so a host cannot drop its viewer while the run is on.
  const auto viewer = GetDebugViewer();
  if (progress) progress(0.1f);
  std::printf("---START---\n");
  std::printf("DIR: %g, %g, %g\n", direction_.x, direction_.y, direction_.z);
  const Vector3d d = unitDirection(direction_);
  // A zero direction would cast rays that have none.
  if (!std::isfinite(d.lengthSq()) || d.lengthSq() == 0.0)
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidParameter);
  try {
    Visibility vis(*mesh_, d);
    vis.rebuild();
    std::printf("vn tn : %d, %d\n", int(mesh_->RawVertexCount()), int(mesh_->RawFaceCount()));
    const std::vector<VertId> firstHidden = vis.hiddenVertices();
    if (progress) progress(0.2f);
    // Without hidden vertices the stages have nothing to work on and no step
    // length to derive.
    if (!firstHidden.empty()) runStages(mesh_, vis, firstHidden);
    std::printf("=== Final smooth...\n");
    MeshSmoother smoother(mesh_);
    smoother.SetSmoothFactor(kFinalSmoothFactor);
    smoother.Update({});
    MeshCompact(mesh_).Update({});
    MeshClean clean(mesh_);
    clean.maxHolePerimeter = kCleanHolePerimeter;
    clean.Update({});
  } catch (const std::exception& e) {
    // Inner edits throw only on an inconsistent mesh.
    logError("MeshUndercut: {}", e.what());
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  }
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

}  // namespace wold
