/*
 * Carries a closed curve onto another mesh with sideways rays, and cuts a mesh along a curve to
 * keep one of the two parts. cutStudyModel derives an outward direction per point, casts each
 * point onto the study mesh, retries the failures from a common plane, removes sharp reversals and
 * passes the carried points to cutTargetModel for the cut. The projections take d as a unit
 * vector, since they remove its component with v - dot(v, d) * d.
 */
#include "Capsa/CurveTransfer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/repair/MeshGeodesicPath.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold::capsa {

namespace {

// A first-ray hit this close is taken without looking the other way.
constexpr double kNearHit = 60.0;
// A first-pass hit on a face that looks along d by more than this is no
// usable side wall.
constexpr double kSteepestWall = 0.5;
// Nearer to the axis than this, a point has no usable horizontal direction toward it.
constexpr double kAxisTolerance = 1e-8;
constexpr double kShortSegment = 1e-6;
// cos(150 degrees), rounded.
constexpr double kBackTurnCosine = -0.866;

// Holds the tree by reference, so a frame must not outlive the tree it was built from.
struct TransferFrame {
  const WoldAABBTree& tree;
  VerticalAxis axis;
  double zMid = 0;
};

// Horizontal offset from p to the axis.
Vector3d towardAxis(const Vector3d& p, const VerticalAxis& axis) { return {axis.cx - p.x, 0, axis.cz - p.z}; }

// Casts along r and against it, dropping hits past the axis. A forward hit within 60 wins even
// over a nearer backward one: 50 forward and 5 backward gives the forward hit, 70 and 5 the
// backward one. Beyond 60 a tie also goes backward.
std::optional<RaycastHitInfo3d> castSideways(const Vector3d& p, const Vector3d& r, const TransferFrame& frame) {
  RaycastHitInfo3d a, b;
  const bool hasA = frame.tree.RaycastHit(p, r, a, DBL_MAX) && !isHitBeyondAxis(p, r, a, frame.axis);
  const bool hasB = frame.tree.RaycastHit(p, -r, b, DBL_MAX) && !isHitBeyondAxis(p, -r, b, frame.axis);
  if (hasA) {
    if (a.distance <= kNearHit || !hasB) return a;
    return b.distance <= a.distance ? b : a;
  }
  if (hasB) return b;
  return std::nullopt;
}

// Centre of the bounding box in x and z, not the mean of the vertices, so uneven vertex density
// does not shift it.
VerticalAxis axisOf(const Tessel& mesh) {
  double minX = DBL_MAX, maxX = -DBL_MAX, minZ = DBL_MAX, maxZ = -DBL_MAX;
  for (VertId v : mesh.VertexIndicesIter()) {
    const Vector3d p = mesh.GetVertex(v);
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
  }
  return {(minX + maxX) / 2, (minZ + maxZ) / 2};
}

// Midway between the extremes, not the average: z values 0, 1 and 10 give 5.
double middleHeight(const std::vector<Vector3d>& curve) {
  if (curve.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(curve.begin(), curve.end(),
                                            [](const Vector3d& a, const Vector3d& b) { return a.z < b.z; });
  return (lo->z + hi->z) / 2;
}

}  // namespace

std::shared_ptr<Tessel> cutTargetModel(const Tessel& mesh, const std::vector<Vector3d>& curve, const Vector3d& d) {
  MeshGeodesicPath path(mesh);
  // The points and options must be set before Update, whose result the two cutting calls then
  // read.
  path.SetPoints(curve);
  path.SetLoop(true);
  path.SetPathFindMethod(2);
  path.SetReduceIter(20);
  path.Update({});
  std::shared_ptr<Tessel> inside = path.GetInsideCuttingMesh(false);
  std::shared_ptr<Tessel> outside = path.GetOutsideCuttingMesh(false);
  if (!inside || !outside) return nullptr;
  const double in = dot(d, MeshUtils::ComputeMeshMassCenter(*inside));
  const double out = dot(d, MeshUtils::ComputeMeshMassCenter(*outside));
  return out > in ? outside : inside;
}

std::shared_ptr<Tessel> cutStudyModel(const Tessel& study, const std::vector<Vector3d>& curve, const Vector3d* direction) {
  // Keeps the pointer from being read when null, and ensures that the axis and the middle height
  // below rest on real points.
  if (!direction || curve.empty() || study.ValidVertexCount() == 0) return nullptr;
  const Vector3d& d = *direction;
  const size_t n = curve.size();
  const std::vector<Vector3d> m = curveOutwardDirections(curve, d);
  const TransferFrame frame{study.GetAABBTree(true), axisOf(study), middleHeight(curve)};

  // First pass: straight across d from each point. The heights of the
  // highest and lowest successful points give the plane that the failed
  // points are retried from.
  std::vector<Vector3d> transferred(curve);
  // Entries of transferred that are marked here still hold the source point and are not used in
  // the second pass.
  std::vector<bool> failed(n, false);
  double high = 0, low = 0, highestH = 0, lowestH = 0;
  bool anySuccess = false;
  for (size_t i = 0; i < n; ++i) {
    const std::optional<RaycastHitInfo3d> hit = castSideways(curve[i], sidewaysRayDirection(curve[i], m[i], frame.zMid, frame.axis), frame);
    // For unit vectors 0.5 means 60 degrees between normal and d, so a face whose normal is closer
    // to d than that fails. The absolute value makes the side it faces irrelevant.
    if (!hit || std::abs(dot(hit->normal, d)) > kSteepestWall) {
      failed[i] = true;
      continue;
    }
    transferred[i] = hit->hitPoint;
    // The extremes are chosen by height on the source curve, but the values kept are the heights
    // of their hits.
    const double h = dot(d, curve[i]);
    if (!anySuccess || h > highestH) highestH = h, high = dot(d, hit->hitPoint);
    if (!anySuccess || h < lowestH) lowestH = h, low = dot(d, hit->hitPoint);
    anySuccess = true;
  }
  // If the lowest and highest source points land at heights 3 and 9, mid is 6. With no success
  // both stay 0 and the plane passes through the origin.
  const double mid = (high + low) / 2;

  std::vector<Vector3d> carried;
  carried.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!failed[i]) {
      carried.push_back(transferred[i]);
      continue;
    }
    // Slides the point along d onto the plane: at height 10 with mid 6 it moves 4 against d. The
    // retry has no wall test, and a point that misses again is left out, so carried can be shorter
    // than the curve.
    const Vector3d p = curve[i] - (dot(d, curve[i]) - mid) * d;
    if (const std::optional<RaycastHitInfo3d> hit = castSideways(p, sidewaysRayDirection(p, m[i], frame.zMid, frame.axis), frame))
      carried.push_back(hit->hitPoint);
  }
  // The sense comes from the source curve, so gaps and reversals in the carried points cannot
  // change it.
  removeCurveReversals(carried, d, curveOrientation(curve, d));
  return cutTargetModel(study, carried, d);
}

