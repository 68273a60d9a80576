#include "Tessel/volume/InnerShell.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include <tbb/parallel_sort.h>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/AABBTreeSearch.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/geometry/WideFaceTree.h"
#include "Tessel/math/Box3.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/repair/DegenerateFaces.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/UnionFind.h"
#include "Tessel/volume/MarchingCubes.h"

namespace wold::alg {

namespace {

struct Crossing {
  HEdgeId hedge;  // from the inner end to the outer end
  double t = 0;   // split parameter from the inner end
};

bool innerAndUsable(const ShellVertexInfo& info) { return info.inRange && !info.projOnBoundary && info.inner; }

// The small outer components of `inner`'s complement that touch it, except
// the largest outer component, join it.
void mergeSmallOuterComponents(const Tessel& shell, VertBitSet& inner) {
  const VertBitSet outer = shell.GetValidVerts() - inner;
  UnionFind<VertId> uf = MeshComponents::buildVertUnionFind(shell, &outer);
  uf.flatten();
  const auto [numbers, count] = MeshComponents::numberComponents(uf, outer);
  if (count == 0) return;
  std::vector<int> sizes(size_t(count), 0);
  std::vector<char> touches(size_t(count), 0);
  for (const VertId v : outer) {
    if (!uf.contains(v)) break;
    const size_t c = size_t(numbers[size_t(v.id)]);
    ++sizes[c];
    if (touches[c]) continue;
    for (const VertId n : shell.VertexVertexIter(v))
      if (inner.test(n)) {
        touches[c] = 1;
        break;
      }
  }
  // Components are numbered by their lowest vertex, the order of the walk
  // that ties are broken by; outer components never touch one another, so
  // the merged ones cannot change what the others touch.
  const int largest = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  for (const VertId v : outer) {
    if (!uf.contains(v)) break;
    const int c = numbers[size_t(v.id)];
    if (c != largest && touches[size_t(c)]) inner.set(v);
  }
}

// The side of `point` by its nearest point of the region, shared by the
// walks below so that both decide alike.
ShellVertexInfo classifyProjection(const RegionMesh<FaceTag>& region, const Vector3d& point,
                                   const FindInnerShellSettings& settings, const MeshProjectionResult& proj) {
  ShellVertexInfo info;
  if (!proj.valid() || !(proj.distSq < settings.maxDistSq)) return info;
  const Tessel& mesh = *region.mesh;
  info.inRange = true;
  info.projOnBoundary = proj.facePoint.isBoundary(mesh, region.region);
  const Vector3d n = pseudonormal(mesh, proj.facePoint, region.region);
  info.inner = (dot(proj.point - point, n) <= 0) == (settings.side == 1);
  return info;
}

// The bound that a nearest point `near` of the region gives a walk from p:
// a bound above the nearest distance prunes the walk but keeps what it
// finds (only a strictly nearer face replaces the best), and one that is not
// above it finds nothing, which falls back to the unbounded walk.
double boundNear(const Vector3d& near, const Vector3d& p) { return distanceSq(near, p) * (1 + 1e-6) + 1e-12; }

// The region's triangles by face id, with the corners the mesh gives, and
// whether findProjectionOnMesh measures them; and the wide copy of the
// mesh's face tree that walks over them take.
struct SourceTriangles {
  detail::ScratchVector<Triangle3d> corners;
  detail::ScratchVector<uint8_t> usable;
  WideFaceTree tree;

