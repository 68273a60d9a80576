#include "Tessel/boolean/SelfCollidingTriangles.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

#include "Tessel/boolean/BoxPairDescent.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/CanceledError.h"

namespace wold::alg {

namespace {

using Node = AABBTree::Node;

template <class LeafFn, class BoxFn>
void traverseSelf(const std::vector<Node>& nodes, std::vector<NodePair>& work, std::vector<NodePair>& next,
                  LeafFn&& onLeafPair, BoxFn&& onBoxPair) {
  while (!work.empty()) {
    const NodePair p = work.back();
    work.pop_back();
    const Node& g = nodes[size_t(p[0].id)];
    if (p[0] == p[1]) {
      if (g.leaf()) continue;
      next.push_back({NodeId(g.l), NodeId(g.l)});
      next.push_back({NodeId(g.r), NodeId(g.r)});
      next.push_back({NodeId(g.l), NodeId(g.r)});
      continue;
    }
    const Node& h = nodes[size_t(p[1].id)];
    if (onBoxPair(g.box, h.box) == Processing::Stop) continue;
    if (g.leaf() && h.leaf()) {
      if (onLeafPair(p) == Processing::Stop) return;
      continue;
    }
    pushDescent(next, p, g, h);
  }
}

Processing separatedBoxes(const Box3d& a, const Box3d& b) {
  return a.intersects(b) ? Processing::Continue : Processing::Stop;
}

// (a - d) . ((b - d) x (c - d)) in plain doubles.
double orientD(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return dot(a - d, cross(b - d, c - d));
}

// orientD of d against the plane of (a, b, c), 0 when d is off that plane by
// less than rounding can tell: coplanar faces (a split's collinear corners on
// a tilted flat region) must not collide by the noise of their last bits.
double sideOfPlane(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const double o = orientD(a, b, c, d);
  const double scale = (a - d).length() * (b - d).length() * (c - d).length();
  return std::abs(o) <= 1e-12 * scale ? 0.0 : o;
}

bool segmentCrossesTriangle(const Vector3d& s, const Vector3d& t, const Vector3d& p, const Vector3d& q,
                            const Vector3d& r) {
  if (sideOfPlane(p, q, r, s) * sideOfPlane(p, q, r, t) >= 0) return false;
  const double B = orientD(s, q, r, t), A = orientD(s, p, q, t);
  if (B * A <= 0) return false;
  const double C = orientD(s, r, p, t);
  return C * B > 0 && C * A > 0;
}

bool oneSide(double dp, double dq, double dr) { return dq * dp >= 0 && dr * dp >= 0 && dr * dq >= 0; }

// The separating-plane check over the six edges of both triangles.
bool separatedByEdgePlane(const Vector3d (&a)[3], const Vector3d (&b)[3]) {
  const Vector3d dir = (a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2]);
  auto separates = [&](const Vector3d (&s)[3], const Vector3d (&o)[3], int k) {
    const Vector3d& O = s[k];
    const Vector3d& P = s[(k + 1) % 3];
    const Vector3d& Q = s[(k + 2) % 3];
    const Vector3d e = (P - O).normalized();
    const Vector3d n = (dir - dot(dir, e) * e).normalized();
    const double v = dot(Q - O, n);
    return dot(o[0] - O, n) * v < 0 && dot(o[1] - O, n) * v < 0 && dot(o[2] - O, n) * v < 0;
  };
  for (int k = 0; k < 3; ++k)
    if (separates(a, b, k)) return true;
  for (int k = 0; k < 3; ++k)
    if (separates(b, a, k)) return true;
  return false;
}

bool trianglesIntersect(const Vector3d (&t1)[3], const Vector3d (&t2)[3]) {
  Vector3d p1 = t1[0], q1 = t1[1], r1 = t1[2], p2 = t2[0], q2 = t2[1], r2 = t2[2];
  const double dp2 = sideOfPlane(p1, q1, r1, p2), dq2 = sideOfPlane(p1, q1, r1, q2), dr2 = sideOfPlane(p1, q1, r1, r2);
  if (oneSide(dp2, dq2, dr2)) return false;
  const double dp1 = sideOfPlane(p2, q2, r2, p1), dq1 = sideOfPlane(p2, q2, r2, q1), dr1 = sideOfPlane(p2, q2, r2, r1);
  if (oneSide(dp1, dq1, dr1)) return false;
  if (dq2 * dp2 >= 0)
    std::swap(p2, r2);
  else if (dr2 * dp2 >= 0)
    std::swap(p2, q2);
  if (dq1 * dp1 >= 0)
    std::swap(p1, r1);
  else if (dr1 * dp1 >= 0)
    std::swap(p1, q1);
  const double Z = orientD(p1, q1, p2, r2), M = orientD(p1, q1, p2, q2), O = orientD(p1, r1, p2, q2),
               K = orientD(p1, r1, p2, r2);
  const bool meet = Z * M < 0 || O * M < 0 || (Z == 0 && O == 0) || K * O < 0 || K * Z < 0 || (M == 0 && K == 0);
  return meet && !separatedByEdgePlane(t1, t2);
}

bool facesCollide(const Tessel& mesh, const FaceBitSet* region, FaceId f1, FaceId f2) {
  if (region && (!region->test(f1) || !region->test(f2))) return false;
  for (const HEdgeId h : mesh.HETriangleEdges(f1))
    if (mesh.HERight(h) == f2) return false;
  const Index<VertId, 3> c = mesh.GetFaceVerts(f1), d = mesh.GetFaceVerts(f2);
  const Vector3d pc[3] = {mesh.GetVertex(c[0]), mesh.GetVertex(c[1]), mesh.GetVertex(c[2])};
  const Vector3d pd[3] = {mesh.GetVertex(d[0]), mesh.GetVertex(d[1]), mesh.GetVertex(d[2])};
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      if (c[j] == d[k])
        return segmentCrossesTriangle(pd[(k + 1) % 3], pd[(k + 2) % 3], pc[0], pc[1], pc[2]) ||
               segmentCrossesTriangle(pc[(j + 1) % 3], pc[(j + 2) % 3], pd[0], pd[1], pd[2]);
  return trianglesIntersect(pc, pd);
}

}  // namespace

