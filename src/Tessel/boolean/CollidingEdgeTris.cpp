/*
 * Finds where edges of one mesh pass through faces of another by descending the two box trees
 * together and running an exact integer test on the leaf pairs whose boxes overlap. Both meshes
 * are first brought into one space and onto one integer grid, so box and triangle tests read the
 * same converted coordinates. The descent starts sequentially to gather independent node pairs,
 * then finishes them in parallel, with results joined in pair order. A separate query tells
 * whether a face's centre lies inside the other mesh, by signed distance in floating point rather
 * than on the grid.
 */
#include "Tessel/boolean/CollidingEdgeTris.h"

#include <array>
#include <cfloat>
#include <utility>

#include "Tessel/boolean/BoxPairDescent.h"
#include "Tessel/boolean/PrecisePredicates.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/MeshProjection.h"

namespace wold::alg {

namespace {

using Node = AABBTree::Node;

struct GridBox {
  Vector3i min, max;
};

// One side of the search: the mesh, its tree, and every node box and vertex
// slot converted to the grid once (the same values the converter gives on
// demand).
struct GridSide {
  // These pointers are borrowed, so the mesh, region and tree must outlive the search. A null
  // region puts no limit on the faces.
  const Tessel* mesh = nullptr;
  const FaceBitSet* region = nullptr;
  const std::vector<Node>* nodes = nullptr;
  std::vector<GridBox> boxes;
  std::vector<Vector3i> verts;
  int idOffset = 0;
};

GridSide makeSide(const RegionMesh<FaceTag>& rm, const AABBTree& tree,
                  const std::function<Vector3i(const Vector3d&)>& toInt, const Affine3d* xf, int idOffset) {
  GridSide s;
  s.mesh = rm.mesh;
  s.region = rm.region;
  s.nodes = &tree.nodes();
  s.idOffset = idOffset;
  s.boxes.resize(s.nodes->size());
  Parallel::For(size_t(0), s.boxes.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    const Box3d box = xf ? (*s.nodes)[k].box.transformed(*xf) : (*s.nodes)[k].box;
    s.boxes[k] = {toInt(box.min), toInt(box.max)};
  });
  // Sized by raw vertex slots, so a vertex id indexes the array directly.
  s.verts.resize(rm.mesh->RawVertexCount());
  Parallel::For(size_t(0), s.verts.size(), Parallel::CallSimplyMaker{}, [&](size_t v) {
    const Vector3d p = rm.mesh->GetVertex(VertId(int(v)));
    s.verts[v] = toInt(xf ? (*xf)(p) : p);
  });
  return s;
}

// Boxes that merely touch count as overlapping: a max of 5 against a min of 5 passes. Dropping
// such pairs could lose contacts that the perturbed test decides as crossings.
bool overlap(const GridBox& a, const GridBox& b) {
  for (int k = 0; k < 3; ++k)
    if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) return false;
  return true;
}

PreciseVertex preciseVertex(const GridSide& s, VertId v) {
  // The offset keeps ids of the two meshes distinct in one predicate call: with 100 vertex slots
  // in a, vertex 5 of b becomes 105.
  return {v.id + s.idOffset, s.verts[size_t(v.id)]};
}

// The half-edges of face f of `edges` that pass through face t of `faces`.
void crossEdges(const GridSide& edges, FaceId f, const GridSide& faces, FaceId t, std::vector<EdgeTri>& out) {
  const Tessel& em = *edges.mesh;
  const Index<VertId, 3> tv = faces.mesh->GetFaceVertsUnsafe(t);
  std::array<PreciseVertex, 5> p{preciseVertex(faces, tv[0]), preciseVertex(faces, tv[1]),
                                 preciseVertex(faces, tv[2]), {}, {}};
  HEdgeId h = em.HalfEdge(f, 0);
  for (int k = 0; k < 3; ++k, h = em.HENext(h)) {
    const FaceId across = em.HERight(h);
    // With faces 3 and 7 sharing an edge, the visit from 7 skips it and the visit from 3 tests it.
    // An edge with no neighbour, or whose neighbour is outside the region, is tested from f
    // whatever the ids.
    if (across.id >= 0 && (!edges.region || edges.region->test(across)) && across.id <= f.id) continue;
    p[3] = preciseVertex(edges, em.HEOrg(h));
    p[4] = preciseVertex(edges, em.HEDest(h));
    const SegmentCrossing c = preciseTriangleSegmentCrossing(p);
    // Storing the twin when the start is not behind gives the listed half-edges one direction,
    // back to front.
    if (c.crosses) out.push_back({c.startBehind ? h : twin(h), t});
  }
}

