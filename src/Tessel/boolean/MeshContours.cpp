/*
 * Builds contours on one mesh, tying each point to a vertex, edge or face of it, from surface
 * paths or from the intersection curves of two meshes. A path is thinned, then its half-edges are
 * turned to agree with its direction, and only then is it tested for closure, since that test
 * compares half-edges. An intersection curve comes already ordered, so just the element on the
 * wanted mesh is picked and its position computed. Faces in which contours start can also be
 * divided, which changes the mesh.
 */
#include "Tessel/boolean/MeshContours.h"

#include <functional>

#include "Tessel/boolean/HalfEdgeEnds.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAppend.h"

namespace wold::alg {

namespace {

// The vertex an edge point sits at, or -1 inside the edge.
VertId vertexAt(const Tessel& mesh, const MeshEdgePoint& p) {
  if (p.t <= kSurfacePointEps) return mesh.HEOrg(p.hedge);
  if (1 - p.t <= kSurfacePointEps) return mesh.HEDest(p.hedge);
  return VertId();
}

// Has to use the same limits as vertexAt: callers take a point accepted here to have a vertex
// there.
bool isVertexPoint(const MeshEdgePoint& p) { return p.t <= kSurfacePointEps || 1 - p.t <= kSurfacePointEps; }

VertId destOf(const Tessel& mesh, HEdgeId h) { return h.id >= 0 ? mesh.HEDest(h) : VertId(); }
int edgeIndex(HEdgeId h) { return h.id >= 0 ? h.id >> 1 : -1; }

std::vector<MeshEdgePoint> filterPath(const Tessel& mesh, const std::vector<MeshEdgePoint>& path) {
  std::vector<MeshEdgePoint> out;
  VertId lastVertex;
  int lastEdge = -1;
  for (size_t i = 0; i < path.size(); ++i) {
    const MeshEdgePoint& p = path[i];
    if (!mesh.Valid(p.hedge)) continue;  // names nothing on this mesh
    if (isVertexPoint(p)) {
      const VertId v = vertexAt(mesh, p);
      if (v == lastVertex) continue;
      // Edge points just before v on edges touching v add nothing once v itself is in the path: a
      // point at 0.4 on an edge ending in v, followed by v, leaves only v.
      while (!out.empty() && !isVertexPoint(out.back()) &&
             (mesh.HEOrg(out.back().hedge) == v || mesh.HEDest(out.back().hedge) == v))
        out.pop_back();
      out.push_back(p);
      lastVertex = v;
      lastEdge = -1;
      continue;
    }
    const int k = p.hedge.id >> 1;
    // Points on boundary edges stay only as the first or last entry of the given path; i counts
    // that path, not the points kept so far.
    if (i != 0 && i + 1 != path.size() && mesh.Valid(p.hedge) && mesh.IsBoundary(p.hedge)) continue;
    if (k == lastEdge) continue;
    // The mirror of the removal above, for points that follow a vertex. lastVertex stays set, so a
    // whole run of them is dropped.
    if (lastVertex.id >= 0 && (mesh.HEOrg(p.hedge) == lastVertex || mesh.HEDest(p.hedge) == lastVertex)) continue;
    out.push_back(p);
    lastVertex = VertId();
    lastEdge = k;
  }
  return out;
}

// The same place seen from the other half-edge: 0.25 becomes 0.75 on the twin.
void flip(MeshEdgePoint& p) { p = {twin(p.hedge), 1 - p.t}; }

// Turns edge points so that the path crosses each half-edge from its right face into its left one.
// Vertex points have no direction and stay as they are.
void orientPath(const Tessel& mesh, std::vector<MeshEdgePoint>& pts) {
  if (pts.size() < 2) return;
  size_t k0 = 0;
  while (k0 < pts.size() && isVertexPoint(pts[k0])) ++k0;
  size_t start = k0;
  if (k0 == 0) {
    // With no earlier point to go by, the first one is judged by the second, which must be on the
    // left face: at its far vertex or on one of its two other sides.
    const HEdgeId e0 = pts[0].hedge;
    const HEdgeId n0 = mesh.HENextOneRing(e0);
    bool keep;
    if (isVertexPoint(pts[1]))
      keep = vertexAt(mesh, pts[1]) == destOf(mesh, n0);
    else
      keep = edgeIndex(pts[1].hedge) == edgeIndex(n0) || edgeIndex(pts[1].hedge) == edgeIndex(mesh.HENext(e0));
    if (!keep) flip(pts[0]);
    start = 1;
  }
  for (size_t i = start; i < pts.size(); ++i) {
    if (isVertexPoint(pts[i])) continue;
    const HEdgeId e = pts[i].hedge;
    // These are the two other sides of e's right face. The previous point has to be on one of them
    // or at the vertex they share, else the half-edge is turned. Edges are compared without
    // direction, so earlier flips do not matter.
    const HEdgeId before = mesh.HEPrevOneRing(e), after = mesh.HENextOneRing(twin(e));
    const MeshEdgePoint& prev = pts[i - 1];
    bool keep;
    if (isVertexPoint(prev)) {
      const VertId w = vertexAt(mesh, prev);
      keep = w == destOf(mesh, before) || w == destOf(mesh, after);
    } else {
      const int f = edgeIndex(prev.hedge);
      keep = f == edgeIndex(before) || f == edgeIndex(after);
    }
    if (!keep) flip(pts[i]);
  }
}

// The exact comparison relies on orientPath having run: a path starting at 0.25 on a half-edge and
// ending at 0.75 on its twin matches once the last point is turned.
bool isClosedPath(const Tessel& mesh, const std::vector<MeshEdgePoint>& pts) {
  if (pts.size() < 2) return false;
  const MeshEdgePoint &first = pts.front(), &last = pts.back();
  if (isVertexPoint(first)) return isVertexPoint(last) && vertexAt(mesh, first) == vertexAt(mesh, last);
  return !isVertexPoint(last) && first.hedge == last.hedge && first.t == last.t;
}

}  // namespace

std::vector<OneMeshContour> convertSurfacePathsToMeshContours(const Tessel& mesh,
                                                              const std::vector<std::vector<MeshEdgePoint>>& paths) {
  std::vector<OneMeshContour> result(paths.size());
  for (size_t c = 0; c < paths.size(); ++c) {
    std::vector<MeshEdgePoint> pts = filterPath(mesh, paths[c]);
    orientPath(mesh, pts);
    OneMeshContour& contour = result[c];
    contour.closed = isClosedPath(mesh, pts);
    contour.points.resize(pts.size());
    Parallel::For(size_t(0), pts.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
      const MeshEdgePoint& p = pts[i];
      OneMeshContourPoint& out = contour.points[i];
      if (isVertexPoint(p))
        out.element = vertexAt(mesh, p);
      else
        out.element = p.hedge;
      // A vertex point keeps its own t, so unless that is exactly 0 or 1 its position is slightly
      // off the vertex named in element.
      out.position = lerp(mesh.GetVertex(mesh.HEOrg(p.hedge)), mesh.GetVertex(mesh.HEDest(p.hedge)), p.t);
    });
  }
  return result;
}

