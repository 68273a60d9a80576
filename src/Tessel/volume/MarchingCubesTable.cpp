#include "Tessel/volume/MarchingCubesTable.h"

#include <cstddef>
#include <utility>

namespace wold::volume {

namespace {

// The two corners of each edge.
constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The six cell faces, corners counter-clockwise seen from outside the cell.
constexpr int kFaceCorners[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                    {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

int edgeBetween(int a, int b) {
  for (int e = 0; e < 12; ++e)
    if ((kEdgeCorners[e][0] == a && kEdgeCorners[e][1] == b) || (kEdgeCorners[e][0] == b && kEdgeCorners[e][1] == a))
      return e;
  return -1;
}

// The surface of one case as contour loops on the cell faces, fanned into
// triangles. On every face the contour runs from the edge where the walk
// leaves the lower corners to the edge where it last entered them, so a face
// with two diagonal lower corners keeps them apart. The choice depends on the
// face's own four corners only, so two cells sharing a face agree on it and
// the surface closes across cells.
std::vector<int8_t> caseTriangles(int c) {
  auto lower = [c](int corner) { return ((c >> corner) & 1) != 0; };
  int next[12];
  for (int& n : next) n = -1;
  for (const auto& face : kFaceCorners) {
    int exits[4], nExits = 0, order[4];
    for (int j = 0; j < 4; ++j) {
      const int a = face[j], b = face[(j + 1) % 4];
      order[j] = 0;
      if (lower(a) == lower(b)) continue;
      order[j] = lower(a) ? 1 : -1;  // 1 leaves the lower corners, -1 enters them
      if (lower(a)) exits[nExits++] = j;
    }
    for (int k = 0; k < nExits; ++k) {
      const int j = exits[k];
      for (int back = 1; back < 4; ++back) {
        const int i = (j + 4 - back) % 4;
        if (order[i] == -1) {
          next[edgeBetween(face[j], face[(j + 1) % 4])] = edgeBetween(face[i], face[(i + 1) % 4]);
          break;
        }
      }
    }
  }
  std::vector<int8_t> out;
  bool used[12] = {};
  for (int start = 0; start < 12; ++start) {
    if (next[start] < 0 || used[start]) continue;
    std::vector<int> loop;
    for (int e = start; !used[e]; e = next[e]) {
      used[e] = true;
      loop.push_back(e);
    }
    for (std::size_t k = 1; k + 1 < loop.size(); ++k)
      for (int e : {loop[0], loop[k], loop[k + 1]}) out.push_back(int8_t(e));
  }
  return out;
}

const std::array<std::vector<int8_t>, 256> kTable = [] {
  std::array<std::vector<int8_t>, 256> t;
  for (int c = 0; c < 256; ++c) t[c] = caseTriangles(c);
  return t;
}();

}  // namespace

const std::array<std::vector<int8_t>, 256>& triangleTable() { return kTable; }

}  // namespace wold::volume
