#include "Tessel/volume/ShellSurface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "Tessel/boolean/CutMesh.h"
#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/paths/Isolines.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "Tessel/remesh/MeshRemesh.h"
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

// Counts from the target, not from the threads: the cuts, and so the
// result, must not depend on the machine. A strip keeps its rim, so each
// must end with many faces for every rim vertex.
constexpr int kMaxStrips = 48;
constexpr double kFacesPerStrip = 2500;
constexpr double kFirstRound = 1.3;

// What passes from one round of strips to the next, so that only the last
// round's result is built into a mesh.
using Triangles = SurfaceTriangles;

}  // namespace

Triangles trianglesOf(const Tessel& mesh) {
  Triangles t;
  std::vector<int> id(mesh.RawVertexCount(), -1);
  for (const FaceId f : mesh.FaceIndexIter())
    for (const VertId v : mesh.GetFaceVertsUnsafe(f)) id[size_t(v.id)] = 0;
  for (size_t v = 0; v < id.size(); ++v)
    if (id[v] == 0) {
      id[v] = int(t.points.size());
      t.points.push_back(mesh.GetVertex(VertId(int(v))));
    }
  t.triangles.reserve(mesh.ValidFaceCount());
  for (const FaceId f : mesh.FaceIndexIter()) {
    const auto& c = mesh.GetFaceVertsUnsafe(f);
    t.triangles.push_back({VertId(id[size_t(c[0].id)]), VertId(id[size_t(c[1].id)]), VertId(id[size_t(c[2].id)])});
  }
  return t;
}

