#include "Tessel/volume/ShellSurface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <climits>
#include <functional>
#include <map>
#include <cmath>
#include <numbers>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "Tessel/boolean/CutMesh.h"
#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/paths/Isolines.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "Tessel/remesh/MeshSubdivide.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/RegionGrow.h"

namespace wold {

namespace {

void remesh(std::shared_ptr<Tessel> mesh, double targetEdgeLength, bool relax, ProgressFn progress) {
  TesselRemesher remesher(std::move(mesh));
  remesher.SetTargetEdgeLen(targetEdgeLength);
  remesher.SetTouchNearBdEdges(true);
  remesher.SetTouchBdVerts(true);
  remesher.SetProjectOnOriginalMesh(true);
  if (relax) {
    remesher.SetFinalRelaxIters(2);
    remesher.SetFinalRelaxNoShrinkage(true);
  }
  remesher.Update(std::move(progress));
}

// The equilateral tiling's face count of the mesh's area at edge length L;
// -1 when it does not fit 32 bits (an L of 0 gives infinity or NaN).
double equilateralFaceCount(const Tessel& mesh, double L) {
  const double area = MeshUtils::ComputeMeshSurfaceArea(mesh);
  const double target = std::trunc(area / (L * L * double(0.4330127f)));
  return target >= double(INT_MIN) && target <= double(INT_MAX) ? target : -1.0;
}

// Counts from the target, not from the threads: the cuts, and so the
// result, must not depend on the machine. A strip keeps its rim, so each
// must end with many faces for every rim vertex.
constexpr int kMaxStrips = 48;
constexpr double kFacesPerStrip = 2500;
constexpr double kFirstRound = 1.3;

struct Strips {
  int axis = 0;
  std::vector<double> cuts;  // ascending; strip s lies below cuts[s]
};

double centroidAlong(const Tessel& mesh, FaceId f, int axis) {
  const auto& c = mesh.GetFaceVertsUnsafe(f);
  return (mesh.GetVertex(c[0])[axis] + mesh.GetVertex(c[1])[axis] + mesh.GetVertex(c[2])[axis]) / 3.0;
}

// `count` strips of equal face counts across the longest side of the
// mesh's box.
Strips stripsOf(const Tessel& mesh, int count) {
  Strips strips;
  const Box3d box = mesh.ComputeBoundBox();
  const Vector3d size = box.max - box.min;
  for (int c = 1; c < 3; ++c)
    if (size[c] > size[strips.axis]) strips.axis = c;
  std::vector<FaceId> faces;
  faces.reserve(mesh.ValidFaceCount());
  for (const FaceId f : mesh.FaceIndexIter()) faces.push_back(f);
  std::vector<double> at(faces.size());
  Parallel::For(size_t(0), faces.size(), Parallel::CallSimplyMaker{},
                [&](size_t i) { at[i] = centroidAlong(mesh, faces[i], strips.axis); });
  // The quantiles of a sort, each found within the part the last left.
  auto from = at.begin();
  for (int s = 1; s < count; ++s) {
    const auto nth = at.begin() + std::ptrdiff_t(at.size() * size_t(s) / size_t(count));
    std::nth_element(from, nth, at.end());
    strips.cuts.push_back(*nth);
    from = nth;
  }
  return strips;
}

// The same count of cuts, each halfway between two of the given ones, so
// that the rims the first cuts held lie inside strips.
Strips shifted(const Strips& strips) {
  Strips half{strips.axis, {}};
  for (size_t i = 0; i + 1 < strips.cuts.size(); ++i)
    half.cuts.push_back(0.5 * (strips.cuts[i] + strips.cuts[i + 1]));
  return half;
}

// What a strip's thread does to its piece: the vertices the piece shares
// with other strips (held), the piece's rim edges that are not the mesh's
// (cut), the piece's share of the mesh's faces, and the poll its operation
// takes as its progress callable.
using StripWork = std::function<void(Tessel& piece, const VertBitSet& held, const EdgeBitSet& cut, double share,
                                     const ProgressFn& poll)>;

// The work done on every strip on its own thread, the pieces joined again
// at their held vertices. A piece whose held vertices the work moved or
// took away stays as it was. Only the calling thread passes reports on, as
// the share of strips done; once `progress` answered false every poll does,
// the strips not begun are left, and the answer is null.
std::shared_ptr<Tessel> byStrips(const Tessel& mesh, const Strips& strips, const StripWork& work,
                                 const ProgressFn& progress) {
  const int stripCount = int(strips.cuts.size()) + 1;
  std::vector<std::vector<FaceId>> faces(static_cast<size_t>(stripCount));
  std::vector<int> stripOfVert(mesh.RawVertexCount(), -1);
  std::vector<uint8_t> shared(mesh.RawVertexCount(), 0);
  std::vector<int> stripOfFace(mesh.RawFaceCount(), -1);
  Parallel::For(size_t(0), stripOfFace.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const auto f = FaceId(int(i));
    if (!mesh.Valid(f)) return;
    const double c = centroidAlong(mesh, f, strips.axis);
    stripOfFace[i] = int(std::upper_bound(strips.cuts.begin(), strips.cuts.end(), c) - strips.cuts.begin());
  });
  for (const FaceId f : mesh.FaceIndexIter()) {
    const int s = stripOfFace[size_t(f.id)];
    faces[size_t(s)].push_back(f);
    for (const VertId v : mesh.GetFaceVertsUnsafe(f)) {
      int& owner = stripOfVert[size_t(v.id)];
      if (owner < 0) owner = s;
      else if (owner != s) shared[size_t(v.id)] = 1;
    }
  }
  const double total = double(mesh.ValidFaceCount());
  std::vector<int>().swap(stripOfVert);
  std::vector<int>().swap(stripOfFace);

