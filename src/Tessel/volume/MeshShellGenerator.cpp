#include "Tessel/volume/MeshShellGenerator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/RegionGrow.h"
#include "Tessel/smooth/Relaxation.h"
#include "Tessel/volume/InnerShell.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ProgressLatch.h"
#include "Tessel/volume/ShellSurface.h"

namespace wold {

MeshShellOperatorStatus::~MeshShellOperatorStatus() = default;

std::string MeshShellOperatorStatus::ToString() const {
  switch (code) {
    case DivideAreaFail: return "DivdieAreaFail";
    case DecimateFail: return "DecimateFail";
    case OffsetFail: return "OffsetFail";
    case OuterShellGenerateFail: return "OuterShellGenerateFail";
    case InnerShellGenerateFail: return "InnerShellGenerateFail";
    case ShellMergeFail: return "ShellMergeFail";
    default: return MeshOperatorStatus::ToString();
  }
}

ShellSurfacePlan shellSurfacePlan(int mode, double gap, double thickness, double innerCellSize,
                                  double outerCellSize, bool autoCellSize) {
  const double outer = gap + thickness;
  auto voxel = [autoCellSize](double distance, double cellSize) {
    return autoCellSize ? 0.7f * float(distance) : float(cellSize);
  };
  ShellSurfacePlan plan;
  switch (mode) {
    case MeshShellGenerator::BothSide:
      plan = {{float(gap), float(outer)}, {voxel(gap, innerCellSize), voxel(outer, outerCellSize)}, true};
      break;
    case MeshShellGenerator::OuterToInner:
      plan = {{float(outer), -float(thickness)}, {voxel(outer, outerCellSize), voxel(thickness, outerCellSize)}, false};
      break;
    case MeshShellGenerator::InnerToOuter:
      plan = {{float(gap), float(thickness)}, {voxel(gap, innerCellSize), voxel(thickness, innerCellSize)}, true};
      break;
    default:
      plan = {{float(outer), -float(thickness)}, {voxel(outer, outerCellSize), voxel(thickness, innerCellSize)}, false};
      break;
  }
  return plan;
}

MeshShellGenerator::~MeshShellGenerator() = default;

namespace {

// What `each` finds at each index below `count`, by fixed chunks of them on
// all threads, in their order.
template <class T, class Each>
std::vector<std::vector<T>> foundIn(size_t count, const Each& each, size_t chunk = 512) {
  std::vector<std::vector<T>> found((count + chunk - 1) / chunk);
  Parallel::For(size_t(0), found.size(), Parallel::CallSimplyMaker{}, [&](size_t c) {
    for (size_t i = c * chunk, end = std::min(count, i + chunk); i < end; ++i) each(i, found[c]);
  });
  return found;
}
template <class T, class Each>
std::vector<std::vector<T>> foundFrom(const std::vector<VertId>& verts, const Each& each) {
  return foundIn<T>(verts.size(), [&](size_t i, std::vector<T>& out) { each(verts[i], out); });
}

// The loops findBounaryLoops finds, in its order, each from the same edge:
// the boundary edges are looked for in fixed chunks on all threads, the
// walks then go in edge order as its do.
BoundaryLoops boundaryLoops(const Tessel& mesh) {
  const size_t slots = mesh.RawEdgeCount();
  const auto found = foundIn<EdgeId>(
      slots,
      [&](size_t i, std::vector<EdgeId>& out) {
        if (const EdgeId e{int(i)}; mesh.Valid(e) && mesh.IsBoundary(e)) out.push_back(e);
      },
      16384);
  BoundaryLoops loops;
  EdgeBitSet visited(slots);
  for (const std::vector<EdgeId>& part : found)
    for (const EdgeId e : part) {
      if (visited.test(e)) continue;
      BoundaryLoop loop = findBounaryLoop(mesh, hedgeOf(e, 0), false);
      for (const HEdgeId h : loop) visited.set(edgeOf(h));
      if (loop.size() >= 3 && mesh.HEDest(loop.back()) == mesh.HEOrg(loop.front())) loops.push_back(std::move(loop));
    }
  std::stable_sort(loops.begin(), loops.end(),
                   [](const BoundaryLoop& a, const BoundaryLoop& b) { return a.size() > b.size(); });
  return loops;
}

// The faces with a corner within `rings` edges of a corner of `faces`, as
// the whole-mesh passes of getIncidentVerts, expandVertsIterative and
// getIncidentFaces find them, but grown from the faces alone, ring by ring,
// the edges of each walked on all threads.
FaceBitSet facesNear(const Tessel& mesh, const FaceBitSet& faces, int rings) {
  VertBitSet near(mesh.RawVertexCount());
  std::vector<VertId> front;
  for (const FaceId f : faces)
    if (mesh.Valid(f))
      for (const VertId v : mesh.GetFaceVertsUnsafe(f))
        if (!near.test(v)) {
          near.set(v);
          front.push_back(v);
        }
  std::vector<VertId> all = front;
  for (int ring = 0; ring < rings && !front.empty(); ++ring) {
    const auto reached = foundFrom<VertId>(front, [&](VertId v, std::vector<VertId>& out) {
      alg::forEachOutgoing(mesh, v, [&](HEdgeId h) {
        if (const VertId w = mesh.HEDest(h); w.isValid() && !near.test(w)) out.push_back(w);
      });
    });
    front.clear();
    for (const std::vector<VertId>& part : reached)
      for (const VertId w : part)
        if (!near.test(w)) {
          near.set(w);
          front.push_back(w);
        }
    all.insert(all.end(), front.begin(), front.end());
  }
  FaceBitSet out(mesh.RawFaceCount());
  const auto touching = foundFrom<FaceId>(all, [&](VertId v, std::vector<FaceId>& found) {
    alg::forEachOutgoing(mesh, v, [&](HEdgeId h) {
      if (const FaceId f = mesh.HELeft(h); f.isValid()) found.push_back(f);
    });
  });
  for (const std::vector<FaceId>& part : touching)
    for (const FaceId f : part) out.set(f);
  return out;
}

// The seam's remesh, run on a copy of the faces a few rings around it and
// put back in their place: the remesher copies and indexes the whole mesh it
// works on, to project onto, which for a seam was nearly all of its time.
// The copy's rim, where it joins the rest, is held; `region` becomes the
// faces that took its place. False, the shell as it was, when the rim did
// not come back unmoved.
bool remeshSeam(Tessel& shell, FaceBitSet& region, double targetEdgeLength, int relaxIters, ProgressFn progress) {
  const FaceBitSet patch = facesNear(shell, region, 3);
  ExtractedVertMap shellVert;
  ExtractedFaceMap shellFace;
  const std::shared_ptr<Tessel> piece = ExtractMeshByFaces(shell, patch, &shellVert, &shellFace);
  if (!piece) return false;
  // Vertices the build copied at a pinched corner have no shell vertex; a
  // copy is where its original is.
  const size_t mapped = std::min(shellVert.size(), piece->RawVertexCount());
  std::vector<VertId> original(piece->RawVertexCount());
  for (size_t v = 0; v < mapped; ++v) original[v] = shellVert[VertId(int(v))];
  // Positions are looked up only when there are copies.
  std::map<std::array<double, 3>, VertId> at;
  if (mapped < original.size())
    for (size_t v = 0; v < mapped; ++v) {
      const Vector3d p = piece->GetVertex(VertId(int(v)));
      at.emplace(std::array{p.x, p.y, p.z}, original[v]);
    }
  for (size_t v = mapped; v < original.size(); ++v) {
    const Vector3d p = piece->GetVertex(VertId(int(v)));
    if (const auto it = at.find({p.x, p.y, p.z}); it != at.end()) original[v] = it->second;
  }
  // A copy whose build dropped or turned a face would not fit back.
  if (piece->ValidFaceCount() != shellFace.size()) return false;
  std::atomic<bool> fits = true;
  Parallel::For(size_t(0), shellFace.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const FaceId f{int(i)};
    if (!piece->Valid(f)) return;
    const auto& c = piece->GetFaceVertsUnsafe(f);
    const auto& was = shell.GetFaceVertsUnsafe(shellFace[f]);
    for (int k = 0; k < 3; ++k)
      if (original[size_t(c[k].id)] != was[k]) fits.store(false, std::memory_order_relaxed);
  });
  if (!fits.load()) return false;
  using RimVertex = std::pair<VertId, Vector3d>;
  std::vector<RimVertex> rim;
  const auto rimParts = foundIn<RimVertex>(piece->RawVertexCount(), [&](size_t i, std::vector<RimVertex>& out) {
    if (const VertId v{int(i)}; piece->Valid(v) && piece->IsBoundary(v)) out.emplace_back(v, piece->GetVertex(v));
  });
  for (const std::vector<RimVertex>& part : rimParts) rim.insert(rim.end(), part.begin(), part.end());
  FaceBitSet local(piece->RawFaceCount());
  for (size_t f = 0; f < shellFace.size(); ++f)
    if (region.test(shellFace[FaceId(int(f))])) local.set(FaceId(int(f)));