namespace {

Triangles trianglesOf(TesselSimple soup) {
  Triangles t;
  t.points.reserve(soup.points.size());
  for (const Vector3f& p : soup.points) t.points.emplace_back(p);
  std::vector<Vector3f>().swap(soup.points);
  t.triangles = std::move(soup.triangles);
  return t;
}

std::shared_ptr<Tessel> meshOf(Triangles t) {
  return std::make_shared<Tessel>(std::move(t.points), std::move(t.triangles));
}

double areaOf(const Triangles& t) {
  double sum = 0;
  for (const auto& c : t.triangles) {
    const Vector3d &a = t.points[size_t(c[0].id)], &b = t.points[size_t(c[1].id)], &d = t.points[size_t(c[2].id)];
    sum += 0.5 * cross(d - a, b - a).length();
  }
  return sum;
}

// The equilateral tiling's face count of an area at edge length L; -1 when
// it does not fit 32 bits (an L of 0 gives infinity or NaN).
double equilateralFaceCount(double area, double L) {
  const double target = std::trunc(area / (L * L * double(0.4330127f)));
  return target >= double(INT_MIN) && target <= double(INT_MAX) ? target : -1.0;
}

double equilateralFaceCount(const Tessel& mesh, double L) {
  return equilateralFaceCount(MeshUtils::ComputeMeshSurfaceArea(mesh), L);
}

struct Strips {
  int axis = 0;
  std::vector<double> cuts;  // ascending; strip s lies below cuts[s]
};

double centroidAlong(const Triangles& t, size_t f, int axis) {
  const auto& c = t.triangles[f];
  return (t.points[size_t(c[0].id)][axis] + t.points[size_t(c[1].id)][axis] + t.points[size_t(c[2].id)][axis]) / 3.0;
}

// Faces a task of the loops over all triangles takes at once: fixed, so
// that what the tasks sum up is the same for any thread count.
constexpr size_t kFaceChunk = 16384;

size_t faceChunks(size_t faces) { return (faces + kFaceChunk - 1) / kFaceChunk; }

template <class Body>
void forFaceChunks(size_t faces, const Body& body) {
  Parallel::For(size_t(0), faceChunks(faces), Parallel::CallSimplyMaker{},
                [&](size_t c) { body(c, c * kFaceChunk, std::min(faces, (c + 1) * kFaceChunk)); });
}

// `count` strips of equal face counts across the longest side of the
// box of the triangles' corners.
Strips stripsOf(const Triangles& t, int count) {
  Strips strips;
  const size_t faces = t.triangles.size();
  std::vector<Box3d> boxes(faceChunks(faces));
  forFaceChunks(faces, [&](size_t c, size_t from, size_t to) {
    for (size_t f = from; f < to; ++f)
      for (const VertId v : t.triangles[f]) boxes[c].include(t.points[size_t(v.id)]);
  });
  Box3d box;
  for (const Box3d& b : boxes) box.include(b);
  const Vector3d size = box.max - box.min;
  for (int c = 1; c < 3; ++c)
    if (size[c] > size[strips.axis]) strips.axis = c;
  // The values a sort would put at the quantiles: each is found among the
  // values of its bin, the bins ordered as the values are.
  constexpr int kBins = 4096;
  const double lo = box.min[strips.axis], width = size[strips.axis];
  auto binOf = [&](double x) {
    return width > 0 ? std::clamp(int((x - lo) / width * kBins), 0, kBins - 1) : 0;
  };
  std::vector<double> at(faces);
  std::vector<uint16_t> bin(faces);
  std::vector<std::vector<size_t>> counted(boxes.size());
  forFaceChunks(faces, [&](size_t c, size_t from, size_t to) {
    std::vector<size_t>& n = counted[c];
    n.assign(kBins, 0);
    for (size_t f = from; f < to; ++f) {
      at[f] = centroidAlong(t, f, strips.axis);
      bin[f] = uint16_t(binOf(at[f]));
      ++n[bin[f]];
    }
  });
  std::vector<size_t> below(kBins + 1, 0);
  for (const std::vector<size_t>& n : counted)
    for (int b = 0; b < kBins; ++b) below[size_t(b) + 1] += n[size_t(b)];
  for (int b = 0; b < kBins; ++b) below[size_t(b) + 1] += below[size_t(b)];
  std::vector<size_t> rank;
  std::vector<int> slotOfBin(kBins, -1);
  std::vector<std::vector<double>> inBin;
  auto binOfRank = [&](size_t r) { return int(std::upper_bound(below.begin(), below.end(), r) - below.begin()) - 1; };
  for (int s = 1; s < count; ++s) {
    rank.push_back(faces * size_t(s) / size_t(count));
    if (int& slot = slotOfBin[size_t(binOfRank(rank.back()))]; slot < 0) {
      slot = int(inBin.size());
      inBin.emplace_back();
    }
  }
  for (size_t f = 0; f < faces; ++f)
    if (const int slot = slotOfBin[bin[f]]; slot >= 0) inBin[size_t(slot)].push_back(at[f]);
  for (const size_t r : rank) {
    const int b = binOfRank(r);
    std::vector<double>& values = inBin[size_t(slotOfBin[size_t(b)])];
    const auto nth = values.begin() + std::ptrdiff_t(r - below[size_t(b)]);
    std::nth_element(values.begin(), nth, values.end());
    strips.cuts.push_back(*nth);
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
// with other strips (held), the piece's share of the faces, and the poll
// its operation takes as its progress callable.
using StripWork = std::function<void(Tessel& piece, const VertBitSet& held, double share, const ProgressFn& poll)>;

// What a strip's work grows with, to start the dearest strips first: its
// faces, or (for a refinement, whose splits follow the surface) its area.
enum class StripCost { Faces, Area };

// The work done on every strip on its own thread, the pieces joined again
// at their held vertices. A piece whose held vertices the work moved or
// took away stays as it was. Only the calling thread passes reports on, as
// the share of strips done; once `progress` answered false every poll does,
// the strips not begun are left, and the answer is empty.
std::optional<Triangles> byStrips(const Triangles& whole, const Strips& strips, const StripWork& work,
                                  const ProgressFn& progress, StripCost cost = StripCost::Faces) {
  const int stripCount = int(strips.cuts.size()) + 1;
  const size_t faceCount = whole.triangles.size();
  const size_t chunks = faceChunks(faceCount);
  // Each strip's faces in ascending order, by a count of every chunk's faces
  // in every strip; a vertex is shared when the strips of its faces differ.
  std::vector<int> stripOfFace(faceCount);
  std::vector<uint32_t> inChunk(chunks * size_t(stripCount), 0);
  std::vector<int> lowest(whole.points.size(), INT_MAX), highest(whole.points.size(), -1);
  forFaceChunks(faceCount, [&](size_t c, size_t from, size_t to) {
    uint32_t* n = &inChunk[c * size_t(stripCount)];
    for (size_t f = from; f < to; ++f) {
      const double at = centroidAlong(whole, f, strips.axis);
      const int s = int(std::upper_bound(strips.cuts.begin(), strips.cuts.end(), at) - strips.cuts.begin());
      stripOfFace[f] = s;
      ++n[s];
      for (const VertId v : whole.triangles[f]) {
        std::atomic_ref<int> low(lowest[size_t(v.id)]), high(highest[size_t(v.id)]);
        for (int was = low.load(std::memory_order_relaxed); s < was && !low.compare_exchange_weak(was, s);) {
        }
        for (int was = high.load(std::memory_order_relaxed); s > was && !high.compare_exchange_weak(was, s);) {
        }
      }
    }
  });
  std::vector<std::vector<uint32_t>> faces(static_cast<size_t>(stripCount));
  for (int s = 0; s < stripCount; ++s) {
    uint32_t placed = 0;
    for (size_t c = 0; c < chunks; ++c) placed += std::exchange(inChunk[c * size_t(stripCount) + size_t(s)], placed);
    faces[size_t(s)].resize(placed);
  }
  forFaceChunks(faceCount, [&](size_t c, size_t from, size_t to) {
    uint32_t* next = &inChunk[c * size_t(stripCount)];
    for (size_t f = from; f < to; ++f) faces[size_t(stripOfFace[f])][next[stripOfFace[f]]++] = uint32_t(f);
  });
  std::vector<uint8_t> shared(whole.points.size(), 0);
  Parallel::For(size_t(0), shared.size(), Parallel::CallSimplyMaker{},
                [&](size_t v) { shared[v] = lowest[v] < highest[v]; });
  std::vector<int>().swap(lowest);
  std::vector<int>().swap(highest);
  std::vector<int>().swap(stripOfFace);
  // A vertex of one strip only is numbered in its strip through this array,
  // which no other strip then touches; a shared one by a look-up of its own.
  std::vector<int> localOf(whole.points.size(), -1);

  struct Piece {
    std::vector<int> source;  // the whole's vertex of each local one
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
  // The strips start dearest first, each on the next free thread, so that
  // no long one is left for the end; the order changes no piece.
  std::vector<double> dearness(static_cast<size_t>(stripCount));
  Parallel::For(0, stripCount, Parallel::CallSimplyMaker{}, [&](int s) {
    const std::vector<uint32_t>& own = faces[size_t(s)];
    if (cost == StripCost::Faces) {
      dearness[size_t(s)] = double(own.size());
      return;
    }
    for (const uint32_t f : own) {
      const auto& c = whole.triangles[f];
      const Vector3d &a = whole.points[size_t(c[0].id)], &b = whole.points[size_t(c[1].id)],
                     &d = whole.points[size_t(c[2].id)];
      dearness[size_t(s)] += cross(d - a, b - a).length();
    }
  });
  std::vector<int> order(static_cast<size_t>(stripCount));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return dearness[size_t(a)] > dearness[size_t(b)]; });
  std::atomic<int> started = 0;
  Parallel::For(0, stripCount, Parallel::CallSimplyMaker{}, [&](int) {
    const int s = order[size_t(started++)];
    const std::vector<uint32_t>& own = faces[size_t(s)];
    struct Count {
      std::atomic<int>& done;
      ~Count() { ++done; }
    } count{done};
    if (own.empty() || !poll(0.0f)) return;
    Piece& piece = pieces[size_t(s)];
    // Local ids in the order of the whole's.
    std::vector<int>& ids = piece.source;
    std::vector<std::pair<int, int>> sharedIds;  // (whole's vertex, local one), ascending
    for (const uint32_t f : own)
      for (const VertId v : whole.triangles[f]) {
        if (shared[size_t(v.id)])
          sharedIds.emplace_back(v.id, 0);
        else if (localOf[size_t(v.id)] < 0) {
          localOf[size_t(v.id)] = 0;
          ids.push_back(v.id);
        }
      }
    std::sort(sharedIds.begin(), sharedIds.end());
    sharedIds.erase(std::unique(sharedIds.begin(), sharedIds.end()), sharedIds.end());
    for (const auto& [v, unused] : sharedIds) ids.push_back(v);
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i)
      if (shared[size_t(ids[i])])
        std::lower_bound(sharedIds.begin(), sharedIds.end(), std::pair{ids[i], 0})->second = int(i);
      else
        localOf[size_t(ids[i])] = int(i);
    auto local = [&](VertId v) {
      return VertId(shared[size_t(v.id)]
                        ? std::lower_bound(sharedIds.begin(), sharedIds.end(), std::pair{v.id, 0})->second
                        : localOf[size_t(v.id)]);
    };
    std::vector<Vector3d> points(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) points[i] = whole.points[size_t(ids[i])];
    std::vector<Index<VertId, 3>> triangles(own.size());
    for (size_t i = 0; i < own.size(); ++i) {
      const auto& c = whole.triangles[own[i]];
      triangles[i] = {local(c[0]), local(c[1]), local(c[2])};
    }
    auto build = [&] {
      auto p = points;
      auto t = triangles;
      return std::make_shared<Tessel>(std::move(p), std::move(t));
    };
    piece.mesh = build();
    const size_t n = ids.size();
    piece.held.resize(piece.mesh->RawVertexCount());
    for (size_t i = 0; i < n; ++i)
      if (shared[size_t(ids[i])]) piece.held.set(VertId(int(i)));
    // A corner the strip pinches comes out of the build as copies at the
    // same place; they are held and join the original again.
    if (piece.mesh->RawVertexCount() > n) {
      std::map<std::array<double, 3>, int> heldAt;
      for (const VertId v : piece.held) heldAt.emplace(std::array{points[v.id].x, points[v.id].y, points[v.id].z}, ids[size_t(v.id)]);
      for (size_t i = n; i < piece.mesh->RawVertexCount(); ++i) {
        const Vector3d p = piece.mesh->GetVertex(VertId(int(i)));
        const auto it = heldAt.find({p.x, p.y, p.z});
        ids.push_back(it != heldAt.end() ? it->second : -1);
        if (it != heldAt.end()) piece.held.set(VertId(int(i)));
      }
    }
    std::vector<Vector3d> heldAtStart;
    for (const VertId v : piece.held) heldAtStart.push_back(piece.mesh->GetVertex(v));
    work(*piece.mesh, piece.held, double(own.size()) / double(faceCount), poll);
    bool kept = true;
    size_t k = 0;
    for (const VertId v : piece.held) kept = kept && piece.mesh->Valid(v) && piece.mesh->GetVertex(v) == heldAtStart[k++];
    if (!kept) piece.mesh = build();
  });

  if (!poll(1.0f)) return std::nullopt;
  // The held vertices join again at the whole's vertices they kept. Each
  // piece lists its vertices by first use; only the numbering, in piece
  // order, runs on one thread.
  struct Listed {
    std::vector<VertId> verts;
    std::vector<Index<int, 3>> faces;  // places in verts
    std::vector<int> out;              // the joined mesh's vertex of each, -1 when another piece gave it
  };
  std::vector<Listed> listed(pieces.size());
  Parallel::For(size_t(0), pieces.size(), Parallel::CallSimplyMaker{}, [&](size_t p) {
    if (!pieces[p].mesh) return;
    const Tessel& m = *pieces[p].mesh;
    Listed& l = listed[p];
    std::vector<int> place(m.RawVertexCount(), -1);
    l.faces.reserve(m.ValidFaceCount());
    for (const FaceId f : m.FaceIndexIter()) {
      Index<int, 3> t;
      const auto& c = m.GetFaceVertsUnsafe(f);
      for (int k = 0; k < 3; ++k) {
        int& at = place[size_t(c[k].id)];
        if (at < 0) {
          at = int(l.verts.size());
          l.verts.push_back(c[k]);
        }
        t[k] = at;
      }
      l.faces.push_back(t);
    }
  });
  std::vector<int> joined(whole.points.size(), -1);
  std::vector<size_t> firstFace(pieces.size() + 1, 0);
  std::vector<std::vector<int>> ids(pieces.size());
  int next = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    Listed& l = listed[p];
    firstFace[p + 1] = firstFace[p] + l.faces.size();
    ids[p].resize(l.verts.size());
    l.out.assign(l.verts.size(), -1);
    for (size_t k = 0; k < l.verts.size(); ++k) {
      const VertId v = l.verts[k];
      const int source = pieces[p].held.test(v) ? pieces[p].source[size_t(v.id)] : -1;
      if (source < 0) {
        ids[p][k] = l.out[k] = next++;
        continue;
      }
      int& slot = joined[size_t(source)];
      if (slot < 0) l.out[k] = slot = next++;
      ids[p][k] = slot;
    }
  }
  Triangles out;
  out.points.resize(size_t(next));
  out.triangles.resize(firstFace.back());
  Parallel::For(size_t(0), pieces.size(), Parallel::CallSimplyMaker{}, [&](size_t p) {
    const Listed& l = listed[p];
    for (size_t k = 0; k < l.verts.size(); ++k)
      if (l.out[k] >= 0) out.points[size_t(l.out[k])] = pieces[p].mesh->GetVertex(l.verts[k]);
    for (size_t i = 0; i < l.faces.size(); ++i) {
      const Index<int, 3>& t = l.faces[i];
      out.triangles[firstFace[p] + i] = {VertId(ids[p][size_t(t[0])]), VertId(ids[p][size_t(t[1])]),
                                         VertId(ids[p][size_t(t[2])])};
    }
    pieces[p] = Piece{};
  });
  return out;
}

