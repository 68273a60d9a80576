#pragma once

#include <algorithm>
#include <cfloat>
#include <climits>
#include <vector>

#include "Tessel/core/Id.h"
#include "Tessel/geometry/Distance3.h"
#include "Tessel/geometry/IntrRay3Triangle3.h"
#include "Tessel/geometry/IntrTriangle3Triangle3.h"
#include "Tessel/geometry/TriangleTreeNodes.h"

// The one set of traversals behind both triangle trees. A tree supplies its
// nodes and a triangle source that turns the items of its leaves into
// triangles:
//   bool passes(int item)                   the tree's filter accepts it
//   bool corners(int item, Triangle3d& t)   its corners; false when it has none now
//   double distanceSq(int item, p)          squared distance from p
//   FaceId face(int item)
//   Index<VertId, 3> verts(int item)
// Everything here only reads, so queries may run on many threads at once.
namespace wold::treequery {

inline constexpr double kNearestHitSlack = 1e-08;
inline constexpr double kAllHitsSlack = 1e-06;
inline constexpr int kNoPair = INT_MAX;
// The ray direction of the inside tests: along no axis, plane or simple
// diagonal.
inline constexpr Vector3d kInsideDirection{0.331960519038825, 0.462531727525156, 0.822111072077288};

// Squared bound of the nearest-point queries: |d|^2, none (DBL_MAX) for
// DBL_MAX and NaN.
inline double nearestBound(double maxDist) { return maxDist < DBL_MAX ? maxDist * maxDist : DBL_MAX; }
// Bound of the ray queries; `none` stands for a bound of DBL_MAX or NaN.
inline double rayBound(double maxDist, double none) { return maxDist < DBL_MAX ? maxDist : none; }

// Nearer child first (the second on a tie); a child is entered only while
// its box distance is below the bound, which the leaf visitor may shrink.
// Recursion goes into the first child only, so its depth is the tree height.
template <class Leaf>
void nearTraverse(const TriangleTreeNodes& t, int k, const Vector3d& p, const double& bound, Leaf& leaf) {
  while (!t.IsLeaf(k)) {
    int first = t.FirstChild(k), second = t.SecondChild(k);
    double d1 = t.boxDistanceSqr(first, p), d2 = t.boxDistanceSqr(second, p);
    if (!(d1 < d2)) {
      std::swap(first, second);
      std::swap(d1, d2);
    }
    if (bound <= d1) return;
    nearTraverse(t, first, p, bound, leaf);
    if (bound <= d2) return;
    k = second;
  }
  t.forLeafItems(k, leaf);
}

// Child entered first along the ray first (the second on a tie); a child is
// entered while the ray meets its box within the bound plus a slack. A box
// the ray misses is never entered, also under the unbounded DBL_MAX.
template <class Leaf>
void hitTraverse(const TriangleTreeNodes& t, int k, const TriangleTreeNodes::RayBoxTest& ray, const double& bound, Leaf& leaf) {
  while (!t.IsLeaf(k)) {
    int first = t.FirstChild(k), second = t.SecondChild(k);
    double t1 = t.boxRayIntersectT(first, ray), t2 = t.boxRayIntersectT(second, ray);
    if (!(t1 < t2)) {
      std::swap(first, second);
      std::swap(t1, t2);
    }
    if (t1 == DBL_MAX || t1 > bound + kNearestHitSlack) return;
    hitTraverse(t, first, ray, bound, leaf);
    if (t2 == DBL_MAX || t2 > bound + kNearestHitSlack) return;
    k = second;
  }
  t.forLeafItems(k, leaf);
}

template <class Leaf>
void allHitsTraverse(const TriangleTreeNodes& t, int k, const TriangleTreeNodes::RayBoxTest& ray, double bound, Leaf& leaf) {
  if (t.IsLeaf(k)) {
    t.forLeafItems(k, leaf);
    return;
  }
  const int first = t.FirstChild(k), second = t.SecondChild(k);
  if (t.boxRayIntersectT(first, ray) <= bound + kAllHitsSlack) allHitsTraverse(t, first, ray, bound, leaf);
  if (t.boxRayIntersectT(second, ray) <= bound + kAllHitsSlack) allHitsTraverse(t, second, ray, bound, leaf);
}

// The item nearest to p below `bound` (which ends as its squared distance);
// the first met wins among equals. -1 when none.
template <class Source>
int nearestItem(const TriangleTreeNodes& t, const Source& src, const Vector3d& p, double& bound) {
  int best = -1;
  if (t.GetRoot() < 0) return best;
  auto leaf = [&](int item) {
    if (!src.passes(item)) return;
    const double d = src.distanceSq(item, p);
    if (d < bound) {
      bound = d;
      best = item;
    }
  };
  nearTraverse(t, t.GetRoot(), p, bound, leaf);
  return best;
}

// The vertex of the triangle corner nearest to p below the bound.
template <class Source>
VertId nearestVertex(const TriangleTreeNodes& t, const Source& src, const Vector3d& p, double bound) {
  VertId best;
  if (t.GetRoot() < 0) return best;
  auto leaf = [&](int item) {
    Triangle3d c;
    if (!src.passes(item) || !src.corners(item, c)) return;
    const Index<VertId, 3> v = src.verts(item);
    for (int k = 0; k < 3; ++k) {
      const double d = distanceSq(c[k], p);
      if (d < bound) {
        bound = d;
        best = v[k];
      }
    }
  };
  nearTraverse(t, t.GetRoot(), p, bound, leaf);
  return best;
}

// Faces (or corner vertices) within a fixed squared distance, appended, then
// the whole list sorted without repeats; returns its length.
template <class Source>
int facesWithin(const TriangleTreeNodes& t, const Source& src, const Vector3d& p, double distSq,
                std::vector<FaceId>& faces) {
  faces.reserve(faces.size() + 100);
  if (t.GetRoot() >= 0) {
    auto leaf = [&](int item) {
      if (src.passes(item) && src.distanceSq(item, p) < distSq) faces.push_back(src.face(item));
    };
    nearTraverse(t, t.GetRoot(), p, distSq, leaf);
  }
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return int(faces.size());
}

template <class Source>
int verticesWithin(const TriangleTreeNodes& t, const Source& src, const Vector3d& p, double distSq,
                   std::vector<VertId>& verts) {
  verts.reserve(verts.size() + 100);
  if (t.GetRoot() >= 0) {
    auto leaf = [&](int item) {
      Triangle3d c;
      if (!src.passes(item) || !src.corners(item, c)) return;
      const Index<VertId, 3> v = src.verts(item);
      for (int k = 0; k < 3; ++k)
        if (distanceSq(c[k], p) < distSq) verts.push_back(v[k]);
    };
    nearTraverse(t, t.GetRoot(), p, distSq, leaf);
  }
  std::sort(verts.begin(), verts.end());
  verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
  return int(verts.size());
}

// The item hit first along the ray below the bound (which ends as its ray
// parameter); -1 when none.
template <class Source>
int nearestHitItem(const TriangleTreeNodes& t, const Source& src, const Ray3d& ray, double& bound) {
  int best = -1;
  if (t.GetRoot() < 0) return best;
  auto leaf = [&](int item) {
    Triangle3d c;
    if (!src.passes(item) || !src.corners(item, c)) return;
    double s;
    if (IntrRay3Triangle3::Intersects(ray, c[0], c[1], c[2], s) && s < bound) {
      bound = s;
      best = item;
    }
  };
  hitTraverse(t, t.GetRoot(), TriangleTreeNodes::RayBoxTest(ray), bound, leaf);
  return best;
}

// Appends the face of every triangle hit below the bound, in tree order.
template <class Source>
int allHits(const TriangleTreeNodes& t, const Source& src, const Ray3d& ray, double bound, std::vector<FaceId>& hits) {
  hits.reserve(hits.size() + 20);
  int count = 0;
  if (t.GetRoot() < 0) return count;
  auto leaf = [&](int item) {
    Triangle3d c;
    if (!src.passes(item) || !src.corners(item, c)) return;
    double s;
    if (IntrRay3Triangle3::Intersects(ray, c[0], c[1], c[2], s) && s < bound) {
      hits.push_back(src.face(item));
      ++count;
    }
  };
  allHitsTraverse(t, t.GetRoot(), TriangleTreeNodes::RayBoxTest(ray), bound, leaf);
  return count;
}

// Two trees descended together; the other tree's boxes and triangles are
// mapped by the transform (none when empty) into this tree's space. The other
// tree is descended when this node is a leaf, or on even depths while the
// other node is inner.
template <class SourceA, class SourceB>
struct PairSearch {
  const TriangleTreeNodes& a;
  const SourceA& srcA;
  const TriangleTreeNodes& b;
  const SourceB& srcB;
  const TriangleTreeNodes::PointTransform& transform;

