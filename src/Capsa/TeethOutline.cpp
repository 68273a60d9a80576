/*
 * Turns per-vertex tooth labels into one line around the arch by growing and shrinking vertex sets
 * with distances along the surface. The main function sorts labelled vertices into sets and lists,
 * bridges wide gaps, grows the teeth, adds the end teeth and closes the result, in that order,
 * before it reads the line off as an isoline. A set is shrunk by measuring back from its grown
 * front, so the front must come from distances taken before the set changes.
 */
#include "Capsa/TeethOutline.h"

#include <algorithm>
#include <cfloat>

#include "Capsa/ToothNumbers.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/paths/DijkstraPath.h"
#include "Tessel/paths/Isolines.h"
#include "Tessel/paths/SurfaceDistances.h"

namespace wold::capsa {

namespace {

// The float maximum: a front that spans the whole surface.
constexpr double kWholeSurface = FLT_MAX;
constexpr int kMaxVertUpdates = 3;

std::vector<double> distancesFrom(const Tessel& mesh, const VertBitSet& set) {
  return alg::computeSurfaceDistances(mesh, set, kWholeSurface, kMaxVertUpdates);
}

std::vector<std::vector<alg::MeshEdgePoint>> isolines(const Tessel& mesh, const std::vector<double>& values,
                                                     float iso) {
  return alg::extractIsolines(mesh, WoldVector<double, VertId>(values), iso);
}

void addCloser(const Tessel& mesh, const std::vector<double>& distances, double limit, VertBitSet& set) {
  for (size_t i = 0; i < distances.size(); ++i)
    if (distances[i] < limit && mesh.Valid(VertId(i))) set.set(i);
}

// Adds the path to out when it is longer than threshold; the next leg starts
// from the tooth just reached.
void bridgeLeg(const Tessel& mesh, std::vector<VertId>& from, const std::vector<VertId>& to, double threshold,
               VertBitSet& out) {
  const std::vector<HEdgeId> path = findMultiSourceDijkstraPath(mesh, from, to);
  // Comes before the length test, so the chain moves on even when the gap is short or no path was
  // found.
  from = to;
  if (path.empty() || computePathLength(mesh, path) <= threshold) return;
  // A path of 3 half-edges has 4 vertices: the origin of the first, then the end of each.
  out.set(size_t(mesh.HEOrg(path.front()).id));
  for (const HEdgeId h : path) out.set(size_t(mesh.HEDest(h).id));
}

}  // namespace

std::vector<std::vector<alg::MeshFacePoint>> toFacePointLines(
    const std::vector<std::vector<alg::MeshEdgePoint>>& lines) {
  std::vector<std::vector<alg::MeshFacePoint>> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    auto& points = out.emplace_back();
    points.reserve(line.size());
    for (const alg::MeshEdgePoint& p : line) points.emplace_back(p);
  }
  return out;
}

// Drops the borders between lines, which is enough where the points serve only as sources of a
// distance front.
std::vector<alg::MeshFacePoint> flattenFacePointLines(const std::vector<std::vector<alg::MeshFacePoint>>& lines) {
  std::vector<alg::MeshFacePoint> out;
  for (const auto& line : lines) out.insert(out.end(), line.begin(), line.end());
  return out;
}

VertBitSet bridgeToothGaps(const Tessel& mesh, LabelLists lists, double threshold) {
  VertBitSet out(mesh.RawVertexCount());
  std::vector<VertId>& from = lists[98];
  // Teeth without vertices are skipped, so a leg spans a missing tooth: with 17 and 15 labelled
  // but not 16, it runs from 17 straight to 15.
  for (const int tooth : AllTeeth)
    if (!lists[size_t(tooth)].empty()) bridgeLeg(mesh, from, lists[size_t(tooth)], threshold, out);
  bridgeLeg(mesh, from, lists[99], threshold, out);
  return out;
}

void growByDistance(const Tessel& mesh, VertBitSet& set, double distance) {
  // The negated test returns on NaN as well as on zero and negative distances.
  if (!(distance > 0)) return;
  addCloser(mesh, distancesFrom(mesh, set), distance, set);
}

