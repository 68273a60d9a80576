#include "Capsa/BlockOut.h"
#include "Capsa/ModelBase.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <optional>

#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/TriangleTreeQueries.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/UnionFind.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/SlabDecimation.h"
#include "Tessel/volume/ThickOffset.h"

namespace wold::capsa {

namespace {

std::shared_ptr<Tessel> largestPart(const std::shared_ptr<Tessel>& mesh, ProgressFn progress) {
  MeshConnectivity connectivity(mesh);
  connectivity.Update(std::move(progress));
  return connectivity.GetLargestAreaMesh();
}

// The connected parts of marching cubes' triangles, with the volume each
// encloses: negative for a part that faces inward.
struct SoupParts {
  alg::UnionFind<VertId> roots;
  std::vector<double> volume;  // by root vertex
  std::vector<int> faces;      // by root vertex

  explicit SoupParts(const TesselSimple& soup) : roots(soup.points.size()), volume(soup.points.size(), 0.0),
                                                 faces(soup.points.size(), 0) {
    for (const Index<VertId, 3>& t : soup.triangles) {
      roots.join(t[0], t[1]);
      roots.join(t[0], t[2]);
    }
    const auto at = [&](VertId v) {
      const Vector3f& p = soup.points[size_t(v.id)];
      return Vector3d(p.x, p.y, p.z);
    };
    for (const Index<VertId, 3>& t : soup.triangles) {
      const size_t r = size_t(roots.findRoot(t[0]).id);
      volume[r] += dot(at(t[0]), cross(at(t[1]), at(t[2])));
      ++faces[r];
    }
  }
  size_t rootOf(VertId v) { return size_t(roots.findRoot(v).id); }
};

// The outer sheet of the two-sheet offset of a closed model: its outward part
// of the most faces, taken when no corner of it lies inside the model, and
// decimated within a tenth of a voxel. The
// surface parts the sheets, but marching cubes could join them where the
// model is thinner than a voxel: then null, and the division of the sides
// has to separate them.
std::shared_ptr<Tessel> outerSheet(const Tessel& model, double distance, double voxelSize, ProgressFn progress) {
  auto soup = volume::offsetRegionAsTriMesh(RegionMesh<FaceTag>(model), float(distance), float(voxelSize),
                                            std::move(progress));
  if (!soup) return nullptr;
  {
    SoupParts parts(*soup);
    size_t best = SIZE_MAX;
    for (size_t r = 0; r < parts.faces.size(); ++r)
      if (parts.faces[r] > 0 && parts.volume[r] > 0 && (best == SIZE_MAX || parts.faces[r] > parts.faces[best]))
        best = r;
    if (best == SIZE_MAX) return nullptr;
    VertBitSet corners(soup->points.size());
    for (size_t v = 0; v < soup->points.size(); ++v)
      if (parts.rootOf(VertId(int(v))) == best) corners.set(VertId(int(v)));
    const WoldAABBTree& tree = model.GetAABBTree(false);
    const Vector3d direction = Vector3d(0.5773, 0.5774, 0.5775).normalized();
    std::atomic<bool> inside = false;
    BitSetParallelFor(corners, [&](VertId v) {
      if (inside.load(std::memory_order_relaxed)) return;
      const Vector3f& p = soup->points[size_t(v.id)];
      if (tree.FindAllHitTriangles(Ray3d(Vector3d(p.x, p.y, p.z), direction), DBL_MAX) % 2 == 1) inside = true;
    });
    if (inside) return nullptr;
    size_t kept = 0;
    for (const Index<VertId, 3>& t : soup->triangles)
      if (parts.rootOf(t[0]) == best) soup->triangles[kept++] = t;
    soup->triangles.resize(kept);
  }
  // The parts and the other sheets go before the decimation needs memory.
  soup->triangles.shrink_to_fit();
  // The sheet only shapes the way back: a quarter of its faces, within a
  // tenth of a voxel of it, give that offset far less to measure.
  volume::SlabDecimationSettings settings;
  settings.maxError = 0.1 * voxelSize;
  settings.targetFaceCount = int(soup->triangles.size() / 4);
  settings.wholePass = false;
  return volume::decimateBySlabs(*soup, settings);
}

// The inside of the two-sheet offset of a closed surface that is nowhere
// thinner than twice the distance (a thickening is not): its sheets never
// meet, the outer one encloses a positive volume and those inside it face
// inward. Only the inner sheets are kept, turned outward, after the input is
// let go. Empty when there is none; nothing on an error.
std::optional<TesselSimple> innerSheetsOutward(std::shared_ptr<Tessel> closed, double distance, double voxelSize,
                                               ProgressFn progress) {
  // The input and its tree go before marching cubes needs memory.
  auto soup = volume::offsetRegionAsTriMesh(RegionMesh<FaceTag>(*closed), float(distance), float(voxelSize),
                                            std::move(progress), [&closed] { closed.reset(); });
  closed.reset();
  if (!soup) {
    logError("Failed to offset mesh: {}", soup.error());
    return std::nullopt;
  }
  SoupParts parts(*soup);
  size_t kept = 0;
  for (const Index<VertId, 3>& t : soup->triangles)
    if (parts.volume[parts.rootOf(t[0])] < 0) soup->triangles[kept++] = {{t[0], t[2], t[1]}};
  soup->triangles.resize(kept);
  soup->triangles.shrink_to_fit();
  return std::move(*soup);
}

volume::SlabDecimationSettings reduction(double voxelSize) {
  volume::SlabDecimationSettings s;
  s.targetFaceCount = 200000;
  s.strategy = MinimizeError;
  s.maxError = voxelSize * 0.5;
  return s;
}

void reduceToFaceCount(const std::shared_ptr<Tessel>& mesh, double voxelSize) {
  TesselDecimation decimation(mesh);
  decimation.SetReduceTargetFaceCount(200000);
  decimation.SetStrategy(MinimizeError);
  decimation.SetMaxError(voxelSize * 0.5);
  decimation.Update({});
}

}  // namespace

std::shared_ptr<Tessel> BlockOutDentalMesh(const Tessel& model, const std::vector<std::shared_ptr<Tessel>>& appendMeshes,
                                           const std::vector<std::shared_ptr<Tessel>>& uniteMeshes, double thickness,
                                           double voxelSize, ProgressFn progress) {
  // Only appended meshes need a merged copy; the offset reads the model as it is.
  std::shared_ptr<Tessel> merged;
  if (!appendMeshes.empty()) {
    merged = std::make_shared<Tessel>(model);
    MeshAppend append(merged);
    append.SetAppendMode(MeshAppend::Simple);
    for (const auto& mesh : appendMeshes)
      if (mesh) append.AddAppendMesh(mesh);
    append.Update({});
  }

  // The way out of a closed model only shapes the way back: it keeps the
  // marching cubes' edges (an edge-length pass costs as much as the offset),
  // and the decimation below brings the surface down once. Neither way needs
  // the division of the sides an open model does. A coarser voxel on the way
  // out would bridge gaps near twice the thickness wide differently.
  const Tessel& input = merged ? *merged : model;
  const bool closedOutward = thickness > 0 && closedManifoldFault(input).empty();
  // A refused outer sheet leaves the rest of the range to the division, so
  // the reports never fall back.
  const float sheetEnd = closedOutward ? 0.25f : 0.1f;
  std::shared_ptr<Tessel> result =
      closedOutward ? outerSheet(input, thickness, voxelSize, subprogress(progress, 0.1f, sheetEnd)) : nullptr;
  if (!result) {
    result = generateThick(input, thickness, voxelSize, !closedOutward, subprogress(progress, sheetEnd, 0.4f));
    if (result) result = largestPart(result, subprogress(progress, 0.4f, 0.5f));
  } else if (progress) {
    progress(0.5f);
  }
  merged.reset();
  if (result && closedOutward && closedManifoldFault(*result).empty()) {
    // The way back's millions of voxel-sized faces never become one mesh
    // before the decimation brings them down.
    auto inner = innerSheetsOutward(std::move(result), thickness, voxelSize, subprogress(progress, 0.5f, 0.8f));
    result = inner ? volume::decimateBySlabs(*inner, reduction(voxelSize)) : nullptr;
  } else if (result) {
    result = generateThick(*result, -thickness, voxelSize, true, subprogress(progress, 0.5f, 0.8f));
    if (result) {
      result->FlipNormal();
      result = volume::decimateBySlabs(std::move(result), reduction(voxelSize));
    }
  }
  if (!result) {
    logError("Block-out: the thickening gave no mesh");
    return nullptr;
  }
  const ProgressFn unite = subprogress(progress, 0.8f, 1.0f);
  const float n = float(uniteMeshes.size());
  for (size_t i = 0; i < uniteMeshes.size(); ++i) {
    const std::shared_ptr<Tessel>& mesh = uniteMeshes[i];
    if (!mesh) continue;
    std::shared_ptr<Tessel> united;
    if (MeshUtils::BooleanUnion(result, mesh, united, nullptr, subprogress(unite, float(i) / n, float(i + 1) / n)) &&
        united)
      result = std::move(united);
    else
      logWarn("Block-out: the union with mesh {} failed; it is left out", i);
  }
  if (unite) unite(1.0f);
  if (!uniteMeshes.empty()) reduceToFaceCount(result, voxelSize);
  if (const std::string fault = closedManifoldFault(*result); !fault.empty()) {
    logError("Block-out: the blocked-out model is not closed and manifold ({})", fault);
    return nullptr;
  }
  return result;
}

namespace {

// The meshes of a host list of handles; null and unknown handles are left
// out with a warning.
std::vector<std::shared_ptr<Tessel>> hostMeshes(const NativeArray& list, const char* what) {
  std::vector<std::shared_ptr<Tessel>> meshes;
  if (list.count == 0) return meshes;
  if (list.typeSize != int32_t(sizeof(void*))) {
    logWarn("{}: {} of element size {} skipped", currentExport(), what, list.typeSize);
    return meshes;
  }
  for (void* const handle : toInputBridge<void*>(list)) {
    if (const Capsa* capsa = Capsa::FromHandle(handle))
      meshes.push_back(capsa->GetMesh());
    else
      logWarn("{}: a {} entry is not a mesh handle and is skipped", currentExport(), what);
  }
  return meshes;
}

}  // namespace

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

void* Wold_BlockOutDentalMesh(void* mesh, const NativeArray* appendMeshes, const NativeArray* uniteMeshes,
                              double thickness, double voxelSize, ProgressCallback progress) {
  return withMesh("Wold_BlockOutDentalMesh", mesh, static_cast<void*>(nullptr), [&](Tessel& model) -> void* {
    if (!requirePointer(appendMeshes, "append list") || !requirePointer(uniteMeshes, "unite list")) return nullptr;
    return Capsa::Create(BlockOutDentalMesh(model, hostMeshes(*appendMeshes, "append list"),
                                            hostMeshes(*uniteMeshes, "unite list"), thickness, voxelSize,
                                            toProgressCallback(progress)),
                         false);
  });
}
