#pragma once

#include <memory>
#include <optional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/volume/MarchingCubes.h"

namespace wold {

// The side of the volume offset by |thickness| that the thickness's sign
// selects (outside when positive), small outer islands touching it included;
// only its largest part when the input has several. With `matchEdgeLength`
// the result is brought to the input's median edge length. Null when the
// offset fails (thickness 0 among others), or when the input has several
// parts and the division leaves nothing; a single-part input can come back
// empty, and when the progress callable answered false. The input is not
// edited; its face tree is built.
TESSEL_API std::shared_ptr<Tessel> generateThick(const Tessel& mesh, double thickness, double voxelSize,
                                                 bool matchEdgeLength, ProgressFn progress);
// generateThick without the edge-length pass, as marching cubes' triangles
// divided before any mesh is built: only the kept side is ever held, and a
// caller that decimates it next never needs the mesh at voxel size. Nothing
// where generateThick answers null.
TESSEL_API std::optional<TesselSimple> generateThickSoup(const Tessel& mesh, double thickness, double voxelSize,
                                                         ProgressFn progress);
// The whole two-sided volume offset; with `decimate`, decimated toward 1.3
// times the input's mean edge length. Null when the offset fails or the
// progress callable answered false.
TESSEL_API std::shared_ptr<Tessel> generateOffset(const Tessel& mesh, double offset, double voxelSize, bool decimate,
                                                  ProgressFn progress);

}  // namespace wold