  explicit SourceTriangles(const RegionMesh<FaceTag>& region) : tree(region.mesh->GetAlgAABBTree(true)) {
    const Tessel& mesh = *region.mesh;
    corners = detail::scratchVector<Triangle3d>(mesh.RawFaceCount());
    usable = detail::scratchVector<uint8_t>(mesh.RawFaceCount());
    Parallel::For(size_t(0), corners.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
      const FaceId f{int(i)};
      usable[i] = mesh.Valid(f) && (!region.region || region.region->test(f));
      if (usable[i]) corners[i] = mesh.GetTriangle3DUnsafe(f);
    });
  }
};

// findProjectionOnMesh(point, region, tree, upperDistSq, 0) on these
// triangles by the wide tree: the same arithmetic, the same nearest face but
// for the choice between faces at one distance; its face point is made for
// that face only.
MeshProjectionResult projectOnTriangles(const Vector3d& point, const Tessel& mesh, const SourceTriangles& source,
                                        double upperDistSq) {
  int face = -1;
  double bestSq = upperDistSq;
  Vector3d nearest;
  TriPoint<double> weights;
  walkNearestFirst(
      source.tree, point, [&] { return bestSq; },
      [&](FaceId leaf) {
        const int f = leaf.id;
        if (!source.usable[size_t(f)]) return false;
        const Triangle3d& t = source.corners[size_t(f)];
        const auto [q, w] = nearestTrianglePoint(point, t[0], t[1], t[2]);
        const double d2 = distanceSq(q, point);
        if (!(d2 < bestSq)) return false;
        face = f;
        bestSq = d2;
        nearest = q;
        weights = w;
        return 0 >= d2;
      });
  MeshProjectionResult result;
  result.distSq = bestSq;
  if (face < 0) return result;
  result.face = FaceId(face);
  result.point = nearest;
  result.facePoint = MeshFacePoint(mesh.HalfEdge(FaceId(face), 0), weights);
  return result;
}

// classifyShellVert by projectOnTriangles, the walk bounded by the distance
// to `near`, a point of the region (see boundNear); `projected` becomes the
// nearest point.
ShellVertexInfo classifyOnTriangles(const RegionMesh<FaceTag>& region, const SourceTriangles& source,
                                    const Vector3d& point, const FindInnerShellSettings& settings,
                                    const Vector3d* near, Vector3d* projected) {
  if (settings.useProjection && settings.maxDistSq >= DBL_MAX) return {};
  const Tessel& mesh = *region.mesh;
  MeshProjectionResult proj;
  if (near) {
    const double bound = boundNear(*near, point);
    if (bound < settings.maxDistSq) proj = projectOnTriangles(point, mesh, source, bound);
  }
  if (!proj.valid()) proj = projectOnTriangles(point, mesh, source, settings.maxDistSq);
  if (projected && proj.valid() && proj.distSq < settings.maxDistSq) *projected = proj.point;
  return classifyProjection(region, point, settings, proj);
}

}  // namespace

ShellVertexInfo classifyShellVert(const RegionMesh<FaceTag>& region, const Vector3d& point,
                                  const FindInnerShellSettings& settings) {
  if (settings.useProjection && settings.maxDistSq >= DBL_MAX) return {};
  const AABBTree& tree = region.mesh->GetAlgAABBTree(true);
  return classifyProjection(region, point, settings, findProjectionOnMesh(point, region, tree, settings.maxDistSq, 0));
}

VertBitSet findInnerShellVerts(const RegionMesh<FaceTag>& region, const Tessel& shell,
                               const FindInnerShellSettings& settings, ProgressFn progress) {
  region.mesh->GetAlgAABBTree(true);
  const VertBitSet& valid = shell.GetValidVerts();
  VertBitSet usable(valid.size()), inner(valid.size());
  const bool done = BitSetParallelFor(
      valid,
      [&](VertId v) {
        const ShellVertexInfo info = classifyShellVert(region, shell.GetVertexUnsafe(v), settings);
        if (!info.inRange || info.projOnBoundary) return;
        usable.set(v);
        if (info.inner) inner.set(v);
      },
      subprogress(progress, 0.0f, 0.9f));
  if (!done) return {};

  using MeshComponents::getVertsOfComponentsWithMinSize;
  const int minSize = settings.minComponentSize;
  const VertBitSet big = getVertsOfComponentsWithMinSize(shell, minSize, &usable);
  inner &= big;
  VertBitSet result = getVertsOfComponentsWithMinSize(shell, minSize, &inner);
  const VertBitSet outer = big - inner;
  result |= outer - getVertsOfComponentsWithMinSize(shell, minSize, &outer);
  if (!reportProgress(progress, 1.0f)) return {};
  return result;
}

