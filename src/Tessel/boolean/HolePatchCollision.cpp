#include <algorithm>
#include <atomic>

#include <tbb/parallel_for.h>

#include "Tessel/geometry/TriangleCollision.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/repair/HolePatch.h"

namespace wold::alg::detail {

namespace {

// Pairs beyond which the mesh's face tree pays for itself over a plain walk
// over the faces near the patch.
constexpr double kBruteForcePairs = 2e7;
constexpr int kFacesPerTask = 4096;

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

class Check final : public HolePatchCheck {
 public:
  Check(const Tessel& mesh, const Box3d& box) : mesh_(mesh) {
    const int faces = int(mesh.RawFaceCount());
    std::vector<std::vector<Corners>> parts(size_t((faces + kFacesPerTask - 1) / kFacesPerTask));
    tbb::parallel_for(size_t(0), parts.size(), [&](size_t part) {
      const int end = std::min(faces, int(part + 1) * kFacesPerTask);
      for (int f = int(part) * kFacesPerTask; f < end; ++f)
        if (mesh.Valid(FaceId(f)))
          if (Corners t = faceCorners(mesh, FaceId(f)); t.box.intersects(box)) parts[part].push_back(t);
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
      if (double(near_.size()) * double(tris.size()) <= kBruteForcePairs) {
        tbb::parallel_for(size_t(0), near_.size(), [&](size_t q) {
          for (size_t i = 0; i < tris.size() && !stop(); ++i)
            if (collide(tris[i], near_[q])) mark(i);
        });
      } else if (const auto& nodes = mesh_.GetAlgAABBTree(true).nodes(); !nodes.empty()) {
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
