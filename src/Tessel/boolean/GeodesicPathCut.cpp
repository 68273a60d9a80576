/*
 * Cuts a mesh along one closed contour and hands back one of the two pieces, with the cut filled
 * on request. The contour is made simple, cut into a private copy of the mesh, and the resulting
 * half-edges are tidied into a loop. A flood over the faces left of that loop splits the copy in
 * two, each side is extracted as its own mesh, and boundary length, area and nearness to the loop
 * decide which one counts as inside. Failures on the way are reported by a null mesh.
 */
#include "Tessel/boolean/GeodesicPathCut.h"

#include <cstdint>
#include <numbers>
#include <utility>

#include "Tessel/boolean/CutMesh.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/AlgFillHoleSmart.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/AlgMetric.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshGeodesicPath.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {

struct Part {
  std::shared_ptr<Tessel> mesh;
  // Stays empty unless the part is extracted with a map, which only filling the cut needs.
  WoldVector<VertId, VertId> vertMap;  // copy's vertex to the part's
  double boundaryLength = 0;
};

Part extractPart(const Tessel& copy, const FaceBitSet& faces, bool withMap) {
  Part part;
  part.mesh = std::make_shared<Tessel>();
  alg::addMesh(*part.mesh, RegionMesh<FaceTag>(copy, &faces), nullptr, withMap ? &part.vertMap : nullptr);
  // Sums every open loop of the part, so openings the input already had count along with the cut.
  for (const BoundaryLoop& loop : findBounaryLoops(*part.mesh, true))
    for (const HEdgeId h : loop) part.boundaryLength += part.mesh->GetEdgeLength(h);
  return part;
}

// An id outside the map, or any id when the map is empty, gives an invalid vertex.
VertId mapped(const Part& part, VertId v) {
  return v.id >= 0 && size_t(v.id) < part.vertMap.size() ? part.vertMap[v] : VertId();
}

// Closes the opening along the cut's first edge; a part in which that edge
// has no open counterpart is left as it is.
void fillCut(Part& part, const Tessel& copy, HEdgeId first) {
  Tessel& m = *part.mesh;
  const VertId a = mapped(part, copy.HEOrg(first)), b = mapped(part, copy.HEDest(first));
  if (!m.Valid(a) || !m.Valid(b)) return;
  const EdgeId e = m.FindEdge(a, b);
  if (!m.Valid(e)) return;
  // The filler is given the half-edge with no face on its left. The two parts lie on opposite
  // sides of the cut, so for one of them that is the twin; if both sides have faces there is no
  // opening here.
  HEdgeId h = m.HalfEdge(e, a);
  if (m.Valid(m.HELeft(h))) h = twin(h);
  if (m.Valid(m.HELeft(h))) return;
  alg::FillHoleSmartSettings settings;
  settings.fillHoleParams.metric = alg::getMinAreaMetric(m);
  settings.fillHoleParams.duplicateEdgePolicy = 1;
  settings.fillHoleParams.fanFill = false;
  settings.fillHoleParams.maxSplitCandidates = 20;
  settings.triangulateOnly = false;
  settings.maxEdgeLen = 0.0;
  settings.maxEdgeSplits = 1000;
  settings.maxAngleChangeAfterFlip = std::numbers::pi / 6;
  settings.smooth = true;
  settings.smoothNearby = true;
  settings.edgeWeights = alg::EdgeWeights::Cotan;
  settings.vertexMass = alg::VertexMass::Unit;
  alg::fillHoleSmart(m, h, settings);
}

}  // namespace

// Drops every half-edge arriving at a vertex that is reached more than once, then joins the
// origins of the rest into a ring through existing edges. For a-b, b-c, c-b, b-d, d-a, vertex b
// has two arrivals, so b-c, b-d, d-a are kept; their origins b, d, a give b-d, d-a, a-b, and the
// spur to c is gone. If two ring neighbours share no edge, the kept half-edges are returned
// instead.
std::vector<HEdgeId> squeezePath(const Tessel& mesh, std::vector<HEdgeId> path) {
  // Merged points leave -1 entries in the cut path; they must go before any origin or destination
  // is read.
  std::erase_if(path, [&](HEdgeId h) { return !mesh.Valid(h); });
  HashMap<VertId, int> arrivals;
  for (const HEdgeId h : path) ++arrivals[mesh.HEDest(h)];
  std::vector<HEdgeId> kept;
  for (const HEdgeId h : path)
    if (arrivals[mesh.HEDest(h)] == 1) kept.push_back(h);

  std::vector<VertId> ring;
  HashSet<VertId> seen;
  for (const HEdgeId h : kept)
    if (seen.insert(mesh.HEOrg(h)).second) ring.push_back(mesh.HEOrg(h));

  std::vector<HEdgeId> rebuilt;
  rebuilt.reserve(ring.size());
  for (size_t i = 0; i < ring.size(); ++i) {
    const VertId a = ring[i], b = ring[(i + 1) % ring.size()];
    if (!mesh.Valid(a) || !mesh.Valid(b)) return kept;
    const EdgeId e = mesh.FindEdgeUnsafe(a, b);
    if (!mesh.Valid(e)) return kept;
    const HEdgeId h = mesh.HalfEdge(e, a);
    if (h.id < 0) return kept;
    rebuilt.push_back(h);
  }
  return rebuilt;
}