FaceBitSet findInnerShellFacesWithSplits(const RegionMesh<FaceTag>& region, Tessel& shell,
                                         const FindInnerShellSettings& settings, ProgressFn progress) {
  // Classifying the vertices takes most of the time, bisecting the crossing
  // edges most of the rest; the edits come after the last chance to stop.
  VertBitSet inner = findInnerShellVerts(region, shell, settings, subprogress(progress, 0.0f, 0.6f));
  if (!reportProgress(progress, 0.6f)) return {};
  if (settings.mergeSmallOuter) mergeSmallOuterComponents(shell, inner);

  EdgeBitSet crossing(shell.RawEdgeCount());
  BitSetParallelForAll(crossing, [&](EdgeId e) {
    if (!shell.Valid(e)) return;
    const auto ends = shell.GetEdge(e);
    if (inner.test(ends[0]) != inner.test(ends[1])) crossing.set(e);
  });
  std::vector<Crossing> records;
  for (const EdgeId e : crossing) records.push_back({hedgeOf(e, 0), 0.0});

  const bool bisected = Parallel::For(
      size_t(0), records.size(), Parallel::CallSimplyMaker{},
      [&](size_t i) {
        Crossing& r = records[i];
        if (!inner.test(shell.HEOrg(r.hedge))) r.hedge = HEdgeId(r.hedge.id ^ 1);
        const Vector3d a = shell.HEOrgPos(r.hedge), b = shell.HEDestPos(r.hedge);
        double low = 0, high = 1;
        for (int step = 0; step < 8; ++step) {
          const double mid = double(float((low + high) / 2));
          if (innerAndUsable(classifyShellVert(region, (1 - mid) * a + mid * b, settings)))
            low = mid;
          else
            high = mid;
        }
        r.t = (low + high) / 2;
      },
      subprogress(progress, 0.6f, 0.95f), 64);
  if (!bisected || !reportProgress(progress, 0.95f)) return {};

  for (const Crossing& r : records) {
    const VertId a = shell.HEOrg(r.hedge), b = shell.HEDest(r.hedge);
    SplitEdgeInfo info;
    if (shell.SplitEdge(a, b, info, 0.5) != MeshResult::Ok || !info.s.isValid()) continue;
    shell.SetVertex(info.s, lerp(shell.GetVertexUnsafe(a), shell.GetVertexUnsafe(b), r.t));
  }
  return getIncidentFaces(shell, inner);
}

}  // namespace wold::alg

namespace wold {

namespace {

// The source without its near-degenerate faces along an open rim.
FaceBitSet sourceRegion(const Tessel& source) {
  FaceBitSet degenerate = alg::findDegenerateFaces(source, 1000.0);
  BitSetParallelFor(degenerate, [&](FaceId f) {
    float perimeter = 0, open = 0;
    for (const HEdgeId h : source.HETriangleEdges(f)) {
      const float length = float(source.GetEdgeLengthUnsafe(h));
      perimeter += length;
      if (source.IsBoundary(edgeOf(h))) open += length;
    }
    if (!(open > 0.1f * perimeter)) degenerate.reset(f);
  });
  return source.GetValidFaces() - degenerate;
}

alg::FindInnerShellSettings divisionSettings(double offset, bool mergeSmallOuter) {
  alg::FindInnerShellSettings settings;
  settings.side = offset > 0 ? 1 : 0;
  settings.maxDistSq = DBL_MAX;
  settings.useProjection = false;
  settings.minComponentSize = 10;
  settings.mergeSmallOuter = mergeSmallOuter;
  return settings;
}

}  // namespace

void divideMesh(const Tessel& source, Tessel& shell, double offset, double, bool mergeSmallOuter,
                ProgressFn progress) {
  const FaceBitSet region = sourceRegion(source);
  const alg::FindInnerShellSettings settings = divisionSettings(offset, mergeSmallOuter);
  bool stopped = false;
  const FaceBitSet keep = alg::findInnerShellFacesWithSplits({source, &region}, shell, settings,
                                                             recordingStops(std::move(progress), stopped));
  if (stopped) return;
  shell.RemoveFaces(shell.GetValidFaces() - keep, false);
}

}  // namespace wold

