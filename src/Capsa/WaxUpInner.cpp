#include "Capsa/WaxUpInner.h"
#include "Capsa/ModelBase.h"

#include <cmath>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/RegionGrow.h"
#include "Tessel/smooth/MeshSmoother.h"

namespace wold::capsa {

namespace {

FaceBitSet seedRegion(const Tessel& mesh, const std::vector<int>& ids, const char* what) {
  VertBitSet seeds(mesh.RawVertexCount());
  size_t skipped = 0;
  for (const int v : ids) {
    if (v >= 0 && size_t(v) < seeds.size())
      seeds.set(VertId(v));
    else
      ++skipped;
  }
  if (skipped) logWarn("Waxup: {} {} vertex ids outside the mesh skipped", skipped, what);
  return alg::expandFaces(mesh, alg::getIncidentFaces(mesh, seeds));
}

// An empty region would make the remesher refuse the run with an error line
// and the smoother do nothing, so it is left out.
void remeshRegion(TesselRemesher& remesher, FaceBitSet& region, double length) {
  if (region.none()) return;
  remesher.SetRegion(&region);
  remesher.SetTargetEdgeLen(length);
  remesher.Update({});
}

void smoothRegion(const std::shared_ptr<Tessel>& mesh, const FaceBitSet& region, double factor) {
  if (region.none()) return;
  MeshSmoother smoother(mesh);
  smoother.SetTargetVertex(alg::getIncidentVerts(*mesh, region));
  smoother.SetSmoothIteration(5);
  smoother.SetSmoothFactor(factor);
  smoother.Update({});
}

}  // namespace

std::shared_ptr<Tessel> AutoWaxUpInnerModel(const Tessel& mesh, const std::vector<int>& gingivaVerts,
                                            const std::vector<int>& interproximalVerts, double gingivaStrength,
                                            double interproximalStrength, ProgressFn) {
  // A strength that is not a number would smooth the region into one.
  if (!std::isfinite(gingivaStrength) || !std::isfinite(interproximalStrength)) {
    logError("Waxup: strengths {} and {} must be finite numbers", gingivaStrength, interproximalStrength);
    return nullptr;
  }
  auto copy = std::make_shared<Tessel>(mesh);
  // An inner model is an open sheet: the regional wax-up keeps whatever the
  // input was, a closed model staying closed and nothing getting pinched.
  const size_t openBefore = findBounaryLoops(mesh, false).size();
  FaceBitSet gingiva = seedRegion(*copy, gingivaVerts, "gingiva");
  FaceBitSet interproximal = seedRegion(*copy, interproximalVerts, "interproximal");
  interproximal -= gingiva;
  logInfo("Waxup gingiva faces: {}, interproxymal faces: {}", gingiva.count(), interproximal.count());

  double minLength = 0, maxLength = 0, meanLength = 0;
  MeshUtils::ComputeEdgeLength(*copy, minLength, maxLength, meanLength);

  TesselRemesher remesher(copy);
  remeshRegion(remesher, gingiva, (gingivaStrength + 1.0) * meanLength);
  remeshRegion(remesher, interproximal, (interproximalStrength + 1.0) * meanLength);

  smoothRegion(copy, gingiva, gingivaStrength);
  smoothRegion(copy, interproximal, interproximalStrength);
  const std::string fault = closedManifoldFault(*copy);
  if (openBefore == 0 ? !fault.empty() : fault.find("non-manifold") != std::string::npos ||
                                             findBounaryLoops(*copy, false).size() != openBefore) {
    logError("Waxup: the regional wax-up changed the model's borders ({})", fault.empty() ? "new borders" : fault);
    return nullptr;
  }
  return copy;
}

namespace {

// Host id lists of another element size are not vertex ids: they are left
// out with a warning instead of being read as ints.
std::vector<int> hostVertIds(const NativeArray& ids, const char* what) {
  if (!ids.data || ids.count == 0) return {};
  if (ids.typeSize != int32_t(sizeof(int))) {
    logWarn("{}: {} vertex array of element size {} skipped", currentExport(), what, ids.typeSize);
    return {};
  }
  const NativeArrayBridge<const int> view = toInputBridge<int>(ids);
  return {view.begin(), view.end()};
}

}  // namespace

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

void* Wold_AutoWaxUpInnerModel(void* mesh, const NativeArray* gingivaVerts, const NativeArray* interproximalVerts,
                               double gingivaStrength, double interproximalStrength) {
  return withMesh("Wold_AutoWaxUpInnerModel", mesh, static_cast<void*>(nullptr), [&](Tessel& model) -> void* {
    if (!requirePointer(gingivaVerts, "gingiva vertex array") ||
        !requirePointer(interproximalVerts, "interproximal vertex array"))
      return nullptr;
    return Capsa::Create(AutoWaxUpInnerModel(model, hostVertIds(*gingivaVerts, "gingiva"),
                                             hostVertIds(*interproximalVerts, "interproximal"), gingivaStrength,
                                             interproximalStrength, {}),
                         false);
  });
}