// One strip's piece toward `keep` faces, its held vertices where they are.
void decimatePiece(Tessel& piece, const VertBitSet& held, double keep, const alg::DecimateSettings& settings,
                   const ProgressFn& poll) {
  const double own = double(piece.ValidFaceCount());
  keep = std::round(keep);
  if (!(keep < own)) return;
  alg::DecimateSettings d = settings;
  d.maxReduceFace = int(own - keep);
  d.touchBdVerts = false;
  d.boundaryVerts = &held;
  // The strips already keep every core busy: collapses checked ahead on
  // other threads would mostly wait or go stale.
  d.checkAhead = false;
  d.progress = poll;
  alg::decimate(piece, d);
}

int stripCountFor(double target) { return int(std::min(double(kMaxStrips), std::floor(target / kFacesPerStrip))); }

// The whole mesh toward `target` faces, for a target too small for strips.
std::shared_ptr<Tessel> decimateWhole(Triangles t, double target, const alg::DecimateSettings& settings,
                                      const ProgressFn& progress) {
  auto mesh = meshOf(std::move(t));
  alg::DecimateSettings d = settings;
  d.maxReduceFace = int(double(mesh->ValidFaceCount()) - target);
  d.progress = progress;
  alg::decimate(*mesh, d);
  return mesh;
}

