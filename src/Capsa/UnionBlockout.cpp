#include <cfloat>
#include <cmath>
#include <memory>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/MeshOffset.h"

namespace wold::capsa {

namespace {

void fillEveryHole(const std::shared_ptr<Tessel>& mesh) {
  const BoundaryLoops loops = findBounaryLoops(*mesh, false);
  MeshFillHole fill(mesh);
  fill.SetFillMode(MeshFillHole::PlannedTriangulation);
  for (const BoundaryLoop& loop : loops) {
    if (loop.empty()) continue;
    fill.SetBoundaryEdge(loop.front());
    fill.Update({});
  }
}

// The self-intersecting faces of `model` with some corners (partly) or all
// corners (fully) inside the closed block-out, seen along `direction`.
void classifyInside(const Tessel& model, const FaceBitSet& crossing, const WoldAABBTree& solid,
                    const Vector3d& direction, FaceBitSet& partly, FaceBitSet& fully) {
  partly = FaceBitSet(crossing.size());
  fully = FaceBitSet(crossing.size());
  // Chunks cover whole 64-bit words, so each writes only words of its own.
  BitSetParallelFor(crossing, [&](FaceId f) {
    Vector3d corners[3];
    model.GetFaceVerts(f, corners[0], corners[1], corners[2]);
    int inside = 0;
    for (const Vector3d& p : corners)
      if (solid.FindAllHitTriangles(Ray3d(p, direction), DBL_MAX) % 2 == 1) ++inside;
    if (inside == 3)
      fully.set(f);
    else if (inside > 0)
      partly.set(f);
  });
}

// Cuts away the faces of the model's self-intersections that the block-out
// covers, closing the holes of the partly covered ones only.
void trimInsideBlockout(const std::shared_ptr<Tessel>& model, const Tessel& blockout, const Vector3d& direction) {
  const std::vector<FaceId> selfIntersections = MeshUtils::FindSelfIntersections(*model);
  if (selfIntersections.empty()) return;
  FaceBitSet crossing(model->RawFaceCount());
  for (const FaceId f : selfIntersections) crossing.set(f);

  auto solid = std::make_shared<Tessel>(blockout);
  fillEveryHole(solid);
  const WoldAABBTree tree(*solid, false);

  FaceBitSet partly, fully;
  classifyInside(*model, crossing, tree, direction, partly, fully);
  if (partly.any()) {
    model->RemoveFaces(partly, false);
    fillEveryHole(model);
  }
  if (fully.any()) model->RemoveFaces(fully, false);
}

CapsaWithResult unionWithBlockout(const Tessel& a, const Tessel& b, const CUnionBlockoutSetting& setting) {
  const CapsaWithResult failed{nullptr, 1, 0};
  auto model = std::make_shared<Tessel>(a);
  auto blockout = std::make_shared<Tessel>(b);
  Vector3d direction(setting.direction.x, setting.direction.y, setting.direction.z);
  if (direction.length() > 0) direction = direction.normalized();
  trimInsideBlockout(model, b, direction);

  std::shared_ptr<Tessel> result;
  // A union that answers success with an open or pinched mesh has failed as
  // well, and gets the same retries.
  auto unite = [&] {
    std::shared_ptr<Tessel> united;
    if (!MeshUtils::BooleanUnion(model, blockout, united, nullptr, {})) return false;
    if (united) {
      if (const std::string fault = closedManifoldFault(*united); !fault.empty()) {
        logDebug("Mesh union with blockout: the union is not closed and manifold ({})", fault);
        return false;
      }
    }
    result = std::move(united);
    return true;
  };
  for (int budget = setting.retryCount; !unite();) {
    // An offset that is not a number would turn the block-out into one, and
    // the union would take its positions as they come.
    if (!std::isfinite(setting.offset)) {
      flatError("the offset distance {} is not a finite number.", setting.offset);
      return failed;
    }
    MeshOffset offset(blockout);
    offset.SetOffset(setting.offset);
    offset.Update({});
    if (--budget < 0) {
      WoldLogger::Error("Mesh union with blockout failed.");
      return failed;
    }
  }
  // A union that reports success without a mesh has still produced nothing.
  if (!result) {
    WoldLogger::Error("Mesh union with blockout failed.");
    return failed;
  }
  return {Capsa::Create(std::move(result), false), 0, 0};
}

}  // namespace

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

CapsaWithResult Wold_MeshUnionWithBlockout(void* mesh, void* blockout, const CUnionBlockoutSetting* setting,
                                           ProgressCallback) {
  const CapsaWithResult failed{nullptr, 1, 0};
  return withMesh("Wold_MeshUnionWithBlockout", mesh, failed, [&](Tessel& model) {
    Capsa* other = liveHandle(blockout);
    if (!other || !requirePointer(setting, "setting")) return failed;
    const std::shared_ptr<Tessel> block = other->GetMesh();
    return unionWithBlockout(model, *block, *setting);
  });
}
