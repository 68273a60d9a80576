/*
 * Holds the run path shared by the mesh operators and the slot for the process-wide viewer. Both
 * Update overrides only test whether their handle points at a mesh; runUpdate does the rest by
 * calling the derived UpdateMesh. The handles come from deliveryShared and own nothing, so the
 * caller's mesh must outlive the operator's last Update.
 */
#include "Tessel/core/WoldOperator.h"

#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

MeshOperatorStatus::~MeshOperatorStatus() = default;

std::string MeshOperatorStatus::ToString() const {
  switch (code) {
    case Success:
      return "Success";
    case InvalidMesh:
      return "InvalidMesh";
    case Cancelled:
      return "Cancelled";
    case NotImplemented:
      return "NotImplemented";
    case InvalidParameter:
      return "InvalidParameter";
    case OperatorExpired:
      return "OperatorExpired";
    default:
      return "UnknownError";
  }
}

WoldTimer::~WoldTimer() = default;
WoldOperator::~WoldOperator() = default;

std::unique_ptr<MeshOperatorStatus> WoldOperator::runUpdate(bool hasMesh, ProgressFn progress) {
  if (!hasMesh) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  std::unique_ptr<MeshOperatorStatus> status = UpdateMesh(std::move(progress));
  // Printing before the failure test means a failed run still logs the stages it recorded.
  TimerPrint();
  if (status->IsFailed()) logError("MeshOperator failed: {}", status->ToString());
  return status;
}

MeshOperator::MeshOperator(Tessel& mesh) : mesh_(deliveryShared(mesh)) {}
MeshOperator::~MeshOperator() = default;

std::unique_ptr<MeshOperatorStatus> MeshOperator::Update(ProgressFn progress) {
  return runUpdate(mesh_.get() != nullptr, std::move(progress));
}

// The cast drops const from the handle only; writing through mesh_ is undefined when the caller's
// object is itself const.
MeshConstOperator::MeshConstOperator(const Tessel& mesh)
    : mesh_(std::const_pointer_cast<Tessel>(deliveryShared(mesh))) {}
MeshConstOperator::~MeshConstOperator() = default;

void MeshConstOperator::SetMesh(const Tessel& mesh) { mesh_ = std::const_pointer_cast<Tessel>(deliveryShared(mesh)); }

std::unique_ptr<MeshOperatorStatus> MeshConstOperator::Update(ProgressFn progress) {
  return runUpdate(mesh_.get() != nullptr, std::move(progress));
}

namespace {

// Constant-initialised at load; its destructor runs at unload.
std::shared_ptr<IDebugViewer> installedViewer;

}  // namespace

void SetDebugViewer(std::shared_ptr<IDebugViewer> viewer) { installedViewer = std::move(viewer); }

// Hands out a copy of the handle, so a caller keeps its viewer alive even after another one is
// installed.
std::shared_ptr<IDebugViewer> GetDebugViewer() { return installedViewer; }

}  // namespace wold
