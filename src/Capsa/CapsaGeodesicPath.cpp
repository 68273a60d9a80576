/*
 * Lets a host find a path over a mesh surface and cut the mesh along it. The host creates a handle
 * on a mesh, gives two ends or a list of points, sets the options, calls ComputePath and then
 * reads the path points or takes the part inside or outside as a new handle. Calls that need the
 * operator go through withPath, which returns their fallback on failure. Points are checked for
 * finite coordinates when they are set, and the mesh when the path is computed.
 */
#include <memory>
#include <utility>
#include <vector>

#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGeodesicPath.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaOperatorHandle.h"
#include "Capsa/GeodesicPathHandle.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshGeodesicPath.h"

namespace wold::capsa {

namespace {

// path is null when the handle was made without a mesh. Such a handle is enrolled all the same, so
// it can be destroyed like the others.
struct GeodesicPathHandle {
  std::unique_ptr<MeshGeodesicPath> path;
};

void logNoMesh() { logError("CapsaGeodesicPath: Tessel pointer is null"); }

GeodesicPathHandle* pathHandle(const void* handle) {
  // This family's line for a null handle has no full stop.
  if (!handle) {
    flatError("handle is null");
    return nullptr;
  }
  return liveOperatorHandle<GeodesicPathHandle>(handle, HandleKind::GeodesicPath,
                                                [](const char* what) { flatError("handle {}", what); });
}

// A handle made without a mesh has no operator; every call on it fails.
MeshGeodesicPath* geodesicPath(const void* handle) {
  // A dead handle and one without an operator both end in null. The log line here is for the
  // second case alone, as pathHandle has already reported the first.
  GeodesicPathHandle* h = pathHandle(handle);
  if (h && !h->path) logNoMesh();
  return h ? h->path.get() : nullptr;
}

// For a call with a result the arguments are the fallback and the body; a setter passes the body
// alone.
template <class... Args>
auto withPath(const char* name, const void* handle, Args&&... args) noexcept {
  return withOperator(name, geodesicPath, handle, std::forward<Args>(args)...);
}

// Serves both sides: inside picks the operator's getter and the error text. A missing part gives
// an error line and null, not a handle without a mesh.
void* cuttingMesh(const char* name, void* handle, bool inside, bool fillHole) {
  return withPath(name, handle, static_cast<void*>(nullptr), [&](MeshGeodesicPath& path) -> void* {
    const std::shared_ptr<Tessel> part =
        inside ? path.GetInsideCuttingMesh(fillHole) : path.GetOutsideCuttingMesh(fillHole);
    if (part) return Capsa::Create(part, false);
    flatError(inside ? "Failed to get inside cutting mesh" : "Failed to get outside cutting mesh");
    return nullptr;
  });
}

// Leaves out the id, because the operator is given positions alone and finds their place on the
// surface itself.
Vector3d positionOf(const CPathPoint& p) { return {p.x, p.y, p.z}; }

// The projection onto the surface answers no point for a NaN, without a word.
bool finitePoints(const std::vector<Vector3d>& points) {
  // Stops at the first bad point and reports its index from 0; for a start and end pair, 0 is the
  // start and 1 the end.
  for (size_t i = 0; i < points.size(); ++i)
    if (!points[i].isFinite()) {
      flatError("point {} is not finite.", i);
      return false;
    }
  return true;
}

}  // namespace

void* createGeodesicPathHandle(std::shared_ptr<Tessel> mesh) {
  // The result is a real handle even without a mesh. The missing mesh is logged now, and again by
  // later calls that need the operator.
  auto handle = std::make_unique<GeodesicPathHandle>();
  if (mesh)
    handle->path = std::make_unique<MeshGeodesicPath>(std::move(mesh));
  else
    logNoMesh();
  return OperatorHandles::enroll(std::move(handle), HandleKind::GeodesicPath);
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

void* Wold_CreateCapsaGeodesicPath(void* mesh) {
  return guard("Wold_CreateCapsaGeodesicPath", static_cast<void*>(nullptr), [&]() -> void* {
    if (!mesh) {
      flatError("Capsa pointer is null");
      return nullptr;
    }
    // A live handle whose mesh is null passes both checks and ends as a path handle without an
    // operator.
    const Capsa* capsa = Capsa::FromHandle(mesh);
    if (!capsa) {
      flatError("handle is unknown or already destroyed.");
      return nullptr;
    }
    return createGeodesicPathHandle(capsa->GetMesh());
  });
}

void Wold_DestroyCapsaGeodesicPath(void* path) {
  guard("Wold_DestroyCapsaGeodesicPath", [&] {
    // Uses pathHandle and not geodesicPath, so that a handle without an operator can be destroyed
    // too.
    if (pathHandle(path)) OperatorHandles::retire<GeodesicPathHandle>(path, HandleKind::GeodesicPath);
  });
}

bool Wold_CapsaGeodesicPath_SetStartEnd(void* path, const CPathPoint* start, const CPathPoint* end) {
  return withPath("Wold_CapsaGeodesicPath_SetStartEnd", path, false, [&](MeshGeodesicPath& op) {
    if (!requirePointer(start, "start point") || !requirePointer(end, "end point")) return false;
    // An id of -1 in either record refuses the pair without an error line, before the coordinates
    // are looked at.
    if (start->id == -1 || end->id == -1) return false;
    if (!finitePoints({positionOf(*start), positionOf(*end)})) return false;
    return op.SetPoints(positionOf(*start), positionOf(*end));
  });
}

bool Wold_CapsaGeodesicPath_SetPoints(void* path, const NativeArray* points) {
  return withPath("Wold_CapsaGeodesicPath_SetPoints", path, false, [&](MeshGeodesicPath& op) {
    if (!requirePointer(points, "point array")) return false;
    const NativeArrayBridge<const CPathPoint> records = toInputBridge<CPathPoint>(*points);
    // A path needs two ends, so 0 or 1 records give false, and the operator keeps the points it
    // had.
    if (records.size() < 2) return false;
    std::vector<Vector3d> positions;
    positions.reserve(records.size());
    for (const CPathPoint& p : records) positions.push_back(positionOf(p));
    // The whole list is checked before the operator sees it, so one bad point does not leave it
    // with half a list.
    if (!finitePoints(positions)) return false;
    return op.SetPoints(positions);
  });
}

void Wold_CapsaGeodesicPath_SetExcludeStart(void* path, bool on) {
  withPath("Wold_CapsaGeodesicPath_SetExcludeStart", path, [&](MeshGeodesicPath& op) { op.SetExcludeStart(on); });
}

void Wold_CapsaGeodesicPath_SetExcludeEnd(void* path, bool on) {
  withPath("Wold_CapsaGeodesicPath_SetExcludeEnd", path, [&](MeshGeodesicPath& op) { op.SetExcludeEnd(on); });
}

void Wold_CapsaGeodesicPath_SetLoop(void* path, bool on) {
  withPath("Wold_CapsaGeodesicPath_SetLoop", path, [&](MeshGeodesicPath& op) { op.SetLoop(on); });
}

void Wold_CapsaGeodesicPath_SetReduceIter(void* path, int iterations) {
  withPath("Wold_CapsaGeodesicPath_SetReduceIter", path,
           [&](MeshGeodesicPath& op) { op.SetReduceIter(iterations); });
}

void Wold_CapsaGeodesicPath_SetPathFindMethod(void* path, int method) {
  // The number is passed on unchanged; which methods there are is up to the operator.
  withPath("Wold_CapsaGeodesicPath_SetPathFindMethod", path,
           [&](MeshGeodesicPath& op) { op.SetPathFindMethod(method); });
}

bool Wold_CapsaGeodesicPath_ComputePath(void* path) {
  return withPath("Wold_CapsaGeodesicPath_ComputePath", path, false, [](MeshGeodesicPath& op) {
    // The cutting meshes are built from this path.
    if (op.GetMesh() && !finitePositions(*op.GetMesh())) {
      flatError("{}.", kNonFiniteVertex);
      return false;
    }
    // The status comes down to true or false; its reason is not logged here.
    return op.Update({})->IsSuccess();
  });
}

NativeArray Wold_CapsaGeodesicPath_GetPathPoints(void* path) {
  // The fallback has null data, count 0 and element size 0, so a host can read it as an empty
  // list.
  return withPath("Wold_CapsaGeodesicPath_GetPathPoints", path, NativeArray{nullptr, 0, 0},
                  [](MeshGeodesicPath& op) { return toNativeArray(op.GetPathPoints()); });
}

void* Wold_CapsaGeodesicPath_GetInsideCuttingMesh(void* path, bool fillHole) {
  // Call ComputePath first, for this and for the outside part, as both are cut along the path it
  // finds.
  return cuttingMesh("Wold_CapsaGeodesicPath_GetInsideCuttingMesh", path, true, fillHole);
}

void* Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(void* path, bool fillHole) {
  return cuttingMesh("Wold_CapsaGeodesicPath_GetOutsideCuttingMesh", path, false, fillHole);
}
