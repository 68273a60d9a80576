/*
 * Builds the trimline from two outlines of the same labelled teeth. The exported function checks
 * its arrays against the mesh and passes the labels on; findTrimline works on a copy of them,
 * finds the end teeth, clears their distal parts and marks what remains as 98 and 99. It then
 * extracts an outer and an inner outline, splits both with the same two planes, joins the outer
 * half of one to the inner half of the other and smooths the closed line on the surface. The order
 * matters, because the end teeth must be measured before their labels change.
 */
#include "Capsa/Trimline.h"

#include <array>
#include <cstdint>

#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaDentalLines.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/TeethOutline.h"
#include "Capsa/ToothNumbers.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/WoldAABBTree.h"

namespace wold::capsa {

namespace {

// These two values must match the lists that bridgeToothGaps starts and ends with, and the test
// for end teeth in extractTeethOutline.
constexpr int kFirstEnd = 98;
constexpr int kLastEnd = 99;
// Far beyond any useful smoothing; a host's huge count would run for days.
constexpr int kMaxSmoothPasses = 1000;

// The first two marked numbers of the walk: the end tooth and its neighbour.
template <class It>
std::pair<int, int> firstTwoMarked(It begin, It end, const std::array<bool, 100>& marked) {
  // 0 is no valid tooth number, so end1 itself tells whether the first tooth has been found.
  int end1 = 0, next = 0;
  for (It it = begin; it != end; ++it) {
    if (!marked[size_t(*it)]) continue;
    if (!isValidToothNumber(end1)) {
      end1 = *it;
    } else {
      next = *it;
      break;
    }
  }
  return {end1, next};
}

// Labels of the distal part (negative side of the plane) become 0.
void clearDistalPart(const Tessel& mesh, const std::vector<int>& verts, const Plane3d& plane,
                     std::vector<int>& labels) {
  // A vertex exactly on the plane keeps its label.
  for (const int v : verts)
    if (plane.distance(mesh.GetVertex(VertId(v))) < 0) labels[size_t(v)] = 0;
}

Box3d widenedBox(const Tessel& mesh, const std::vector<int>& verts) {
  // The margin lets splitTrimline accept crossings of an outline that runs a little outside the
  // tooth's own vertices.
  Box3d box = vertsBox(mesh, verts);
  box.min -= Vector3d(0.5, 0.5, 0.5);
  box.max += Vector3d(0.5, 0.5, 0.5);
  return box;
}

// Points from first forward, wrapping, up to and including last.
std::vector<Vector3d> wrappedRange(const std::vector<Vector3d>& line, int first, int last) {
  std::vector<Vector3d> out;
  const size_t n = line.size();
  // With 10 points, first 8 and last 2 give 8, 9, 0, 1, 2; first equal to last gives one point.
  // Both must be valid indices, or the loop would not end.
  for (size_t i = size_t(first);; i = (i + 1) % n) {
    out.push_back(line[i]);
    if (i == size_t(last)) break;
  }
  return out;
}

}  // namespace

// Walks the arch order once from each end: with 17, 16, 26 and 27 labelled, a and b are 17 and 16,
// c and d are 27 and 26. A single labelled tooth is both a and c, with b and d 0.
EndTeeth findEndTeeth(const std::vector<int>& labels) {
  std::array<bool, 100> marked{};
  for (const int label : labels)
    if (label >= 0 && label < 100) marked[size_t(label)] = true;
  EndTeeth teeth;
  std::tie(teeth.a, teeth.b) = firstTwoMarked(PermanentTeeth.begin(), PermanentTeeth.end(), marked);
  std::tie(teeth.c, teeth.d) = firstTwoMarked(PermanentTeeth.rbegin(), PermanentTeeth.rend(), marked);
  return teeth;
}

// Looks at the labels only, so label 0 also returns free vertex slots; findTrimline filters them
// out afterwards.
std::vector<int> collectLabelVerts(const std::vector<int>& labels, int label) {
  std::vector<int> out;
  out.reserve(300);
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == label) out.push_back(int(i));
  return out;
}

Vector3d vertsCentroid(const Tessel& mesh, const std::vector<int>& verts) {
  Vector3d sum;
  if (verts.empty()) return sum;
  for (const int v : verts) sum += mesh.GetVertex(VertId(v));
  return sum / double(verts.size());
}

Box3d vertsBox(const Tessel& mesh, const std::vector<int>& verts) {
  Box3d box;
  for (const int v : verts) box.include(mesh.GetVertex(VertId(v)));
  return box;
}

