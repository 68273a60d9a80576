/*
 * Runs the dental base services on a host's mesh and returns either vertex and face ids or a
 * handle on a new mesh. The id exports find the base as a face set, turn it into an ascending list
 * and copy that into a block for the host. The mesh exports call a service and pass its result
 * through wrap, so a missing mesh becomes a null handle. Base generation and the inner model first
 * refuse non-finite numbers and unusable meshes.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "Capsa/BaseGeneration.h"
#include "Capsa/Capsa.h"
#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Capsa/Hollowing.h"
#include "Capsa/InnerModel.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"

using namespace wold;
using namespace wold::capsa;

namespace {

constexpr NativeArray kNoIds{nullptr, 0, 4};
// Code 1 with no handle. Wold_GenerateBase returns it for an unusable handle or a null setting,
// and also for a non-finite number or a mesh that usableModel refuses.
constexpr CapsaWithResult kNoMesh{nullptr, 1, 0};

FaceBitSet modelBase(const Tessel& mesh, double minBottomArea, int part) {
  return findModelBase(mesh, minBottomArea, std::clamp(part, 0, 2));
}

void* wrap(std::shared_ptr<Tessel> mesh) { return mesh ? Capsa::Create(std::move(mesh), false) : nullptr; }

// The services clamp their numbers into range, and a NaN with them; a host
// that passes one gets an error line instead of a result it did not ask for.
bool finiteArguments(std::initializer_list<std::pair<const char*, double>> values) {
  // Stops at the first bad value, so a call logs at most one of these lines, naming that argument.
  for (const auto& [name, value] : values)
    if (!std::isfinite(value)) {
      flatError("{} {} is not finite.", name, value);
      return false;
    }
  return true;
}

bool usableModel(const Tessel& mesh) {
  // The valid faces are tested because a mesh can still hold raw slots after its faces are gone.
  if (mesh.GetValidFaces().none()) {
    flatError("mesh has no faces.");
    return false;
  }
  if (!finitePositions(mesh)) {
    flatError("{}.", kNonFiniteVertex);
    return false;
  }
  return true;
}

template <class Tag>
std::vector<int> ascendingIds(const WoldBitSet<Tag>& set) {
  std::vector<int> ids;
  ids.reserve(set.count());
  // The set is walked from its lowest id up, so no sort is needed: bits 2, 5 and 9 give 2, 5, 9.
  for (Id<Tag> id : set) ids.push_back(id.id);
  return ids;
}

}  // namespace

NativeArray Wold_FindTeethModelBaseFaces(void* mesh, double minBottomArea, int part) {
  return withMesh("Wold_FindTeethModelBaseFaces", mesh, kNoIds, [&](Tessel& m) {
    return toNativeArray(ascendingIds(modelBase(m, minBottomArea, part)));
  });
}

NativeArray Wold_FindTeethModelBaseVerts(void* mesh, double minBottomArea, int part) {
  return withMesh("Wold_FindTeethModelBaseVerts", mesh, kNoIds, [&](Tessel& m) {
    // Collecting into a set first lists a shared corner once: two triangles with a common edge
    // give four ids, not six.
    const std::vector<int> ids = ascendingIds(alg::getIncidentVerts(m, modelBase(m, minBottomArea, part)));
    // toNativeArray would return null data for an empty list, so that case is built by hand below.
    // It asks for one byte because malloc(0) may itself return null.
    if (!ids.empty()) return toNativeArray(ids);
    // Hosts of this export expect a block even for no vertices.
    void* block = std::malloc(1);
    if (!block) flatError("allocation failed: nativeArray.data != nullptr");
    return NativeArray{block, 0, 4};
  });
}

CapsaWithResult Wold_GenerateBase(void* mesh, const CBaseSetting* setting) {
  return withHandle("Wold_GenerateBase", mesh, kNoMesh, [&](Capsa& capsa) {
    if (!requirePointer(setting, "setting")) return kNoMesh;
    // The mesh is scanned only once the numbers have passed. smoothIterations is an integer and
    // needs no such test.
    if (!finiteArguments({{"normal x", setting->normal.x}, {"normal y", setting->normal.y},
                          {"normal z", setting->normal.z}, {"d", setting->d}, {"baseOffset", setting->baseOffset},
                          {"smoothFactor", setting->smoothFactor}, {"smoothDistance", setting->smoothDistance}}) ||
        !usableModel(*capsa.GetMesh()))
      return kNoMesh;
    BaseSettings settings;
    settings.cutPlane = Plane3d(toVector(setting->normal), setting->d);
    settings.baseOffset = setting->baseOffset;
    settings.smoothFactor = setting->smoothFactor;
    settings.smoothIterations = setting->smoothIterations;
    settings.smoothDistance = setting->smoothDistance;
    const BaseResult result = generateBase(capsa.GetMesh(), settings);
    // The code is passed on even when there is no mesh, so the host can learn why the handle is
    // null.
    return CapsaWithResult{wrap(result.mesh), int32_t(result.code), 0};
  });
}

void* Wold_HollowTeethModelBase(void* mesh, double thickness, ProgressCallback progress) {
  return withMesh("Wold_HollowTeethModelBase", mesh, static_cast<void*>(nullptr), [&](Tessel& m) {
    return wrap(HollowTeethModelBase(m, thickness, toProgressCallback(progress)));
  });
}

void* Wold_GenerateInnerDentalModel(void* mesh, double outerOffset, double innerOffset, double voxelSize,
                                    bool openBase, ProgressCallback progress) {
  return withMesh("Wold_GenerateInnerDentalModel", mesh, static_cast<void*>(nullptr), [&](Tessel& m) -> void* {
    if (!finiteArguments({{"outerOffset", outerOffset}, {"innerOffset", innerOffset}, {"voxelSize", voxelSize}}) ||
        !usableModel(m))
      return nullptr;
    void* inner = wrap(GenerateInnerDentalModel(m, outerOffset, innerOffset, voxelSize, openBase,
                                                toProgressCallback(progress)));
    // A null here comes from the service and not from the checks above, which log their own lines.
    if (!inner) flatError("no inner sheet was made.");
    return inner;
  });
}
