/*
 * Turns a point list into a smooth curve in two steps: computeCubicBezierNodes derives a tangent
 * at each point from its neighbours, and computeBezierCurvePoints samples the cubics between
 * successive nodes. The range overloads do the work and the shorter ones pass the whole list.
 * Rejected input gives an empty vector, and both steps detect a closed curve by exact equality of
 * its ends.
 */
#include "Tessel/math/BezierCurve.h"

#include <algorithm>
#include <cstdint>

namespace wold {

namespace {

// Far above any curve the library samples; a larger request is refused rather
// than allocated.
constexpr int64_t kMaxCurvePoints = int64_t(1) << 26;

// Equal positions with different tangents do not match, so such a curve is sampled as open and
// keeps its end node.
bool sameNode(const CubicBezierNode& a, const CubicBezierNode& b) {
  return a.position == b.position && a.tangent == b.tangent;
}

}  // namespace

std::vector<CubicBezierNode> computeCubicBezierNodes(const std::vector<Vector3d>& points, double tension, int first,
                                                     int count) {
  const int n = int(points.size());
  if (n < 2 || count < 2) return {};
  const bool closed = points.front() == points.back();
  if (closed && n < 4) return {};
  // The sum is taken in 64 bits, so a large first and count cannot overflow past the check.
  if (first < 0 || int64_t(first) + count > n) return {};

  const double tau = 0.5 * std::clamp(tension, 0.0, 1.0);
  std::vector<CubicBezierNode> nodes(static_cast<size_t>(count));
  // A few normalisations a node: a thread hand-off would cost more.
  for (int i = first; i < first + count; ++i) {
    // A closed list repeats its first point at the end; the seam skips it.
    const int prev = i == 0 ? (closed ? n - 2 : n - 1) : i - 1;
    // With five points and a closed list, indices 0 and 4 both get neighbours 3 and 1, hence equal
    // nodes, which sameNode later needs to see the curve as closed. In an open list the wrapped
    // index just keeps the read in range.
    const int next = i == n - 1 ? (closed ? 1 : 0) : i + 1;
    const Vector3d& p = points[size_t(i)];
    const Vector3d dp = p - points[size_t(prev)];
    const Vector3d dn = points[size_t(next)] - p;
    Vector3d tangent;
    if (!closed && i == 0) {
      tangent = tau * dn.length() * dn.normalized();
    } else if (!closed && i == n - 1) {
      tangent = tau * dp.length() * dp.normalized();
    } else {
      // Summing unit vectors makes the direction independent of the segment lengths. Where the
      // path doubles back they cancel, and the tangent stays zero.
      const Vector3d b = dn.normalized() + dp.normalized();
      if (b.length() > 0) tangent = tau * (dp.length() + dn.length()) * b.normalized();
    }
    nodes[size_t(i - first)] = {p, tangent};
  }
  return nodes;
}

std::vector<CubicBezierNode> computeCubicBezierNodes(const std::vector<Vector3d>& points, double tension) {
  return computeCubicBezierNodes(points, tension, 0, int(points.size()));
}

std::vector<Vector3d> computeBezierCurvePoints(const std::vector<CubicBezierNode>& nodes, int samples, int first,
                                               int count) {
  const int n = int(nodes.size());
  if (first < 0 || samples < 0 || n < 2 || count < 2 || int64_t(first) + count > n) return {};
  const bool closed = first == 0 && count == n && sameNode(nodes.front(), nodes.back());
  const int64_t perSegment = int64_t(samples) + 1;
  // Four nodes with samples = 2 give 3 * 3 = 9 points, plus the end node when open, so 10.
  const int64_t total = (count - 1) * perSegment + (closed ? 0 : 1);
  if (total > kMaxCurvePoints) return {};

  std::vector<Vector3d> out(static_cast<size_t>(total));
  for (int k = first; k + 1 < first + count; ++k) {
    const Vector3d& p0 = nodes[size_t(k)].position;
    const Vector3d& p1 = nodes[size_t(k + 1)].position;
    const Vector3d c0 = p0 + nodes[size_t(k)].tangent;
    const Vector3d c1 = p1 - nodes[size_t(k + 1)].tangent;
    const size_t base = size_t((k - first) * perSegment);
    out[base] = p0;
    for (int j = 1; j <= samples; ++j) {
      // t stays below 1, as with 0.25, 0.5, 0.75 for three samples; p1 is written as the next
      // segment's start or after the loop.
      const double t = double(j) / double(perSegment);
      const double s = 1 - t;
      out[base + size_t(j)] = s * s * s * p0 + 3 * s * s * t * c0 + 3 * s * t * t * c1 + t * t * t * p1;
    }
  }
  if (!closed) out.back() = nodes[size_t(first + count - 1)].position;
  return out;
}

std::vector<Vector3d> computeBezierCurvePoints(const std::vector<CubicBezierNode>& nodes, int samples) {
  return computeBezierCurvePoints(nodes, samples, 0, int(nodes.size()));
}

}  // namespace wold
