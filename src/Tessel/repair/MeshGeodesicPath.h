#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/paths/OneMeshContour.h"

namespace wold {

class TESSEL_API MeshGeodesicOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int {
    SmallControlPoints = 1000,
    DulpicateControlPoints = 1001,
    FindGeodesicFailed = 1002,
    ProjectionCollapsed = 1003,
    Fail5 = 1004,
    Fail6 = 1005,
  };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~MeshGeodesicOperatorStatus() override;
  // The enumerator names for 1000..1005, else the base texts.
  std::string ToString() const override;
};

// Traces a path over the surface through control points given in space,
// optionally closed into a loop: projects each point onto the nearest face,
// optionally cleans the projected polyline of clusters, spikes and
// self-crossings, and joins consecutive points by geodesic spans. Keeps the
// path as 3D points and as one cut contour. The mesh is only read and must
// not change during a run; a run never calls the progress callable.
class TESSEL_API MeshGeodesicPath : public MeshConstOperator {
 public:
  // Held without ownership: the caller keeps the mesh alive.
  explicit MeshGeodesicPath(const Tessel& mesh);
  explicit MeshGeodesicPath(std::shared_ptr<Tessel> mesh);
  ~MeshGeodesicPath() override;

  void SetExcludeStart(bool on) { excludeStart = on; }
  void SetExcludeEnd(bool on) { excludeEnd = on; }
  void SetLoop(bool on) { loop = on; }
  void SetUntangleProjection(bool on) { untangleProjection_ = on; }
  // Straightening iterations per span, clamped to 0..100.
  void SetReduceIter(int n);
  // The first approximation of each span (alg::GeodesicPathApprox), clamped
  // to 0..2.
  void SetPathFindMethod(int m);
  int GetReduceIter() const { return reduceIter_; }
  int GetPathFindMethod() const { return pathFindMethod_; }
  bool GetUntangleProjection() const { return untangleProjection_; }

  bool SetPoints(const Vector3d& start, const Vector3d& end);
  // Needs at least two points; otherwise logs an error and leaves no control
  // points.
  bool SetPoints(const std::vector<Vector3d>& points);
  bool SetPoints(const Vector3d* points, int count);
  const std::vector<Vector3d>& GetControlPoints() const { return controlPoints_; }

  std::vector<Vector3d> GetPathPoints() const { return pathPoints_; }
  const std::vector<alg::OneMeshContour>& GetContours() const { return contours_; }
  // The projections of the current control points, without the cleaning;
  // empty when two consecutive points are equal or the mesh has no faces.
  std::vector<Vector3d> GetProjectedControlPoints() const;
  // Logs consecutive contour records at bit-equal positions; changes nothing.
  void CheckInvalidPathPoints() const;

  // The part of the mesh the closed path encloses, or the rest, cut from a
  // copy along the contour the last run left (getCuttingMesh); null unless
  // `loop` is set and a contour is there. Defined with the cut itself.
  std::shared_ptr<Tessel> GetInsideCuttingMesh(bool fillHole) const;
  std::shared_ptr<Tessel> GetOutsideCuttingMesh(bool fillHole) const;

  // Written directly by the flat interface.
  bool excludeStart = false;
  bool excludeEnd = false;
  bool loop = false;

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  struct Projected {
    alg::MeshFacePoint point;
    FaceId face;
    Vector3d position;
  };
  // False on two equal consecutive control points (logged).
  bool project(std::vector<Projected>& out) const;
  // False when the cleaned polyline is unusable (logged).
  bool untangle(std::vector<Projected>& points) const;
  alg::OneMeshContourPoint recordOf(const Projected& p) const;

  int reduceIter_ = 20;
  int pathFindMethod_ = 0;
  bool untangleProjection_ = false;
  std::vector<Vector3d> controlPoints_;
  std::vector<Vector3d> pathPoints_;
  std::vector<alg::OneMeshContour> contours_;
};

}  // namespace wold