  struct Piece {
    std::vector<int> source;  // the mesh's vertex of each local one
    std::shared_ptr<Tessel> mesh;
    VertBitSet held;
  };
  std::vector<Piece> pieces(static_cast<size_t>(stripCount));
  std::atomic<int> done = 0;
  std::atomic<bool> stop = false;
  const std::thread::id caller = std::this_thread::get_id();
  const ProgressFn poll = [&](float) {
    if (!stop.load() && progress && std::this_thread::get_id() == caller &&
        !progress(float(done.load()) / float(stripCount)))
      stop.store(true);
    return !stop.load();
  };
  Parallel::For(0, stripCount, Parallel::CallSimplyMaker{}, [&](int s) {
    const std::vector<FaceId>& own = faces[size_t(s)];
    struct Count {
      std::atomic<int>& done;
      ~Count() { ++done; }
    } count{done};
    if (own.empty() || !poll(0.0f)) return;
    Piece& piece = pieces[size_t(s)];
    std::vector<int>& ids = piece.source;
    for (const FaceId f : own)
      for (const VertId v : mesh.GetFaceVertsUnsafe(f)) ids.push_back(v.id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto local = [&ids](VertId v) { return VertId(int(std::lower_bound(ids.begin(), ids.end(), v.id) - ids.begin())); };
    std::vector<Vector3d> points(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) points[i] = mesh.GetVertex(VertId(ids[i]));
    std::vector<Index<VertId, 3>> triangles(own.size());
    for (size_t i = 0; i < own.size(); ++i) {
      const auto& c = mesh.GetFaceVertsUnsafe(own[i]);
      triangles[i] = {local(c[0]), local(c[1]), local(c[2])};
    }
    auto build = [&] {
      auto p = points;
      auto t = triangles;
      return std::make_shared<Tessel>(std::move(p), std::move(t));
    };
    piece.mesh = build();
    const size_t n = ids.size();
    // A corner the strip pinches comes out of the build as copies at the
    // same place; they are held and join the original again.
    std::map<std::array<double, 3>, int> heldAt;
    piece.held.resize(piece.mesh->RawVertexCount());
    for (size_t i = 0; i < n; ++i)
      if (shared[size_t(ids[i])]) {
        piece.held.set(VertId(int(i)));
        heldAt.emplace(std::array{points[i].x, points[i].y, points[i].z}, ids[i]);
      }
    for (size_t i = n; i < piece.mesh->RawVertexCount(); ++i) {
      const Vector3d p = piece.mesh->GetVertex(VertId(int(i)));
      const auto it = heldAt.find({p.x, p.y, p.z});
      ids.push_back(it != heldAt.end() ? it->second : -1);
      if (it != heldAt.end()) piece.held.set(VertId(int(i)));
    }

    EdgeBitSet cut(piece.mesh->RawEdgeCount());
    for (int e = 0; e < int(piece.mesh->RawEdgeCount()); ++e) {
      if (!piece.mesh->Valid(EdgeId(e)) || !piece.mesh->IsBoundary(EdgeId(e))) continue;
      const HEdgeId h(2 * e);
      const int a = ids[size_t(piece.mesh->HEOrg(h).id)], b = ids[size_t(piece.mesh->HEDest(h).id)];
      const EdgeId whole = a >= 0 && b >= 0 ? mesh.FindEdge(VertId(a), VertId(b)) : EdgeId();
      if (!whole.isValid() || !mesh.IsBoundary(whole)) cut.set(EdgeId(e));
    }
    std::vector<Vector3d> heldAtStart;
    for (const VertId v : piece.held) heldAtStart.push_back(piece.mesh->GetVertex(v));
    work(*piece.mesh, piece.held, cut, double(own.size()) / total, poll);
    bool kept = true;
    size_t k = 0;
    for (const VertId v : piece.held) kept = kept && piece.mesh->Valid(v) && piece.mesh->GetVertex(v) == heldAtStart[k++];
    if (!kept) piece.mesh = build();
  });

  if (!poll(1.0f)) return nullptr;
  // The held vertices join again at the mesh's vertices they kept.
  std::vector<int> joined(mesh.RawVertexCount(), -1);
  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> triangles;
  for (Piece& piece : pieces) {
    if (!piece.mesh) continue;
    std::vector<int> local(piece.mesh->RawVertexCount(), -1);
    for (const FaceId f : piece.mesh->FaceIndexIter()) {
      Index<VertId, 3> t;
      const auto& c = piece.mesh->GetFaceVertsUnsafe(f);
      for (int k = 0; k < 3; ++k) {
        const VertId v = c[k];
        int& id = local[size_t(v.id)];
        if (id < 0) {
          const int source = piece.held.test(v) ? piece.source[size_t(v.id)] : -1;
          int* slot = source >= 0 ? &joined[size_t(source)] : &id;
          if (*slot < 0) {
            *slot = int(points.size());
            points.push_back(piece.mesh->GetVertex(v));
          }
          id = *slot;
        }
        t[k] = VertId(id);
      }
      triangles.push_back(t);
    }
    piece = Piece{};
  }
  return std::make_shared<Tessel>(std::move(points), std::move(triangles));
}

// Toward `target` faces in two rounds of strips, the second's cuts halfway
// between the first's; `settings` as the serial decimation would run.
std::shared_ptr<Tessel> decimateTo(std::shared_ptr<Tessel> mesh, double target, const alg::DecimateSettings& settings,
                                   const ProgressFn& progress) {
  const double faces = double(mesh->ValidFaceCount());
  if (target < 0 || target >= faces) return mesh;
  const int count = int(std::min(double(kMaxStrips), std::floor(target / kFacesPerStrip)));
  if (count < 2) {
    alg::DecimateSettings d = settings;
    d.maxReduceFace = int(faces - target);
    d.progress = progress;
    alg::decimate(*mesh, d);
    return mesh;
  }
  auto decimateStrips = [&settings](const Tessel& whole, const Strips& strips, double toward, const ProgressFn& part) {
    return byStrips(whole, strips, [&](Tessel& piece, const VertBitSet& held, const EdgeBitSet&, double share,
                                       const ProgressFn& poll) {
      const double own = double(piece.ValidFaceCount()), keep = std::round(toward * share);
      if (keep >= own) return;
      alg::DecimateSettings d = settings;
      d.maxReduceFace = int(own - keep);
      d.touchBdVerts = false;
      d.boundaryVerts = &held;
      // The strips already keep every core busy: collapses checked ahead
      // on other threads would mostly wait or go stale.
      d.checkAhead = false;
      d.progress = poll;
      alg::decimate(piece, d);
    }, part);
  };
  const Strips first = stripsOf(*mesh, count);
  // The first round stops short of the target, so that the second has the
  // first's held rims to collapse.
  // A stopped round leaves the mesh of the round before.
  auto next = decimateStrips(*mesh, first, std::min(faces, kFirstRound * target), subprogress(progress, 0.0f, 0.5f));
  if (!next) return mesh;
  mesh = std::move(next);
  next = decimateStrips(*mesh, shifted(first), target, subprogress(progress, 0.5f, 1.0f));
  return next ? next : mesh;
}

// The settings the decimation operator runs with by default, shortest edge
// first.
alg::DecimateSettings operatorDefaults() {
  alg::DecimateSettings s;
  s.strategy = 1;
  s.maxError = DBL_MAX;
  s.maxEdgeLength = DBL_MAX;
  s.maxBoundaryShift = DBL_MAX;
  s.maxAspectRatio = 20.0;
  s.criticalTriAspectRatio = DBL_MAX;
  s.tinyEdgeLength = -1.0;
  s.stabilizer = double(0.001f);
  s.angleWeightedPlanes = false;
  s.optimizeVertexPos = true;
  s.touchNearBdEdges = true;
  s.maxAngleChange = -1.0;
  return s;
}

// The settings of the remesh pipeline's collapses at edge length L.
alg::DecimateSettings remeshDefaults(double L) {
  alg::DecimateSettings s = operatorDefaults();
  s.maxEdgeLength = 1.5 * L;
  s.stabilizer = double(1e-6f);
  s.keepFacingInput = false;
  return s;
}

}  // namespace

double meanEdgeLength(const Tessel& mesh) {
  double sum = 0;
  size_t count = 0;
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) {
    if (!mesh.Valid(EdgeId(e))) continue;
    sum += mesh.GetEdgeLengthUnsafe(EdgeId(e));
    ++count;
  }
  return count == 0 ? 0.0 : sum / double(count);
}

