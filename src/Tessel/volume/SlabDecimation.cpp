#include "Tessel/volume/SlabDecimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/volume/HeapTrim.h"

namespace wold::volume {

namespace {

// A fixed count, not one per thread: the cuts, and so the result, must not
// depend on the machine.
// Many small slabs keep few faces in the running decimations at once.
constexpr int kSlabs = 64;
constexpr int kBins = 4096;
constexpr double kFirstPassShare = 1.5;
constexpr double kSlabsFrom = 3.0;

std::shared_ptr<Tessel> decimateWhole(std::shared_ptr<Tessel> mesh, const SlabDecimationSettings& s, int target,
                                      bool holdRim) {
  TesselDecimation decimation(mesh);
  decimation.SetStrategy(s.strategy);
  decimation.SetMaxError(s.maxError);
  decimation.SetReduceTargetFaceCount(target);
  if (holdRim) decimation.SetTouchBdVerts(false);
  decimation.Update({});
  return mesh;
}

// One slab after its pass: its faces over local vertices, which map back to
// soup vertices while they are the soup's own (the mesh build may add
// copies at pinched corners).
struct Slab {
  std::vector<int> soupVertex;
  std::vector<Vector3d> points;
  std::vector<uint8_t> held;
  std::vector<std::array<int, 3>> faces;
};

// The mesh of these soup faces over their own vertices, in soup order;
// `soupVertex` maps them back.
std::shared_ptr<Tessel> meshOfFaces(const TesselSimple& soup, const std::vector<uint32_t>& faces,
                                    std::vector<int>& soupVertex) {
  std::vector<int>& ids = soupVertex;
  ids.clear();
  ids.reserve(faces.size() * 3);
  for (const uint32_t f : faces)
    for (const VertId v : soup.triangles[f]) ids.push_back(v.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<Vector3d> points(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) points[i] = Vector3d(soup.points[size_t(ids[i])]);
  std::vector<Index<VertId, 3>> triangles(faces.size());
  for (size_t i = 0; i < faces.size(); ++i)
    for (int k = 0; k < 3; ++k)
      triangles[i][k] =
          VertId(int(std::lower_bound(ids.begin(), ids.end(), soup.triangles[faces[i]][k].id) - ids.begin()));
  return std::make_shared<Tessel>(std::move(points), std::move(triangles));
}

using SlabWork = std::function<std::shared_ptr<Tessel>(std::shared_ptr<Tessel> piece, size_t faces)>;

}  // namespace

TesselSimple toSoup(const Tessel& mesh) {
  TesselSimple soup;
  soup.points.resize(mesh.RawVertexCount());
  for (size_t v = 0; v < soup.points.size(); ++v) soup.points[v] = Vector3f(mesh.GetVertex(VertId(int(v))));
  soup.triangles.reserve(mesh.ValidFaceCount());
  for (const FaceId f : mesh.FaceIndexIter()) soup.triangles.push_back(mesh.GetFaceVerts(f));
  return soup;
}

std::shared_ptr<Tessel> decimateBySlabs(std::shared_ptr<Tessel> mesh, const SlabDecimationSettings& settings) {
  if (!mesh) return nullptr;
  const TesselSimple soup = toSoup(*mesh);
  mesh.reset();
  releaseFreedHeap();
  return decimateBySlabs(soup, settings);
}

namespace {

// The soup's faces in slabs of equal face counts across the longest side
// of its box, each slab a mesh given to `work` on its own thread with its
// cut rim to be held; joined again at the rims. A slab whose rim the work
// moved, took away or added to goes on as it came.
std::shared_ptr<Tessel> bySlabs(const TesselSimple& soup, const SlabWork& work) {
  const size_t faceCount = soup.triangles.size();
  // The worker threads allocate from heaps of their own: what the caller
  // freed goes back first, or the slabs would come on top of it.
  releaseFreedHeap();
  // Slabs by a histogram of the centroids.
  Vector3f lo = soup.points.front(), hi = lo;
  for (const Vector3f& p : soup.points)
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
  int axis = 0;
  for (int c = 1; c < 3; ++c)
    if (hi[c] - lo[c] > hi[axis] - lo[axis]) axis = c;
  const double from = lo[axis], width = std::max(1e-30, double(hi[axis]) - from);
  std::vector<uint16_t> bin(faceCount);
  Parallel::For(size_t(0), faceCount, Parallel::CallSimplyMaker{}, [&](size_t f) {
    const auto& t = soup.triangles[f];
    const double c = (double(soup.points[size_t(t[0].id)][axis]) + soup.points[size_t(t[1].id)][axis] +
                      soup.points[size_t(t[2].id)][axis]) / 3.0;
    bin[f] = uint16_t(std::clamp(int((c - from) / width * kBins), 0, kBins - 1));
  });
  std::vector<size_t> histogram(kBins, 0);
  for (const uint16_t b : bin) ++histogram[b];
  std::vector<uint8_t> slabOfBin(kBins);
  for (size_t b = 0, seen = 0; b < size_t(kBins); ++b) {
    slabOfBin[b] = uint8_t(std::min<size_t>(kSlabs - 1, (seen + histogram[b] / 2) * kSlabs / faceCount));
    seen += histogram[b];
  }
  std::vector<std::vector<uint32_t>> slabFaces(kSlabs);
  for (size_t f = 0; f < faceCount; ++f) slabFaces[slabOfBin[bin[f]]].push_back(uint32_t(f));
  std::vector<uint16_t>().swap(bin);

  std::vector<Slab> slabs(kSlabs);
  Parallel::For(0, kSlabs, Parallel::CallSimplyMaker{}, [&](int s) {
    const std::vector<uint32_t>& faces = slabFaces[size_t(s)];
    if (faces.empty()) return;
    Slab& slab = slabs[size_t(s)];
    std::shared_ptr<Tessel> piece = meshOfFaces(soup, faces, slab.soupVertex);
    std::vector<std::pair<VertId, Vector3d>> rim;
    for (const VertId v : piece->VertexIndicesIter())
      if (piece->IsBoundary(v)) rim.emplace_back(v, piece->GetVertex(v));
    piece = work(std::move(piece), faces.size());
    size_t rimNow = 0;
    for (const VertId v : piece->VertexIndicesIter()) rimNow += piece->IsBoundary(v);
    bool kept = rimNow == rim.size();
    for (const auto& [v, p] : rim) kept = kept && piece->Valid(v) && piece->GetVertex(v) == p && piece->IsBoundary(v);
    if (!kept) piece = meshOfFaces(soup, faces, slab.soupVertex);
    slab.points.resize(piece->RawVertexCount());
    slab.held.resize(piece->RawVertexCount());
    for (size_t v = 0; v < slab.points.size(); ++v) {
      slab.points[v] = piece->GetVertex(VertId(int(v)));
      slab.held[v] = piece->IsBoundary(VertId(int(v)));
    }
    // A corner the slab pinches (two fans meeting at one vertex) comes out
    // of the build as copies at the same place: they still join the soup
    // vertex there.
    if (slab.points.size() > slab.soupVertex.size()) {
      std::map<std::array<double, 3>, int> original;
      for (size_t v = 0; v < slab.soupVertex.size(); ++v)
        if (slab.held[v]) original.emplace(std::array{slab.points[v].x, slab.points[v].y, slab.points[v].z}, int(v));
      for (size_t v = slab.soupVertex.size(); v < slab.points.size(); ++v) {
        const auto it = original.find({slab.points[v].x, slab.points[v].y, slab.points[v].z});
        slab.soupVertex.push_back(it != original.end() && slab.held[v] ? slab.soupVertex[size_t(it->second)] : -1);
      }
    }
    slab.faces.reserve(piece->ValidFaceCount());
    for (const FaceId f : piece->FaceIndexIter()) {
      const auto c = piece->GetFaceVerts(f);
      slab.faces.push_back({c[0].id, c[1].id, c[2].id});
    }
  });
  std::vector<std::vector<uint32_t>>().swap(slabFaces);
  releaseFreedHeap();

  // The held rims join again at the soup vertices they kept.
  std::vector<int> joined(soup.points.size(), -1);
  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> triangles;
  for (Slab& slab : slabs) {
    std::vector<int> local(slab.points.size(), -1);
    for (const auto& face : slab.faces) {
      Index<VertId, 3> t;
      for (int k = 0; k < 3; ++k) {
        const int v = face[size_t(k)];
        int& id = local[size_t(v)];
        if (id < 0) {
          const bool shared = slab.held[size_t(v)] && size_t(v) < slab.soupVertex.size() && slab.soupVertex[size_t(v)] >= 0;
          int* slot = shared ? &joined[size_t(slab.soupVertex[size_t(v)])] : &id;
          if (*slot < 0) {
            *slot = int(points.size());
            points.push_back(slab.points[size_t(v)]);
          }
          id = *slot;
        }
        t[k] = VertId(id);
      }
      triangles.push_back(t);
    }
    slab = Slab{};
  }
  auto joinedMesh = std::make_shared<Tessel>(std::move(points), std::move(triangles));
  releaseFreedHeap();
  return joinedMesh;
}

}  // namespace

std::shared_ptr<Tessel> decimateBySlabs(const TesselSimple& soup, const SlabDecimationSettings& settings) {
  const size_t faceCount = soup.triangles.size();
  if (faceCount == 0) return nullptr;
  const int target = std::max(0, settings.targetFaceCount);
  if (double(faceCount) <= kSlabsFrom * double(target)) {
    std::vector<uint32_t> all(faceCount);
    for (size_t f = 0; f < faceCount; ++f) all[f] = uint32_t(f);
    std::vector<int> soupVertex;
    return decimateWhole(meshOfFaces(soup, all, soupVertex), settings, target, false);
  }

  const double pass = settings.wholePass ? kFirstPassShare : 1.0;
  auto joinedMesh = bySlabs(soup, [&](std::shared_ptr<Tessel> piece, size_t faces) {
    const int share = int(std::ceil(pass * double(target) * double(faces) / double(faceCount)));
    return decimateWhole(std::move(piece), settings, share, true);
  });
  if (!settings.wholePass) return joinedMesh;
  joinedMesh = decimateWhole(std::move(joinedMesh), settings, target, false);
  releaseFreedHeap();
  return joinedMesh;
}

}  // namespace wold::volume
