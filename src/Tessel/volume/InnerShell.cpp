#include "Tessel/volume/InnerShell.h"

#include <algorithm>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/repair/DegenerateFaces.h"
#include "Tessel/repair/MeshComponents.h"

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

}  // namespace

ShellVertexInfo classifyShellVert(const RegionMesh<FaceTag>& region, const Vector3d& point,
                                  const FindInnerShellSettings& settings) {
  ShellVertexInfo info;
  if (settings.useProjection && settings.maxDistSq >= DBL_MAX) return info;
  const Tessel& mesh = *region.mesh;
  const MeshProjectionResult proj =
      findProjectionOnMesh(point, region, mesh.GetAlgAABBTree(true), settings.maxDistSq, 0);
  if (!proj.valid() || !(proj.distSq < settings.maxDistSq)) return info;
  info.inRange = true;
  info.projOnBoundary = proj.facePoint.isBoundary(mesh, region.region);
  const Vector3d n = pseudonormal(mesh, proj.facePoint, region.region);
  info.inner = (dot(proj.point - point, n) <= 0) == (settings.side == 1);
  return info;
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

void divideMesh(const Tessel& source, Tessel& shell, double offset, double, bool mergeSmallOuter,
                ProgressFn progress) {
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
  const FaceBitSet region = source.GetValidFaces() - degenerate;

  alg::FindInnerShellSettings settings;
  settings.side = offset > 0 ? 1 : 0;
  settings.maxDistSq = DBL_MAX;
  settings.useProjection = false;
  settings.minComponentSize = 10;
  settings.mergeSmallOuter = mergeSmallOuter;
  bool stopped = false;
  const FaceBitSet keep = alg::findInnerShellFacesWithSplits({source, &region}, shell, settings,
                                                             recordingStops(std::move(progress), stopped));
  if (stopped) return;
  shell.RemoveFaces(shell.GetValidFaces() - keep, false);
}

}  // namespace wold