  bool mapped(int item, Triangle3d& tri) const {
    if (!srcB.passes(item) || !srcB.corners(item, tri)) return false;
    if (transform)
      for (int k = 0; k < 3; ++k) tri[k] = transform(tri[k]);
    return true;
  }

  // Nearest pair below `bound` (squared), as items of (a, b).
  void nearest(int k, int o, int depth, double& bound, int& bestA, int& bestB) const {
    for (;;) {
      const bool leafK = a.IsLeaf(k), leafO = b.IsLeaf(o);
      if (leafK && leafO) {
        b.forLeafItems(o, [&](int s) {
          Triangle3d ts;
          if (!mapped(s, ts)) return;
          a.forLeafItems(k, [&](int r) {
            Triangle3d tr;
            if (!srcA.passes(r) || !srcA.corners(r, tr)) return;
            const double d = TriangleTriangle3Distance(ts, tr).GetSquared();
            if (d < bound) {
              bound = d;
              bestA = r;
              bestB = s;
            }
          });
        });
        return;
      }
      ++depth;
      if (leafK || (depth % 2 == 1 && !leafO)) {
        // `depth` was even before the step.
        const Box3d boxK = a.widenedBox(k);
        int first = b.FirstChild(o), second = b.SecondChild(o);
        double d1 = b.getBox(first, transform).distanceSq(boxK), d2 = b.getBox(second, transform).distanceSq(boxK);
        if (d2 < d1) {
          std::swap(first, second);
          std::swap(d1, d2);
        }
        if (bound > d1) nearest(k, first, depth, bound, bestA, bestB);
        if (!(bound > d2)) return;
        o = second;
      } else {
        const Box3d boxO = b.getBox(o, transform);
        int first = a.FirstChild(k), second = a.SecondChild(k);
        double d1 = a.widenedBox(first).distanceSq(boxO), d2 = a.widenedBox(second).distanceSq(boxO);
        if (!(d1 <= d2)) {
          std::swap(first, second);
          std::swap(d1, d2);
        }
        if (bound > d1) nearest(first, o, depth, bound, bestA, bestB);
        if (!(bound > d2)) return;
        k = second;
      }
    }
  }

