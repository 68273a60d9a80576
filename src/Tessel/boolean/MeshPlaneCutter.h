#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/WoldOperator.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

class TESSEL_API PlaneCutterOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int { NeedSetPlane = 1000 };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~PlaneCutterOperatorStatus() override;
  // "NeedSetPlane" for 1000, else the base texts.
  std::string ToString() const override;
};

// Cuts a copy of its mesh by a plane, splitting every crossed edge, and hands
// out the part on the side the normal points to (positive) or the other one,
// built on demand and shared with a cache. The input mesh is only read.
class TESSEL_API MeshPlaneCutter : public MeshConstOperator {
 public:
  enum class CutMode : int32_t { Positive = 0, Negative = 1, Biggest = 2, Smallest = 3 };

  explicit MeshPlaneCutter(std::shared_ptr<Tessel> mesh);
  MeshPlaneCutter(const MeshPlaneCutter&) = default;
  MeshPlaneCutter(MeshPlaneCutter&&) = default;
  MeshPlaneCutter& operator=(const MeshPlaneCutter&) = default;
  MeshPlaneCutter& operator=(MeshPlaneCutter&&) = default;
  ~MeshPlaneCutter() override;

  // The plane n . x = d, stored as given. A new plane takes effect at the
  // next update.
  void SetPlane(const Plane3d& plane);
  // Through the point, with the unit normal; a zero normal stays zero.
  void SetPlane(const Vector3d& normal, const Vector3d& point);
  void SetMode(CutMode mode) { mode_ = mode; }
  CutMode GetMode() const noexcept { return mode_; }
  const Plane3d& GetPlane() const noexcept { return plane_; }

  // Whether the last update found a face crossing the plane.
  bool IsCutting() const noexcept { return cutting_; }
  int PositiveFaceCount() const noexcept { return positiveCount_; }
  int NegativeFaceCount() const noexcept { return negativeCount_; }

  // All five answer the part of the current mode (one behaviour whatever the
  // name), or null before an update or when no face was assigned.
  std::shared_ptr<Tessel> GetBiggestMesh() { return currentPart(); }
  std::shared_ptr<Tessel> GetCuttingMesh() { return currentPart(); }
  std::shared_ptr<Tessel> GetNegativeMesh() { return currentPart(); }
  std::shared_ptr<Tessel> GetPositiveMesh() { return currentPart(); }
  std::shared_ptr<Tessel> GetSmallestMesh() { return currentPart(); }
  // The part the current mode does not select (with equal counts, modes 2
  // and 3 select the negative part both ways).
  std::shared_ptr<Tessel> GetOppositeMesh();

 protected:
  // 1000 without a plane; else 0, whether or not the plane crosses the mesh.
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

  // 0 not assigned (on the plane, or one corner on it between the other two),
  // 1 positive, 2 negative, 3 crossing.
  static int WhatKindOfTriangleCut(VertId a, VertId b, VertId c, const WoldVector<int, VertId>& sides);
  void UpdateCachedMesh(CutMode mode);
  std::shared_ptr<Tessel> GetCachedMesh(CutMode mode) const;

 private:
  std::shared_ptr<Tessel> currentPart() {
    UpdateCachedMesh(mode_);
    return GetCachedMesh(mode_);
  }
  // True for the positive part.
  bool selectsPositive(CutMode mode) const;
  void buildPart(bool positive);

  CutMode mode_ = CutMode::Biggest;
  Plane3d plane_{Vector3d(), 0.0};
  std::shared_ptr<Tessel> cutCopy_;
  std::shared_ptr<Tessel> positivePart_;
  std::shared_ptr<Tessel> negativePart_;
  bool cutting_ = false;
  bool planeSet_ = false;
  std::vector<FaceId> positiveFaces_;
  std::vector<FaceId> negativeFaces_;
  int32_t positiveCount_ = 0;
  int32_t negativeCount_ = 0;
};

}  // namespace wold
