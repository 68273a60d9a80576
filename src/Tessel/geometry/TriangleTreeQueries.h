#pragma once

#include <algorithm>
#include <cfloat>
#include <climits>
#include <utility>
#include <vector>

#include "Tessel/geometry/TriangleBoxTree.h"
#include "Tessel/geometry/TriangleTreeNodes.h"
#include "Tessel/math/Distance3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/IntrRay3Triangle3.h"
#include "Tessel/math/IntrTriangle3Triangle3.h"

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
// other node is inner. A mode decides which child to enter:
//   double key(const Box3d& fixed, const Box3d& child)
//   bool enter(double key)           checked again after the first child
//   static constexpr bool kNearerFirst   order children by key (ties: first)
//   void pair(int r, const Triangle3d& tr, int s, const Triangle3d& ts)
template <class SourceA, class SourceB>
struct PairSearch {
  const TriangleTreeNodes& a;
  const SourceA& srcA;
  const TriangleTreeNodes& b;
  const SourceB& srcB;
  const TriangleTreeNodes::PointTransform& transform;

  template <class Mode>
  void traverse(int k, int o, int depth, Mode& mode) const {
    for (;;) {
      const bool leafK = a.IsLeaf(k), leafO = b.IsLeaf(o);
      if (leafK && leafO) {
        b.forLeafItems(o, [&](int s) {
          Triangle3d ts;
          if (!srcB.passes(s) || !srcB.corners(s, ts)) return;
          if (transform)
            for (int c = 0; c < 3; ++c) ts[c] = transform(ts[c]);
          a.forLeafItems(k, [&](int r) {
            Triangle3d tr;
            if (srcA.passes(r) && srcA.corners(r, tr)) mode.pair(r, tr, s, ts);
          });
        });
        return;
      }
      const bool other = leafK || (depth % 2 == 0 && !leafO);
      ++depth;
      const Box3d fixed = other ? a.widenedBox(k) : b.getBox(o, transform);
      int child[2] = {other ? b.FirstChild(o) : a.FirstChild(k), other ? b.SecondChild(o) : a.SecondChild(k)};
      double key[2];
      for (int i = 0; i < 2; ++i) key[i] = mode.key(fixed, other ? b.getBox(child[i], transform) : a.widenedBox(child[i]));
      if (Mode::kNearerFirst && key[1] < key[0]) {
        std::swap(child[0], child[1]);
        std::swap(key[0], key[1]);
      }
      if (mode.enter(key[0])) {
        if (other)
          traverse(k, child[0], depth, mode);
        else
          traverse(child[0], o, depth, mode);
      }
      if (!mode.enter(key[1])) return;
      (other ? o : k) = child[1];
    }
  }
};

// The nearest pair below a squared bound.
struct NearestPairMode {
  static constexpr bool kNearerFirst = true;
  double& bound;
  int& bestA;
  int& bestB;
  double key(const Box3d& fixed, const Box3d& child) const { return child.distanceSq(fixed); }
  bool enter(double k) const { return bound > k; }
  void pair(int r, const Triangle3d& tr, int s, const Triangle3d& ts) {
    const double d = TriangleTriangle3Distance(ts, tr).GetSquared();
    if (d < bound) {
      bound = d;
      bestA = r;
      bestB = s;
    }
  }
};

// Every pair of triangles in leaves whose boxes overlap.
template <class Pair>
struct CandidatePairMode {
  static constexpr bool kNearerFirst = false;
  Pair& onPair;
  double key(const Box3d& fixed, const Box3d& child) const { return fixed.intersects(child) ? 0 : 1; }
  bool enter(double k) const { return k == 0; }
  void pair(int r, const Triangle3d& tr, int s, const Triangle3d& ts) { onPair(r, tr, s, ts); }
};

}  // namespace wold::treequery

