/*
 * Turns bad input into an error text, a log line or an operator status, in layers. The fault
 * functions only build a text, the require functions log it and answer a bool, and the refuse
 * functions answer a status, where null means go on. The voxel bound compares planned sizes with a
 * fixed voxel count and with a byte limit held in one atomic that all threads share.
 */
#include "Tessel/core/FiniteChecks.h"

#include <unistd.h>

#include <atomic>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

namespace {

// Zero stands for "not set" and selects the default. Relaxed order is enough because no other data
// is published through this value.
std::atomic<uint64_t> byteLimit{0};

uint64_t defaultByteLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  // Falls back to 16 GiB when the system does not report its memory.
  if (pages <= 0 || pageSize <= 0) return uint64_t(1) << 34;
  return uint64_t(pages) * uint64_t(pageSize) / 2;
}

}  // namespace

bool finitePositions(const Tessel& mesh, const VertBitSet* region) {
  const VertPositions& points = mesh.VertRecords();
  const VertBitSet& valid = mesh.GetValidVerts();
  for (const VertId v : region ? *region : valid) {
    // Ids come in ascending order, so once one lies past the array, all later ones do too.
    if (size_t(v.id) >= points.size()) break;
    if (region && !valid.test(v)) continue;
    if (!points[v].isFinite()) return false;
  }
  return true;
}

std::optional<std::string> finiteFault(const char* name, double value) {
  if (std::isfinite(value)) return std::nullopt;
  return fmt::format("{} {} is not finite", name, value);
}

std::optional<std::string> nanFault(const char* name, double value) {
  if (!std::isnan(value)) return std::nullopt;
  return fmt::format("{} is NaN", name);
}

std::optional<std::string> positiveFault(const char* name, double value) {
  // Testing for finiteness first gives NaN and infinities their own text and leaves the comparison
  // below with ordinary numbers.
  if (!std::isfinite(value)) return finiteFault(name, value);
  if (value > 0) return std::nullopt;
  return fmt::format("{} {} must be above 0", name, value);
}

std::optional<std::string> nonNegativeFault(const char* name, double value) {
  if (!std::isfinite(value)) return finiteFault(name, value);
  if (value >= 0) return std::nullopt;
  return fmt::format("{} {} must not be negative", name, value);
}

std::optional<std::string> rangeFault(const char* name, double value, double lo, double hi) {
  if (value >= lo && value <= hi) return std::nullopt;
  // NaN fails both comparisons above and lands here. An infinity counts as non-finite only between
  // finite bounds; with hi infinite, a value of -inf is reported as outside the range instead.
  if (std::isnan(value) || (std::isinf(value) && std::isfinite(lo) && std::isfinite(hi)))
    return finiteFault(name, value);
  return fmt::format("{} {} is outside [{:g}, {:g}]", name, value, lo, hi);
}

bool requireFinitePositions(const Tessel& mesh, const char* what, const VertBitSet* region) {
  if (finitePositions(mesh, region)) return true;
  logError("{}: {}", what, kNonFiniteVertex);
  return false;
}

bool requireParameter(const char* what, const std::optional<std::string>& fault) {
  if (!fault) return true;
  logError("{}: {}", what, *fault);
  return false;
}

std::unique_ptr<MeshOperatorStatus> refuseNonFinite(const Tessel& mesh, const char* what) {
  if (requireFinitePositions(mesh, what)) return nullptr;
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
}

std::unique_ptr<MeshOperatorStatus> refuseEmpty(const Tessel& mesh, const char* what) {
  if (mesh.GetValidFaces().any()) return nullptr;
  logError("{}: mesh has no faces", what);
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
}

std::unique_ptr<MeshOperatorStatus> refuseParameter(const char* what, const std::optional<std::string>& fault) {
  if (requireParameter(what, fault)) return nullptr;
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidParameter);
}

void setVolumeByteLimit(uint64_t bytes) { byteLimit.store(bytes, std::memory_order_relaxed); }

uint64_t volumeByteLimit() {
  const uint64_t set = byteLimit.load(std::memory_order_relaxed);
  return set ? set : defaultByteLimit();
}

std::optional<std::string> voxelGridFault(double voxels, double bytes) {
  // The negated comparison also refuses a NaN count, which voxels > kMaxGridVoxels would let
  // through. The byte test below is written the same way.
  if (!(voxels <= kMaxGridVoxels))
    return fmt::format("voxel grid of {:.3g} voxels is too large (at most {:.3g})", voxels, kMaxGridVoxels);
  const double limit = double(volumeByteLimit());
  if (!(bytes <= limit))
    return fmt::format("voxel grid needs {:.3g} bytes, above the volume byte limit of {:.3g}", bytes, limit);
  return std::nullopt;
}

}  // namespace wold
