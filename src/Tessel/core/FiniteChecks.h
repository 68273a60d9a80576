#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/WoldOperator.h"

// Entry checks of the operations that move, add or offset geometry: a
// non-finite position spreads through every neighbour average and makes
// length-driven loops (splits, collapses, grid sizes) run without end, and a
// NaN parameter passes every ordered comparison. Each check is done before
// anything changes, so a refusal leaves the mesh as it was.
namespace wold {

class Tessel;

inline constexpr const char* kNonFiniteVertex = "non-finite vertex position";

// True when every valid vertex (of region, when given) has finite coordinates.
TESSEL_API bool finitePositions(const Tessel& mesh, const VertBitSet* region = nullptr);

// Each answers the error text naming the parameter, or nullopt when it is fine.
TESSEL_API std::optional<std::string> finiteFault(const char* name, double value);
TESSEL_API std::optional<std::string> nanFault(const char* name, double value);  // infinities pass
TESSEL_API std::optional<std::string> positiveFault(const char* name, double value);     // finite, above 0
TESSEL_API std::optional<std::string> nonNegativeFault(const char* name, double value);  // finite, 0 or more
TESSEL_API std::optional<std::string> rangeFault(const char* name, double value, double lo, double hi);

// The logging forms: true when fine, else one error line "<what>: <text>".
TESSEL_API bool requireFinitePositions(const Tessel& mesh, const char* what, const VertBitSet* region = nullptr);
TESSEL_API bool requireParameter(const char* what, const std::optional<std::string>& fault);

// For an operator's UpdateMesh: null when the mesh's positions are finite,
// else InvalidMesh after the error line.
TESSEL_API std::unique_ptr<MeshOperatorStatus> refuseNonFinite(const Tessel& mesh, const char* what);
// Null when the mesh has a valid face, else InvalidMesh after "<what>: mesh has no faces".
TESSEL_API std::unique_ptr<MeshOperatorStatus> refuseEmpty(const Tessel& mesh, const char* what);
// Null when fault is empty, else InvalidParameter after the error line.
TESSEL_API std::unique_ptr<MeshOperatorStatus> refuseParameter(const char* what,
                                                               const std::optional<std::string>& fault);

// ---- Voxel grid bound -------------------------------------------------------
// Every volume builder asks before it allocates. Refused: more than
// kMaxGridVoxels voxels, or more planned bytes than the byte limit (default:
// half the physical memory; setVolumeByteLimit(0) restores the default).
inline constexpr double kMaxGridVoxels = 0x1p31;
TESSEL_API void setVolumeByteLimit(uint64_t bytes);
TESSEL_API uint64_t volumeByteLimit();
// "voxel grid of N voxels is too large (...)", or nullopt.
TESSEL_API std::optional<std::string> voxelGridFault(double voxels, double bytes);

}  // namespace wold
