#include "Capsa/WaterTight.h"

#include <cfloat>
#include <mutex>
#include <string>
#include <utility>

#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaText.h"
#include "Capsa/WaxUp.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/TesselWriter.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/RaycastHitInfo3.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/smooth/MeshSmoother.h"

namespace wold::capsa {

namespace {

constexpr int kLabelBuckets = 100;
constexpr int kPassLimit = 10;
constexpr double kCapStep = 0.5;
constexpr double kHitMargin = 1.1920928955078125e-07;

std::mutex dumpMutex;
std::filesystem::path dumpFolder;

void dumpTooth(const Tessel& tooth, const char* prefix, int label) {
  const std::filesystem::path folder = waterTightDumpFolder();
  if (folder.empty()) return;
  std::string ignored;
  TesselWriter::WriteMesh(&tooth, folder / fmt::format("{}{}.stl", prefix, label), ignored, true);
}

// The cap of one tooth with what the repair passes need.
struct Cap {
  std::shared_ptr<Tessel> mesh;
  ExtractedVertMap toTooth;  // cap vertex -> tooth vertex
  VertBitSet rim;
  Vector3d direction;
};

Cap extractCap(const Tessel& tooth, const FaceBitSet& capFaces) {
  Cap cap;
  cap.mesh = ExtractMesh(tooth, capFaces, &cap.toTooth);
  if (!cap.mesh) return cap;
  cap.rim = VertBitSet(cap.mesh->RawVertexCount());
  for (const BoundaryLoop& loop : findBounaryLoops(*cap.mesh, false))
    for (const HEdgeId h : loop) cap.rim.set(cap.mesh->HEOrg(h));
  for (const FaceId f : capFaces) cap.direction += tooth.GetFaceNormal(f, true);
  if (cap.direction.length() > 0) cap.direction = cap.direction.normalized();
  return cap;
}

// Counts the inner cap edges that run into the tooth surface; each ray is
// cast from the edge's inner end (its middle when both ends lie on the rim).
// Blind to a surface edge that pierces a cap triangle and to the first half
// of a rim-to-rim edge: on scans, where the fill's remesh reshapes the rim,
// those crossings survive a clean count and the union then refuses the tooth.
int countCrossings(const Cap& cap, const WoldAABBTree& surface, Ray3d& lastRay) {
  const Tessel& c = *cap.mesh;
  int crossings = 0;
  for (const EdgeId e : c.EdgeIndicesIter()) {
    if (c.IsBoundary(e)) continue;
    const HEdgeId h(2 * e.id);
    VertId a = c.HEOrg(h), b = c.HEDest(h);
    if (cap.rim.test(a)) std::swap(a, b);
    const Vector3d pa = c.GetVertex(a), pb = c.GetVertex(b);
    Vector3d d = pb - pa;
    if (d.length() > 0) d = d.normalized();
    const Vector3d o = cap.rim.test(a) && cap.rim.test(b) ? (pa + pb) * 0.5 : pa;
    lastRay = Ray3d(o, d);
    RaycastHitInfo3d hit;
    if (surface.RaycastHit(o, d, hit, DBL_MAX) && hit.distance <= (pb - o).length() - kHitMargin) ++crossings;
  }
  return crossings;
}

void pushCap(const Cap& cap) {
  Tessel& c = *cap.mesh;
  for (const VertId v : c.VertexIndicesIter())
    if (!cap.rim.test(v)) c.SetVertex(v, c.GetVertex(v) + kCapStep * cap.direction);
  MeshSmoother smoother(cap.mesh);
  smoother.SetSmoothIteration(4);
  smoother.SetSmoothFactor(0.3);
  smoother.SetFixedVertex(cap.rim);
  smoother.Update({});
}

// Buckets the live faces by label; labels outside 1..99, and faces that the
// list does not reach, stay with the model.
std::vector<std::vector<FaceId>> bucketFaces(const Tessel& model, const std::vector<int>& labels) {
  std::vector<std::vector<FaceId>> buckets(kLabelBuckets);
  for (const FaceId f : model.FaceIndexIter()) {
    if (!model.Valid(f) || size_t(f.id) >= labels.size()) continue;
    const int label = labels[size_t(f.id)];
    if (label >= 0 && label < kLabelBuckets) buckets[size_t(label)].push_back(f);
  }
  return buckets;
}

void closeRest(const std::shared_ptr<Tessel>& model) {
  MeshFillHole fill(model);
  fill.SetFillMode(MeshFillHole::PlannedRemesh);
  fill.SetMetric(MeshFillHole::MinTriAngleMetric);
  fill.SetSmooth(true);
  fill.SetSmoothNearby(true);
  for (const BoundaryLoop& loop : findBounaryLoops(*model, false)) {
    fill.SetBoundaryEdge(loop.front());
    fill.Update({});
  }
}

// Remeshes the faces around the contours along which a union joined.
void remeshSeams(const std::shared_ptr<Tessel>& model, const std::vector<std::vector<HEdgeId>>& contours) {
  VertBitSet seam(model->RawVertexCount());
  for (const auto& contour : contours)
    for (const HEdgeId h : contour)
      if (model->Valid(h)) seam.set(model->HEOrg(h));
  FaceBitSet region = alg::getIncidentFaces(*model, seam);
  if (region.none()) return;
  double minLength = 0, maxLength = 0, meanLength = 0;
  MeshUtils::ComputeEdgeLength(*model, minLength, maxLength, meanLength);
  TesselRemesher remesher(model);
  remesher.SetTargetEdgeLen(meanLength);
  remesher.SetRegion(&region);
  remesher.Update({});
}

}  // namespace

void setWaterTightDumpFolder(std::filesystem::path folder) {
  const std::lock_guard<std::mutex> lock(dumpMutex);
  dumpFolder = std::move(folder);
}

std::filesystem::path waterTightDumpFolder() {
  const std::lock_guard<std::mutex> lock(dumpMutex);
  return dumpFolder;
}

ToothClosing closeTooth(const std::shared_ptr<Tessel>& tooth, int label) {
  const BoundaryLoops loops = findBounaryLoops(*tooth, false);
  if (loops.empty()) {
    if (tooth->IsClosed()) return {0, true};
    logError("Tooth {} has no boundary to close", label);
    return {};
  }
  MeshFillHole fill(tooth);
  fill.SetFillMode(MeshFillHole::PlannedRemesh);
  fill.SetMetric(MeshFillHole::UniversalMetric);
  fill.SetSmooth(true);
  fill.SetSmoothNearby(true);
  for (size_t i = 1; i < loops.size(); ++i) {
    fill.SetBoundaryEdge(loops[i].front());
    fill.Update({});
  }
  fill.SetSmooth(false);
  fill.SetSmoothNearby(false);
  fill.SetBoundaryEdge(loops.front().front());
  fill.Update({});
  const FaceBitSet capFaces = fill.GetNewFaces();

  Cap cap = extractCap(*tooth, capFaces);
  FaceBitSet surfaceFaces(tooth->RawFaceCount());
  for (const FaceId f : tooth->FaceIndexIter())
    if (tooth->Valid(f) && !capFaces.test(f)) surfaceFaces.set(f);
  const std::shared_ptr<Tessel> surface = ExtractMesh(*tooth, surfaceFaces);
  if (!cap.mesh || !surface) {
    logError("Tooth {} got no cap", label);
    return {};
  }
  const WoldAABBTree& tree = surface->GetAABBTree(true);

  ToothClosing result;
  Ray3d lastRay{};
  for (;;) {
    const int crossings = countCrossings(cap, tree, lastRay);
    if (crossings > 0) pushCap(cap);
    if (++result.passes > kPassLimit) {
      logError("Tooth {} intersection fix iteration failed", label);
      logError("Last ray origin: {}, dir: {}", lastRay.origin, lastRay.direction);
      break;
    }
    if (crossings == 0) break;
  }
  if (result.passes > 1)
    for (const VertId v : cap.mesh->VertexIndicesIter()) tooth->SetVertex(cap.toTooth[v], cap.mesh->GetVertex(v));
  if (result.passes > kPassLimit) {
    dumpTooth(*tooth, "fix_failed_tooth_", label);
    return result;
  }
  // A fill that failed leaves a hole: an open tooth would open the model.
  result.closed = tooth->IsClosed();
  if (!result.closed) logError("Tooth {} is still open after its cap", label);
  return result;
}

std::shared_ptr<Tessel> CreateWaterTightDentalModel(const Tessel& model, const std::vector<int>& labels,
                                                    std::vector<int>& outLabels, ProgressFn) {
  const std::vector<std::vector<FaceId>> buckets = bucketFaces(model, labels);
  auto rest = std::make_shared<Tessel>(model);

  std::vector<std::pair<int, std::shared_ptr<Tessel>>> teeth;
  for (int label = 1; label < kLabelBuckets; ++label) {
    if (buckets[size_t(label)].empty()) continue;
    std::shared_ptr<Tessel> tooth = ExtractMeshWithRemove(*rest, buckets[size_t(label)]);
    if (tooth && closeTooth(tooth, label).closed) teeth.emplace_back(label, std::move(tooth));
  }

  closeRest(rest);
  rest = AutoWaxUpModel(*rest, 0.5, 0.2, {});
  if (!rest) {
    logError("Watertight model: the wax-up of the model gave no mesh");
    return nullptr;
  }

  int failedUnions = 0;
  for (const auto& [label, tooth] : teeth) {
    std::shared_ptr<Tessel> united;
    std::vector<std::vector<HEdgeId>> contours;
    if (!MeshUtils::BooleanUnion(rest, tooth, united, &contours, {}) || !united) {
      ++failedUnions;
      dumpTooth(*tooth, "failed_tooth_", label);
      continue;
    }
    rest = std::move(united);
    remeshSeams(rest, contours);
  }
  if (failedUnions) logError("Boolean union failed for {} teeth", failedUnions);

  outLabels.assign(rest->RawFaceCount(), 0);
  return rest;
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

CapsaWithLabels Wold_CreateWaterTightDentalModel(void* mesh, const NativeArray* faceLabels) {
  const CapsaWithLabels failed{nullptr, {nullptr, 0, 0}};
  return withMesh("Wold_CreateWaterTightDentalModel", mesh, failed, [&](Tessel& model) {
    if (!requirePointer(faceLabels, "label array")) return failed;
    const NativeArrayBridge<const int> view = toInputBridge<int>(*faceLabels);
    std::vector<int> outLabels;
    std::shared_ptr<Tessel> result =
        CreateWaterTightDentalModel(model, std::vector<int>(view.begin(), view.end()), outLabels, {});
    if (!result) return failed;
    NativeArray labels = toNativeArray(outLabels);
    if (!outLabels.empty() && !labels.data) return failed;
    return CapsaWithLabels{Capsa::Create(std::move(result), false), labels};
  });
}

void Wold_SetWaterTightDumpFolder(const char* folder) {
  guard("Wold_SetWaterTightDumpFolder", [&] {
    setWaterTightDumpFolder(folder ? std::filesystem::path(ConvertUTF8ToANSI(folder)) : std::filesystem::path());
  });
}