std::vector<OneMeshContour> getOneMeshIntersectionContours(const Tessel& a, const Tessel& b,
                                                           const ContinuousContours& contours,
                                                           bool getMeshAIntersections,
                                                           const CoordinateConverters& conv,
                                                           const Affine3d* rigidB2A) {
  const std::function<Vector3d(const Vector3d&, bool)> toCommon = [rigidB2A](const Vector3d& p, bool ofA) {
    return rigidB2A && !ofA ? (*rigidB2A)(p) : p;
  };
  const Affine3d inverse = rigidB2A ? rigidB2A->inverse() : Affine3d::identity();
  std::vector<OneMeshContour> result(contours.size());
  for (size_t c = 0; c < contours.size(); ++c) {
    const IntersectionContour& in = contours[c];
    OneMeshContour& out = result[c];
    // Closed means that the first and last elements are the same crossing, with the edge compared
    // without direction; a single element does not count.
    out.closed = in.size() >= 2 && in.front().isEdgeATriB == in.back().isEdgeATriB &&
                 (in.front().edge.id >> 1) == (in.back().edge.id >> 1) && in.front().tri == in.back().tri;
    out.points.resize(in.size());
    Parallel::For(size_t(0), in.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
      const VariableEdgeTri& x = in[i];
      OneMeshContourPoint& p = out.points[i];
      // The wanted mesh owns either the edge or the face of a crossing. Point i for a and point i
      // for b therefore describe the same crossing.
      if (x.isEdgeATriB == getMeshAIntersections)
        p.element = x.edge;
      else
        p.element = x.tri;
      const Tessel& edgeMesh = x.isEdgeATriB ? a : b;
      const Tessel& triMesh = x.isEdgeATriB ? b : a;
      const Index<VertId, 3> t = triMesh.GetFaceVerts(x.tri);
      const Index<VertId, 2> ends = hedgeEnds(edgeMesh, x.edge);
      const bool triOfA = !x.isEdgeATriB;
      p.position = findTriangleSegmentCrossingPoint(
          toCommon(triMesh.GetVertex(t[0]), triOfA), toCommon(triMesh.GetVertex(t[1]), triOfA),
          toCommon(triMesh.GetVertex(t[2]), triOfA), toCommon(edgeMesh.GetVertex(ends[0]), !triOfA),
          toCommon(edgeMesh.GetVertex(ends[1]), !triOfA), conv);
      // The point was computed in a's space, so for b's contours it goes back into b's own.
      if (!getMeshAIntersections && rigidB2A) p.position = inverse(p.position);
    });
  }
  return result;
}

void divideLoneContourFaces(Tessel& mesh, const std::vector<OneMeshContour>& contours,
                            HashMap<FaceId, FaceId>* faceMap) {
  // Faces are gathered before the first division, and one shared by several contours is divided
  // once. Only a contour's first point decides.
  std::vector<FaceId> faces;
  HashSet<FaceId> seen;
  for (const OneMeshContour& c : contours) {
    if (c.points.empty()) continue;
    const FaceId* f = std::get_if<FaceId>(&c.points.front().element);
    if (f && seen.insert(*f).second) faces.push_back(*f);
  }
  for (const FaceId f : faces) {
    DivideFaceInfo info;
    // A face that cannot be divided is passed over and leaves faceMap as it was.
    if (mesh.DivideFace(f, mesh.GetFaceCenter(f), &info) != MeshResult::Ok) continue;
    inheritFaceMapping(faceMap, {info.newT1, info.newT2}, info.tid);
  }
}

}  // namespace wold::alg
