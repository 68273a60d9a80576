#pragma once

#include <vector>

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>

#include "support/GeneratedMeshes.h"

// The CGAL peer's mesh of a generated shape, vertex and face i as in the
// flat arrays.
namespace bench {

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

// Any Surface_mesh: the corefinement peers need an exact-predicates kernel.
template <class Mesh = SurfaceMesh>
Mesh toSurfaceMesh(const generated::FlatMesh& in) {
  Mesh sm;
  std::vector<typename Mesh::Vertex_index> v;
  for (size_t i = 0; i < in.coords.size(); i += 3)
    v.push_back(sm.add_vertex(typename Mesh::Point(in.coords[i], in.coords[i + 1], in.coords[i + 2])));
  for (size_t i = 0; i < in.indices.size(); i += 3)
    sm.add_face(v[size_t(in.indices[i])], v[size_t(in.indices[i + 1])], v[size_t(in.indices[i + 2])]);
  return sm;
}

}  // namespace bench
