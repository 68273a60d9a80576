/*
 * Fills holes by walking the rim, asking for a plan and then inserting its edges and faces, or by
 * building a fan around one new vertex. Each entry point walks the rim for itself and gives up
 * before any edit when the walk comes back empty. Planning only reads the mesh; the execution and
 * the fan change it.
 */
#include "Tessel/repair/AlgFillHole.h"

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/HoleLoops.h"

namespace wold::alg {

void fillHole(Tessel& mesh, HEdgeId h, const FillHoleParams& params) {
  if (!detail::isHalfEdgeSlot(mesh, h) || mesh.HELeft(h).isValid()) return;
  if (detail::walkRim(mesh, h, params.nextMap).empty()) return;
  HoleFillPlan plan = getHoleFillPlan(mesh, h, params);
  // Without a flag pointer whatever plan comes back is executed, and an empty one ends as a single
  // face or the fan.
  if (!params.badPlanFlag || !*params.badPlanFlag)
    executeHoleFillPlan(mesh, h, plan, params.outNewFaces, params.nextMap);
}

// Each hole is planned on the mesh as the earlier ones left it. A hole listed twice is filled
// once, as its half-edge then has a face on its left. A shared bad-plan flag tells of the last
// hole planned.
void fillHoles(Tessel& mesh, const std::vector<HEdgeId>& holes, const FillHoleParams& params) {
  for (HEdgeId h : holes) fillHole(mesh, h, params);
}

bool isHoleBd(const Tessel& mesh, const std::vector<HEdgeId>& loop) {
  if (loop.empty() || !detail::isHalfEdgeSlot(mesh, loop[0])) return false;
  const std::vector<HEdgeId> rim = detail::walkRim(mesh, loop[0], nullptr);
  // The walk starts at loop[0], so any rotation of the rim passes, while a reversed or partial one
  // fails.
  if (rim != loop) return false;
  for (HEdgeId x : rim)
    if (mesh.HELeft(x).isValid()) return false;
  return true;
}

void executeHoleFillPlan(Tessel& mesh, HEdgeId h, HoleFillPlan& plan, FaceBitSet* outNewFaces,
                         const HEdgeNextMap* nextMap) {
  const std::vector<HEdgeId> rim = detail::walkRim(mesh, h, nextMap);
  if (rim.empty()) return;
  if (plan.items.empty()) {
    if (rim.size() != 3) {
      fillHoleTrivially(mesh, h, outNewFaces, nextMap);
      return;
    }
    // The rim 0-1, 1-2, 2-0 gives the corners (0, 1, 2), which puts the face on the left of the
    // rim's half-edges.
    const FaceId f = mesh.AppendFace(mesh.HEOrg(rim[0]), mesh.HEDest(rim[0]), mesh.HEDest(rim[1]));
    if (f.isValid() && outNewFaces) outNewFaces->setGrowing(f, true);
    return;
  }

  // Each planned edge adds two half-edges: a rim of 5 with 2 diagonals needs 5 + 4 = 9 places, the
  // sides of its 3 triangles.
  detail::LoopSplitter loops(mesh, rim.size() + 2 * plan.items.size());
  loops.addLoop(rim);
  std::vector<HEdgeId> created(plan.items.size());
  // A reference to an item that was skipped (or comes later) resolves to -1,
  // which connect refuses: the whole piece under a skipped item stays open.
  auto resolve = [&](int ref, size_t item) {
    if (ref >= 0) return HEdgeId(ref);
    // Reference -1 means item 0, and -3 means item -(-3 + 1) = 2.
    const size_t k = size_t(-(ref + 1));
    return k < item ? created[k] : HEdgeId();
  };
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const HEdgeId t = resolve(plan.items[i].first, i), u = resolve(plan.items[i].second, i);
    const HEdgeId x = t.isValid() && u.isValid() ? loops.connect(t, u) : HEdgeId();
    created[i] = x;
    // Overwritten only after both references were resolved; later items look in created, not here.
    plan.items[i].first = x.id;
    if (!x.isValid()) continue;
    // The new edge cuts one piece in two, and either side may now be a triangle.
    loops.closeTriangle(x);
    loops.closeTriangle(twin(x));
  }
  // Left until all items are done, because an edge without a face may still get one from a later
  // item.
  loops.removeFacelessEdges();
  detail::recordFaces(outNewFaces, loops.faces());
}

VertId fillHoleTrivially(Tessel& mesh, HEdgeId h, FaceBitSet* outNewFaces, const HEdgeNextMap* nextMap) {
  const std::vector<HEdgeId> rim = detail::walkRim(mesh, h, nextMap);
  if (rim.empty()) return VertId();
  // Each rim half-edge adds its origin, so every step of the rim counts once in the mean.
  Vector3d sum;
  for (HEdgeId c : rim) sum += mesh.HEOrgPos(c);
  const VertId centre = mesh.AppendVertex(sum * (1.0 / double(rim.size())));
  std::vector<FaceId> faces;
  faces.reserve(rim.size());
  for (HEdgeId c : rim)
    if (const FaceId f = mesh.AppendFace(mesh.HEOrg(c), mesh.HEDest(c), centre); f.isValid()) faces.push_back(f);
  // Takes the unused vertex out again so that a failed fan leaves no stray point. If only some
  // faces were refused, the others and the centre stay.
  if (faces.empty()) {
    mesh.RemoveVertex(centre);
    return VertId();
  }
  detail::recordFaces(outNewFaces, faces);
  return centre;
}

}  // namespace wold::alg
