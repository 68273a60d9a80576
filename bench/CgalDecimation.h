#pragma once

#include <cstddef>

#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include "CgalSurfaceMesh.h"

namespace bench {

// The peer's Garland-Heckbert edge collapse of a closed mesh down to about
// targetFaces faces, in place.
inline void cgalDecimate(SurfaceMesh& sm, size_t targetFaces) {
  namespace SMS = CGAL::Surface_mesh_simplification;
  SMS::GarlandHeckbert_plane_policies<SurfaceMesh, Kernel> gh(sm);
  // A closed mesh has 3/2 edges a face.
  SMS::Count_stop_predicate<SurfaceMesh> stop(targetFaces * 3 / 2);
  SMS::edge_collapse(sm, stop, CGAL::parameters::get_cost(gh.get_cost()).get_placement(gh.get_placement()));
}

}  // namespace bench
