#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"
#include "Tessel/repair/AlgFillHole.h"

namespace wold {
class Tessel;
}

// The pieces of hole planning that look at the patch in space: its
// triangles, whether they cross, and the plan restricted to the Delaunay
// facets of the rim, which never cross each other.
namespace wold::alg::detail {

using PatchTriangle = std::array<VertId, 3>;

// The metric the planner uses: the circumscribed one when neither a triangle
// nor an edge member is given.
FillHoleMetric plannedMetric(const Tessel& mesh, const FillHoleMetric& metric);

// Writes the items of the triangulation whose closing ear is (c, c + 1,
// c + 2), breadth-first as the executor expects, and collects its
// triangles; split(a, b) names the third corner over the diagonal (a, b).
// False, with plan and triangles partly written, when a split is missing.
template <class SplitFn>
bool writePlanItems(const std::vector<HEdgeId>& rim, const std::vector<VertId>& verts, int c, SplitFn&& split,
                    HoleFillPlan& plan, std::vector<PatchTriangle>* triangles);

// The least-cost triangulation under the planner's metric among the facets
// of the 3D Delaunay triangulation of the rim vertices; false (plan and
// triangles untouched) when the rim repeats a vertex or a position, its
// points do not span space, their triangulation has more than 200 facets a
// rim vertex (points nearly on one sphere or curve), or no such
// triangulation exists.
bool planOnDelaunayFacets(const Tessel& mesh, const std::vector<HEdgeId>& rim, const FillHoleMetric& metric,
                          bool avoidMeshEdges, HoleFillPlan& plan, double& cost, std::vector<PatchTriangle>& triangles);

// The triangles a plan makes on its rim, found without the mesh's edits;
// empty when an item refers to nothing.
std::vector<PatchTriangle> planTriangles(const Tessel& mesh, const std::vector<HEdgeId>& rim,
                                         const HoleFillPlan& plan);

// Whether new triangles, not yet in the mesh, pass through each other or
// through a face of the mesh, by the rule of the self-intersection search
// (defined with the booleans). Triangles sharing an edge never collide. With
// the mesh's face tree current the patch walks it; else the faces near `box`
// are gathered once (one pass over the vertex and face arrays) and a large
// patch gets a tree of its own. Every patch tested must lie in `box`.
class HolePatchCheck {
 public:
  virtual ~HolePatchCheck() = default;
  // With `colliding`, every patch triangle is tested and flagged (sized to
  // the patch); without it the search stops at the first collision.
  virtual bool collides(const std::vector<PatchTriangle>& patch, std::vector<char>* colliding = nullptr) const = 0;
  // The same for the fan of the rim's edges about a new point.
  virtual bool fanCollides(const std::vector<VertId>& rim, const Vector3d& centre) const = 0;
};
std::unique_ptr<HolePatchCheck> makeHolePatchCheck(const Tessel& mesh, const Box3d& box);

// The same for a patch anywhere.
bool holePatchCollides(const Tessel& mesh, const std::vector<PatchTriangle>& patch);

template <class SplitFn>
bool writePlanItems(const std::vector<HEdgeId>& rim, const std::vector<VertId>& verts, int c, SplitFn&& split,
                    HoleFillPlan& plan, std::vector<PatchTriangle>* triangles) {
  struct Entry {
    int a, b, m, ref;
  };
  const int n = int(rim.size());
  auto dist = [n](int i, int j) { return ((j - i) % n + n) % n; };
  std::vector<Entry> queue;
  queue.reserve(size_t(n));
  const int c1 = (c + 1) % n, g = (c + 2) % n;
  queue.push_back({g, c1, c, rim[size_t(c1)].id});
  for (size_t head = 0; head < queue.size(); ++head) {
    const Entry e = queue[head];
    if (e.m < 0) return false;
    if (triangles) triangles->push_back({verts[size_t(e.a)], verts[size_t(e.m)], verts[size_t(e.b)]});
    if (const int d = dist(e.m, e.a); d >= 2 && d <= n - 2) {
      plan.items.emplace_back(rim[size_t(e.m)].id, rim[size_t(e.a)].id);
      queue.push_back({e.a, e.m, split(e.a, e.m), -int(plan.items.size())});
    }
    if (const int d = dist(e.m, e.b); d >= 2 && d <= n - 2) {
      plan.items.emplace_back(e.ref, rim[size_t(e.m)].id);
      queue.push_back({e.m, e.b, split(e.m, e.b), -int(plan.items.size())});
    }
    ++plan.numTriangles;
  }
  return true;
}

}  // namespace wold::alg::detail
