#pragma once

#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/volume/MarchingCubes.h"

namespace wold::volume {

// The boundary of the set of points within |offset| of the mesh, extracted
// from a banded distance volume: two sheets around a closed mesh, one closed
// surface around an open one, normals away from the mesh. Builds the mesh's
// face tree; null on failure, with "Failed to offset mesh: " and the reason
// logged as an error.
TESSEL_API std::shared_ptr<Tessel> offsetMesh(const Tessel& mesh, float offset, float voxelSize,
                                              ProgressFn progress = {});
// The same with the voxel size kept between |offset| / 20 and 0.7 |offset|.
TESSEL_API std::shared_ptr<Tessel> offsetOpenMesh(const Tessel& mesh, float offset, float voxelSize,
                                                  ProgressFn progress = {});

// The voxel size offsetOpenMesh uses for these arguments.
float openMeshVoxelSize(float offset, float voxelSize);

// The shared core: offset >= 0 is the iso value.
tl::expected<Tessel, std::string> offsetRegion(const RegionMesh<FaceTag>& region, float offset, float voxelSize,
                                               ProgressFn progress);
// The same before the mesh is built: the triangles as marching cubes made them.
// `sourceDone`, when given, is called once the distances are measured: the
// region's mesh is not read after it, so a caller may let it go there.
// `trimHeap` hands the freed volume back to the system as it goes: a caller
// that allocates as much again right after (the shell) keeps it, saving the
// trims and the page faults of taking it back.
TESSEL_API tl::expected<TesselSimple, std::string> offsetRegionAsTriMesh(const RegionMesh<FaceTag>& region,
                                                                         float offset, float voxelSize,
                                                                         ProgressFn progress,
                                                                         const std::function<void()>& sourceDone = {},
                                                                         bool trimHeap = true);

}  // namespace wold::volume
