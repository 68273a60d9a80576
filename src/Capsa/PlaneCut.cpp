/*
 * Cuts a mesh with a plane, keeps the positive side and collapses the tiny edges the cut leaves
 * along its border. cutWithPlane does the work, and Wold_MeshCutWithPlane wraps it for callers
 * that hold handles.
 */
#include "Capsa/PlaneCut.h"

#include "Capsa/CapsaDentalCuts.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/TesselDecimation.h"

namespace wold::capsa {

std::shared_ptr<Tessel> cutWithPlane(std::shared_ptr<Tessel> mesh, const Plane3d& plane, double tinyEdgeLength) {
  MeshPlaneCutter cutter(std::move(mesh));
  cutter.SetPlane(plane);
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  cutter.Update({});
  std::shared_ptr<Tessel> part = cutter.GetPositiveMesh();
  if (!part) return nullptr;

  const BoundaryLoops loops = findBounaryLoops(*part, false);
  // A part without a border has no cut edges to tidy.
  if (loops.empty()) return part;
  EdgeBitSet border(part->RawEdgeCount());
  int shortEdges = 0;
  // Only the first loop is examined, so short edges on other borders stay.
  for (const HEdgeId h : loops.front()) {
    border.set(edgeOf(h));
    if (part->GetEdgeLength(h) < tinyEdgeLength) ++shortEdges;
  }
  if (shortEdges < 1) return part;

  // Each border collapse removes the edge's one face; the limit leaves a
  // margin of two over the short edges found.
  TesselDecimation decimation(part);
  decimation.SetStrategy(ShortestEdgeFirst);
  // Three short edges allow at most five faces to go.
  decimation.SetMaxReduceFace(shortEdges + 2);
  decimation.SetTouchNearBdEdges(true);
  decimation.SetTouchBdVerts(true);
  decimation.SetTinyEdgeLength(tinyEdgeLength);
  // Limits the collapses to the border edges marked above, so tiny edges elsewhere are not
  // targets.
  decimation.SetDecimateTargets(&border);
  decimation.Update({});
  return part;
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

// A null plane gives a null handle, the same value withHandle is given as its failure answer.
void* Wold_MeshCutWithPlane(void* handle, const CapsaPlane3d* plane, double tinyEdgeLength) {
  return withHandle("Wold_MeshCutWithPlane", handle, static_cast<void*>(nullptr), [&](Capsa& capsa) -> void* {
    if (!requirePointer(plane, "plane")) return nullptr;
    const Plane3d p(toVector(plane->normal), plane->offset);
    return Capsa::Create(cutWithPlane(capsa.GetMesh(), p, tinyEdgeLength), false);
  });
}