  TesselRemesher remesher(piece);
  remesher.SetTargetEdgeLen(targetEdgeLength);
  remesher.SetFinalRelaxIters(relaxIters);
  remesher.SetTouchNearBdEdges(false);
  remesher.SetTouchBdVerts(false);
  remesher.SetProjectOnOriginalMesh(true);
  remesher.SetRegion(&local);
  remesher.Update(std::move(progress));
  for (const auto& [v, p] : rim)
    if (!piece->Valid(v) || piece->GetVertex(v) != p || !original[size_t(v.id)].isValid()) return false;

  // Only the faces the remesh changed are replaced: a face it left on the
  // same corners stays, its corners moved where the remesh moved them, and
  // a vertex stays the shell's while a face still holds it. A copy at a
  // pinched corner, off the rim, comes anew.
  VertBitSet onRim(piece->RawVertexCount());
  for (const auto& [v, p] : rim) onRim.set(v);
  std::vector<char> same(shellFace.size());
  Parallel::For(size_t(0), shellFace.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const FaceId f{int(i)};
    bool stays = piece->Valid(f);
    if (stays) {
      const auto& c = piece->GetFaceVertsUnsafe(f);
      const auto& was = shell.GetFaceVertsUnsafe(shellFace[f]);
      for (int k = 0; k < 3; ++k) stays = stays && size_t(c[k].id) < mapped && original[size_t(c[k].id)] == was[k];
    }
    same[i] = stays;
  });
  FaceBitSet kept(shellFace.size());
  std::vector<FaceId> replaced;
  for (size_t i = 0; i < shellFace.size(); ++i) {
    if (same[i])
      kept.set(FaceId(int(i)));
    else
      replaced.push_back(shellFace[FaceId(int(i))]);
  }
  shell.RemoveFaces(replaced, false);
  // Whether a vertex of the map stays, and the move of the shell vertex it
  // stays as (its own), depend on nothing the appends change: they are
  // found and made on all threads. New vertices are then appended in order;
  // copies, whose original may have moved, come after as before.
  const size_t slots = piece->RawVertexCount();
  auto staysAt = [&](VertId v) {
    // The remesh's own new vertices lie beyond the map.
    const VertId was = size_t(v.id) < original.size() ? original[size_t(v.id)] : VertId{};
    return was.isValid() && (onRim.test(v) || (size_t(v.id) < mapped && shell.Valid(was)));
  };
  std::vector<char> stays(slots);
  shell.SetVertexFunc([&](VertPositions& positions) {
    Parallel::For(size_t(0), std::min(mapped, slots), Parallel::CallSimplyMaker{}, [&](size_t i) {
      const VertId v{int(i)};
      if (!piece->Valid(v) || !(stays[i] = staysAt(v))) return;
      const VertId was = original[i];
      if (shell.Valid(was) && positions[was] != piece->GetVertex(v)) positions[was] = piece->GetVertex(v);
    });
  });
  std::vector<VertId> into(slots);
  for (const VertId v : piece->VertexIndicesIter()) {
    const size_t i = size_t(v.id);
    const bool keep = i < mapped ? bool(stays[i]) : staysAt(v);
    into[i] = keep ? original[i] : shell.AppendVertex(piece->GetVertex(v));
    if (keep && i >= mapped && shell.GetVertex(original[i]) != piece->GetVertex(v))
      shell.SetVertex(original[i], piece->GetVertex(v));
  }
  FaceBitSet result;
  for (const FaceId f : piece->FaceIndexIter()) {
    const bool inRegion = f.id < int(local.size()) && local.test(f);
    if (size_t(f.id) < shellFace.size() && kept.test(f)) {
      if (inRegion) result.setGrowing(shellFace[f], true);
      continue;
    }
    const auto& c = piece->GetFaceVertsUnsafe(f);
    const FaceId g = shell.AppendFace(into[size_t(c[0].id)], into[size_t(c[1].id)], into[size_t(c[2].id)]);
    if (g.isValid() && inRegion) result.setGrowing(g, true);
  }
  region = std::move(result);
  return true;
}