void closeByDistance(const Tessel& mesh, VertBitSet& set, double radius) {
  if (radius == 0) return;
  // With radius 3, a gap 4 wide has its middle 2 from either side: no front forms there, and the
  // vertices added stay. In a gap 10 wide the front lies 3 from each side, so a vertex 2 from the
  // tooth is added, then found 1 from the front and removed again.
  const std::vector<double> grown = distancesFrom(mesh, set);
  const std::vector<alg::MeshFacePoint> outline =
      flattenFacePointLines(toFacePointLines(isolines(mesh, grown, float(radius))));
  addCloser(mesh, grown, radius, set);
  const std::vector<double> back = alg::computeSurfaceDistances(mesh, outline, DBL_MAX, kMaxVertUpdates);
  for (size_t i = 0; i < back.size() && i < set.size(); ++i)
    if (back[i] < radius) set.reset(i);
}

std::vector<Vector3d> extractTeethOutline(const Tessel& mesh, const std::vector<int>& labels, double offset,
                                          double gapClose, double bridgeGrow) {
  std::vector<int> clamped = labels;
  clampToothLabels(clamped, "Teeth outline");
  const size_t vertCount = mesh.RawVertexCount();
  VertBitSet teeth(vertCount), ends(vertCount);
  LabelLists lists;
  // Slots beyond a short label list stay unlabelled; surplus labels are ignored.
  for (size_t i = 0; i < std::min(vertCount, clamped.size()); ++i) {
    const int label = clamped[i];
    if (label == 0 || mesh.Invalid(VertId(i))) continue;
    (label >= 98 ? ends : teeth).set(i);
    lists[size_t(label)].push_back(VertId(i));
  }

  // At least 1, and taken from gapClose before its cap at 7: gapClose 0.4 with offset 0.2 gives 1,
  // gapClose 10 gives 10.
  const double threshold = std::max(gapClose, std::max(offset, 1.0));
  VertBitSet bridges = bridgeToothGaps(mesh, lists, threshold);
  if (bridges.any()) {
    growByDistance(mesh, bridges, std::max(bridgeGrow, 0.0));
    // Bridges join before the offset growth, so they widen by bridgeGrow and then by offset.
    teeth |= bridges;
  }
  const double close = gapClose < 0 ? 0 : std::min(7.0, gapClose);
  growByDistance(mesh, teeth, std::max(offset, 0.0));
  // The end teeth join after the growth: offset does not enlarge them.
  teeth |= ends;
  closeByDistance(mesh, teeth, close);

  // Out by 1 and back by 1: the outline of the set closed once more.
  const std::vector<double> out = distancesFrom(mesh, teeth);
  const std::vector<alg::MeshFacePoint> first = flattenFacePointLines(toFacePointLines(isolines(mesh, out, 1.0f)));
  VertBitSet region = teeth;
  addCloser(mesh, out, 1.0, region);
  std::vector<double> back = alg::computeSurfaceDistances(mesh, first, DBL_MAX, kMaxVertUpdates);
  // Outside the grown region distances from the front rise again and would give a second line at 1
  // beyond it. Zeroing them leaves only the inward one.
  for (size_t i = 0; i < back.size(); ++i)
    if (i >= region.size() || !region.test(i)) back[i] = 0;
  std::vector<std::vector<alg::MeshEdgePoint>> lines = isolines(mesh, back, 1.0f);

  if (lines.size() >= 2) logDebug("Trimline - iso line count: {}", lines.size());
  if (lines.empty()) return {};
  // Longest by number of points, not by length; the first one wins a tie.
  const auto longest = std::max_element(lines.begin(), lines.end(),
                                        [](const auto& a, const auto& b) { return a.size() < b.size(); });
  std::vector<Vector3d> points;
  points.reserve(longest->size());
  for (const alg::MeshEdgePoint& p : *longest) points.push_back(alg::edgePoint(mesh, p));
  return points;
}

}  // namespace wold::capsa