std::vector<Vector3d> curveOutwardDirections(const std::vector<Vector3d>& curve, const Vector3d& d) {
  const size_t n = curve.size();
  std::vector<Vector3d> m(n);
  const double s = curveOrientation(curve, d);
  for (size_t i = 0; i < n; ++i) {
    // Adding n before the modulo keeps the unsigned index from wrapping at i = 0, where the
    // previous point is the last one.
    const Vector3d& prev = curve[(i + n - 1) % n];
    const Vector3d& next = curve[(i + 1) % n];
    const Vector3d t1 = (curve[i] - prev).normalized();
    const Vector3d t2 = (next - curve[i]).normalized();
    const Vector3d q1 = cross(t1, d).normalized();
    const Vector3d q2 = cross(t2, d).normalized();
    // For d = (0, 0, 1) and a counter-clockwise unit square, the corner (1, 0) has sides (0, -1)
    // and (1, 0), which bisect to about (0.71, -0.71). A clockwise curve flips both, and s turns
    // them back.
    m[i] = s * (q1 + q2).normalized();
  }
  return m;
}

double curveOrientation(const std::vector<Vector3d>& curve, const Vector3d& d) {
  // The helper axis must not be nearly parallel to d, or the cross product would vanish; y takes
  // over when d is close to x.
  const Vector3d h = std::abs(d.x) > 0.9 ? Vector3d(0, 1, 0) : Vector3d(1, 0, 0);
  const Vector3d u = cross(d, h).normalized();
  const Vector3d w = cross(d, u).normalized();
  const size_t n = curve.size();
  if (n < 1) return -1.0;
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vector3d& a = curve[i];
    const Vector3d& b = curve[(i + 1) % n];
    // Shoelace sum in the plane across d, twice the signed area. Only its sign is used.
    area += dot(a, u) * dot(b, w) - dot(a, w) * dot(b, u);
  }
  return area > 0 ? 1.0 : -1.0;
}

Vector3d sidewaysRayDirection(const Vector3d& p, const Vector3d& m, double zMid, const VerticalAxis& axis) {
  if (p.z >= zMid) return m;
  Vector3d v = towardAxis(p, axis);
  const double length = v.length();
  if (length < kAxisTolerance) return m;
  v = v / length;
  // When v is exactly perpendicular to m, the direction away from the axis is taken.
  return dot(v, m) > 0 ? v : -v;
}

bool isHitBeyondAxis(const Vector3d& p, const Vector3d& r, const RaycastHitInfo3d& hit, const VerticalAxis& axis) {
  const Vector3d v = towardAxis(p, axis);
  const double length = v.length();
  if (length < kAxisTolerance) return false;
  // For p at 10 from the axis and a ray toward it, a hit at 14 is beyond and one at 8 is not. A
  // ray heading away is never beyond.
  return dot(v / length, r.normalized()) > 0 && hit.distance > length;
}

void removeCurveReversals(std::vector<Vector3d>& points, const Vector3d& d, double s) {
  if (points.size() < 3) return;
  std::vector<Vector3d> kept{points.front()};
  const auto across = [&](const Vector3d& v) { return v - dot(v, d) * d; };
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    // Measured from the last kept point, so after a drop the next turn is judged against the list
    // as it will remain.
    const Vector3d a = across(points[i] - kept.back());
    const Vector3d b = across(points[i + 1] - points[i]);
    const double la = a.length(), lb = b.length();
    // The length tests come first and also protect the division. With d = (0, 0, 1), s = 1, a =
    // (1, 0) and b = (-1, -0.1), the cross product is -0.1 and the cosine about -0.995, so the
    // point goes. An exact reversal has a zero cross product and stays.
    const bool backTurn = la >= kShortSegment && lb >= kShortSegment && s * dot(cross(a, b), d) < 0 &&
                          dot(a, b) / (la * lb) <= kBackTurnCosine;
    if (!backTurn) kept.push_back(points[i]);
  }
  kept.push_back(points.back());
  points = std::move(kept);
}

}  // namespace wold::capsa
