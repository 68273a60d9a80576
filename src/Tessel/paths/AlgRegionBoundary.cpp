/*
 * Turns sets of vertices, edges or faces into one another and traces the rims of face regions as
 * half-edge loops. Rim tracing marks the boundary half-edges first and then walks from each one
 * not yet reported. Most set conversions loop over the kind of element they return and decide each
 * one from its neighbours, so a parallel task writes only the bit it is visiting. The mesh is only
 * read, and the results are new sets or loops, or the mesh's own vertex set where a null set is
 * passed.
 */
#include "Tessel/paths/AlgRegionBoundary.h"

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/RegionPredicates.h"

namespace wold::alg {

namespace {

// The half-edge of e that leaves v.
HEdgeId outgoing(const EdgeRecordVector& records, EdgeId e, VertId v) {
  // The edge must end at v: any v other than the first end yields the second half-edge, without a
  // check.
  return hedgeOf(e, records[e].e1.v == v ? 0 : 1);
}

// The valid-vertex set widened to the vertex slots, so results that start
// from it have the size of every other vertex result.
VertBitSet validVertsCopy(const Tessel& mesh) {
  VertBitSet out = mesh.GetValidVerts();
  if (out.size() < mesh.RawVertexCount()) out.resize(mesh.RawVertexCount());
  return out;
}

}  // namespace

BoundaryLoop trackBoundaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet* region, bool left) {
  if (!mesh.Valid(h) || !isLeftBdEdge(mesh, left ? h : twin(h), region)) return {};
  // The right walk makes the left walk's turn from the twin and keeps twins.
  auto step = [&](HEdgeId c) {
    if (left) return nextLeftBd(mesh, c, region);
    const HEdgeId a = nextLeftBd(mesh, twin(c), region);
    // An invalid id is passed on as it is, so that the loop below sees the failed step.
    return a.isValid() ? twin(a) : a;
  };
  // A walk caught in a cycle that misses h would never end; this bound stops it.
  const size_t limit = mesh.RawHEdgeCount();
  BoundaryLoop loop{h};
  for (HEdgeId c = step(h); c != h; c = step(c)) {
    // A failed walk gives an empty loop, never a partial one, so callers need only test for empty.
    if (!c.isValid() || loop.size() >= limit) return {};
    loop.push_back(c);
  }
  return loop;
}

BoundaryLoop trackLeftBoundaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return trackBoundaryLoop(mesh, h, region, true);
}

BoundaryLoop trackRightBoundaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return trackBoundaryLoop(mesh, h, region, false);
}

BoundaryLoops findRegionBoundary(const Tessel& mesh, const FaceBitSet* region) {
  HEdgeBitSet rim(mesh.RawHEdgeCount());
  // Parallel marking is possible because each task sets just the bit of its own half-edge; the
  // walks below depend on one another through `reported` and run serially.
  BitSetParallelForAll(rim, [&](HEdgeId h) {
    if (mesh.Valid(h) && isLeftBdEdge(mesh, h, region)) rim.set(h);
  });
  // A walk that closes never meets an earlier loop, but where a rim passes a
  // vertex with several fans that is not guaranteed: a half-edge already
  // reported is then skipped instead of being reported twice.
  HEdgeBitSet reported(rim.size());
  BoundaryLoops loops;
  for (HEdgeId h : rim) {
    if (reported.test(h)) continue;
    // Marked before the walk, whose outcome is still open. If it fails, the other half-edges it
    // passed stay unmarked and get their own try as a start.
    reported.set(h);
    BoundaryLoop loop = trackLeftBoundaryLoop(mesh, h, region);
    if (loop.empty()) continue;
    for (HEdgeId x : loop) reported.set(x);
    loops.push_back(std::move(loop));
  }
  return loops;
}

BoundaryLoops findLeftBoundary(const Tessel& mesh, const FaceBitSet* region) {
  return findRegionBoundary(mesh, region);
}