// Projects the vertices on direction and places the plane between the two extremes. With
// projections from 0 to 10 and fraction 0.7, it passes through 0.7 * 0 + 0.3 * 10 = 3 and keeps 3
// to 10. The list must not be empty, and direction must have unit length, because the offset is
// computed from it as given.
Plane3d endToothPlane(const Tessel& mesh, const std::vector<int>& verts, const Vector3d& direction,
                      double fraction) {
  int vMax = -1, vMin = -1;
  double hi = 0, lo = 0;
  for (const int v : verts) {
    const double s = dot(direction, mesh.GetVertex(VertId(v)));
    if (vMax < 0 || s > hi) hi = s, vMax = v;
    if (vMin < 0 || s < lo) lo = s, vMin = v;
  }
  const Vector3d pMax = mesh.GetVertex(VertId(vMax)), pMin = mesh.GetVertex(VertId(vMin));
  const Vector3d q = fraction == 0 ? pMax : fraction == 1 ? pMin : fraction * pMin + (1 - fraction) * pMax;
  return {direction.normalized(), dot(direction, q)};
}

// Each change of side sets the end of one part and the start of the other. If points 3 to 7 of 10
// are positive, step 2-3 sets positiveStart 3 and negativeEnd 2, and step 7-8 sets positiveEnd 7
// and negativeStart 8; the negative part then wraps from 8 through 0 to 2. No point is added on
// the plane itself.
std::optional<std::pair<std::vector<Vector3d>, std::vector<Vector3d>>> splitTrimline(
    const Plane3d& split1, const Plane3d& split2, const Box3d& box1, const Box3d& box2,
    const std::vector<Vector3d>& line) {
  int positiveStart = -1, positiveEnd = -1, negativeStart = -1, negativeEnd = -1, crossings = 0;
  const int n = int(line.size());
  const auto crossing = [&](const Plane3d& plane, const Box3d& box, int i, int j) {
    const Vector3d &p = line[size_t(i)], &q = line[size_t(j)];
    // The planes are unbounded and may cut the line elsewhere on the arch; only steps wholly
    // inside the end tooth's box count.
    if (!box.contains(p) || !box.contains(q)) return;
    const bool sp = plane.distance(p) >= 0, sq = plane.distance(q) >= 0;
    if (sp == sq) return;
    ++crossings;
    if (sp) {
      positiveEnd = i;
      negativeStart = j;
    } else {
      positiveStart = j;
      negativeEnd = i;
    }
  };
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    crossing(split1, box1, i, j);
    crossing(split2, box2, i, j);
  }
  // One crossing fills two of the four indices, so a split needs at least one crossing in each
  // direction. With more, the last one found in each direction decides.
  if (positiveStart < 0 || positiveEnd < 0 || negativeStart < 0 || negativeEnd < 0) {
    logWarn("Trimline split failed, {} / {} / {} / {}", positiveStart, positiveEnd, negativeStart, negativeEnd);
    return std::nullopt;
  }
  if (crossings > 2) logDebug("Trimline split - cross count: {}", crossings);
  return std::pair{wrappedRange(line, positiveStart, positiveEnd), wrappedRange(line, negativeStart, negativeEnd)};
}

void smoothClosedLineOnSurface(const Tessel& mesh, std::vector<Vector3d>& line, int iterations, double factor) {
  const WoldAABBTree& tree = mesh.GetAABBTree(true);
  const size_t n = line.size();
  if (iterations < 1 || n == 0) return;
  if (iterations > kMaxSmoothPasses) {
    logWarn("Trimline smoothing: {} passes capped at {}", iterations, kMaxSmoothPasses);
    iterations = kMaxSmoothPasses;
  }
  for (int pass = 0; pass < iterations; ++pass) {
    // Neighbours are read from the state before the pass, so the result does not depend on which
    // point moves first.
    const std::vector<Vector3d> snapshot = line;
    for (size_t i = 0; i < n; ++i) {
      // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at i = 0.
      const Vector3d mean = (snapshot[(i + n - 1) % n] + snapshot[(i + 1) % n]) / 2.0;
      const Vector3d moved = factor * mean + (1 - factor) * line[i];
      FaceId face;
      if (moved.isFinite()) line[i] = tree.Project(moved, face);
      // No surface point (no faces, a non-finite factor, coordinates too
      // large to measure): the tree would answer the largest double.
      if (!face.isValid()) {
        logWarn("Trimline smoothing: pass {} found no surface point, line kept as before it", pass + 1);
        // Restores the whole line, including the points this pass had already moved.
        line = snapshot;
        return;
      }
    }
  }
}

