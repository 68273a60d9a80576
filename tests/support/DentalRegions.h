#pragma once

#include <memory>

#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshFillHole.h"

namespace testdata {

// The end of an arch beyond x = max.x - `length` (its last molars, their gum
// and base), cut off by a plane and capped: a whole arch takes too long for a
// test. The cap is faired, so the flat bottom stays the largest flat region.
inline std::shared_ptr<wold::Tessel> archEnd(const wold::Tessel& model, double length) {
  using namespace wold;
  MeshPlaneCutter cutter(std::make_shared<Tessel>(model));
  cutter.SetPlane(Plane3d(Vector3d(1, 0, 0), model.ComputeBoundBox().max.x - length));
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  cutter.Update({});
  std::shared_ptr<Tessel> piece = cutter.GetPositiveMesh();
  if (!piece) return nullptr;
  for (const BoundaryLoop& loop : findBounaryLoops(*piece, false)) {
    MeshFillHole fill(piece);
    fill.SetBoundaryEdge(loop.front());
    fill.SetFillMode(MeshFillHole::PlannedRefined);
    fill.SetSmooth(true);
    fill.Update({});
  }
  return piece;
}

}  // namespace testdata