// Toward `target` faces in two rounds of `count` strips, the second's cuts
// halfway between the first's; `settings` as the serial decimation would run.
void decimateByRounds(Triangles& t, double target, int count, const alg::DecimateSettings& settings,
                      const ProgressFn& progress) {
  const double faces = double(t.triangles.size());
  auto decimateStrips = [&settings](const Triangles& whole, const Strips& strips, double toward,
                                    const ProgressFn& part) {
    return byStrips(whole, strips, [&](Tessel& piece, const VertBitSet& held, double share, const ProgressFn& poll) {
      decimatePiece(piece, held, toward * share, settings, poll);
    }, part);
  };
  const Strips first = stripsOf(t, count);
  // The first round stops short of the target, so that the second has the
  // first's held rims to collapse.
  // A stopped round leaves the mesh of the round before.
  auto next = decimateStrips(t, first, std::min(faces, kFirstRound * target), subprogress(progress, 0.0f, 0.5f));
  if (!next) return;
  t = std::move(*next);
  next = decimateStrips(t, shifted(first), target, subprogress(progress, 0.5f, 1.0f));
  if (next) t = std::move(*next);
}

std::shared_ptr<Tessel> decimateTo(Triangles t, double target, const alg::DecimateSettings& settings,
                                   const ProgressFn& progress) {
  if (target < 0 || target >= double(t.triangles.size())) return meshOf(std::move(t));
  const int count = stripCountFor(target);
  if (count < 2) return decimateWhole(std::move(t), target, settings, progress);
  decimateByRounds(t, target, count, settings, progress);
  return meshOf(std::move(t));
}