std::vector<Vector3d> findTrimline(const Tessel& mesh, const std::vector<int>& labels,
                                   const TrimlineSettings& settings) {
  // Free slots keep no label: their positions would read as the origin.
  std::vector<int> work(labels);
  // A short list is padded with 0 and a long one cut, so each vertex slot has exactly one label.
  work.resize(mesh.RawVertexCount(), 0);
  clampToothLabels(work, "Trimline");
  for (size_t i = 0; i < work.size(); ++i)
    if (mesh.Invalid(VertId(i))) work[i] = 0;

  const EndTeeth ends = findEndTeeth(work);
  if (ends.a == 0 || ends.c == 0) {
    logWarn("Trimline - no permanent tooth label, no end teeth");
    return {};
  }
  // A missing neighbour (0) collects the unlabelled vertices, free slots not
  // among them.
  const auto collect = [&](int label) {
    std::vector<int> verts = collectLabelVerts(work, label);
    std::erase_if(verts, [&](int v) { return mesh.Invalid(VertId(v)); });
    return verts;
  };
  // Collected before any label is cleared or renamed: the centroids, planes and boxes below
  // describe the whole teeth.
  const std::vector<int> listA = collect(ends.a), listC = collect(ends.c);
  const std::vector<int> listB = collect(ends.b), listD = collect(ends.d);
  const Vector3d cA = vertsCentroid(mesh, listA), cC = vertsCentroid(mesh, listC);
  const Vector3d cB = vertsCentroid(mesh, listB), cD = vertsCentroid(mesh, listD);
  // Each direction points from an end tooth to its neighbour, so the positive side of the keep
  // planes is the mesial one.
  const Vector3d uAB = (cB - cA).normalized(), uCD = (cD - cC).normalized();
  const Plane3d planeA = endToothPlane(mesh, listA, uAB, settings.endToothKeep);
  const Plane3d planeC = endToothPlane(mesh, listC, uCD, settings.endToothKeep);
  const Vector3d uAC = (cC - cA).normalized();
  const Vector3d w = cross(uAC, uAB).normalized();

  clearDistalPart(mesh, listA, planeA, work);
  clearDistalPart(mesh, listC, planeC, work);
  // Runs after the clearing, so only the kept part of each end tooth becomes 98 or 99, which the
  // outline adds without offset.
  for (int& label : work) {
    if (label == ends.a) label = kFirstEnd;
    else if (label == ends.c) label = kLastEnd;
  }

  const std::vector<Vector3d> outer =
      extractTeethOutline(mesh, work, settings.outerOffset, settings.outerGapClose, settings.bridgeGrow);
  const std::vector<Vector3d> inner =
      extractTeethOutline(mesh, work, settings.innerOffset, settings.innerGapClose, settings.bridgeGrow);

  // Both planes have the outer side of the arch on their positive side.
  const Vector3d e1 = cross(w, uAB).normalized(), e2 = cross(-w, uCD).normalized();
  // Each plane runs lengthwise through its end tooth's centroid. With uAC along x and both
  // neighbour directions along y, w is z, e1 is -x and e2 is +x: the sign of w flips because the
  // outer side lies opposite at the two ends.
  const Plane3d split1(e1, dot(e1, cA)), split2(e2, dot(e2, cC));
  const Box3d boxA = widenedBox(mesh, listA), boxC = widenedBox(mesh, listC);
  const auto outerParts = splitTrimline(split1, split2, boxA, boxC, outer);
  const auto innerParts = splitTrimline(split1, split2, boxA, boxC, inner);
  // A failed split would run the line twice around parts of the arch.
  if (!outerParts || !innerParts) return {};

  std::vector<Vector3d> result = outerParts->first;
  // The outer part ends at the plane where the inner part starts, provided both outlines run the
  // same way round. The first point is not repeated at the end; the smoothing treats the line as
  // closed.
  result.insert(result.end(), innerParts->second.begin(), innerParts->second.end());
  smoothClosedLineOnSurface(mesh, result, settings.smoothIterations, settings.smoothFactor);
  return result;
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

VectorArrayOutput Wold_FindDentalModelTrimline(void* handle, const TrimlineParams* params) {
  constexpr VectorArrayOutput kNoPoints{nullptr, 0, 24, nullptr, nullptr};
  return withMesh("Wold_FindDentalModelTrimline", handle, kNoPoints, [&](Tessel& mesh) {
    if (!requirePointer(params, "params")) return kNoPoints;
    const NativeArrayBridge<const int32_t> vertFlags = toInputBridge<int32_t>(params->vertFlags);
    const NativeArrayBridge<const int32_t> faceFlags = toInputBridge<int32_t>(params->faceFlags);
    // The raw count includes free slots, so the caller supplies one label per slot, not per live
    // vertex.
    if (vertFlags.size() != mesh.RawVertexCount()) {
      flatError("vertFlags size mismatch");
      return kNoPoints;
    }
    if (faceFlags.size() != mesh.RawFaceCount()) {
      flatError("faceFlags size mismatch");
      return kNoPoints;
    }
    // Filled by position: the order must follow the fields of TrimlineSettings, since swapped
    // doubles would still compile.
    const TrimlineSettings settings{params->outerOffset,   params->innerOffset, params->outerGapClose,
                                    params->innerGapClose, params->bridgeGrow,  params->endToothKeep,
                                    params->smoothIterations, params->smoothFactor};
    return toVectorArrayOutput(findTrimline(mesh, std::vector<int>(vertFlags.begin(), vertFlags.end()), settings));
  });
}
