#include <algorithm>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Tessel/geometry/TriangleCollision.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/repair/HolePatch.h"

namespace wold::alg::detail {

namespace {

// Pairs beyond which a tree over the patch pays for itself over testing
// every patch triangle against every face near it.
constexpr double kBruteForcePairs = 1e5;
constexpr int kFacesPerTask = 4096;
constexpr int kPatchLeaf = 4;

struct Corners {
  VertId ids[3];
  Vector3d pos[3];
  Box3d box;
};

Corners corners(const Tessel& mesh, VertId a, VertId b, VertId c) {
  Corners t{{a, b, c}, {mesh.GetVertex(a), mesh.GetVertex(b), mesh.GetVertex(c)}, {}};
  for (const Vector3d& p : t.pos) t.box.include(p);
  return t;
}

Corners faceCorners(const Tessel& mesh, FaceId f) {
  const Index<VertId, 3> c = mesh.GetFaceVerts(f);
  return corners(mesh, c[0], c[1], c[2]);
}

int sharedCorners(const Corners& s, const Corners& t) {
  int shared = 0;
  for (VertId a : s.ids)
    for (VertId b : t.ids) shared += a == b;
  return shared;
}

bool collide(const Corners& s, const Corners& t) {
  if (!s.box.intersects(t.box) || sharedCorners(s, t) >= 2) return false;
  return cornersCollide(s.ids, s.pos, t.ids, t.pos);
}

// A box tree over the patch's triangles, for patches with many faces near
// them: each such face then meets only the few triangles it may touch.
class PatchTree {
 public:
  explicit PatchTree(const std::vector<Corners>& tris) : tris_(tris) {
    order_.resize(tris.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = int(i);
    if (!order_.empty()) build(0, int(order_.size()));
  }

  // Calls f(i) for every patch triangle i whose box meets b.
  template <class F>
  void query(const Box3d& b, F&& f) const {
    if (nodes_.empty()) return;
    int stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[size_t(stack[--top])];
      if (!node.box.intersects(b)) continue;
      if (node.count > 0) {
        for (int k = node.first; k < node.first + node.count; ++k)
          if (tris_[size_t(order_[size_t(k)])].box.intersects(b)) f(size_t(order_[size_t(k)]));
      } else {
        stack[top++] = node.left;
        stack[top++] = node.right;
      }
    }
  }

 private:
  struct Node {
    Box3d box;
    int first = 0, count = 0, left = 0, right = 0;
  };

  // Median split on the widest axis of the centres: depth stays near
  // log2 of the patch size, well within the query's stack.
  int build(int first, int last) {
    const int index = int(nodes_.size());
    nodes_.emplace_back();
    Box3d box, centres;
    for (int k = first; k < last; ++k) {
      const Box3d& t = tris_[size_t(order_[size_t(k)])].box;
      box.include(t);
      centres.include(t.center());
    }
    nodes_[size_t(index)].box = box;
    if (last - first <= kPatchLeaf) {
      nodes_[size_t(index)].first = first;
      nodes_[size_t(index)].count = last - first;
      return index;
    }
    const Vector3d extent = centres.size();
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
    const int mid = (first + last) / 2;
    std::nth_element(order_.begin() + first, order_.begin() + mid, order_.begin() + last, [&](int a, int b) {
      return tris_[size_t(a)].box.center()[axis] < tris_[size_t(b)].box.center()[axis];
    });
    const int left = build(first, mid), right = build(mid, last);
    nodes_[size_t(index)].left = left;
    nodes_[size_t(index)].right = right;
    return index;
  }

  const std::vector<Corners>& tris_;
  std::vector<int> order_;
  std::vector<Node> nodes_;
};

class Check final : public HolePatchCheck {
 public:
  // With the mesh's face tree current, the patch's triangles walk it; else
  // the faces whose boxes meet `box` are gathered once, first marking each
  // vertex by the sides of the box it lies beyond, so a face whose corners
  // all lie beyond one side is passed over without its corners' positions.
  Check(const Tessel& mesh, const Box3d& box) : mesh_(mesh) {
    if (mesh.HasCurrentAlgAABBTree()) {
      tree_ = &mesh.GetAlgAABBTree(false);
      return;
    }
    const VertPositions& points = mesh.VertRecords();
    const int verts = int(std::min(points.size(), mesh.RawVertexCount()));
    std::vector<unsigned char> beyond(size_t(verts), 0);
    tbb::parallel_for(tbb::blocked_range<int>(0, verts, kFacesPerTask), [&](const tbb::blocked_range<int>& r) {
      for (int v = r.begin(); v < r.end(); ++v) {
        const Vector3d& p = points[VertId(v)];
        beyond[size_t(v)] = static_cast<unsigned char>((p.x < box.min.x) | (p.x > box.max.x) << 1 |
                                                       (p.y < box.min.y) << 2 | (p.y > box.max.y) << 3 |
                                                       (p.z < box.min.z) << 4 | (p.z > box.max.z) << 5);
      }
    });
    const int faces = int(mesh.RawFaceCount());
    std::vector<std::vector<Corners>> parts(size_t((faces + kFacesPerTask - 1) / kFacesPerTask));
    tbb::parallel_for(size_t(0), parts.size(), [&](size_t part) {
      const int end = std::min(faces, int(part + 1) * kFacesPerTask);
      for (int f = int(part) * kFacesPerTask; f < end; ++f) {
        if (!mesh.Valid(FaceId(f))) continue;
        const Index<VertId, 3> c = mesh.GetFaceVerts(FaceId(f));
        const auto side = [&](VertId v) { return v.id >= 0 && v.id < verts ? beyond[size_t(v.id)] : 0; };
        if (side(c[0]) & side(c[1]) & side(c[2])) continue;
        if (Corners t = corners(mesh, c[0], c[1], c[2]); t.box.intersects(box)) parts[part].push_back(t);
      }
    });
    for (auto& p : parts) near_.insert(near_.end(), p.begin(), p.end());
  }