namespace wold {

namespace {

// The triangles' edges with both ends in `within` join their ends.
alg::UnionFind<VertId> soupUnionFind(const TesselSimple& soup, const VertBitSet& within) {
  alg::UnionFind<VertId> uf(soup.points.size());
  for (const Index<VertId, 3>& t : soup.triangles)
    for (int k = 0; k < 3; ++k) {
      const VertId a = t[k], b = t[(k + 1) % 3];
      if (within.test(a) && within.test(b)) uf.join(a, b);
    }
  return uf;
}

// Union-find on all threads: a root is linked under a lower root by compare
// and swap, so the components (all that is answered) do not depend on the
// order of the joins.
class ConcurrentUnionFind {
 public:
  explicit ConcurrentUnionFind(size_t n) : parent_(n) {
    Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{},
                  [&](size_t i) { parent_[i].store(int(i), std::memory_order_relaxed); });
  }
  int find(int x) {
    for (;;) {
      int p = parent_[size_t(x)].load(std::memory_order_relaxed);
      if (p == x) return x;
      const int g = parent_[size_t(p)].load(std::memory_order_relaxed);
      if (g == p) return p;
      parent_[size_t(x)].compare_exchange_weak(p, g, std::memory_order_relaxed);
      x = g;
    }
  }
  void join(int a, int b) {
    for (;;) {
      a = find(a);
      b = find(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      int expected = a;
      if (parent_[size_t(a)].compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
    }
  }

 private:
  std::vector<std::atomic<int>> parent_;
};

// With `side`, an edge joins its ends only when both are on the same side
// of it: the components of the region's two parts in one pass.
VertBitSet soupComponentsWithMinSize(const TesselSimple& soup, int minSize, const VertBitSet& region,
                                     const VertBitSet* side = nullptr) {
  const size_t n = soup.points.size();
  ConcurrentUnionFind uf(n);
  Parallel::For(size_t(0), soup.triangles.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const Index<VertId, 3>& t = soup.triangles[i];
    for (int k = 0; k < 3; ++k) {
      const VertId a = t[k], b = t[(k + 1) % 3];
      if (region.test(a) && region.test(b) && (!side || side->test(a) == side->test(b))) uf.join(a.id, b.id);
    }
  });
  // Counted by runs of one root within a block: nearly every vertex is in
  // one component, whose counter all threads would otherwise share. Blocks
  // are whole words of the bit sets, so that each thread writes its own.
  constexpr size_t kBlock = 4096;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  const auto eachInBlock = [&](size_t b, auto&& body) {
    for (size_t i = b * kBlock, end = std::min(n, i + kBlock); i < end; ++i)
      if (region.test(VertId(int(i)))) body(int(i));
  };
  std::vector<std::atomic<int>> sizes(n);
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{},
                [&](size_t i) { sizes[i].store(0, std::memory_order_relaxed); });
  Parallel::For(size_t(0), blocks, Parallel::CallSimplyMaker{}, [&](size_t b) {
    int runRoot = -1, runCount = 0;
    eachInBlock(b, [&](int v) {
      const int root = uf.find(v);
      if (root != runRoot && runCount > 0) {
        sizes[size_t(runRoot)].fetch_add(runCount, std::memory_order_relaxed);
        runCount = 0;
      }
      runRoot = root;
      ++runCount;
    });
    if (runCount > 0) sizes[size_t(runRoot)].fetch_add(runCount, std::memory_order_relaxed);
  });
  VertBitSet out(region.size());
  Parallel::For(size_t(0), blocks, Parallel::CallSimplyMaker{}, [&](size_t b) {
    eachInBlock(b, [&](int v) {
      if (sizes[size_t(uf.find(v))].load(std::memory_order_relaxed) >= minSize) out.set(VertId(v));
    });
  });
  return out;
}

// As mergeSmallOuterComponents: components numbered by their lowest vertex,
// the first of the largest kept apart.
void mergeSmallOuterSoup(const TesselSimple& soup, const VertBitSet& used, VertBitSet& inner) {
  const VertBitSet outer = used - inner;
  alg::UnionFind<VertId> uf = soupUnionFind(soup, outer);
  std::vector<int> number(soup.points.size(), -1);
  std::vector<int> sizes;
  for (const VertId v : outer) {
    int& n = number[size_t(uf.findRoot(v).id)];
    if (n < 0) {
      n = int(sizes.size());
      sizes.push_back(0);
    }
    number[size_t(v.id)] = n;
    ++sizes[size_t(n)];
  }
  if (sizes.empty()) return;
  std::vector<char> touches(sizes.size(), 0);
  for (const Index<VertId, 3>& t : soup.triangles)
    for (int k = 0; k < 3; ++k) {
      const VertId a = t[k], b = t[(k + 1) % 3];
      if (outer.test(a) && inner.test(b)) touches[size_t(number[size_t(a.id)])] = 1;
      if (outer.test(b) && inner.test(a)) touches[size_t(number[size_t(b.id)])] = 1;
    }
  const int largest = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  for (const VertId v : outer) {
    const int c = number[size_t(v.id)];
    if (c != largest && touches[size_t(c)]) inner.set(v);
  }
}

// The used points' indices along a curve that visits the cells of a grid
// over their box one neighbour after another (ties by index).
std::vector<uint32_t> spatialOrder(const std::vector<Vector3f>& points, const VertBitSet& used) {
  const size_t n = points.size();
  constexpr size_t kPiece = 4096;
  const size_t pieces = (n + kPiece - 1) / kPiece;
  std::vector<Box3f> boxes(pieces);
  Parallel::For(size_t(0), pieces, Parallel::CallSimplyMaker{}, [&](size_t k) {
    for (size_t i = k * kPiece, end = std::min(n, i + kPiece); i < end; ++i)
      if (used.test(VertId(int(i)))) boxes[k].include(points[i]);
  });
  Box3f box;
  for (const Box3f& b : boxes) box.include(b);
  const Vector3f low = box.min, extent = box.max - box.min;
  const float cells = 1023, widest = std::max({extent.x, extent.y, extent.z});
  // A box of one point (or none) puts every point in cell 0.
  const float scale = widest > 0 && std::isfinite(cells / widest) ? cells / widest : 0.0f;
  // Bit k of each 10-bit coordinate to bit 3k.
  auto spread = [](uint32_t v) {
    uint64_t x = v & 0x3ff;
    x = (x | x << 16) & 0x30000ff;
    x = (x | x << 8) & 0x300f00f;
    x = (x | x << 4) & 0x30c30c3;
    x = (x | x << 2) & 0x9249249;
    return x;
  };
  auto cell = [&](float c) {
    const float v = c * scale;
    return uint32_t(v > 0 ? std::min(v, cells) : 0.0f);
  };
  std::vector<uint64_t> keys(n, ~uint64_t(0));
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t i) {
    if (!used.test(VertId(int(i)))) return;
    const Vector3f q = points[i] - low;
    keys[i] = (spread(cell(q.x)) | spread(cell(q.y)) << 1 | spread(cell(q.z)) << 2) << 32 | uint64_t(i);
  });
  tbb::parallel_sort(keys.begin(), keys.end());
  const size_t count = size_t(std::lower_bound(keys.begin(), keys.end(), ~uint64_t(0)) - keys.begin());
  std::vector<uint32_t> order(count);
  Parallel::For(size_t(0), count, Parallel::CallSimplyMaker{}, [&](size_t i) { order[i] = uint32_t(keys[i]); });
  return order;
}