void decimateToEdgeLength(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress) {
  const double area = MeshUtils::ComputeMeshSurfaceArea(*mesh);
  const double target = std::trunc(area / (targetEdgeLength * targetEdgeLength * double(0.4330127f)));
  const double faces = double(mesh->ValidFaceCount());
  // A target outside 32 bits (an edge length of 0 gives infinity or NaN)
  // removes nothing.
  if (!(target >= double(INT_MIN) && target <= double(INT_MAX)) || target >= faces) return;
  TesselDecimation decimation(std::move(mesh));
  decimation.SetMaxReduceFace(int(faces - target));
  decimation.SetStrategy(ShortestEdgeFirst);
  decimation.Update(std::move(progress));
}

std::shared_ptr<Tessel> decimateToEdgeLengthByStrips(std::shared_ptr<Tessel> mesh, double targetEdgeLength,
                                                    ProgressFn progress) {
  if (!mesh) return nullptr;
  const double target = equilateralFaceCount(*mesh, targetEdgeLength);
  return decimateTo(std::move(mesh), target, operatorDefaults(), progress);
}

std::shared_ptr<Tessel> remeshWithProjectionByStrips(std::shared_ptr<Tessel> mesh, double targetEdgeLength,
                                                    ProgressFn progress) {
  if (!mesh) return nullptr;
  if (!(targetEdgeLength > 0)) return mesh;
  // The remesher's refinement as the shell sets it up, by strips. An edge
  // at a held vertex stays whole (splitting the triangles beside a whole
  // long rim edge would never end); the second round, cut halfway between,
  // splits what the first left, the third, cut as the first, what the
  // second left.
  alg::SubdivideSettings sub;
  sub.maxEdgeLen = targetEdgeLength;
  sub.maxEdgeSplits = 10000000;
  sub.maxDeviationAfterFlip = 1.0;
  sub.maxAngleChangeAfterFlip = std::numbers::pi / 6;
  sub.criticalAspectRatioFlip = 1000.0;
  sub.subdivideBoundary = true;
  sub.maxTriAspectRatio = 0;
  sub.maxSplittableTriAspectRatio = DBL_MAX;
  sub.projectOnOriginalMesh = true;
  const double expected = equilateralFaceCount(*mesh, targetEdgeLength);
  const int count = int(std::min(double(kMaxStrips), std::floor(expected / kFacesPerStrip)));
  if (count < 2 || int(mesh->ValidFaceCount()) < 8 * count) {
    sub.progressCallback = subprogress(progress, 0.0f, 0.5f);
    alg::subdivideMesh(*mesh, sub);
  } else {
    auto subdivideStrips = [&sub](const Tessel& whole, const Strips& strips, const ProgressFn& part) {
      return byStrips(whole, strips, [&](Tessel& piece, const VertBitSet& held, const EdgeBitSet&, double,
                                         const ProgressFn& poll) {
        alg::SubdivideSettings s = sub;
        auto isHeld = [&held](VertId v) { return size_t(v.id) < held.size() && held.test(v); };
        s.beforeEdgeSplit = [&](EdgeId e) {
          const HEdgeId h(2 * e.id);
          return !isHeld(piece.HEOrg(h)) && !isHeld(piece.HEDest(h));
        };
        s.progressCallback = poll;
        alg::subdivideMesh(piece, s);
      }, part);
    };
    const Strips first = stripsOf(*mesh, count);
    // A stopped round leaves the mesh of the round before.
    const Strips half = shifted(first);
    for (const auto& [strips, from, to] : {std::tuple{&first, 0.0f, 0.2f}, std::tuple{&half, 0.2f, 0.35f},
                                           std::tuple{&first, 0.35f, 0.5f}}) {
      auto next = subdivideStrips(*mesh, *strips, subprogress(progress, from, to));
      if (!next) return mesh;
      mesh = std::move(next);
    }
  }
  if (!reportProgress(progress, 0.5f)) return mesh;
  const double target = equilateralFaceCount(*mesh, targetEdgeLength);
  mesh = decimateTo(std::move(mesh), target, remeshDefaults(targetEdgeLength), subprogress(progress, 0.5f, 1.0f));
  reportProgress(progress, 1.0f);
  return mesh;
}

