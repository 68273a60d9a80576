#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/RaycastHitInfo3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class MeshFaceSelection;

class TESSEL_API BrushOperatorStatus : public MeshOperatorStatus {
 public:
  // InvalidBrush is part of the vocabulary hosts know; no brush run answers it.
  enum : int { BrushNoHit = 1000, BrushNotStarted = 1001, BrushRayNotSet = 1002, InvalidBrush = 1003 };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~BrushOperatorStatus() override;
  // "BrushNoHit", "BrushNotStarted", "BrushRayNotSet", "InvalidBrush", else
  // the base texts.
  std::string ToString() const override;
};

// The interactive sculpting brush. Per cursor event the host sets the ray and
// runs Update: the patch within a geodesic radius of the ray's hit is pushed
// along the ray or against it with a falloff (at most 0.2 x power a step),
// optionally held behind a plane fixed at stroke start, then remeshed to the
// edge length the mesh had at stroke start and smoothed once. A step that
// cannot start (not started 1001, ray unset 1002, nothing under the cursor
// or an empty patch 1000) leaves the mesh unchanged; nothing is undone later.
// Not for use from two threads at once.
class TESSEL_API MeshBrushing : public MeshOperator {
 public:
  // Any other value behaves like Relax. The flat modes stop the surface at a
  // plane `power` beyond the stroke-start hit point, facing the push.
  enum BrushMode : int32_t { Relax = 0, Raise = 1, Dig = 2, RaiseFlat = 3, DigFlat = 4 };

  explicit MeshBrushing(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  // Copies share the mesh and the stroke plane.
  MeshBrushing(const MeshBrushing&) = default;
  MeshBrushing(MeshBrushing&&) = default;
  MeshBrushing& operator=(const MeshBrushing&) = default;
  MeshBrushing& operator=(MeshBrushing&&) = default;
  ~MeshBrushing() override;

  // Clamped to [0, 1]; NaN counts as 0.
  void SetPower(double power);
  double GetPower() const { return power_; }
  // A negative (or NaN) radius becomes 0.
  void SetRadius(double radius);
  double GetRaidus() const { return radius_; }
  // The direction is stored normalised (a zero direction stays zero). An
  // origin at exactly (0, 0, 0) counts as unset when a stroke starts.
  void SetRay(const Vector3d& origin, const Vector3d& direction);
  // Stored unchecked; acts from the next step on.
  void SetMode(BrushMode mode) { mode_ = mode; }
  BrushMode GetMode() const { return mode_; }

  void StartBrushing() { started_ = true; }
  // Ends the stroke: drops the plane and zeroes the ray. The stroke edge
  // length stays.
  void StopBrushing();
  bool IsBrushingStarted() const { return started_; }
  // No selection of brushed faces is kept: null in every state.
  std::shared_ptr<MeshFaceSelection> BrushedFaces() const { return nullptr; }

 protected:
  // One stroke step; progress is not used.
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
  // Fixes the stroke edge length and plane at the first step that hits.
  std::unique_ptr<MeshOperatorStatus> BrushStartInit();
  std::unique_ptr<MeshOperatorStatus> UpdateBrushMesh();

 private:
  bool started_ = false;
  bool initialised_ = false;
  BrushMode mode_ = Relax;
  double power_ = 0.5;
  double radius_ = 2.0;
  Vector3d rayOrigin_{};
  Vector3d rayDirection_{};
  std::shared_ptr<Plane3d> plane_;
  double strokeEdgeLength_ = 0.01;
};

// The nearest hit of the ray on a valid face, the lowest face id among equal
// distances; false with `hit` untouched on a miss. Uses the mesh's triangle
// tree when it is current, else tests every face in parallel.
TESSEL_API bool computeHitInfo(const Tessel& mesh, const Ray3d& ray, RaycastHitInfo3d& hit);

// The valid vertices whose distance is at most the radius (a vertex at
// exactly the radius stays); a vertex beyond the distances counts as
// unreached.
TESSEL_API VertBitSet computeBrushRegion(const Tessel& mesh, double radius, WoldVector<double, VertId> distances);

// Moves every valid region vertex by offset x 0.2 x (1 - (d / radius)^2),
// the weight clamped to [0, 1] and 1 at distance 0 also for a zero radius;
// then, with a plane, pulls a vertex more than 1e-6 in front of it back onto
// it. Vertices in increasing id order.
TESSEL_API void moveBrushVertices(Tessel& mesh, const VertBitSet& region, const WoldVector<double, VertId>& distances,
                                  double radius, const Vector3d& offset, const Plane3d* plane);

}  // namespace wold
