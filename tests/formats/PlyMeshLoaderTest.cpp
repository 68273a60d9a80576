/*
 * Checks how PLY faces become triangles, both through readPly on texts built in memory and by
 * calling triangulatePolygon directly. Triangles pass through, quadrilaterals split by one fixed
 * pattern, and larger polygons are clipped ear by ear, smallest angle first. The clipping is
 * compared index by index with a slow ring walk kept here as the reference, so the choice between
 * equal angles matters as well as the shape. The remaining tests cover element order, bad indices
 * and inputs that must give no mesh.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "Tessel/formats/PlyMeshLoader.h"
#include "Tessel/math/Vector2.h"
#include "formats/FormatsTestSupport.h"

using namespace wold;
using namespace formatstest;

namespace {

// Builds the header and the rows of both elements separately, because PLY data follows the order
// in which the header declares its elements. With facesFirst both halves are swapped together;
// swapping only one would make the parser read vertex rows as faces.
std::string asciiPly(const std::vector<std::array<float, 3>>& vertices, const std::vector<std::vector<int>>& faces,
                     const std::string& vertexType = "float", bool facesFirst = false,
                     const std::string& listName = "vertex_indices") {
  std::ostringstream vertexHeader, faceHeader, vertexRows, faceRows;
  vertexHeader << "element vertex " << vertices.size() << "\nproperty " << vertexType << " x\nproperty " << vertexType
               << " y\nproperty " << vertexType << " z\n";
  faceHeader << "element face " << faces.size() << "\nproperty list uchar int " << listName << "\n";
  for (const auto& v : vertices) vertexRows << v[0] << " " << v[1] << " " << v[2] << "\n";
  for (const auto& f : faces) {
    faceRows << f.size();
    for (int i : f) faceRows << " " << i;
    faceRows << "\n";
  }
  std::ostringstream out;
  out << "ply\nformat ascii 1.0\n";
  if (facesFirst) out << faceHeader.str() << vertexHeader.str() << "end_header\n" << faceRows.str() << vertexRows.str();
  else out << vertexHeader.str() << faceHeader.str() << "end_header\n" << vertexRows.str() << faceRows.str();
  return out.str();
}

std::optional<TriangleSoup> read(const std::string& bytes) {
  std::istringstream in(bytes);
  return readPly(in);
}

const std::vector<std::array<float, 3>> kCube{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Regular polygon corners in the plane z = 0, counter-clockwise.
std::vector<std::array<float, 3>> ring(int n) {
  std::vector<std::array<float, 3>> v;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    v.push_back({float(std::cos(a)), float(std::sin(a)), 0});
  }
  return v;
}

// The ear clipping as written: walk the ring from the current corner every
// step. Quadratic, for checking the fast form on small polygons.
std::vector<int> naiveClip(const std::vector<Vector2f>& q) {
  const size_t n = q.size();
  std::vector<size_t> next(n), prev(n);
  for (size_t k = 0; k < n; ++k) {
    next[k] = (k + 1) % n;
    prev[k] = (k + n - 1) % n;
  }
  // Angle at corner k, turning from the edge to the next corner towards the edge to the previous
  // one. On a counter-clockwise ring it lies between 0 and pi at a convex corner. A reflex or
  // straight corner gets 10000 instead, so it is chosen only when no convex corner is left.
  auto angle = [&](size_t k) {
    Vector2f d = q[next[k]] - q[k];
    d.normalize();
    const Vector2f e = q[prev[k]] - q[k];
    const float a = std::atan2(cross(d, e), dot(d, e));
    return a > 0 && a < 3.1415927f ? a : 10000.f;
  };
  std::vector<int> out;
  size_t c = 0;
  // Each step removes one corner, so n - 3 steps leave the three corners that the line after the
  // loop emits. A pentagon takes two steps and gives three triangles.
  for (size_t step = 0; step + 3 < n; ++step) {
    size_t best = c;
    float bestAngle = angle(c);
    // The strict comparison below keeps the first of several equal angles, counted from the
    // current corner c. The fast form must break ties in the same way to give the same list.
    for (size_t k = next[c]; k != c; k = next[k])
      if (angle(k) < bestAngle) {
        bestAngle = angle(k);
        best = k;
      }
    out.insert(out.end(), {int(best), int(next[best]), int(prev[best])});
    // Unlinks the ear from the ring. Its own next and prev entries stay as they were, which lets
    // the line after these read next[best].
    next[prev[best]] = next[best];
    prev[next[best]] = prev[best];
    // The walk starts at the same corner until that corner is itself clipped, and this decides
    // which of several equal angles comes first later on.
    if (c == best) c = next[best];
  }
  out.insert(out.end(), {int(c), int(next[c]), int(prev[c])});
  return out;
}

}  // namespace

TEST(PlyMeshLoader, QuadrilateralsSplitByTheFixedPattern) {
  // The six faces of a cube, each a quadrilateral: 8 vertices give 24 floats, and 6 faces of 2
  // triangles give 36 indices.
  const auto soup = read(asciiPly(kCube, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6},
                                          {3, 0, 4, 7}}));
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->positions.size(), 24u);
  ASSERT_EQ(soup->indices.size(), 36u);
  // Row 0 3 2 1 has a = 0, b = 3, c = 2 and d = 1. The pattern is a b d, then c d b, which gives 0
  // 3 1 and 2 1 3.
  EXPECT_EQ(std::vector<int>(soup->indices.begin(), soup->indices.begin() + 6), (std::vector<int>{0, 3, 1, 2, 1, 3}));
}

TEST(PlyMeshLoader, MixedRowsKeepRowOrderAndSkipShortRows) {
  const auto soup = read(asciiPly(ring(6), {{0, 1, 2}, {0, 1, 2, 3, 4}, {0, 1}, {5}, {0, 2, 3, 4}, {0, 1, 2, 3, 4, 5}}));
  ASSERT_TRUE(soup);
  // The rows have 3, 5, 2, 1, 4 and 6 corners. A row of n corners gives n - 2 triangles and rows
  // below three give none, so the sum is 1 + 3 + 0 + 0 + 2 + 4.
  EXPECT_EQ(soup->indices.size(), 3u * (1 + 3 + 2 + 4));
  EXPECT_EQ(std::vector<int>(soup->indices.begin(), soup->indices.begin() + 3), (std::vector<int>{0, 1, 2}));
  // The first two rows fill 3 * (1 + 3) = 12 entries and the two short rows add nothing, so the
  // quadrilateral 0 2 3 4 starts at entry 12.
  EXPECT_EQ(std::vector<int>(soup->indices.begin() + 12, soup->indices.begin() + 18),
            (std::vector<int>{0, 2, 4, 3, 4, 2}));
}

TEST(PlyMeshLoader, NonConvexPolygonsClipConvexCornersFirstAndKeepTheWinding) {
  // An arrow: corner 3 is reflex.
  const std::vector<std::array<float, 3>> arrow{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}};
  const auto soup = read(asciiPly(arrow, {{0, 1, 2, 3, 4}}));
  ASSERT_TRUE(soup);
  ASSERT_EQ(soup->indices.size(), 9u);
  for (size_t t = 0; t < 3; ++t) {
    const auto p = [&](int k) {
      const int i = soup->indices[3 * t + k];
      return Vector2f(arrow[i][0], arrow[i][1]);
    };
    // A negative cross product would mean a flipped triangle. Zero, a triangle without area, is
    // accepted.
    EXPECT_GE(cross(p(1) - p(0), p(2) - p(0)), 0.f) << "triangle " << t;
  }
  EXPECT_NE(soup->indices[0], 3);  // the reflex corner is never the first ear
}

TEST(PlyMeshLoader, FastEarClippingMatchesTheRingWalk) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> jitter(0.6f, 1.4f);
  for (int round = 0; round < 50; ++round) {
    // Sizes run from 5 to 24 corners. Smaller rows are left out because triangles and
    // quadrilaterals do not go through ear clipping.
    const int n = 5 + round % 20;
    std::vector<float> positions;
    std::vector<Vector2f> flat;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * std::numbers::pi * k / n;
      const float r = round % 3 == 0 ? 1.f : jitter(rng);  // regular polygons give many equal angles
      positions.insert(positions.end(), {r * float(std::cos(a)), r * float(std::sin(a)), 0.f});
    }
    std::vector<int> ids(n);
    for (int k = 0; k < n; ++k) ids[k] = k;
    for (int k = 0; k < n; ++k) {
      // The loader's frame: corner 0 at the origin, corner 1 on the first axis.
      const Vector3f p0(positions[0], positions[1], positions[2]);
      // The indices are compared exactly, so the flat coordinates have to follow the loader's
      // arithmetic closely: a different rounding could change which of two nearly equal angles is
      // smaller. Here u is the first axis, w points to the last corner, and v is perpendicular to
      // u in the polygon's plane.
      const Vector3f u = (Vector3f(positions[3], positions[4], positions[5]) - p0).normalized();
      const Vector3f w = (Vector3f(positions[3 * (n - 1)], positions[3 * (n - 1) + 1], positions[3 * (n - 1) + 2]) - p0).normalized();
      const Vector3f v = cross(cross(u, w).normalized(), u).normalized();
      const Vector3f d = Vector3f(positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]) - p0;
      flat.push_back({dot(d, u), dot(d, v)});
    }
    std::vector<int> out(3 * (n - 2));
    ASSERT_EQ(triangulatePolygon(n, positions.data(), n, ids.data(), out.data()), size_t(n - 2));
    ASSERT_EQ(out, naiveClip(flat)) << "round " << round;
  }
}

TEST(PlyMeshLoader, HugePolygonsTriangulateWithoutQuadraticTime) {
  const int n = 200000;
  std::vector<float> positions;
  for (const auto& p : ring(n)) positions.insert(positions.end(), p.begin(), p.end());
  std::vector<int> ids(n), out(3 * (n - 2));
  for (int k = 0; k < n; ++k) ids[k] = k;
  // The clock starts after the input is built, so only the triangulation is timed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(triangulatePolygon(n, positions.data(), n, ids.data(), out.data()), size_t(n - 2));
  // Linear clipping takes a fraction of a second; quadratic clipping of this
  // many corners takes minutes. The wide margin absorbs sanitizer builds and
  // busy machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(PlyMeshLoader, PolygonRowsNamingMissingVerticesGiveNoTriangles) {
  // Five vertices allow 0 to 4, so index 5 drops the whole pentagon while the read still succeeds
  // with the other row. A lone triangle or quadrilateral with such an index makes the read fail,
  // as the table of failing inputs below shows.
  const auto soup = read(asciiPly(ring(5), {{0, 1, 2, 3, 5}, {0, 1, 2}}));
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->indices, (std::vector<int>{0, 1, 2}));
}

TEST(PlyMeshLoader, FaceAndVertexElementsInEitherOrder) {
  // Triangles are copied without looking at positions, so they may come before the vertices.
  // Splitting a quadrilateral needs the positions first, hence the failure further down.
  const auto triangles = read(asciiPly(ring(4), {{0, 1, 2}, {0, 2, 3}}, "float", true));
  ASSERT_TRUE(triangles);
  EXPECT_EQ(triangles->indices, (std::vector<int>{0, 1, 2, 0, 2, 3}));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(read(asciiPly(ring(4), {{0, 1, 2, 3}}, "float", true)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: need vertex positions to triangulate faces.\n");
}

TEST(PlyMeshLoader, DoubleCoordinatesReadAsFloat) {
  // The text 0.1 is read as a double and then narrowed, which must give exactly the float nearest
  // to 0.1.
  const auto soup = read(asciiPly({{0.1f, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, "double"));
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->positions[0], float(0.100000));
}

TEST(PlyMeshLoader, WhatGivesNothing) {
  const std::string vertices3 = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
  const std::string rows3 = "0 0 0\n1 0 0\n0 1 0\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"singular vertex_index", asciiPly(ring(3), {{0, 1, 2}}, "float", false, "vertex_index")},
      {"no face element", "ply\nformat ascii 1.0\n" + vertices3 + "end_header\n" + rows3},
      {"no rows", "ply\nformat ascii 1.0\n" + vertices3 + "element face 0\nproperty list uchar int vertex_indices\n"
                  "end_header\n" + rows3},
      {"missing z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                    "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0\n3 0 0 0\n"},
      {"triangle naming a missing vertex", asciiPly(ring(3), {{0, 1, 3}})},
      {"negative index", asciiPly(ring(3), {{0, -1, 2}})},
      {"triangle before vertices naming a missing one", asciiPly(ring(3), {{0, 1, 7}}, "float", true)},
      {"quad naming a missing vertex", asciiPly(ring(4), {{0, 1, 2, 9}})},
      {"unsigned index above the int range", "ply\nformat ascii 1.0\n" + vertices3 +
                                                 "element face 1\nproperty list uchar uint vertex_indices\n"
                                                 "end_header\n" + rows3 + "3 0 1 4294967295\n"},
      {"two billion faces", "ply\nformat ascii 1.0\n" + vertices3 +
                                "element face 2000000000\nproperty list uchar int vertex_indices\nend_header\n" +
                                rows3 + "3 0 1 2\n"},
      {"truncated", [] {
         // The last row is "3 0 1 2" and a line feed, 8 characters. Cutting 5 leaves "3 0", a row
         // that promises three indices and holds one.
         const std::string full = asciiPly(ring(3), {{0, 1, 2}});
         return full.substr(0, full.size() - 5);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read(c.bytes));
    // A failed read must also print nothing on standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(PlyMeshLoader, ANonListIndexPropertyGivesVerticesAndDegenerateTriangles) {
  const auto soup = read("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                         "property float z\nelement face 2\nproperty int vertex_indices\nend_header\n"
                         "0 0 0\n1 0 0\n0 1 0\n5\n6\n");
  ASSERT_TRUE(soup);
  // Two rows give two triangles of zeros. The row values 5 and 6 do not appear, because the
  // property is not a list and cannot be copied as one.
  EXPECT_EQ(soup->indices, std::vector<int>(6, 0));
}