std::shared_ptr<Tessel> getCuttingMesh(const Tessel& mesh, const std::vector<alg::OneMeshContour>& contours,
                                       bool inside, bool fillHole) {
  if (contours.size() != 1) return nullptr;
  Tessel copy(mesh);
  // A path drawn through crowded points may touch or cross itself; only its
  // course matters here, so it is made simple first.
  std::vector<alg::OneMeshContour> simple = contours;
  // Must run before the cut, while the contour's elements still name faces and edges of the uncut
  // copy.
  alg::dropContourLoops(copy, simple.front());
  alg::CutMeshParameters params;
  params.mergeCoincidentPoints = true;
  const alg::CutMeshResult cut = alg::cutMesh(copy, simple, params);
  // Both tests are needed: a face that could not be triangulated sets only failedFaces, not
  // failed.
  if (cut.failed || cut.failedFaces.any()) {
    logError("Geodesic path cutting mesh failed, some contours intersect with mesh faces");
    return nullptr;
  }
  if (cut.cutPaths.empty() || cut.cutPaths.front().empty()) {
    logError("Geodesic path cutting mesh failed, cut result is empty");
    return nullptr;
  }
  const std::vector<HEdgeId> loop = squeezePath(copy, cut.cutPaths.front());
  if (loop.empty()) {
    logError("Geodesic path cutting mesh failed, squeezed path is empty");
    return nullptr;
  }
  if (copy.HEOrg(loop.front()) != copy.HEDest(loop.back())) {
    logError("Geodesic path cutting mesh failed, path start and end point are not connected");
    logDebug("front org: {} front dest: {}", copy.HEOrg(loop.front()).id, copy.HEDest(loop.front()).id);
    logDebug("back org: {} back dest: {}", copy.HEOrg(loop.back()).id, copy.HEDest(loop.back()).id);
    return nullptr;
  }

  // 1 is the left side of the loop, -1 a face directly right of it, 0 not reached yet.
  std::vector<int32_t> mark(copy.RawFaceCount(), 0);
  EdgeBitSet cutEdges(copy.RawEdgeCount());
  std::vector<FaceId> front;
  Vector3d sum;
  int count = 0;
  for (const HEdgeId h : loop) {
    if (!copy.Valid(edgeOf(h))) continue;
    cutEdges.set(edgeOf(h));
    if (const FaceId l = copy.HELeft(h); copy.Valid(l)) {
      mark[size_t(l.id)] = 1;
      front.push_back(l);
    }
    if (const FaceId r = copy.HERight(h); copy.Valid(r)) mark[size_t(r.id)] = -1;
    sum += copy.HEOrgPos(h);
    ++count;
  }
  if (count == 0) {
    logError("Geodesic path cutting mesh failed, no valid path found");
    return nullptr;
  }
  const Vector3d centroid = sum / double(count);

  std::vector<FaceId> next;
  while (!front.empty()) {
    next.clear();
    for (const FaceId f : front) {
      for (const HEdgeId h : copy.HETriangleEdges(f)) {
        if (cutEdges.test(edgeOf(h))) continue;
        const FaceId g = copy.HERight(h);
        if (!copy.Valid(g)) continue;
        int32_t& m = mark[size_t(g.id)];
        // Reaching the right side without crossing a cut edge means the loop does not separate the
        // surface, as with a loop around a handle.
        if (m == -1) {
          logError("Geodesic path cutting mesh failed, inner area connected outer area with tunnel or intersection");
          return nullptr;
        }
        if (m == 0) {
          m = 1;
          next.push_back(g);
        }
      }
    }
    std::swap(front, next);
  }

  // The rest takes the unreached faces as well as those marked -1, including components the cut
  // never touched.
  FaceBitSet marked(copy.RawFaceCount()), rest(copy.RawFaceCount());
  for (const FaceId f : copy.GetValidFaces()) (mark[size_t(f.id)] == 1 ? marked : rest).set(f);

  // The side whose mass centre is nearer the loop's centre becomes a, which is the inside when the
  // boundary lengths tie.
  const bool markedFirst =
      distance(math::faceMassCenter(copy, &marked), centroid) < distance(math::faceMassCenter(copy, &rest), centroid);
  Part a = extractPart(copy, markedFirst ? marked : rest, fillHole);
  Part b = extractPart(copy, markedFirst ? rest : marked, fillHole);
  Part* in = &a;
  Part* out = &b;
  if (b.boundaryLength < a.boundaryLength) std::swap(in, out);
  // When both boundaries are under 5, area overrides length and the larger part is the inside:
  // lengths 3 and 4 with areas 10 and 50 first pick the part of length 3, then swap to the one of
  // area 50.
  if (a.boundaryLength < 5 && b.boundaryLength < 5 &&
      MeshUtils::ComputeMeshSurfaceArea(*out->mesh) > MeshUtils::ComputeMeshSurfaceArea(*in->mesh))
    std::swap(in, out);

  Part& result = inside ? *in : *out;
  // Filled only after the choice, so the patch cannot affect the lengths and areas compared above.
  if (fillHole) fillCut(result, copy, loop.front());
  return result.mesh;
}

// Null without a closed path, contours or a mesh, and also when the cut fails, so callers must
// test the result.
std::shared_ptr<Tessel> MeshGeodesicPath::GetInsideCuttingMesh(bool fillHole) const {
  if (!loop || contours_.empty() || !mesh_) return nullptr;
  return getCuttingMesh(*mesh_, contours_, true, fillHole);
}

std::shared_ptr<Tessel> MeshGeodesicPath::GetOutsideCuttingMesh(bool fillHole) const {
  if (!loop || contours_.empty() || !mesh_) return nullptr;
  return getCuttingMesh(*mesh_, contours_, false, fillHole);
}

}  // namespace wold
