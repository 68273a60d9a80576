/*
 * Turns the raw edge-through-face crossings of two meshes into ordered curves and then into
 * points. The crossings are hashed by edge and face, each is linked to the crossing at the other
 * end of the segment its two faces share, the links are walked into chains, and each chain element
 * becomes a position. The steps share one numbering, a's edges first and b's after them, so both
 * lists must stay the same, in the same order, from indexing to chaining. The set keeps bare
 * pointers to both meshes, which have to outlive it.
 */
#include "Tessel/boolean/IntersectionContours.h"

#include <exception>
#include <optional>

#include "Tessel/boolean/HalfEdgeEnds.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/VertBoundingBox.h"
#include "Tessel/core/WoldLogger.h"

namespace wold::alg {

namespace {

using Key = AccumulativeSet::Key;

// Dropping the lowest bit gives both half-edges of an edge the same key: 14 and 15 both become 7,
// so a lookup need not care about direction.
Key keyOf(HEdgeId e, FaceId t, bool k) { return {e.id >> 1, t.id, k}; }

// The crossing index of the other end of the segment where the left face of
// c's edge meets c's face, if that crossing is known.
std::optional<int> successor(const AccumulativeSet& set, const VariableEdgeTri& c, int sizeA) {
  // For b's edges the twin is taken, so the walk leaves through the opposite side and the curve
  // keeps one direction across both kinds of crossing.
  const bool k = c.isEdgeATriB;
  const HEdgeId e = k ? c.edge : twin(c.edge);
  const Tessel& edgeMesh = k ? *set.meshA : *set.meshB;
  const Tessel& faceMesh = k ? *set.meshB : *set.meshA;
  if (!edgeMesh.Valid(e)) return std::nullopt;
  const FaceId f = edgeMesh.HELeft(e);
  if (f.id < 0) return std::nullopt;
  const FaceId t = c.tri;
  const HEdgeId h = faceMesh.Valid(t) ? faceMesh.HalfEdge(t, 0) : HEdgeId();
  const VariableEdgeTri candidates[] = {
      {edgeMesh.HENextOneRing(e), t, k},
      {edgeMesh.HEPrevOneRing(twin(e)), t, k},
      {h, f, !k},
      {h.id >= 0 ? faceMesh.HENextOneRing(h) : HEdgeId(), f, !k},
      {h.id >= 0 ? faceMesh.HEPrevOneRing(twin(h)) : HEdgeId(), f, !k},
  };
  // Faces f and t have six edges between them and c is on one, so the segment's other end is on
  // one of these five: the two other edges of f through t, or the three edges of t through f. The
  // first candidate found in the set wins.
  for (const VariableEdgeTri& x : candidates) {
    if (x.edge.id < 0) continue;
    const auto it = set.crossings.find(keyOf(x.edge, x.tri, x.isEdgeATriB));
    // Back to the shared numbering: with 5 entries in a's list, entry 2 of b's list is 7.
    if (it != set.crossings.end()) return it->second.isEdgeATriB ? it->second.index : sizeA + it->second.index;
  }
  return std::nullopt;
}

VariableEdgeTri crossing(const std::vector<EdgeTri>& listA, const std::vector<EdgeTri>& listB, int g) {
  const int nA = int(listA.size());
  if (g < nA) return {listA[size_t(g)].edge, listA[size_t(g)].tri, true};
  return {listB[size_t(g - nA)].edge, listB[size_t(g - nA)].tri, false};
}

}  // namespace

AccumulativeSet buildAccumulativeSet(const Tessel& a, const Tessel& b, const std::vector<EdgeTri>& listA,
                                     const std::vector<EdgeTri>& listB) {
  AccumulativeSet set;
  set.meshA = &a;
  set.meshB = &b;
  set.crossings.reserve(2 * (listA.size() + listB.size()));
  // A later duplicate is never returned by a lookup, so no crossing links to it, though it still
  // gets a successor of its own.
  for (size_t i = 0; i < listA.size(); ++i)
    set.crossings.try_emplace(keyOf(listA[i].edge, listA[i].tri, true), AccumulativeSet::Entry{true, int(i)});
  for (size_t j = 0; j < listB.size(); ++j)
    set.crossings.try_emplace(keyOf(listB[j].edge, listB[j].tri, false), AccumulativeSet::Entry{false, int(j)});
  return set;
}

void parallelPrepareLinkedLists(const std::vector<EdgeTri>& listA, const std::vector<EdgeTri>& listB,
                                AccumulativeSet& set) {
  const int nA = int(listA.size()), n = nA + int(listB.size());
  set.linksA.assign(listA.size(), {});
  set.linksB.assign(listB.size(), {});
  auto links = [&](int g) -> AccumulativeSet::Links& {
    return g < nA ? set.linksA[size_t(g)] : set.linksB[size_t(g - nA)];
  };
  // Each task writes only its own next and merely reads the crossings, so no locking is needed.
  // Setting previous here would let two tasks write to the same entry.
  Parallel::For(0, n, Parallel::CallSimplyMaker{}, [&](int g) {
    if (const auto s = successor(set, crossing(listA, listB, g), nA)) links(g).next = *s;
  });
  // Predecessors in index order, so inconsistent input still links the same
  // way on every run.
  for (int g = 0; g < n; ++g)
    if (const int s = links(g).next; s >= 0) links(s).previous = g;
}

ContinuousContours orderIntersectionContours(const AccumulativeSet& set, const std::vector<EdgeTri>& listA,
                                             const std::vector<EdgeTri>& listB) {
  const int nA = int(listA.size()), n = nA + int(listB.size());
  auto links = [&](int g) -> const AccumulativeSet::Links& {
    return g < nA ? set.linksA[size_t(g)] : set.linksB[size_t(g - nA)];
  };
  struct Chain {
    int start = 0;
    int length = 1;
  };
  // Chains are only measured in this pass, so that every contour has its final size before the
  // parallel fill.
  std::vector<Chain> chains;
  // A set bit marks a crossing no chain has taken yet. Each pass clears at least the bit it starts
  // from, so all bits below first are clear and find_next misses nothing.
  BaseBitSet open(size_t(n), true);
  for (size_t first = open.find_first(); first != BaseBitSet::npos; first = open.find_next(first)) {
    Chain c{int(first), 1};
    int current = c.start;
    for (;;) {
      open.reset(size_t(current));
      const int next = links(current).next;
      if (next < 0) {
        // The walk began at the lowest open index, which need not be the curve's head, so an open
        // curve is extended backwards. With links 2 to 0 to 1, the walk covers 0 and 1, then steps
        // back to 2: start 2, length 3.
        for (int p = links(c.start).previous; p >= 0 && open.test(size_t(p)); p = links(c.start).previous) {
          ++c.length;
          c.start = p;
          open.reset(size_t(p));
        }
        break;
      }
      // The extra count makes room for the first element repeated at the end: links 0 to 2 to 1 to
      // 0 give length 4.
      if (next == c.start) {
        ++c.length;
        break;
      }
      // A chain, this one or an earlier one, already holds next; without this stop a loop that
      // bypasses the start would never end.
      if (!open.test(size_t(next))) break;
      ++c.length;
      current = next;
    }
    chains.push_back(c);
  }

  ContinuousContours contours(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) contours[i].resize(size_t(chains[i].length));
  Parallel::For(size_t(0), chains.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    int g = chains[i].start;
    // Following next from the start replays the measured walk, its backward part too, because
    // previous is only set where next points the other way. After the last element of an open
    // chain g is negative and not used again.
    for (VariableEdgeTri& element : contours[i]) {
      element = crossing(listA, listB, g);
      // successor walked from this same twin; the edge as found would have the next element on its
      // right.
      if (!element.isEdgeATriB) element.edge = twin(element.edge);
      g = links(g).next;
    }
  });
  return contours;
}