// The surface nearer to the model faces it: each face turned over as a
// mesh's normal flip turns it.
void flipSurface(Tessel* mesh, SurfaceTriangles* triangles) {
  if (mesh) mesh->FlipNormal();
  if (!triangles) return;
  std::vector<Index<VertId, 3>>& faces = triangles->triangles;
  Parallel::For(size_t(0), faces.size(), Parallel::CallSimplyMaker{},
                [&](size_t f) { std::swap(faces[f][1], faces[f][2]); });
}

}  // namespace

MeshShellGenerator::Surface MeshShellGenerator::BuildSurface(
    int k, const Tessel& source, float offset, float voxelSize,
    const std::shared_future<std::shared_ptr<const DivisionSource>>& division, const std::shared_future<bool>& single,
    bool asTriangles, ProgressFn progress) {
  const std::string n = std::to_string(k);
  // The progress callable is latched by UpdateMesh: a false report here
  // also tells that the caller asked to stop.
  // A NaN voxel size would fall back to the offset's bound unseen.
  if (!std::isfinite(voxelSize)) {
    logError("Failed to offset mesh: invalid voxelSize value");
    return {};
  }
  auto soup = volume::offsetRegionAsTriMesh(RegionMesh<FaceTag>(source), std::abs(offset),
                                            volume::openMeshVoxelSize(offset, voxelSize),
                                            subprogress(progress, 0.0f, 0.5f), {}, false);
  if (!soup) {
    logError("Failed to offset mesh: {}", soup.error());
    return {};
  }
  if (!reportProgress(progress, 0.5f)) return {};
  TimerSnapShot("Offset surface" + n);
  // Divided as marching cubes left it, so that only the kept side ever
  // becomes a mesh.
  const ProgressFn dividing = subprogress(progress, 0.5f, 0.6f);
  if (!(division.valid() ? divideSoup(*division.get(), *soup, offset, false, dividing)
                         : divideSoup(source, *soup, offset, false, dividing)))
    return {};
  TimerSnapShot("Divide surface" + n);
  // Null while the surface is still the divided triangles.
  std::shared_ptr<Tessel> surface;
  if (!single.get()) {
    std::vector<Vector3d> points(soup->points.begin(), soup->points.end());
    std::vector<Vector3f>().swap(soup->points);
    surface = std::make_shared<Tessel>(std::move(points), std::move(soup->triangles));
    // Dividing can leave nothing, and then there is no part to keep.
    if (!(surface = extractLargestPart(surface))) return {};
    TimerSnapShot("Remove small mesh" + n);
  }
  if (!reportProgress(progress, 0.6f)) return {};
  if (remeshesBeforeDecimation(targetEdgeLength_, voxelSize)) {
    const ProgressFn part = subprogress(progress, 0.6f, 0.85f);
    surface = surface ? remeshWithProjectionByStrips(std::move(surface), targetEdgeLength_, part)
                      : remeshWithProjectionByStrips(std::move(*soup), targetEdgeLength_, part);
    TimerSnapShot("Remesh surface" + n);
    if (!reportProgress(progress, 0.85f)) return {};
    decimateShortEdges(surface, subprogress(progress, 0.85f, 1.0f));
  } else {
    const ProgressFn part = subprogress(progress, 0.6f, 1.0f);
    if (!surface && asTriangles) {
      auto triangles = std::make_shared<SurfaceTriangles>(
          decimateToEdgeLengthByStripsAsTriangles(std::move(*soup), targetEdgeLength_, part));
      TimerSnapShot("Decimate surface" + n);
      if (!reportProgress(progress, 1.0f)) return {};
      return {nullptr, std::move(triangles)};
    }
    surface = surface ? decimateToEdgeLengthByStrips(std::move(surface), targetEdgeLength_, part)
                      : decimateToEdgeLengthByStrips(std::move(*soup), targetEdgeLength_, part);
  }
  TimerSnapShot("Decimate surface" + n);
  if (!reportProgress(progress, 1.0f)) return {};
  return {std::move(surface), nullptr};
}