// The settings the decimation operator runs with by default, shortest edge
// first.
alg::DecimateSettings operatorDefaults() {
  TesselDecimation decimation;
  decimation.SetStrategy(ShortestEdgeFirst);
  return decimation.Settings();
}

// The settings of the remesh pipeline's collapses at edge length L.
alg::DecimateSettings remeshDefaults(double L) {
  alg::RemeshSettings remesh;
  remesh.targetEdgeLen = L;
  return alg::remeshDecimateSettings(remesh);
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
  if (target < 0 || target >= double(mesh->ValidFaceCount())) return mesh;
  return decimateTo(trianglesOf(*mesh), target, operatorDefaults(), progress);
}

std::shared_ptr<Tessel> decimateToEdgeLengthByStrips(TesselSimple soup, double targetEdgeLength, ProgressFn progress) {
  Triangles t = trianglesOf(std::move(soup));
  const double target = equilateralFaceCount(areaOf(t), targetEdgeLength);
  return decimateTo(std::move(t), target, operatorDefaults(), progress);
}

SurfaceTriangles decimateToEdgeLengthByStripsAsTriangles(TesselSimple soup, double targetEdgeLength,
                                                         ProgressFn progress) {
  Triangles t = trianglesOf(std::move(soup));
  const double target = equilateralFaceCount(areaOf(t), targetEdgeLength);
  if (target < 0 || target >= double(t.triangles.size())) return trianglesOf(*meshOf(std::move(t)));
  const int count = stripCountFor(target);
  if (count < 2) return trianglesOf(*decimateWhole(std::move(t), target, operatorDefaults(), progress));
  decimateByRounds(t, target, count, operatorDefaults(), progress);
  return t;
}