uint64_t edgeKey(VertId a, VertId b) {
  const uint32_t x = uint32_t(a.id), y = uint32_t(b.id);
  return x < y ? uint64_t(x) << 32 | y : uint64_t(y) << 32 | x;
}

}  // namespace

struct DivisionSource::Parts {
  FaceBitSet region;
  RegionMesh<FaceTag> from;
  alg::SourceTriangles triangles;

  explicit Parts(const Tessel& source)
      : region(sourceRegion(source)), from{source, &region}, triangles(from) {}
};

DivisionSource::DivisionSource(const Tessel& source) : parts_(std::make_unique<Parts>(source)) {}

DivisionSource::~DivisionSource() = default;

bool divideSoup(const Tessel& source, TesselSimple& soup, double offset, bool mergeSmallOuter, ProgressFn progress) {
  return divideSoup(DivisionSource(source), soup, offset, mergeSmallOuter, std::move(progress));
}

bool divideSoup(const DivisionSource& division, TesselSimple& soup, double offset, bool mergeSmallOuter,
                ProgressFn progress) {
  const DivisionSource::Parts& parts = division.parts();
  const RegionMesh<FaceTag>& from = parts.from;
  const alg::FindInnerShellSettings settings = divisionSettings(offset, mergeSmallOuter);
  const size_t n = soup.points.size();
  // Marked from all threads as bytes (each byte by whoever comes, all
  // writing the same), then gathered into words.
  std::vector<std::atomic<uint8_t>> usedByte(n);
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{},
                [&](size_t v) { usedByte[v].store(0, std::memory_order_relaxed); });
  Parallel::For(size_t(0), soup.triangles.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    for (const VertId v : soup.triangles[i]) usedByte[size_t(v.id)].store(1, std::memory_order_relaxed);
  });
  VertBitSet used(n);
  BitSetParallelForAll(used, [&](VertId v) {
    if (usedByte[size_t(v.id)].load(std::memory_order_relaxed)) used.set(v);
  });

  // The vertex pass of findInnerShellVerts, its shares of the time included.
  VertBitSet usable(n), inner(n);
  const auto at = [&soup](VertId v) { return Vector3d(soup.points[size_t(v.id)]); };
  // In blocks of points taken along a curve through the box that keeps
  // neighbours together (the sides do not depend on the order), each walk
  // bounded by the block's previous nearest point; the walks read the
  // region's corners from one array rather than through the mesh.
  const std::vector<uint32_t> order = spatialOrder(soup.points, used);
  const alg::SourceTriangles& triangles = parts.triangles;
  std::vector<uint8_t> sides(n, 0);
  constexpr size_t kBlock = 256;
  const bool classified = Parallel::For(
      size_t(0), (order.size() + kBlock - 1) / kBlock, Parallel::CallSimplyMaker{},
      [&](size_t b) {
        Vector3d near;
        bool hasNear = false;
        for (size_t i = b * kBlock, end = std::min(order.size(), i + kBlock); i < end; ++i) {
          Vector3d projected;
          const alg::ShellVertexInfo info = alg::classifyOnTriangles(
              from, triangles, at(VertId(int(order[i]))), settings, hasNear ? &near : nullptr, &projected);
          if (!info.inRange) continue;
          near = projected;
          hasNear = true;
          if (!info.projOnBoundary) sides[order[i]] = info.inner ? 3 : 1;
        }
      },
      subprogress(progress, 0.0f, 0.54f), 1);
  if (classified)
    BitSetParallelForAll(usable, [&](VertId v) {
      const uint8_t side = sides[size_t(v.id)];
      if (side & 1) usable.set(v);
      if (side & 2) inner.set(v);
    });
  if (!classified || !reportProgress(progress, 0.55f)) return false;
  const int minSize = settings.minComponentSize;
  const VertBitSet big = soupComponentsWithMinSize(soup, minSize, usable);
  inner &= big;
  const VertBitSet outerBig = big - inner;
  // Inner and outer components, apart: the inner ones kept when big, the
  // outer ones turned inner when small.
  const VertBitSet bigParts = soupComponentsWithMinSize(soup, minSize, big, &inner);
  inner = (bigParts & inner) | (outerBig - bigParts);
  if (!reportProgress(progress, 0.6f)) return false;
  if (settings.mergeSmallOuter) mergeSmallOuterSoup(soup, used, inner);

  // The crossing edges, each once, by their ends: found by pieces on all
  // threads, then sorted together.
  constexpr size_t kPiece = 4096;
  const size_t triangleCount = soup.triangles.size(), blocks = (triangleCount + kPiece - 1) / kPiece;
  std::vector<std::vector<uint64_t>> crossingOf(blocks);
  Parallel::For(size_t(0), blocks, Parallel::CallSimplyMaker{}, [&](size_t k) {
    for (size_t i = k * kPiece, end = std::min(triangleCount, i + kPiece); i < end; ++i) {
      const Index<VertId, 3>& t = soup.triangles[i];
      for (int c = 0; c < 3; ++c) {
        const VertId a = t[c], b = t[(c + 1) % 3];
        if (inner.test(a) != inner.test(b)) crossingOf[k].push_back(edgeKey(a, b));
      }
    }
  });
  std::vector<uint64_t> crossing;
  for (const std::vector<uint64_t>& piece : crossingOf) crossing.insert(crossing.end(), piece.begin(), piece.end());
  std::sort(crossing.begin(), crossing.end());
  crossing.erase(std::unique(crossing.begin(), crossing.end()), crossing.end());
  std::vector<Vector3f> splits(crossing.size());
  const bool bisected = Parallel::For(
      size_t(0), crossing.size(), Parallel::CallSimplyMaker{},
      [&](size_t i) {
        VertId a(int(crossing[i] >> 32)), b(int(crossing[i] & 0xffffffffu));
        if (!inner.test(a)) std::swap(a, b);
        const Vector3d pa = at(a), pb = at(b);
        double low = 0, high = 1;
        for (int step = 0; step < 8; ++step) {
          const double mid = double(float((low + high) / 2));
          if (alg::innerAndUsable(alg::classifyShellVert(from, (1 - mid) * pa + mid * pb, settings)))
            low = mid;
          else
            high = mid;
        }
        splits[i] = Vector3f(lerp(pa, pb, (low + high) / 2));
      },
      subprogress(progress, 0.6f, 0.95f), 64);
  if (!bisected || !reportProgress(progress, 0.95f)) return false;

  const auto split = [&](VertId a, VertId b) {
    const size_t i = size_t(std::lower_bound(crossing.begin(), crossing.end(), edgeKey(a, b)) - crossing.begin());
    return VertId(int(n + i));
  };
  // A triangle with one inner corner keeps the corner's tip; with two, the
  // quad toward the split points, cut from the first inner corner. Written
  // by blocks on all threads, each block at the place its count gives.
  const auto keptOf = [&](const Index<VertId, 3>& t) {
    const int c = int(inner.test(t[0])) + int(inner.test(t[1])) + int(inner.test(t[2]));
    return c == 3 ? 1 : c == 2 ? 2 : c;
  };
  std::vector<size_t> start(blocks + 1, 0);
  Parallel::For(size_t(0), blocks, Parallel::CallSimplyMaker{}, [&](size_t k) {
    size_t count = 0;
    for (size_t i = k * kPiece, end = std::min(triangleCount, i + kPiece); i < end; ++i)
      count += size_t(keptOf(soup.triangles[i]));
    start[k + 1] = count;
  });
  for (size_t k = 0; k < blocks; ++k) start[k + 1] += start[k];
  // The large arrays below are mapped from all threads before one thread
  // fills them with their first values.
  std::vector<Index<VertId, 3>> out;
  detail::resizeFresh(out, start[blocks]);
  Parallel::For(size_t(0), blocks, Parallel::CallSimplyMaker{}, [&](size_t k) {
    size_t to = start[k];
    for (size_t i = k * kPiece, end = std::min(triangleCount, i + kPiece); i < end; ++i) {
      const Index<VertId, 3>& t = soup.triangles[i];
      const int c = int(inner.test(t[0])) + int(inner.test(t[1])) + int(inner.test(t[2]));
      if (c == 0) continue;
      if (c == 3) {
        out[to++] = t;
        continue;
      }
      // Rotated so that corner 0 is the odd one out.
      int r = 0;
      while (inner.test(t[r]) != (c == 1)) ++r;
      const VertId a = t[r], b = t[(r + 1) % 3], d = t[(r + 2) % 3];
      const VertId sab = split(a, b), sda = split(d, a);
      if (c == 1) {
        out[to++] = {{a, sab, sda}};
      } else {
        out[to++] = {{b, d, sda}};
        out[to++] = {{b, sda, sab}};
      }
    }
  });
  std::vector<Index<VertId, 3>>().swap(soup.triangles);

  // Only the points the kept triangles use, in their order.
  const size_t pointCount = n + splits.size(), pointBlocks = (pointCount + kPiece - 1) / kPiece;
  std::vector<std::atomic<uint8_t>> usedPoint(pointCount);
  Parallel::For(size_t(0), pointCount, Parallel::CallSimplyMaker{},
                [&](size_t v) { usedPoint[v].store(0, std::memory_order_relaxed); });
  Parallel::For(size_t(0), out.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    for (const VertId v : out[i]) usedPoint[size_t(v.id)].store(1, std::memory_order_relaxed);
  });
  std::vector<int> firstOfBlock(pointBlocks + 1, 0);
  Parallel::For(size_t(0), pointBlocks, Parallel::CallSimplyMaker{}, [&](size_t k) {
    int count = 0;
    for (size_t v = k * kPiece, end = std::min(pointCount, v + kPiece); v < end; ++v)
      count += usedPoint[v].load(std::memory_order_relaxed);
    firstOfBlock[k + 1] = count;
  });
  for (size_t k = 0; k < pointBlocks; ++k) firstOfBlock[k + 1] += firstOfBlock[k];
  std::vector<int> renumber = detail::freshVector<int>(pointCount, -1);
  std::vector<Vector3f> points;
  detail::resizeFresh(points, static_cast<size_t>(firstOfBlock[pointBlocks]));
  Parallel::For(size_t(0), pointBlocks, Parallel::CallSimplyMaker{}, [&](size_t k) {
    int next = firstOfBlock[k];
    for (size_t v = k * kPiece, end = std::min(pointCount, v + kPiece); v < end; ++v) {
      if (!usedPoint[v].load(std::memory_order_relaxed)) continue;
      renumber[v] = next;
      points[size_t(next++)] = v < n ? soup.points[v] : splits[v - n];
    }
  });
  Parallel::For(size_t(0), out.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    for (VertId& v : out[i]) v = VertId(renumber[size_t(v.id)]);
  });
  soup.points = std::move(points);
  soup.triangles = std::move(out);
  return true;
}

}  // namespace wold