std::unique_ptr<MeshOperatorStatus> MeshShellGenerator::UpdateMesh(ProgressFn progress) {
  TimerStart("MeshShellGenerator");
  shell_ = std::make_shared<Tessel>();
  const volume::ProgressLatch latch(std::move(progress));
  progress = latch.fn();
  auto fail = [&latch](int code) {
    return std::make_unique<MeshShellOperatorStatus>(latch.stopped() ? int(MeshOperatorStatus::Cancelled) : code);
  };
  const Tessel& model = *mesh_;
  const ShellSurfacePlan plan =
      shellSurfacePlan(shellMode_, gap_, thickness_, innerCellSize_, outerCellSize_, cellSizeAuto_);
  // Needed only once a surface is divided: found beside the offsets.
  const std::shared_future<bool> single =
      std::async(std::launch::async, [&model] { return isSingleComponent(model); }).share();
  // Both surfaces of mode 0 are cut against the model: what the cuts need
  // of it is made once, beside the offsets.
  std::shared_future<std::shared_ptr<const DivisionSource>> division;
  if (shellMode_ == BothSide)
    division = std::async(std::launch::async, [&model] { return std::make_shared<const DivisionSource>(model); }).share();

  // Mode 0 offsets both surfaces from the model, so they are built side by
  // side (the longer, remeshed one first: the calling thread takes it), but
  // in turn in a timed run, so that each stage's time is its own. Only the
  // calling thread passes reports on, as one fraction of the two; once the
  // caller asked to stop or the other surface failed, every report of either
  // answers false.
  // The first surface of mode 0 stays triangles until the shell is built:
  // one parallel build of both surfaces instead of a mesh of the first
  // appended face by face to the second.
  Surface first;
  std::shared_ptr<Tessel> second;
  bool flipped = false;
  if (shellMode_ == BothSide && !TimerOn()) {
    std::atomic<float> done[2] = {0.0f, 0.0f};
    std::atomic<bool> stop = false;
    const std::thread::id caller = std::this_thread::get_id();
    auto part = [&](int k) -> ProgressFn {
      return [&, k](float f) {
        if (stop.load()) return false;
        done[k].store(f);
        if (progress && std::this_thread::get_id() == caller &&
            !progress(0.4f * (done[0].load() + done[1].load())))
          stop.store(true);
        return !stop.load();
      };
    };
    // Told under the lock, so that the wait below ends at once, not at its
    // next poll.
    std::mutex secondMutex;
    std::condition_variable secondCv;
    bool secondDone = false;
    auto build = [&](int k, Surface& out) {
      try {
        out = BuildSurface(k, model, plan.offset[k - 1], plan.voxelSize[k - 1], division, single, k == 1,
                           part(k - 1));
      } catch (...) {
        out = {};
      }
      if (!out) stop.store(true);
    };
    Surface secondSurface;
    // The second surface on a thread of its own, so that the calling thread,
    // done with the first, still reports (and hears a stop) while it waits.
    std::thread other([&] {
      build(2, secondSurface);
      const std::lock_guard lock(secondMutex);
      secondDone = true;
      secondCv.notify_all();
    });
    build(1, first);
    if (plan.flipFirst && first) {
      flipSurface(first.mesh.get(), first.triangles.get());
      flipped = true;
    }
    for (std::unique_lock lock(secondMutex);
         !secondCv.wait_for(lock, std::chrono::milliseconds(20), [&] { return secondDone; });) {
      lock.unlock();
      part(0)(done[0].load());
      lock.lock();
    }
    other.join();
    second = std::move(secondSurface.mesh);
    if (!first || !second) return fail(MeshShellOperatorStatus::OffsetFail);
  } else {
    first = BuildSurface(1, model, plan.offset[0], plan.voxelSize[0], division, single, shellMode_ == BothSide,
                         subprogress(progress, 0.0f, 0.4f));
    if (!first) return fail(MeshShellOperatorStatus::OffsetFail);

    // The other modes offset the second from the first (mode 3: from the
    // first shrunk back from its rim).
    std::shared_ptr<const Tessel> secondSource = first.mesh;
    if (shellMode_ == BothSide) secondSource = deliveryShared(model);
    if (shellMode_ == WithEdgeSlide) {
      auto shrunk = shrinkFromBoundary(*first.mesh, edgeSlideLength_);
      if (!shrunk) return fail(MeshShellOperatorStatus::OuterShellGenerateFail);
      if (!latch.report(0.4f)) return fail(MeshOperatorStatus::Cancelled);
      secondSource = std::move(shrunk);
    }
    second = BuildSurface(2, *secondSource, plan.offset[1], plan.voxelSize[1], division, single, false,
                          subprogress(progress, 0.4f, 0.8f))
                 .mesh;
    if (!second) return fail(MeshShellOperatorStatus::OffsetFail);
  }

  if (plan.flipFirst && !flipped) {
    flipSurface(first.mesh.get(), first.triangles.get());
    TimerSnapShot("Flip first shell");
  }
  auto status = GenerateShellFromAB(std::move(first), std::move(second), subprogress(progress, 0.8f, 1.0f));
  if (status->IsSuccess() && !latch.report(1)) return fail(MeshOperatorStatus::Cancelled);
 
  return status;
}

