#pragma once

#include <cfloat>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "Tessel/volume/MarchingCubes.h"

namespace wold::volume {

struct SlabDecimationSettings {
  DecimateStrategy strategy = MinimizeError;
  double maxError = DBL_MAX;
  int targetFaceCount = 0;
  // False: the slabs' pass is the last, its held cuts staying as marching
  // cubes made them; enough for a surface that only shapes a later offset.
  bool wholePass = true;
};

// A surface of millions of voxel-sized faces decimated toward
// targetFaceCount: slabs across the longest side of its box first, each on
// its own thread with its cut rim held, to 1.5 times their share of the
// target; then the joined mesh as a whole, so the last collapses still
// choose over the whole surface. The same mesh for any thread count. A soup
// of at most three times the target goes in one pass. Null without
// triangles.
TESSEL_API std::shared_ptr<Tessel> decimateBySlabs(const TesselSimple& soup, const SlabDecimationSettings& settings);
// The same of a mesh's faces; the mesh is let go (freed when this was its
// last owner) before the slabs are made.
TESSEL_API std::shared_ptr<Tessel> decimateBySlabs(std::shared_ptr<Tessel> mesh, const SlabDecimationSettings& settings);

// The triangles of the valid faces over the vertex slots of the mesh.
TesselSimple toSoup(const Tessel& mesh);

}  // namespace wold::volume