// Definitions of the shared queries; a tree's .cpp includes this header and
// instantiates them for itself.
namespace wold {

template <class Tree>
FaceId TriangleBoxTree<Tree>::FindNearestTriangle(const Vector3d& p, double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  return FindNearestTriangleWithDistSqr(p, bound, maxDist);
}

template <class Tree>
FaceId TriangleBoxTree<Tree>::FindNearestTriangleWithDistSqr(const Vector3d& p, double& distSqr,
                                                            double maxDist) const {
  const auto src = self().source();
  distSqr = treequery::nearestBound(maxDist);
  const int item = treequery::nearestItem(*this, src, p, distSqr);
  return item < 0 ? FaceId() : src.face(item);
}

template <class Tree>
VertId TriangleBoxTree<Tree>::FindNearestVertex(const Vector3d& p, double maxDist) const {
  return treequery::nearestVertex(*this, self().source(), p, treequery::nearestBound(maxDist));
}

template <class Tree>
FaceId TriangleBoxTree<Tree>::FindNearestHitTriangle(const Ray3d& ray, double maxDist) const {
  const auto src = self().source();
  double bound = treequery::rayBound(maxDist, DBL_MAX);
  const int item = treequery::nearestHitItem(*this, src, ray, bound);
  return item < 0 ? FaceId() : src.face(item);
}

template <class Tree>
bool TriangleBoxTree<Tree>::RaycastHit(const Ray3d& ray, RaycastHitInfo3d& hit, double maxDist) const {
  const auto src = self().source();
  double bound = treequery::rayBound(maxDist, FLT_MAX);
  const int item = treequery::nearestHitItem(*this, src, ray, bound);
  Triangle3d t;
  if (item < 0 || !src.corners(item, t)) return false;
  return raycastTriangle(ray, t, src.face(item), src.verts(item), t.normal(), hit);
}

template <class Tree>
bool TriangleBoxTree<Tree>::RaycastHit(const Vector3d& origin, const Vector3d& direction, RaycastHitInfo3d& hit,
                                       double maxDist) const {
  return RaycastHit(Ray3d(origin, direction), hit, maxDist);
}

template <class Tree>
int TriangleBoxTree<Tree>::FindAllHitTriangles(const Ray3d& ray, std::vector<FaceId>& hits, double maxDist) const {
  return treequery::allHits(*this, self().source(), ray, treequery::rayBound(maxDist, FLT_MAX), hits);
}

template <class Tree>
int TriangleBoxTree<Tree>::FindAllHitTriangles(const Ray3d& ray, double maxDist) const {
  std::vector<FaceId> hits;
  return FindAllHitTriangles(ray, hits, maxDist);
}

template <class Tree>
bool TriangleBoxTree<Tree>::IsInside(const Vector3d& p) const {
  return FindAllHitTriangles(Ray3d(p, treequery::kInsideDirection), DBL_MAX) % 2 == 1;
}

template <class Tree>
int TriangleBoxTree<Tree>::FindTrianglesWithDistSqr(const Vector3d& p, double distSqr,
                                                    std::vector<FaceId>& faces) const {
  return treequery::facesWithin(*this, self().source(), p, distSqr, faces);
}

template <class Tree>
int TriangleBoxTree<Tree>::FindVeticesWithDistSqr(const Vector3d& p, double distSqr,
                                                   std::vector<VertId>& verts) const {
  return treequery::verticesWithin(*this, self().source(), p, distSqr, verts);
}

template <class Tree>
void TriangleBoxTree<Tree>::nearestItems(const Tree& other, const PointTransform& transform, double& bound,
                                         int& mine, int& theirs) const {
  mine = theirs = -1;
  if (GetRoot() < 0 || other.GetRoot() < 0) return;
  const auto a = self().source(), b = other.source();
  const treequery::PairSearch<decltype(a), decltype(b)> search{*this, a, other, b, transform};
  treequery::NearestPairMode mode{bound, mine, theirs};
  search.traverse(GetRoot(), other.GetRoot(), 0, mode);
}

template <class Tree>
typename TriangleTreeNodes::IntersectionsQueryResult TriangleBoxTree<Tree>::FindAllIntersections(
    const Tree& other, const PointTransform& transform) const {
  IntersectionsQueryResult result;
  if (GetRoot() < 0 || other.GetRoot() < 0) return result;
  const auto a = self().source(), b = other.source();
  const treequery::PairSearch<decltype(a), decltype(b)> search{*this, a, other, b, transform};
  auto onPair = [&](int r, const Triangle3d& tr, int s, const Triangle3d& ts) {
    addIntersection(result, a.face(r), b.face(s), tr, ts);
  };
  treequery::CandidatePairMode<decltype(onPair)> mode{onPair};
  search.traverse(GetRoot(), other.GetRoot(), 0, mode);
  return result;
}

template <class Tree>
int TriangleBoxTree<Tree>::projectItem(const Vector3d& p, Vector3d& closest, Vector3d& weights) const {
  const auto src = self().source();
  double bound = DBL_MAX;
  const int item = treequery::nearestItem(*this, src, p, bound);
  Triangle3d t;
  if (item < 0 || !src.corners(item, t)) return -1;
  trianglePointSquaredDistance(t[0], t[1], t[2], p, closest, weights);
  return item;
}

}  // namespace wold