void decimateShortEdges(std::shared_ptr<Tessel> mesh, ProgressFn progress) {
  const double tiny = 0.15 * meanEdgeLength(*mesh);
  int shortEdges = 0;
  for (int e = 0; e < int(mesh->RawEdgeCount()); ++e)
    if (mesh->Valid(EdgeId(e)) && mesh->GetEdgeLengthUnsafe(EdgeId(e)) < tiny) ++shortEdges;
  TesselDecimation decimation(std::move(mesh));
  decimation.SetMaxReduceFace(shortEdges);
  decimation.SetStrategy(ShortestEdgeFirst);
  decimation.SetTinyEdgeLength(tiny);
  decimation.Update(std::move(progress));
}

void remeshWithProjection(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress) {
  remesh(std::move(mesh), targetEdgeLength, false, std::move(progress));
}

void remeshWithProjectionAndRelax(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress) {
  remesh(std::move(mesh), targetEdgeLength, true, std::move(progress));
}

bool isSingleComponent(const Tessel& mesh) {
  MeshConnectivity connectivity(mesh);
  connectivity.Update({});
  return connectivity.GroupCount() == 1;
}

std::shared_ptr<Tessel> extractLargestPart(std::shared_ptr<Tessel> mesh) {
  MeshConnectivity connectivity(std::move(mesh));
  connectivity.Update({});
  return connectivity.GroupCount() > 0 ? connectivity.GetLargestAreaMesh() : nullptr;
}