  // Calls pair(itemA, triangleA, itemB, mapped triangleB) for every pair of
  // triangles in leaves whose boxes overlap.
  template <class Pair>
  void candidates(int k, int o, int depth, Pair& pair) const {
    for (;;) {
      const bool leafK = a.IsLeaf(k), leafO = b.IsLeaf(o);
      if (leafK && leafO) {
        b.forLeafItems(o, [&](int s) {
          Triangle3d ts;
          if (!mapped(s, ts)) return;
          a.forLeafItems(k, [&](int r) {
            Triangle3d tr;
            if (srcA.passes(r) && srcA.corners(r, tr)) pair(r, tr, s, ts);
          });
        });
        return;
      }
      ++depth;
      if (leafK || (depth % 2 == 1 && !leafO)) {
        const Box3d boxK = a.widenedBox(k);
        const int first = b.FirstChild(o), second = b.SecondChild(o);
        if (boxK.intersects(b.getBox(first, transform))) candidates(k, first, depth, pair);
        if (!boxK.intersects(b.getBox(second, transform))) return;
        o = second;
      } else {
        const Box3d boxO = b.getBox(o, transform);
        const int first = a.FirstChild(k), second = a.SecondChild(k);
        if (a.boxBoxIntersect(first, boxO)) candidates(first, o, depth, pair);
        if (!a.boxBoxIntersect(second, boxO)) return;
        k = second;
      }
    }
  }
};

}  // namespace wold::treequery