namespace {

std::shared_ptr<Tessel> remeshByStrips(Triangles t, double targetEdgeLength, const ProgressFn& progress) {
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
  const double expected = equilateralFaceCount(areaOf(t), targetEdgeLength);
  const int count = int(std::min(double(kMaxStrips), std::floor(expected / kFacesPerStrip)));
  if (count < 2 || t.triangles.size() < 8 * size_t(std::max(count, 0))) {
    auto mesh = meshOf(std::move(t));
    sub.progressCallback = subprogress(progress, 0.0f, 0.5f);
    alg::subdivideMesh(*mesh, sub);
    if (!reportProgress(progress, 0.5f)) return mesh;
    t = trianglesOf(*mesh);
  } else {
    auto subdivide = [&sub](Tessel& piece, const VertBitSet& held, const ProgressFn& poll) {
      alg::SubdivideSettings s = sub;
      auto isHeld = [&held](VertId v) { return size_t(v.id) < held.size() && held.test(v); };
      s.beforeEdgeSplit = [&](EdgeId e) {
        const HEdgeId h(2 * e.id);
        return !isHeld(piece.HEOrg(h)) && !isHeld(piece.HEDest(h));
      };
      s.progressCallback = poll;
      alg::subdivideMesh(piece, s);
    };
    const Strips first = stripsOf(t, count);
    const Strips half = shifted(first);
    // A stopped round leaves the mesh of the round before.
    for (const auto& [strips, from, to] : {std::tuple{&first, 0.0f, 0.2f}, std::tuple{&half, 0.2f, 0.35f}}) {
      auto next = byStrips(t, *strips, [&](Tessel& piece, const VertBitSet& held, double, const ProgressFn& poll) {
        subdivide(piece, held, poll);
      }, subprogress(progress, from, to), strips == &first ? StripCost::Area : StripCost::Faces);
      if (!next) return meshOf(std::move(t));
      t = std::move(*next);
    }
    // The third round, cut as the first, goes on in the same pieces with the
    // decimation's first round (toward 1.3 times their share of the target);
    // its second round follows on the shifted cuts.
    const double toward = kFirstRound * equilateralFaceCount(areaOf(t), targetEdgeLength);
    const alg::DecimateSettings collapse = remeshDefaults(targetEdgeLength);
    auto next = byStrips(t, first, [&](Tessel& piece, const VertBitSet& held, double share, const ProgressFn& poll) {
      subdivide(piece, held, poll);
      if (!(toward >= 0)) return;
      VertBitSet grown = held;
      grown.resize(piece.RawVertexCount());
      decimatePiece(piece, grown, toward * share, collapse, poll);
    }, subprogress(progress, 0.35f, 0.75f));
    if (!next) return meshOf(std::move(t));
    t = std::move(*next);
    const double target = equilateralFaceCount(areaOf(t), targetEdgeLength);
    if (target >= 0 && target < double(t.triangles.size())) {
      next = byStrips(t, half, [&](Tessel& piece, const VertBitSet& held, double share, const ProgressFn& poll) {
        decimatePiece(piece, held, target * share, collapse, poll);
      }, subprogress(progress, 0.75f, 1.0f));
      if (next) t = std::move(*next);
    }
    reportProgress(progress, 1.0f);
    return meshOf(std::move(t));
  }
  const double target = equilateralFaceCount(areaOf(t), targetEdgeLength);
  auto mesh = decimateTo(std::move(t), target, remeshDefaults(targetEdgeLength), subprogress(progress, 0.5f, 1.0f));
  reportProgress(progress, 1.0f);
  return mesh;
}

}  // namespace