std::unique_ptr<MeshOperatorStatus> MeshShellGenerator::GenerateShellFromAB(Surface a, std::shared_ptr<Tessel> b,
                                                                            ProgressFn progress) {
  if (a.triangles) {
    b = joinTriangles(*b, std::move(*a.triangles));
  } else {
    MeshAppend append(b);
    append.TimerSet(false);
    append.SetAppendMode(MeshAppend::Simple);
    append.AddAppendMesh(std::move(a.mesh));
    append.Update({});
  }
  shell_ = std::move(b);
  Tessel& shell = *shell_;
  TimerSnapShot("AppendMesh");
  removeFinTriangles(shell, 0);
  const auto canceled = [] { return std::make_unique<MeshShellOperatorStatus>(int(MeshOperatorStatus::Cancelled)); };
  if (!reportProgress(progress, 0.1f)) return canceled();

  const BoundaryLoops loops = boundaryLoops(shell);
  if (loops.size() < 2) return std::make_unique<MeshShellOperatorStatus>(0);
  for (size_t i = 2; i < loops.size(); ++i) {
    MeshFillHole fill(shell_);
    fill.SetFillMode(MeshFillHole::PlannedTriangulation);
    fill.SetBoundaryEdge(loops[i].front());
    fill.Update({});
  }
  TimerSnapShot("fill small holes");
  if (!reportProgress(progress, 0.2f)) return canceled();

  MeshFillHole stitch(shell_);
  stitch.SetMetric(MeshFillHole::MinAreaMetric);
  stitch.SetBoundaryEdges(loops[0].front(), loops[1].front());
  if (stitch.Update({})->IsFailed()) return std::make_unique<MeshShellOperatorStatus>(MeshShellOperatorStatus::ShellMergeFail);
  TimerSnapShot("stitch two boundary");
  if (!reportProgress(progress, 0.4f)) return canceled();

  FaceBitSet region = facesNear(shell, stitch.GetNewFaces(), 0);
  if (!remeshSeam(shell, region, targetEdgeLength_, boundarySmoothIters_, subprogress(progress, 0.4f, 0.8f))) {
    TesselRemesher remesher(shell_);
    remesher.SetTargetEdgeLen(targetEdgeLength_);
    remesher.SetFinalRelaxIters(boundarySmoothIters_);
    remesher.SetTouchNearBdEdges(false);
    remesher.SetTouchBdVerts(false);
    remesher.SetProjectOnOriginalMesh(true);
    remesher.SetRegion(&region);
    remesher.Update(subprogress(progress, 0.4f, 0.8f));
  }
  TimerSnapShot("Remesh");
  if (!reportProgress(progress, 0.8f)) return canceled();

  if (boundarySmoothIters_ != 0) {
    alg::MeshRelaxParams whole;
    whole.iterations = boundarySmoothIters_;
    whole.strength = boundarySmoothFactor_;
    alg::relaxKeepVolume(shell, whole);
    if (!reportProgress(progress, 0.9f)) return canceled();

    VertBitSet seam = alg::getIncidentVerts(shell, region);
    alg::expandVertsIterative(shell, seam, 3);
    alg::MeshRelaxParams near;
    near.iterations = boundarySmoothIters_;
    near.region = &seam;
    near.strength = 0.8 * boundarySmoothFactor_;
    near.smoothTetrahedronsAtEnd = true;
    alg::relax(shell, near);
    TimerSnapShot("Smooth mesh");
  }
  return std::make_unique<MeshShellOperatorStatus>(0);
}

}  // namespace wold
