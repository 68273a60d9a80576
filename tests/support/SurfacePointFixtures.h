#pragma once

#include <cfloat>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/repair/MeshUtils.h"

// Surface points from positions and lengths of surface paths.
namespace testmesh {

// The point of the nearest face (lowest id on ties) closest to p.
inline wold::alg::MeshFacePoint locate(const wold::Tessel& mesh, const wold::Vector3d& p) {
  wold::FaceId best;
  double bestD = DBL_MAX;
  wold::Vector3d bestQ;
  for (int f = 0; f < int(mesh.RawFaceCount()); ++f) {
    if (!mesh.Valid(wold::FaceId(f))) continue;
    wold::Vector3d a, b, c, q, w;
    mesh.GetFaceVerts(wold::FaceId(f), a, b, c);
    const double d = wold::MeshUtils::TrianglePointSquaredDistance(a, b, c, p, q, w);
    if (d < bestD) {
      bestD = d;
      best = wold::FaceId(f);
      bestQ = q;
    }
  }
  return wold::alg::getMeshFacePoint(mesh, best, bestQ);
}

// Length of the polyline start, crossings..., end.
inline double pathLength(const wold::Tessel& mesh, const wold::alg::MeshFacePoint& start,
                         const std::vector<wold::alg::MeshEdgePoint>& path, const wold::alg::MeshFacePoint& end) {
  wold::Vector3d last = wold::alg::facePoint(mesh, start);
  double len = 0;
  for (const auto& e : path) {
    const wold::Vector3d p = wold::alg::edgePoint(mesh, e);
    len += wold::distance(last, p);
    last = p;
  }
  return len + wold::distance(last, wold::alg::facePoint(mesh, end));
}

}  // namespace testmesh