std::shared_ptr<Tessel> remeshWithProjectionByStrips(std::shared_ptr<Tessel> mesh, double targetEdgeLength,
                                                    ProgressFn progress) {
  if (!mesh) return nullptr;
  if (!(targetEdgeLength > 0)) return mesh;
  return remeshByStrips(trianglesOf(*mesh), targetEdgeLength, progress);
}

std::shared_ptr<Tessel> remeshWithProjectionByStrips(TesselSimple soup, double targetEdgeLength, ProgressFn progress) {
  Triangles t = trianglesOf(std::move(soup));
  if (!(targetEdgeLength > 0)) return meshOf(std::move(t));
  return remeshByStrips(std::move(t), targetEdgeLength, progress);
}

std::shared_ptr<Tessel> joinTriangles(Tessel& mesh, SurfaceTriangles triangles) {
  const VertBitSet used = mesh.GetValidVerts();
  // The append takes the free slots first; once it hands out a fresh one
  // there are none left, and the rest follow on in order.
  std::vector<int> id(triangles.points.size());
  size_t asked = 0;
  for (; asked < id.size(); ++asked) {
    const size_t fresh = mesh.RawVertexCount();
    id[asked] = mesh.AppendVertex(triangles.points[asked]).id;
    if (size_t(id[asked]) == fresh) break;
  }
  for (size_t v = asked + 1; v < id.size(); ++v) id[v] = id[asked] + int(v - asked);
  const size_t slots = id.empty() ? mesh.RawVertexCount() : std::max(mesh.RawVertexCount(), size_t(id.back()) + 1);
  std::vector<uint8_t> taken(slots, 0);
  Parallel::For(size_t(0), id.size(), Parallel::CallSimplyMaker{}, [&](size_t v) { taken[size_t(id[v])] = 1; });
  BitSetParallelFor(used, [&](VertId v) { taken[size_t(v.id)] = 1; });
  std::vector<int> place;
  size_t kept = slots;
  if (std::find(taken.begin(), taken.end(), uint8_t(0)) != taken.end()) {
    // A free slot left over would come back from the build as a vertex of
    // its own: the vertices close up instead.
    place.assign(slots, -1);
    kept = 0;
    for (size_t v = 0; v < slots; ++v)
      if (taken[v]) place[v] = int(kept++);
  }
  auto at = [&](int v) { return place.empty() ? v : place[size_t(v)]; };
  // With the room a mesh build keeps for edits: the arrays are adopted as
  // they are, and the stitch and seam that follow add to them. Only
  // reserved (not mapped ahead, as a large build's arrays are): asking for
  // large pages here cost more than the faults it saved.
  std::vector<Vector3d> points;
  points.reserve(detail::withEditRoom(kept));
  points.resize(kept);
  BitSetParallelFor(used, [&](VertId v) { points[size_t(at(v.id))] = mesh.GetVertex(v); });
  Parallel::For(size_t(0), id.size(), Parallel::CallSimplyMaker{},
                [&](size_t v) { points[size_t(at(id[v]))] = triangles.points[v]; });
  std::vector<Vector3d>().swap(triangles.points);
  // The mesh's faces in the order of their ids, each chunk of slots placed
  // after the faces of the chunks before it.
  const size_t faceSlots = mesh.RawFaceCount();
  std::vector<size_t> before(faceChunks(faceSlots) + 1, 0);
  forFaceChunks(faceSlots, [&](size_t c, size_t from, size_t to) {
    for (size_t f = from; f < to; ++f) before[c + 1] += mesh.Valid(FaceId(int(f)));
  });
  for (size_t c = 1; c < before.size(); ++c) before[c] += before[c - 1];
  const size_t first = before.back();
  const size_t faceCount = first + triangles.triangles.size();
  std::vector<Index<VertId, 3>> faces;
  faces.reserve(detail::withEditRoom(faceCount));
  faces.resize(faceCount);
  forFaceChunks(faceSlots, [&](size_t c, size_t from, size_t to) {
    size_t k = before[c];
    for (size_t f = from; f < to; ++f) {
      if (!mesh.Valid(FaceId(int(f)))) continue;
      const auto& v = mesh.GetFaceVertsUnsafe(FaceId(int(f)));
      faces[k++] = {VertId(at(v[0].id)), VertId(at(v[1].id)), VertId(at(v[2].id))};
    }
  });
  Parallel::For(size_t(0), triangles.triangles.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
    const Index<VertId, 3>& c = triangles.triangles[f];
    faces[first + f] = {VertId(at(id[size_t(c[0].id)])), VertId(at(id[size_t(c[1].id)])), VertId(at(id[size_t(c[2].id)]))};
  });
  std::vector<Index<VertId, 3>>().swap(triangles.triangles);
  return std::make_shared<Tessel>(std::move(points), std::move(faces));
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
