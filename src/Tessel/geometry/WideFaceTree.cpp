#include "Tessel/geometry/WideFaceTree.h"

#include <cmath>

#include <tbb/task_group.h>

namespace wold {

namespace {

float below(double v) {
  const float f = float(v);
  return double(f) > v ? std::nextafter(f, -INFINITY) : f;
}

float above(double v) {
  const float f = float(v);
  return double(f) < v ? std::nextafter(f, INFINITY) : f;
}

class Builder {
 public:
  Builder(const std::vector<AABBTree::Node>& binary, detail::ScratchVector<WideFaceTree::Node>& out)
      : binary_(binary), out_(out) {}

  // The wide node of the binary inner node b, at b / 2: no two of them are
  // parent and child, and only a left child follows its parent at once, so
  // no two share a place. Large subtrees are built as tasks.
  void build(int b, int depth) {
    const AABBTree::Node& n = binary_[size_t(b)];
    int slots[4], count = 0;
    for (const int c : {n.l, n.r}) {
      const AABBTree::Node& child = binary_[size_t(c)];
      if (child.leaf()) {
        slots[count++] = c;
      } else {
        slots[count++] = child.l;
        slots[count++] = child.r;
      }
    }
    WideFaceTree::Node& w = out_[size_t(b / 2)];
    int inner[4], innerCount = 0;
    for (int k = 0; k < 4; ++k) {
      if (k >= count) {
        for (int a = 0; a < 3; ++a) {
          w.lo[a][k] = INFINITY;
          w.hi[a][k] = -INFINITY;
        }
        w.child[k] = WideFaceTree::kNone;
        continue;
      }
      const AABBTree::Node& s = binary_[size_t(slots[k])];
      for (int a = 0; a < 3; ++a) {
        w.lo[a][k] = below(s.box.min[a]);
        w.hi[a][k] = above(s.box.max[a]);
      }
      if (s.leaf()) {
        w.child[k] = ~s.leafId().id;
      } else {
        w.child[k] = slots[k] / 2;
        inner[innerCount++] = slots[k];
      }
    }
    if (depth < 4) {
      tbb::task_group group;
      for (int k = 0; k < innerCount; ++k)
        group.run([this, b = inner[k], depth] { build(b, depth + 1); });
      group.wait();
    } else {
      for (int k = 0; k < innerCount; ++k) build(inner[k], depth + 1);
    }
  }

 private:
  const std::vector<AABBTree::Node>& binary_;
  detail::ScratchVector<WideFaceTree::Node>& out_;
};

}  // namespace

WideFaceTree::WideFaceTree(const AABBTree& tree) {
  const std::vector<AABBTree::Node>& binary = tree.nodes();
  if (binary.empty()) return;
  if (binary[0].leaf()) {
    Node root;
    for (int k = 0; k < 4; ++k) {
      for (int a = 0; a < 3; ++a) {
        root.lo[a][k] = k == 0 ? below(binary[0].box.min[a]) : INFINITY;
        root.hi[a][k] = k == 0 ? above(binary[0].box.max[a]) : -INFINITY;
      }
      root.child[k] = k == 0 ? ~binary[0].leafId().id : kNone;
    }
    nodes_.push_back(root);
    return;
  }
  // Places no wide node takes are left unset: nothing leads to them.
  nodes_ = detail::scratchVector<Node>(binary.size() / 2 + 1);
  Builder(binary, nodes_).build(0, 0);
}

}  // namespace wold
