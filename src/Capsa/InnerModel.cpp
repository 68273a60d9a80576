/*
 * Offsets a model outward, then takes the inner sheet of a second offset around that surface.
 * GenerateInnerDentalModel bounds its arguments, estimates the size of the offsets and refuses
 * those too large before any are built. With openBase set, it fits a plane to the underside of the
 * input and removes the flat faces of the inner sheet near that plane.
 */
#include "Capsa/InnerModel.h"

#include <algorithm>
#include <cmath>

#include "Capsa/DentalMeshes.h"
#include "Capsa/Hollowing.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/volume/ThickOffset.h"

namespace wold::capsa {

namespace {

constexpr double kMinOffset = 0.1;
constexpr double kMinVoxel = 0.01;
constexpr double kRemeshScale = 1.3;
constexpr double kBandMargin = 0.1;
constexpr double kFlatCosine = 0.9;
// The first offset's two sheets take about three triangles per voxel of
// surface each; past this many (a voxel size near its bound on a whole
// model) the offsets would need tens of gigabytes.
constexpr double kMaxOffsetFaces = double(1 << 25);

// Picks by area, not by face count. Null or empty input gives null, so an offset's result can be
// passed in unchecked.
std::shared_ptr<Tessel> largestPart(const std::shared_ptr<Tessel>& mesh) {
  if (!mesh || mesh->ValidFaceCount() == 0) return nullptr;
  const std::shared_ptr<Tessel> part = faceGroups(*mesh).GetLargestAreaMesh();
  return part && part->ValidFaceCount() > 0 ? part : nullptr;
}

}  // namespace

std::shared_ptr<Tessel> innerOffsetSurface(const Tessel& outerSurface, double offset, double voxelSize,
                                           double averageEdgeLength) {
  const std::shared_ptr<Tessel> sheets = generateOffset(outerSurface, offset, voxelSize, false, {});
  if (!sheets) return nullptr;
  const MeshConnectivity groups = faceGroups(*sheets);
  // Groups come with most faces first, so group 0 is taken as the outer sheet and group 1 as the
  // inner. A single group means there is no inner sheet.
  if (groups.GroupCount() < 2) return nullptr;
  std::shared_ptr<Tessel> inner = groups.GetDividedMesh(1);
  if (!inner) return nullptr;
  inner->FlipNormal();
  TesselRemesher remesher(inner);
  remesher.SetTargetEdgeLen(kRemeshScale * averageEdgeLength);
  // Keeps the remeshed vertices on the sheet, as the coarser edges would otherwise cut across its
  // curves.
  remesher.SetProjectOnOriginalMesh(true);
  remesher.Update({});
  return inner;
}

std::shared_ptr<Tessel> openAtBasePlane(std::shared_ptr<Tessel> mesh, const Plane3d& basePlane, double band) {
  // Starts with all faces and resets those to keep, so what is left is the set to remove. The
  // caller's mesh is changed.
  FaceBitSet flat = mesh->GetValidFaces();
  for (FaceId f : mesh->GetValidFaces()) {
    const bool near = std::abs(basePlane.distance(mesh->GetFaceCenter(f))) <= band;
    if (!near || std::abs(dot(basePlane.normal, mesh->GetFaceNormal(f, true))) < kFlatCosine) flat.reset(f);
  }
  mesh->RemoveFaces(flat, false);
  return largestPart(mesh);
}

std::shared_ptr<Tessel> GenerateInnerDentalModel(const Tessel& mesh, double outerOffset, double innerOffset,
                                                 double voxelSize, bool openBase,
                                                 const std::function<bool(float)>&) {
  // std::max keeps the bound for a NaN argument as well.
  const double a = std::max(kMinOffset, outerOffset), b = std::max(kMinOffset, innerOffset);
  const double v = std::max(kMinVoxel, voxelSize);
  const Tessel copy = mesh;
  const double meanEdge = meanEdgeLength(copy);
  // Two sheets of three triangles per voxel square make the 6: an area of 10000 at voxel size 0.1
  // gives 6 million faces, which passes, while 0.01 gives 600 million and is refused.
  const double faces = 6 * MeshUtils::ComputeMeshSurfaceArea(copy) / (v * v);
  // Written as a negation so that a NaN estimate is refused too.
  if (!(faces <= kMaxOffsetFaces)) {
    logError("GenerateInnerDentalModel: offset surface too large ({} faces at voxel size {})", faces, v);
    return nullptr;
  }

  const std::shared_ptr<Tessel> outer = largestPart(generateOffset(copy, a, v, false, {}));
  if (!outer) return nullptr;
  std::shared_ptr<Tessel> inner = innerOffsetSurface(*outer, b, v, meanEdge);
  if (!inner || !openBase) return inner;

  const FaceBitSet underside = findModelBase(copy, kMinUndersideArea, 1);
  // Without a base the inner sheet is returned unopened, not as a failure.
  if (underside.none()) return inner;
  // The base moves out by a and back by b, so it ends about |a - b| from the fitted plane: 2 and
  // 1.5 give a band of 0.6.
  return openAtBasePlane(inner, fitBasePlane(copy, underside), std::abs(a - b) + kBandMargin);
}

}  // namespace wold::capsa
