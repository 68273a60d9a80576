#pragma once

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/paths/BoundaryLoop.h"

namespace testmesh {

// The plane through a scan's open rim (its longest boundary loop, which the
// scans have lying in one plane), its normal turned away from the scan.
inline wold::Plane3d rimPlane(const wold::Tessel& scan) {
  using namespace wold;
  const BoundaryLoops rims = findBounaryLoops(scan, false);
  if (rims.empty()) return {};
  Vector3d centre(0, 0, 0), normal(0, 0, 0);
  for (HEdgeId h : rims.front()) {
    const Vector3d p = scan.GetVertex(scan.HEOrg(h)), q = scan.GetVertex(scan.HEDest(h));
    centre += p;
    normal += cross(p, q);
  }
  centre /= double(rims.front().size());
  normal.normalize();
  if (dot(scan.ComputeBoundBox().center() - centre, normal) > 0) normal = -normal;
  return {normal, dot(normal, centre)};
}

}  // namespace testmesh