std::vector<std::vector<Vector3d>> extractIntersectionContours(const Tessel& a, const Tessel& b,
                                                               const ContinuousContours& contours,
                                                               const CoordinateConverters& conv,
                                                               const Affine3d* transformB) {
  // Only b's vertices go through the transform, which brings both meshes into a's space before a
  // crossing point is computed.
  auto position = [&](bool ofB, VertId v) {
    const Vector3d p = (ofB ? b : a).GetVertex(v);
    return transformB && ofB ? (*transformB)(p) : p;
  };
  std::vector<std::vector<Vector3d>> points(contours.size());
  for (size_t c = 0; c < contours.size(); ++c) {
    const IntersectionContour& contour = contours[c];
    points[c].resize(contour.size());
    Parallel::For(size_t(0), contour.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
      const VariableEdgeTri& x = contour[i];
      const Tessel& faceMesh = x.isEdgeATriB ? b : a;
      const Tessel& edgeMesh = x.isEdgeATriB ? a : b;
      const bool faceOfB = x.isEdgeATriB;
      const Index<VertId, 3> t = faceMesh.GetFaceVerts(x.tri);
      const Index<VertId, 2> ends = hedgeEnds(edgeMesh, x.edge);
      points[c][i] = findTriangleSegmentCrossingPoint(position(faceOfB, t[0]), position(faceOfB, t[1]),
                                                      position(faceOfB, t[2]), position(!faceOfB, ends[0]),
                                                      position(!faceOfB, ends[1]), conv);
    });
  }
  return points;
}

std::vector<std::vector<Vector3d>> findIntersectionContours(const Tessel& a, const Tessel& b,
                                                            const Affine3d* transformB) {
  Box3d box = computeVertBoundingBox(a, VertId(0), VertId(int(a.RawVertexCount())), &a.GetValidVerts());
  box.include(computeVertBoundingBox(b, VertId(0), VertId(int(b.RawVertexCount())), &b.GetValidVerts(), transformB));
  // Tested before the converters are made, so a box without extent gives an empty result and no
  // error line.
  if (!hasGridExtent(box)) return {};
  try {
    const CoordinateConverters conv = getCoordinateConverters(a, b, transformB);
    const PreciseCollisionResult crossings = findCollidingEdgeTrisPrecise(a, b, conv.toInt, transformB);
    ContinuousContours contours;
    {
      AccumulativeSet set = buildAccumulativeSet(a, b, crossings.aEdgesBFaces, crossings.bEdgesAFaces);
      // Linking looks up crossings of both lists, so the set must be complete before it, and
      // chaining needs all the links. The contours hold copies of the ids, so the set can be freed
      // before the points are computed.
      parallelPrepareLinkedLists(crossings.aEdgesBFaces, crossings.bEdgesAFaces, set);
      contours = orderIntersectionContours(set, crossings.aEdgesBFaces, crossings.bEdgesAFaces);
    }
    return extractIntersectionContours(a, b, contours, conv, transformB);
  } catch (const std::exception& e) {
    // To the caller a failure looks like meshes that do not meet: an empty list, told apart only
    // by this line.
    logError("findIntersectionContours: {}", e.what());
    return {};
  }
}

}  // namespace wold::alg