  bool collides(const std::vector<PatchTriangle>& patch, std::vector<char>* colliding) const override {
    std::vector<Corners> tris;
    tris.reserve(patch.size());
    for (const PatchTriangle& t : patch) tris.push_back(corners(mesh_, t[0], t[1], t[2]));
    return collidesCorners(tris, colliding);
  }

  bool fanCollides(const std::vector<VertId>& rim, const Vector3d& centre) const override {
    // The centre is no vertex of the mesh: an id no mesh vertex has.
    const VertId c(-2);
    std::vector<Corners> tris;
    tris.reserve(rim.size());
    for (size_t i = 0; i < rim.size(); ++i) {
      const VertId a = rim[i], b = rim[(i + 1) % rim.size()];
      Corners t{{a, b, c}, {mesh_.GetVertex(a), mesh_.GetVertex(b), centre}, {}};
      for (const Vector3d& p : t.pos) t.box.include(p);
      tris.push_back(t);
    }
    return collidesCorners(tris, nullptr);
  }

 private:
  bool collidesCorners(const std::vector<Corners>& tris, std::vector<char>* colliding) const {
    const size_t count = tris.size();
    const bool all = colliding != nullptr;
    std::atomic<bool> found{false};
    // Each flag is one atomic byte; several threads may set the same one.
    std::vector<std::atomic<char>> flags(all ? count : 0);
    auto stop = [&] { return !all && found.load(std::memory_order_relaxed); };
    auto mark = [&](size_t t) {
      found.store(true, std::memory_order_relaxed);
      if (all) flags[t].store(1, std::memory_order_relaxed);
    };

    // The patch against itself, swept along x.
    std::vector<int> order(tris.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return tris[size_t(a)].box.min.x < tris[size_t(b)].box.min.x; });
    tbb::parallel_for(size_t(0), order.size(), [&](size_t i) {
      const Corners& s = tris[size_t(order[i])];
      for (size_t j = i + 1; j < order.size() && !stop(); ++j) {
        const Corners& t = tris[size_t(order[j])];
        if (t.box.min.x > s.box.max.x) break;
        if (collide(s, t)) {
          mark(size_t(order[i]));
          mark(size_t(order[j]));
        }
      }
    });

    // The patch against the surface.
    if (!stop()) {
      if (!tree_ && double(near_.size()) * double(tris.size()) <= kBruteForcePairs) {
        tbb::parallel_for(size_t(0), near_.size(), [&](size_t q) {
          for (size_t i = 0; i < tris.size() && !stop(); ++i)
            if (collide(tris[i], near_[q])) mark(i);
        });
      } else if (!tree_) {
        const PatchTree patchTree(tris);
        tbb::parallel_for(size_t(0), near_.size(), [&](size_t q) {
          if (stop()) return;
          patchTree.query(near_[q].box, [&](size_t i) {
            if (collide(tris[i], near_[q])) mark(i);
          });
        });
      } else if (const auto& nodes = tree_->nodes(); !nodes.empty()) {
        tbb::parallel_for(size_t(0), tris.size(), [&](size_t i) {
          std::vector<int> stack{0};
          while (!stack.empty() && !stop()) {
            const auto& node = nodes[size_t(stack.back())];
            stack.pop_back();
            if (!node.box.intersects(tris[i].box)) continue;
            if (!node.leaf()) {
              stack.push_back(node.l);
              stack.push_back(node.r);
            } else if (collide(tris[i], faceCorners(mesh_, node.leafId()))) {
              mark(i);
              break;
            }
          }
        });
      }
    }
    if (all) {
      colliding->assign(count, 0);
      for (size_t t = 0; t < count; ++t) (*colliding)[t] = flags[t].load(std::memory_order_relaxed);
    }
    return found.load();
  }

  const Tessel& mesh_;
  // The mesh's face tree when it was current, else the faces near the box.
  const AABBTree* tree_ = nullptr;
  std::vector<Corners> near_;
};

}  // namespace

std::unique_ptr<HolePatchCheck> makeHolePatchCheck(const Tessel& mesh, const Box3d& box) {
  return std::make_unique<Check>(mesh, box);
}

bool holePatchCollides(const Tessel& mesh, const std::vector<PatchTriangle>& patch) {
  Box3d box;
  for (const PatchTriangle& t : patch)
    for (VertId v : t) box.include(mesh.GetVertex(v));
  return Check(mesh, box).collides(patch, nullptr);
}

}  // namespace wold::alg::detail