EdgeBitSet findRegionBoundaryUndirectedEdgesInsideMesh(const Tessel& mesh, const FaceBitSet& region) {
  EdgeBitSet out(mesh.RawEdgeCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  BitSetParallelForAll(out, [&](EdgeId e) {
    if (!mesh.Valid(e)) return;
    const EdgeRecord& r = records[e];
    // Both faces must exist before their membership is compared. With region {3}, an edge between
    // faces 3 and 7 counts, but an edge of face 3 with nothing on its other side does not.
    if (r.e1.f.isValid() && r.e2.f.isValid() && region.test(r.e1.f) != region.test(r.e2.f)) out.set(e);
  });
  return out;
}

VertBitSet getIncidentVerts(const Tessel& mesh, const EdgeBitSet& edges) {
  VertBitSet out(mesh.RawVertexCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  // Serial on purpose: two edges can share an end vertex, so tasks split by edge could write the
  // same word of `out`.
  for (EdgeId e : edges) {
    if (!mesh.Valid(e)) continue;
    for (VertId v : {records[e].e1.v, records[e].e2.v})
      if (v.isValid()) out.set(v);
  }
  return out;
}

VertBitSet getIncidentVerts(const Tessel& mesh, const FaceBitSet& faces) {
  // Starts from all valid vertices and removes those without a face in the set, so each task
  // changes only its own vertex's bit.
  VertBitSet out = validVertsCopy(mesh);
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  // Each task owns whole words of `out`, so clearing its own bits is safe.
  BitSetParallelFor(out, [&](VertId v) {
    for (int e : lists.values(v.id)) {
      const EdgeRecord& r = records[EdgeId(e)];
      // One hit is enough: returning leaves the bit set and ends the work for this vertex only.
      if (faces.test(r.e1.v == v ? r.e1.f : r.e2.f)) return;
    }
    // Also reached by a vertex with an empty edge list, which therefore drops out.
    out.reset(v);
  });
  return out;
}

// The result refers either to the mesh's own set or to `out`, so it lasts only as long as that
// object. With a null set `out` keeps its old contents.
const VertBitSet& getIncidentVerts(const Tessel& mesh, const EdgeBitSet* edges, VertBitSet& out) {
  if (!edges) return mesh.GetValidVerts();
  out = getIncidentVerts(mesh, *edges);
  return out;
}

const VertBitSet& getIncidentVerts(const Tessel& mesh, const FaceBitSet* faces, VertBitSet& out) {
  if (!faces) return mesh.GetValidVerts();
  out = getIncidentVerts(mesh, *faces);
  return out;
}

EdgeBitSet getIncidentEdges(const Tessel& mesh, const EdgeBitSet& edges) {
  // The copy keeps every given edge that fits the edge slots, in use or not; only the added edges
  // are checked for validity.
  EdgeBitSet out = edges;
  out.resize(mesh.RawEdgeCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  BitSetParallelForAll(out, [&](EdgeId e) {
    // Tests go against the input, not `out`: `out` grows meanwhile, and reading it would pull in
    // edges two or more steps away, depending on task timing.
    if (edges.test(e) || !mesh.Valid(e)) return;
    for (VertId v : {records[e].e1.v, records[e].e2.v})
      for (int n : lists.values(v.id))
        if (edges.test(EdgeId(n))) {
          out.set(e);
          return;
        }
  });
  return out;
}

EdgeBitSet getIncidentEdges(const Tessel& mesh, const FaceBitSet& faces) {
  EdgeBitSet out(mesh.RawEdgeCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  BitSetParallelForAll(out, [&](EdgeId e) {
    // One face in the set suffices, so edges on the rim of the face set are included.
    if (mesh.Valid(e) && (faces.test(records[e].e1.f) || faces.test(records[e].e2.f))) out.set(e);
  });
  return out;
}

FaceBitSet getIncidentFaces(const Tessel& mesh, const VertBitSet& verts) {
  FaceBitSet out(mesh.RawFaceCount());
  const FaceCorners& corners = mesh.FaceRecords();
  // Loops over faces rather than over the given vertices, since a face may be reached from several
  // vertices but has just one bit to write.
  BitSetParallelForAll(out, [&](FaceId f) {
    if (!mesh.Valid(f)) return;
    for (VertId v : corners[f])
      if (verts.test(v)) {
        out.set(f);
        return;
      }
  });
  return out;
}

VertBitSet getInnerVerts(const Tessel& mesh, const FaceBitSet* region) {
  VertBitSet out = validVertsCopy(mesh);
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  BitSetParallelFor(out, [&](VertId v) {
    for (int e : lists.values(v.id))
      if (!isLeftInRegion(mesh, outgoing(records, EdgeId(e), v), region)) {
        out.reset(v);
        return;
      }
  });
  return out;
}

VertBitSet getInnerVerts(const Tessel& mesh, const FaceBitSet& region) { return getInnerVerts(mesh, &region); }

EdgeBitSet getInnerEdges(const Tessel& mesh, const VertBitSet& verts) {
  EdgeBitSet out(mesh.RawEdgeCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  // Each matching edge is met from both of its ends and set twice, which does no harm. With
  // vertices {1, 2}, edge 1-2 is set but edge 2-5 is not.
  for (VertId v : verts) {
    // Ids come in ascending order, so the first one beyond the vertex slots ends the loop before
    // its edge list is looked up.
    if (size_t(v.id) >= mesh.RawVertexCount()) break;
    for (int e : lists.values(v.id))
      if (verts.test(mesh.HEDest(outgoing(records, EdgeId(e), v)))) out.set(EdgeId(e));
  }
  return out;
}

FaceBitSet getInnerFaces(const Tessel& mesh, const VertBitSet& verts) {
  FaceBitSet out(mesh.RawFaceCount());
  BitSetParallelFor(mesh.GetValidFaces(), [&](FaceId f) {
    // The origins of a triangle's three half-edges are its corners; the first one outside the set
    // rejects the face.
    for (HEdgeId h : mesh.HETriangleEdges(f))
      if (!verts.test(mesh.HEOrg(h))) return;
    out.set(f);
  });
  return out;
}

VertBitSet getRegionBoundaryVerts(const Tessel& mesh, const FaceBitSet& region) {
  VertBitSet out(mesh.RawVertexCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  BitSetParallelFor(mesh.GetValidVerts(), [&](VertId v) {
    bool in = false, outside = false;
    for (int e : lists.values(v.id)) {
      const FaceId f = mesh.HELeft(outgoing(records, EdgeId(e), v));
      // A missing face counts for neither side, so a vertex on the mesh boundary whose faces are
      // all in the region is not reported here.
      if (!f.isValid()) continue;
      (region.test(f) ? in : outside) = true;
      // Stops as soon as both kinds have been seen; the rest of the fan cannot change the answer.
      if (in && outside) {
        out.set(v);
        return;
      }
    }
  });
  return out;
}

VertBitSet getBoundaryVerts(const Tessel& mesh, const FaceBitSet* region) {
  VertBitSet out(mesh.RawVertexCount());
  // The mesh decides from the edges around each vertex, with missing faces counted as outside, so
  // this set can hold mesh boundary vertices that getRegionBoundaryVerts leaves out.
  BitSetParallelFor(mesh.GetValidVerts(), [&](VertId v) {
    if (mesh.IsBoundary(v, region)) out.set(v);
  });
  return out;
}

HEdgeBitSet getRegionEdges(const Tessel&, const FaceBitSet&) { return {}; }
VertBitSet getInnerVerts(const Tessel&, const EdgeBitSet&) { return {}; }
FaceBitSet getNeighborFaces(const Tessel&, const EdgeBitSet&) { return {}; }
FaceBitSet getIncidentFaces(const Tessel&, const EdgeBitSet&) { return {}; }
EdgeBitSet getInnerEdges(const Tessel&, const FaceBitSet&) { return {}; }
FaceBitSet findRegionOuterFaces(const Tessel&, const FaceBitSet&) { return {}; }
FaceBitSet getCrossedFaces(const Tessel&, const std::vector<MeshEdgePoint>&) { return {}; }

}  // namespace wold::alg
