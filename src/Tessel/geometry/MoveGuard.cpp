#include "Tessel/geometry/MoveGuard.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <tbb/enumerable_thread_specific.h>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/AABBTreeMaker.h"
#include "Tessel/geometry/TriangleCollision.h"
#include "Tessel/math/Box3.h"

namespace wold {

namespace {

// The turn-over rule of the fold tests: cross products below this share of
// the squared edge scale are degenerate.
constexpr double kDegenerate = 1e-12;

bool degenerate(const Vector3d& n, double scaleSq) { return n.lengthSq() <= kDegenerate * kDegenerate * scaleSq * scaleSq; }

double scaleSqOf(const Vector3d (&p)[3]) {
  return std::max({distanceSq(p[0], p[1]), distanceSq(p[1], p[2]), distanceSq(p[2], p[0])});
}

Vector3d normalOf(const Vector3d (&p)[3]) { return cross(p[1] - p[0], p[2] - p[0]); }

bool turnedOver(const Vector3d (&was)[3], const Vector3d (&now)[3]) {
  const double scaleSq = std::max(scaleSqOf(was), scaleSqOf(now));
  const Vector3d before = normalOf(was), after = normalOf(now);
  if (degenerate(before, scaleSq)) return false;
  return dot(before, after) <= 0 || degenerate(after, scaleSq);
}

Box3d boxOf(const Vector3d (&p)[3]) {
  Box3d b;
  for (const Vector3d& q : p) b.include(q);
  return b;
}

// Widened by a few units in the last place, so a flat face's box has volume
// and touching boxes still meet.
Box3d widened(Box3d b) {
  for (int k = 0; k < 3; ++k) {
    const double pad = 4 * DBL_EPSILON * std::max(std::abs(b.min[k]), std::abs(b.max[k])) + DBL_MIN;
    b.min[k] -= pad;
    b.max[k] += pad;
  }
  return b;
}

}  // namespace

int MoveGuard::undo(Tessel& mesh) const {
  // A few halvings keep most of a step that only went too far; after them the
  // vertex goes back, which ends the loop: a face of old corners is as before.
  constexpr int kHalvings = 4;
  auto before = [&](VertId v) { return VertexSnapshot::before(mesh, v); };
  auto movedNow = [&](VertId v) {
    const int i = slotOf(v);
    return i >= 0 && mesh.Valid(v) && mesh.GetVertex(v) != positions_[size_t(i)];
  };

  bool anyMoved = false;
  for (size_t i = 0; i < verts_.size() && !anyMoved; ++i)
    anyMoved = mesh.Valid(verts_[i]) && mesh.GetVertex(verts_[i]) != positions_[i];
  if (!anyMoved) return 0;

  // Faces with a moved corner are checked first; the tree's boxes hold every
  // face both before and now.
  const FaceBitSet& valid = mesh.GetValidFaces();
  std::vector<FaceId> dirty;
  // In the first round a pair of two dirty faces is tested from the lower id
  // only; the test blames both.
  std::vector<char> firstRound(mesh.RawFaceCount(), 0);
  std::vector<AABBTreeLeaf<FaceTreeTraits>> leaves;
  leaves.reserve(mesh.ValidFaceCount());
  for (const FaceId f : valid) {
    const Index<VertId, 3>& k = mesh.GetFaceVertsUnsafe(f);
    Box3d box;
    bool moved = false;
    for (const VertId v : k) {
      box.include(mesh.GetVertex(v));
      if (slotOf(v) >= 0) {
        const Vector3d was = before(v);
        box.include(was);
        moved = moved || was != mesh.GetVertex(v);
      }
    }
    leaves.push_back({f, widened(box)});
    if (moved) {
      dirty.push_back(f);
      firstRound[size_t(f.id)] = 1;
    }
  }
  if (leaves.empty()) return 0;
  const std::vector<AABBTree::Node> tree = AABBTreeMaker<FaceTreeTraits>(leaves).makeTree();

  auto corners = [&](const Index<VertId, 3>& k, Vector3d (&was)[3], Vector3d (&now)[3]) {
    for (int j = 0; j < 3; ++j) {
      now[j] = mesh.GetVertex(k[j]);
      was[j] = before(k[j]);
    }
  };
  // The faces a check blames: f itself, and the faces it newly passes through.
  tbb::enumerable_thread_specific<std::vector<FaceId>> blamed;
  bool first = true;
  auto check = [&](FaceId f) {
    const Index<VertId, 3>& kf = mesh.GetFaceVertsUnsafe(f);
    Vector3d wasF[3], nowF[3];
    corners(kf, wasF, nowF);
    std::vector<FaceId>& out = blamed.local();
    if (turnedOver(wasF, nowF)) {
      out.push_back(f);
      return;
    }
    const Box3d box = widened(boxOf(nowF));
    int stack[64];
    int size = 0;
    stack[size++] = 0;
    bool hit = false;
    while (size > 0) {
      const AABBTree::Node& n = tree[size_t(stack[--size])];
      if (!n.box.intersects(box)) continue;
      if (!n.leaf()) {
        stack[size++] = n.l;
        stack[size++] = n.r;
        continue;
      }
      const FaceId g = n.leafId();
      if (g == f || (first && g < f && firstRound[size_t(g.id)])) continue;
      const Index<VertId, 3>& kg = mesh.GetFaceVertsUnsafe(g);
      Vector3d wasG[3], nowG[3];
      corners(kg, wasG, nowG);
      if (!boxOf(nowG).intersects(box)) continue;
      if (!alg::detail::trianglesCollide(kf, nowF, kg, nowG)) continue;
      // A pair that passed through each other before the pass is not this
      // pass's doing.
      if (alg::detail::trianglesCollide(kf, wasF, kg, wasG)) continue;
      out.push_back(g);
      hit = true;
    }
    if (hit) out.push_back(f);
  };

  std::vector<int> halved(verts_.size(), 0);
  std::vector<char> pulled(verts_.size(), 0), pulledThisRound(verts_.size(), 0);
  std::vector<FaceId> bad;
  std::vector<VertId> moving;
  while (!dirty.empty()) {
    for (auto& list : blamed) list.clear();
    Parallel::For(size_t(0), dirty.size(), Parallel::CallSimplyMaker{}, [&](size_t i) { check(dirty[i]); });
    first = false;
    bad.clear();
    for (const auto& list : blamed) bad.insert(bad.end(), list.begin(), list.end());
    // The same pulls whatever the thread count.
    std::sort(bad.begin(), bad.end());
    bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
    moving.clear();
    for (const FaceId f : bad)
      for (const VertId v : mesh.GetFaceVertsUnsafe(f)) {
        if (!movedNow(v)) continue;
        const size_t i = size_t(slotOf(v));
        if (pulledThisRound[i]) continue;
        pulledThisRound[i] = 1;
        moving.push_back(v);
      }
    for (const VertId v : moving) {
      const size_t i = size_t(slotOf(v));
      pulledThisRound[i] = 0;
      pulled[i] = 1;
      const Vector3d& was = positions_[i];
      mesh.SetVertex(v, halved[i] < kHalvings ? was + 0.5 * (mesh.GetVertex(v) - was) : was);
      ++halved[i];
    }
    dirty.clear();
    for (const VertId v : moving)
      for (const FaceId f : mesh.VertexFaceIter(v)) dirty.push_back(f);
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  }
  return int(std::count(pulled.begin(), pulled.end(), char(1)));
}

}  // namespace wold
