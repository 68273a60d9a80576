#pragma once

#include <vector>

#include <openvdb/openvdb.h>

#include "Tessel/core/Tessel.h"

namespace bench {

// A mesh as the level-set peer's mesher input and output arrays: every vertex
// slot (free ones at the origin, unreferenced) and every live face.
struct VdbMesh {
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec3I> triangles;
  std::vector<openvdb::Vec4I> quads;
};

inline VdbMesh toVdbMesh(const wold::Tessel& mesh) {
  VdbMesh out;
  for (wold::VertId v(0); v.id < int(mesh.RawVertexCount()); ++v) {
    const auto p = mesh.GetVertex(v);
    out.points.emplace_back(float(p.x), float(p.y), float(p.z));
  }
  for (wold::FaceId f(0); f.id < int(mesh.RawFaceCount()); ++f) {
    const auto t = mesh.GetFaceVerts(f);
    if (t[0].isValid()) out.triangles.emplace_back(t[0].id, t[1].id, t[2].id);
  }
  return out;
}

}  // namespace bench
