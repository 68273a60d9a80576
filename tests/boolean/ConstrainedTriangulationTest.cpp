#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Tessel/boolean/ConstrainedTriangulation.h"

using namespace wold;
using namespace wold::alg;

namespace {

struct FaceCase {
  std::string name;
  std::vector<Vector2d> cuts;  // points 3.. (0, 1, 2 are the corners)
  std::array<std::vector<int>, 3> sides;
  std::vector<std::pair<int, int>> inner;  // the contour constraints
};

std::vector<Vector2d> pointsOf(const FaceCase& c) {
  std::vector<Vector2d> p{{0, 0}, {1, 0}, {0, 1}};
  p.insert(p.end(), c.cuts.begin(), c.cuts.end());
  return p;
}

std::vector<std::pair<int, int>> constraintsOf(const FaceCase& c) {
  std::vector<std::pair<int, int>> out = c.inner;
  for (const std::vector<int>& side : c.sides)
    for (size_t i = 0; i + 1 < side.size(); ++i) out.push_back({side[i], side[i + 1]});
  return out;
}

// The triangles tile a disk bounded by the sides: every directed edge once,
// side edges without twin, every other edge with its twin, every point used
// and every constraint an edge.
std::string tilingError(const FaceCase& c, const std::vector<std::array<int, 3>>& triangles) {
  std::set<std::pair<int, int>> directed, boundary;
  std::set<int> used;
  for (const auto& t : triangles)
    for (int k = 0; k < 3; ++k) {
      used.insert(t[size_t(k)]);
      if (!directed.insert({t[size_t(k)], t[size_t((k + 1) % 3)]}).second) return "an edge is used twice one way";
    }
  for (const std::vector<int>& side : c.sides)
    for (size_t i = 0; i + 1 < side.size(); ++i) boundary.insert({side[i], side[i + 1]});
  for (const auto& [a, b] : directed) {
    const bool twin = directed.count({b, a}) > 0;
    if (boundary.count({a, b}) ? twin : !twin) return "edge " + std::to_string(a) + "-" + std::to_string(b);
  }
  for (const auto& [a, b] : constraintsOf(c))
    if (!directed.count({a, b}) && !directed.count({b, a})) return "constraint missing";
  if (used.size() != pointsOf(c).size()) return "a point is not used";
  return "";
}

}  // namespace

// Where two meshes share positions, cut points land on a corner or on one
// another; the pieces are still sound and must be triangulated.
TEST(TriangulateFacePieces, CutPointsOnOneAnotherStillTileTheFace) {
  const std::vector<FaceCase> cases{
      {"a contour through corner 0",
       {{0, 0}, {0, 0}, {0, 0}},
       {{{0, 3, 1}, {1, 2}, {2, 4, 0}}},
       {{3, 5}, {5, 4}}},
      {"two nested contours through corner 0",
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
       {{{0, 3, 4, 1}, {1, 2}, {2, 5, 6, 0}}},
       {{3, 7}, {7, 6}, {4, 8}, {8, 5}}},
      {"a contour that leaves and enters one side at one point",
       {{0.5, 0}, {0.5, 0}, {0.5, 0}},
       {{{0, 3, 4, 1}, {1, 2}, {2, 0}}},
       {{3, 5}, {5, 4}}},
      {"a contour a rounding error off a corner",
       {{1e-12, 0}, {0, 1e-12}, {-1e-13, 2e-13}, {3e-13, -1e-13}},
       {{{0, 3, 1}, {1, 2}, {2, 4, 0}}},
       {{3, 5}, {5, 6}, {6, 4}}},
      // From a real arch: the cut points beside corner 2 are rounded past
      // it, so the corner lies on the wrong side of the chord. The whole
      // triangulates without an error but turns a piece over.
      {"a chord cutting off a corner that rounding puts beyond it",
       {{1e-7, 1 + 2e-7}, {-3e-7, 1 - 1e-7}},
       {{{0, 1}, {1, 3, 2}, {2, 4, 0}}},
       {{3, 4}}},
      // An open end inside the face goes with the piece that holds it.
      {"a folded corner beside a contour that ends inside the face",
       {{1e-7, 1 + 2e-7}, {-3e-7, 1 - 1e-7}, {0.5, 0}, {0.5, 0.2}},
       {{{0, 5, 1}, {1, 3, 2}, {2, 4, 0}}},
       {{3, 4}, {5, 6}}},
      // The chord's two ends lie on the pieces of both its sides; a cut
      // between them made in each piece would be one edge of four faces.
      {"a chord through coincident points between two sides",
       {{0.5, 0.5}, {0, 0.5}, {0.25, 0.5}, {0.25, 0.5}},
       {{{0, 1}, {1, 3, 2}, {2, 4, 0}}},
       {{3, 5}, {5, 6}, {6, 4}}},
  };
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = triangulateConstrained(pointsOf(c), constraintsOf(c));
    EXPECT_TRUE(!whole || tilingError(c, *whole) != "");
    const auto triangles = triangulateFacePieces(pointsOf(c), constraintsOf(c), c.sides);
    ASSERT_TRUE(triangles) << triangles.error();
    EXPECT_EQ(tilingError(c, *triangles), "");
  }
}

TEST(TriangulateFacePieces, TilesSoundPiecesAndRefusesRealCrossings) {
  const FaceCase sound{"", {{0.5, 0}, {0, 0.5}, {0.5, 0.5}, {0.3, 0.3}},
                       {{{0, 3, 1}, {1, 5, 2}, {2, 4, 0}}}, {{3, 4}, {5, 6}, {6, 2}}};
  const auto pieces = triangulateFacePieces(pointsOf(sound), constraintsOf(sound), sound.sides);
  ASSERT_TRUE(pieces) << pieces.error();
  EXPECT_EQ(tilingError(sound, *pieces), "");

  // Contours that cross far from any point are a bad cut, not rounding.
  const FaceCase crossing{"", {{0.5, 0}, {0.2, 0}, {0.5, 0.5}, {0, 0.5}},
                          {{{0, 4, 3, 1}, {1, 5, 2}, {2, 6, 0}}}, {{3, 6}, {4, 5}}};
  const auto refused = triangulateFacePieces(pointsOf(crossing), constraintsOf(crossing), crossing.sides);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Unauthorized intersections of constraints");
}