void traverseSelfBoxPairs(const AABBTree& tree, std::vector<NodePair>& work, std::vector<NodePair>& next,
                          std::function<Processing(const NodePair&)> onLeafPair,
                          std::function<Processing(const Box3d&, const Box3d&)> onBoxPair) {
  traverseSelf(tree.nodes(), work, next, onLeafPair, onBoxPair);
}

namespace {

tl::expected<bool, std::string> searchSelfCollisions(const RegionMesh<FaceTag>& mp, std::vector<FacePair>* outPairs,
                                                     const ProgressFn& progress) {
  const Tessel& mesh = *mp.mesh;
  const AABBTree& tree = mesh.GetAlgAABBTree(true);
  if (tree.empty()) return false;
  const std::vector<Node>& nodes = tree.nodes();

  const ProgressFn sp1 = subprogress(progress, 0.0f, 0.08f);
  std::vector<NodePair> current{{NodeId(0), NodeId(0)}}, next, leaves;
  auto keepLeafPair = [&](const NodePair& p) {
    leaves.push_back(p);
    return Processing::Continue;
  };
  for (int level = 0; level < kSequentialLevels && !current.empty() && current.size() < kEnoughPendingPairs; ++level) {
    traverseSelf(nodes, current, next, keepLeafPair, separatedBoxes);
    std::swap(current, next);
    if (sp1 && !sp1(float(level) * 0.0625f)) return canceledError();
  }
  current.insert(current.end(), leaves.begin(), leaves.end());
  const std::vector<NodePair>& pending = current;

  const ProgressFn sp2 = subprogress(progress, 0.08f, 0.92f);
  std::vector<std::vector<FacePair>> slots(pending.size());
  std::atomic<bool> found{false};
  const FaceBitSet* region = mp.region;
  auto body = [&](size_t k) {
    if (!outPairs && found.load(std::memory_order_relaxed)) return;
    std::vector<NodePair> stack{pending[k]};
    std::vector<FacePair>& slot = slots[k];
    auto testFaces = [&](const NodePair& p) {
      const FaceId f1 = nodes[size_t(p[0].id)].leafId(), f2 = nodes[size_t(p[1].id)].leafId();
      if (!facesCollide(mesh, region, f1, f2)) return Processing::Continue;
      slot.push_back({f1, f2});
      if (outPairs) return Processing::Continue;
      found.store(true, std::memory_order_relaxed);
      return Processing::Stop;
    };
    traverseSelf(nodes, stack, stack, testFaces, separatedBoxes);
  };
  const bool finished = Parallel::For(size_t(0), pending.size(), Parallel::CallSimplyMaker{}, body, sp2, 1);

  size_t total = 0;
  for (const auto& s : slots) total += s.size();
  if (!outPairs && total > 0) return true;
  if (!finished) return canceledError();
  if (sp2 && !sp2(1.0f)) return canceledError();
  // The last check comes before the append, so a stop leaves the list as it was.
  if (progress && !progress(1.0f)) return canceledError();
  if (outPairs) {
    outPairs->reserve(outPairs->size() + total);
    for (const auto& s : slots) outPairs->insert(outPairs->end(), s.begin(), s.end());
  }
  return total > 0;
}

}  // namespace

tl::expected<bool, std::string> findSelfCollidingTriangles(const RegionMesh<FaceTag>& mp,
                                                          std::vector<FacePair>* outPairs, ProgressFn progress) {
  try {
    return searchSelfCollisions(mp, outPairs, progress);
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

tl::expected<std::vector<FacePair>, std::string> findSelfCollidingTrianglePairs(const RegionMesh<FaceTag>& mp,
                                                                                 ProgressFn progress) {
  std::vector<FacePair> pairs;
  const auto r = findSelfCollidingTriangles(mp, &pairs, std::move(progress));
  if (!r) return tl::unexpected(r.error());
  return pairs;
}

bool trianglesCollide(const Index<VertId, 3>& a, const Vector3d (&pa)[3], const Index<VertId, 3>& b,
                      const Vector3d (&pb)[3]) {
  int shared = 0, j0 = 0, k0 = 0;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      if (a[j] == b[k]) {
        ++shared;
        j0 = j;
        k0 = k;
      }
  if (shared >= 2) return false;
  if (shared == 1)
    return segmentCrossesTriangle(pb[(k0 + 1) % 3], pb[(k0 + 2) % 3], pa[0], pa[1], pa[2]) ||
           segmentCrossesTriangle(pa[(j0 + 1) % 3], pa[(j0 + 2) % 3], pb[0], pb[1], pb[2]);
  return trianglesIntersect(pa, pb);
}

tl::expected<FaceBitSet, std::string> findSelfCollidingFaces(const RegionMesh<FaceTag>& mp, ProgressFn progress) {
  const auto pairs = findSelfCollidingTrianglePairs(mp, std::move(progress));
  if (!pairs) return tl::unexpected(pairs.error());
  FaceBitSet faces;
  for (const FacePair& p : *pairs) {
    faces.setGrowing(p[0], true);
    faces.setGrowing(p[1], true);
  }
  return faces;
}

}  // namespace wold::alg