std::shared_ptr<Tessel> shrinkFromBoundary(const Tessel& mesh, double distance) {
  VertBitSet starts(mesh.RawVertexCount());
  for (const VertId v : mesh.GetValidVerts())
    if (mesh.IsBoundary(v)) starts.set(v);
  const WoldVector<double, VertId> dist(alg::computeSurfaceDistances(mesh, starts, double(FLT_MAX), 3));
  const auto isolines = alg::extractIsolines(mesh, dist, float(distance));
  if (isolines.size() != 1) {
    logDebug("shrinkFromBoundary error: isoline count = {}", isolines.size());
    return nullptr;
  }

  const auto contours = alg::convertSurfacePathsToMeshContours(mesh, isolines);
  auto cut = std::make_shared<Tessel>(mesh);
  const alg::CutMeshResult result = alg::cutMesh(*cut, contours);
  if (result.failed || result.failedFaces.any()) {
    logError("shrinkFromBoundary: cut fail");
    return nullptr;
  }

  FaceBitSet left(cut->RawFaceCount()), right(cut->RawFaceCount());
  EdgeBitSet cutEdges(cut->RawEdgeCount());
  for (const auto& path : result.cutPaths)
    for (const HEdgeId h : path) {
      if (h.id < 0) continue;
      if (const FaceId f = cut->HELeft(h); f.isValid()) left.set(f);
      if (const FaceId f = cut->HERight(h); f.isValid()) right.set(f);
      cutEdges.set(EdgeId(h.id >> 1));
    }
  alg::expandFacesIterative(*cut, left, -1, &cutEdges);
  alg::expandFacesIterative(*cut, right, -1, &cutEdges);

  auto leftMesh = ExtractMeshByFaces(*cut, left, nullptr, nullptr);
  auto rightMesh = ExtractMeshByFaces(*cut, right, nullptr, nullptr);
  const double leftArea = leftMesh ? MeshUtils::ComputeMeshSurfaceArea(*leftMesh) : 0.0;
  const double rightArea = rightMesh ? MeshUtils::ComputeMeshSurfaceArea(*rightMesh) : 0.0;
  return leftArea > rightArea ? leftMesh : rightMesh;
}

}  // namespace wold