struct Slot {
  std::vector<EdgeTri> ab, ba;
};

void processLeaves(const GridSide& a, const GridSide& b, const NodePair& p, Slot& slot) {
  const FaceId fa = (*a.nodes)[size_t(p[0].id)].leafId(), fb = (*b.nodes)[size_t(p[1].id)].leafId();
  crossEdges(a, fa, b, fb, slot.ab);
  crossEdges(b, fb, a, fa, slot.ba);
}

}  // namespace

PreciseCollisionResult findCollidingEdgeTrisPrecise(const RegionMesh<FaceTag>& a, const RegionMesh<FaceTag>& b,
                                                    std::function<Vector3i(const Vector3d&)> toInt,
                                                    const Affine3d* rigidB2A) {
  PreciseCollisionResult result;
  if (!toInt) return result;
  const AABBTree& treeA = a.mesh->GetAlgAABBTree(true);
  const AABBTree& treeB = b.mesh->GetAlgAABBTree(true);
  if (treeA.empty() || treeB.empty()) return result;
  const GridSide sa = makeSide(a, treeA, toInt, nullptr, 0);
  const GridSide sb = makeSide(b, treeB, toInt, rigidB2A, int(a.mesh->RawVertexCount()));
  const std::vector<Node>& na = *sa.nodes;
  const std::vector<Node>& nb = *sb.nodes;
  auto overlaps = [&](const NodePair& p) { return overlap(sa.boxes[size_t(p[0].id)], sb.boxes[size_t(p[1].id)]); };

  // Pops pairs until `work` is empty, dropping those apart, handing leaf
  // pairs on and pushing the descents to `out` (which may be `work`).
  auto expand = [&](std::vector<NodePair>& work, std::vector<NodePair>& out, auto&& onLeaves) {
    int descents = 0;
    while (!work.empty()) {
      // Copied before the pop, because `out` may be this same vector and pushing descents can
      // reallocate it.
      const NodePair p = work.back();
      work.pop_back();
      if (!overlaps(p)) continue;
      const Node& g = na[size_t(p[0].id)];
      const Node& h = nb[size_t(p[1].id)];
      if (g.leaf() && h.leaf()) {
        onLeaves(p);
        continue;
      }
      pushDescent(out, p, g, h);
      ++descents;
    }
    return descents;
  };

  std::vector<NodePair> current{{NodeId(0), NodeId(0)}}, next, leaves;
  for (int level = 0; level < kSequentialLevels; ++level) {
    const int descents = expand(current, next, [&](const NodePair& p) { leaves.push_back(p); });
    // `expand` has drained `current`, so after the swap `next` is empty and ready for the
    // following level.
    std::swap(current, next);
    if (descents == 0 || current.size() >= kEnoughPendingPairs) break;
  }
  // Leaf pairs met early have not been processed yet; they join the pending list and reach
  // `processLeaves` through the parallel pass.
  current.insert(current.end(), leaves.begin(), leaves.end());
  const std::vector<NodePair>& pending = current;

  // One slot per pending pair lets threads write without locking, and joining slots by index keeps
  // the order independent of scheduling.
  std::vector<Slot> slots(pending.size());
  Parallel::For(size_t(0), pending.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    std::vector<NodePair> stack{pending[k]};
    expand(stack, stack, [&](const NodePair& p) { processLeaves(sa, sb, p, slots[k]); });
  });

  size_t nab = 0, nba = 0;
  for (const Slot& s : slots) {
    nab += s.ab.size();
    nba += s.ba.size();
  }
  result.aEdgesBFaces.reserve(nab);
  result.bEdgesAFaces.reserve(nba);
  for (const Slot& s : slots) {
    result.aEdgesBFaces.insert(result.aEdgesBFaces.end(), s.ab.begin(), s.ab.end());
    result.bEdgesAFaces.insert(result.bEdgesAFaces.end(), s.ba.begin(), s.ba.end());
  }
  return result;
}

bool isFaceCenterInside(const Tessel& mesh, FaceId f, const RegionMesh<FaceTag>& other, const Affine3d* xf) {
  if (f.id < 0) return true;
  Vector3d p = mesh.GetFaceCenter(f);
  if (xf) p = xf->inverse()(p);
  // DBL_MAX leaves the search distance effectively unbounded. A centre exactly on the surface has
  // distance 0 and so counts as outside.
  const auto d = signedDistance(*other.mesh, p, DBL_MAX, other.region);
  return d && *d < 0;
}

}  // namespace wold::alg
