#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/WoldSnapShotTimer.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

// Result of an operator run: 0 success, anything else a failure. Operator
// families derive their own status with codes from 1000 up and override only
// ToString, falling back to these texts for the other codes.
class TESSEL_API MeshOperatorStatus {
 public:
  enum : int { Success = 0, InvalidMesh = 1, Cancelled = 2, NotImplemented = 3, InvalidParameter = 4, OperatorExpired = 5 };

  MeshOperatorStatus() = default;
  explicit MeshOperatorStatus(int statusCode) : code(statusCode) {}
  virtual ~MeshOperatorStatus();
  // "Success", "InvalidMesh", "Cancelled", "NotImplemented",
  // "InvalidParameter", "OperatorExpired"; "UnknownError" for other codes.
  virtual std::string ToString() const;
  virtual bool IsSuccess() const { return code == 0; }
  virtual bool IsFailed() const { return code != 0; }

  int code = 0;
};

// Stage timing of an operator; the timer only runs while output is on.
class TESSEL_API WoldTimer {
 public:
  WoldTimer(const WoldTimer&) = default;
  WoldTimer& operator=(const WoldTimer&) = default;

  void TimerSet(bool on) { timerOn_ = on; }
  bool TimerOn() const noexcept { return timerOn_; }

 protected:
  WoldTimer() = default;
  virtual ~WoldTimer();

  void TimerStart(const std::string& name) {
    if (timerOn_) stageTimer_.Start(name);
  }
  void TimerSnapShot(const std::string& stage) {
    if (timerOn_) stageTimer_.SnapShot(stage);
  }
  void TimerStop() {
    if (timerOn_) stageTimer_.Stop();
  }
  void TimerPrint() {
    if (timerOn_) stageTimer_.Print();
  }

  WoldSnapShotTimer stageTimer_;
  bool timerOn_ = false;
};

// Root of every operator: a run is one Update with a progress callable, which
// calls the operator's UpdateMesh and hands back its status.
class TESSEL_API WoldOperator : public WoldTimer {
 public:
  WoldOperator(const WoldOperator&) = default;
  WoldOperator& operator=(const WoldOperator&) = default;
  ~WoldOperator() override;

 protected:
  // Declared before Update to keep the slot order destructor, UpdateMesh,
  // Update. Never answers an empty pointer, also on cancellation or bad
  // parameters.
  virtual std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) = 0;

 public:
  virtual std::unique_ptr<MeshOperatorStatus> Update(ProgressFn progress) = 0;

 protected:
  WoldOperator() = default;

  // The one body of Update for both mesh operator bases: status 1 without a
  // mesh (nothing else happens); otherwise UpdateMesh, the timer print when
  // timing is on, then "MeshOperator failed: <text>" at error level for a
  // failed status. Exceptions of UpdateMesh pass through.
  std::unique_ptr<MeshOperatorStatus> runUpdate(bool hasMesh, ProgressFn progress);
};

// A shared handle to a caller-owned object that never frees it; the object
// must outlive every copy of the handle.
template <class T>
std::shared_ptr<T> deliveryShared(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}
template <class T>
std::shared_ptr<const T> deliveryShared(const T& object) {
  return std::shared_ptr<const T>(&object, [](const T*) {});
}

// Hook for visual debugging installed by a host; the library keeps it for
// the undercut operator and calls none of its operations. Destroyed only
// through the owner's own type (no virtual destructor).
class TESSEL_API IDebugViewer {
 public:
  IDebugViewer() = default;
  IDebugViewer(const IDebugViewer&) = default;
  IDebugViewer(IDebugViewer&&) = default;
  IDebugViewer& operator=(const IDebugViewer&) = default;
  IDebugViewer& operator=(IDebugViewer&&) = default;

  virtual void AddMesh(const std::string& name, const Tessel& mesh) = 0;
  virtual void AddPoints(const std::string& name, const std::vector<Vector3d>& points) = 0;
  virtual void AddPolyline(const std::string& name, const std::vector<Vector3d>& points, bool closed) = 0;
  virtual void AddSegments(const std::string& name, const std::vector<std::pair<Vector3d, Vector3d>>& segments) = 0;
  virtual void AddVectors(const std::string& name, const std::vector<Vector3d>& origins,
                          const std::vector<Vector3d>& directions) = 0;
  virtual void SetVertexColors(const std::string& name, const std::vector<Vector3f>& colors) = 0;
  virtual void SetFaceColors(const std::string& name, const std::vector<Vector3f>& colors) = 0;
  virtual void SetVisible(const std::string& name, bool visible) = 0;
  virtual void Remove(const std::string& name) = 0;
  virtual void Clear() = 0;
  virtual void Show() = 0;

 protected:
  ~IDebugViewer() = default;
};

// Installs the process-wide viewer (an empty handle uninstalls). Not locked:
// never replace it while an operator run that holds it starts or ends.
TESSEL_API void SetDebugViewer(std::shared_ptr<IDebugViewer> viewer);
// The installed viewer, empty when none.
std::shared_ptr<IDebugViewer> GetDebugViewer();

}  // namespace wold
