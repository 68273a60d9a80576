/*
 * Carries out one step of a sculpting stroke. A ray cast finds the face under the cursor, a front
 * of surface distances grown from that hit selects the patch, and the patch is pushed, remeshed
 * and smoothed in place. The first step that hits also records the mesh's mean edge length and, in
 * the flat modes, a limiting plane, and later steps reuse both until StopBrushing. The ray cast,
 * region and fold handling are free functions that take the mesh as an argument, while
 * MeshBrushing holds the stroke's state between steps.
 */
#include "Tessel/smooth/MeshBrushing.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/smooth/MeshSmoother.h"
#include "Tessel/geometry/FoldGuard.h"

namespace wold {

namespace {

// With a unit ray direction, a vertex of weight 1 moves by 0.2 x power in one step.
constexpr double kStepScale = 0.2;
constexpr double kPlaneTolerance = 1e-6;

double falloff(double distance, double radius) {
  // A zero radius leaves only vertices at distance 0 in the patch; they get
  // the full weight instead of 0 / 0.
  if (!(radius > 0)) return distance <= 0 ? 1.0 : 0.0;
  const double r = distance / radius;
  // At distance 1 of radius 2, r is 0.5 and the weight 0.75. It reaches 0 at the rim, so the
  // pushed patch joins its surroundings without a step. The clamp stops distances past the radius
  // from giving a negative weight, which would push backwards.
  return std::clamp(1 - r * r, 0.0, 1.0);
}

std::unique_ptr<MeshOperatorStatus> brushStatus(int code) { return std::make_unique<BrushOperatorStatus>(code); }

}  // namespace

BrushOperatorStatus::~BrushOperatorStatus() = default;

std::string BrushOperatorStatus::ToString() const {
  switch (code) {
    case BrushNoHit: return "BrushNoHit";
    case BrushNotStarted: return "BrushNotStarted";
    case BrushRayNotSet: return "BrushRayNotSet";
    case InvalidBrush: return "InvalidBrush";
    default: return MeshOperatorStatus::ToString();
  }
}

bool computeHitInfo(const Tessel& mesh, const Ray3d& ray, RaycastHitInfo3d& hit) {
  // Either way only narrows the candidates; the answer is the one a scan of
  // every face in id order gives, so ties still go to the lowest face id.
  // A stroke step leaves the tree stale, and rebuilding it costs some 30
  // times a parallel test of every face, so a stale tree is not rebuilt.
  std::vector<FaceId> candidates;
  if (mesh.HasCurrentAABBTree()) {
    mesh.GetAABBTree(false).FindAllHitTriangles(ray, candidates);
    // Id order is what lets the strict comparison below settle ties.
    std::sort(candidates.begin(), candidates.end());
  } else {
    FaceBitSet hitFaces = mesh.GetValidFaces();
    BitSetParallelFor(mesh.GetValidFaces(), [&](FaceId f) {
      RaycastHitInfo3d h;
      if (!mesh.Raycast(f, ray, h)) hitFaces.reset(f);
    });
    for (FaceId f : hitFaces) candidates.push_back(f);
  }
  double best = DBL_MAX;
  for (FaceId f : candidates) {
    RaycastHitInfo3d h;
    // Strictly nearer only: if faces 3 and 8 share an edge and are both hit at distance 5, face 3
    // comes first and stays.
    if (mesh.Raycast(f, ray, h) && h.distance < best) {
      best = h.distance;
      hit = std::move(h);
    }
  }
  return best != DBL_MAX;
}

VertBitSet computeBrushRegion(const Tessel& mesh, double radius, WoldVector<double, VertId> distances) {
  const VertBitSet& valid = mesh.GetValidVerts();
  VertBitSet region = valid;
  BitSetParallelFor(valid, [&](VertId v) {
    // The size test must come before the lookup. A NaN distance fails the comparison and drops out
    // as well.
    const bool inside = size_t(v.id) < distances.size() && distances[v] <= radius;
    if (!inside) region.reset(v);
  });
  return region;
}

void moveBrushVertices(Tessel& mesh, const VertBitSet& region, const WoldVector<double, VertId>& distances,
                       double radius, const Vector3d& offset, const Plane3d* plane) {
  FoldGuard guard;
  for (VertId v : region) {
    if (size_t(v.id) >= distances.size() || !mesh.Valid(v)) continue;
    // The guard needs the position from before the move, so this comes ahead of the first
    // SetVertex.
    guard.add(v, mesh.GetVertex(v));
    const double w = falloff(distances[v], radius);
    const Vector3d q = mesh.GetVertex(v) + offset * w * kStepScale;
    mesh.SetVertex(v, q);
    if (!plane) continue;
    // Measured after the push, so a vertex that was already beyond the plane is pulled back too,
    // even at weight 0. With s = 0.05 it moves 0.05 against the unit normal.
    const double s = plane->distance(q);
    if (s > kPlaneTolerance) mesh.SetVertex(v, q - plane->normal * s);
  }
  // Uneven moves on a steep flank can turn faces over: those are shortened.
  guard.undo(mesh);
}

MeshBrushing::~MeshBrushing() = default;

void MeshBrushing::SetPower(double power) { power_ = power > 0 ? std::min(power, 1.0) : 0.0; }

void MeshBrushing::SetRadius(double radius) { radius_ = radius > 0 ? radius : 0.0; }

void MeshBrushing::SetRay(const Vector3d& origin, const Vector3d& direction) {
  rayOrigin_ = origin;
  rayDirection_ = direction.normalized();
}

// Since the ray is zeroed, SetRay has to be called again before the next stroke can begin. Mode,
// power and radius carry over.
void MeshBrushing::StopBrushing() {
  started_ = false;
  initialised_ = false;
  plane_.reset();
  rayOrigin_ = {};
  rayDirection_ = {};
}

std::unique_ptr<MeshOperatorStatus> MeshBrushing::UpdateMesh(ProgressFn) {
  // SetRadius lets infinity through; it is refused here, before the radius bounds the growth of
  // the front.
  if (auto refused = refuseParameter("MeshBrushing", finiteFault("radius", radius_))) return refused;
  if (auto refused = refuseNonFinite(*mesh_, "MeshBrushing")) return refused;
  auto status = BrushStartInit();
  if (status->IsFailed()) return status;
  return UpdateBrushMesh();
}

// Succeeds at once when the stroke is already set up. A miss records nothing, so the next step
// tries again.
std::unique_ptr<MeshOperatorStatus> MeshBrushing::BrushStartInit() {
  if (!started_) return brushStatus(BrushOperatorStatus::BrushNotStarted);
  if (initialised_) return std::make_unique<MeshOperatorStatus>(0);
  if (rayOrigin_ == Vector3d() || rayDirection_ == Vector3d()) return brushStatus(BrushOperatorStatus::BrushRayNotSet);
  RaycastHitInfo3d hit;
  if (!computeHitInfo(*mesh_, Ray3d(rayOrigin_, rayDirection_), hit)) return brushStatus(BrushOperatorStatus::BrushNoHit);
  double minLength = 0, maxLength = 0, meanLength = 0;
  MeshUtils::ComputeEdgeLength(*mesh_, minLength, maxLength, meanLength);
  // Measured before the first push. A mean taken afresh at each step would let the remeshing
  // target drift as the patch stretches.
  strokeEdgeLength_ = meanLength;
  // With a hit at z = 10, direction (0, 0, -1) and power 0.5, RaiseFlat puts the plane at z = 10.5
  // facing up and DigFlat at z = 9.5 facing down. A new plane object is made each time, so a brush
  // copy sharing the old one keeps it.
  if (mode_ == RaiseFlat)
    plane_ = std::make_shared<Plane3d>(-rayDirection_, hit.hitPoint - power_ * rayDirection_);
  else if (mode_ == DigFlat)
    plane_ = std::make_shared<Plane3d>(rayDirection_, hit.hitPoint + power_ * rayDirection_);
  else
    plane_.reset();
  initialised_ = true;
  return std::make_unique<MeshOperatorStatus>(0);
}

std::unique_ptr<MeshOperatorStatus> MeshBrushing::UpdateBrushMesh() {
  TimerStart("MeshBrushing");
  Tessel& mesh = *mesh_;
  RaycastHitInfo3d hit;
  // Cast again at each step, because the ray and the surface may both have changed since the
  // stroke began.
  const bool found = computeHitInfo(mesh, Ray3d(rayOrigin_, rayDirection_), hit);
  TimerSnapShot("compute raycast");
  if (!found) return brushStatus(BrushOperatorStatus::BrushNoHit);

  alg::SurfaceDistancePropagator front(mesh);
  front.setMaxVertUpdates(3);
  front.addStartFacePoint(alg::getMeshFacePoint(mesh, hit.face, hit.hitPoint));
  while (front.topKey() < radius_) front.advance();
  const WoldVector<double, VertId> distances(front.takeDistances());
  const VertBitSet region = computeBrushRegion(mesh, radius_, distances);
  FaceBitSet regionFaces = alg::getIncidentFaces(mesh, region);
  TimerSnapShot("compute region");
  // Happens when the radius is shorter than the way to the nearest vertex, for example 0.1 inside
  // a face whose corners are 1 away. Nothing has been moved yet.
  if (regionFaces.none()) return brushStatus(BrushOperatorStatus::BrushNoHit);

  // Relax and values outside the enum skip the push but still remesh and smooth.
  if (mode_ >= Raise && mode_ <= DigFlat) {
    const bool raise = mode_ == Raise || mode_ == RaiseFlat;
    const Vector3d offset = (raise ? -power_ : power_) * rayDirection_;
    moveBrushVertices(mesh, region, distances, radius_, offset, plane_.get());
    TimerSnapShot("move vertices");
  }

  TesselRemesher remesher(mesh_);
  remesher.SetTargetEdgeLen(strokeEdgeLength_);
  // Passed by address and read again after the run to choose the smoothing targets, so the set
  // must outlive the remesher.
  remesher.SetRegion(&regionFaces);
  remesher.Update({});
  TimerSnapShot("remesh");

  VertBitSet targets = alg::getIncidentVerts(mesh, regionFaces);
  targets &= mesh.GetValidVerts();
  MeshSmoother smoother(mesh_);
  smoother.SetSmoothIteration(1);
  // Power 0.5 gives a factor of 0.25. In Relax mode this is the only place where power acts.
  smoother.SetSmoothFactor(power_ * 0.5);
  smoother.SetTargetVertex(targets);
  smoother.Update({});
  TimerSnapShot("smooth");
  return std::make_unique<MeshOperatorStatus>(0);
}

}  // namespace wold
