#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/repair/DuplicateVertexMerge.h"

using namespace wold;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Exact equality as the merge defines it: +0 == -0 and NaN == NaN per axis.
bool sameExact(const Vector3d& a, const Vector3d& b) {
  for (int k = 0; k < 3; ++k) {
    const bool na = std::isnan(a[k]), nb = std::isnan(b[k]);
    if (na != nb || (!na && a[k] != b[k])) return false;
  }
  return true;
}

}  // namespace

TEST(DuplicateVertexMerge, TwoTrianglesSharingAnEdgeGetFourVerticesInFirstSeenOrder) {
  const std::vector<float> soup{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  const std::vector<int> corners{0, 1, 2, 3, 4, 5};
  for (double eps : {0.0, 1e-6}) {
    SCOPED_TRACE(eps);
    std::vector<double> positions;
    std::vector<int> merged;
    MeshUtils::RemoveDuplicateVertices(soup, corners, positions, merged, eps);
    EXPECT_EQ(positions, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(merged, (std::vector<int>{0, 1, 2, 2, 1, 3}));
  }
}

TEST(DuplicateVertexMerge, ExactOrderMergesOnlyEqualPositions) {
  const double next = std::nextafter(1.0, 2.0);
  const struct {
    const char* what;
    Vector3d a, b;
    bool merged;
  } cases[] = {
      {"equal", {1, 2, 3}, {1, 2, 3}, true},
      {"last bit of z", {1, 2, 1}, {1, 2, next}, false},
      {"signed zeros", {0.0, -0.0, 0.0}, {-0.0, 0.0, -0.0}, true},
      {"NaN with NaN", {kNaN, 1, 2}, {kNaN, 1, 2}, true},
      {"NaN with a number", {kNaN, 1, 2}, {0, 1, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vector3d> reps;
    const auto ids = duplicateVertexMap({c.a, c.b}, 0.0, reps);
    EXPECT_EQ(ids[1] == ids[0], c.merged);
    EXPECT_EQ(reps.size(), c.merged ? 1u : 2u);
  }
}

// The hashed exact merge must give the ids that first-seen grouping gives,
// also with NaN and signed zeros mixed in (where a plain ordered map breaks).
TEST(DuplicateVertexMerge, ExactMergeMatchesFirstSeenGroupingOnRandomSoups) {
  std::mt19937 rng(11);
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, kNaN, 1e300};
  std::uniform_int_distribution<int> pick(0, 6);
  for (int round = 0; round < 20; ++round) {
    std::vector<Vector3d> points(300);
    for (auto& p : points) p = {values[pick(rng)], values[pick(rng)], values[pick(rng)]};
    std::vector<Vector3d> reps;
    const auto ids = duplicateVertexMap(points, 0.0, reps);
    std::vector<Vector3d> expectedReps;
    for (size_t i = 0; i < points.size(); ++i) {
      size_t r = 0;
      while (r < expectedReps.size() && !sameExact(expectedReps[r], points[i])) ++r;
      if (r == expectedReps.size()) expectedReps.push_back(points[i]);
      ASSERT_EQ(ids[i], int(r)) << "round " << round << " vertex " << i;
    }
    ASSERT_EQ(reps.size(), expectedReps.size());
  }
}

TEST(DuplicateVertexMerge, ToleranceIsAPerAxisBoxAndTheFirstVertexKeepsItsPlace) {
  const double e = 0.01;
  std::vector<Vector3d> reps;
  EXPECT_EQ(duplicateVertexMap({{0, 0, 0}, {0.9 * e, 0.9 * e, 0.9 * e}}, e, reps), (std::vector<int>{0, 0}));
  EXPECT_EQ(reps, (std::vector<Vector3d>{{0, 0, 0}}));
  EXPECT_EQ(duplicateVertexMap({{0, 0, 0}, {1.1 * e, 0, 0}}, e, reps), (std::vector<int>{0, 1}));
  // A later vertex joins but never moves the representative.
  duplicateVertexMap({{0.5 * e, 0, 0}, {0, 0, 0}, {e, 0, 0}}, e, reps);
  EXPECT_EQ(reps.front(), Vector3d(0.5 * e, 0, 0));
}

TEST(DuplicateVertexMerge, NegativeOrNaNToleranceMergesExactly) {
  for (double eps : {-1.0, kNaN}) {
    std::vector<Vector3d> reps;
    EXPECT_EQ(duplicateVertexMap({{0, 0, 0}, {1e-9, 0, 0}, {0, 0, 0}}, eps, reps), (std::vector<int>{0, 1, 0}));
  }
}

TEST(DuplicateVertexMerge, FlatFormsIgnoreTrailingValuesAndMarkBadCorners) {
  const std::vector<double> flat{0, 0, 0, 1, 0, 0, 0, 0, 0, 7};  // 3 vertices and one stray value
  std::vector<double> positions;
  std::vector<int> corners;
  MeshUtils::RemoveDuplicateVertices(flat, {0, 1, 2, 2, 3, -1}, positions, corners, 0.0);
  EXPECT_EQ(positions.size(), 6u);
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 0, 0, -1, -1}));

  MeshUtils::RemoveDuplicateVertices(std::vector<double>{}, {}, positions, corners, 0.0);
  EXPECT_TRUE(positions.empty());
  EXPECT_TRUE(corners.empty());
}

TEST(DuplicateVertexMerge, VectorFormRenumbersTriangles) {
  std::vector<Vector3d> out;
  std::vector<Vector3i> triangles;
  MeshUtils::RemoveDuplicateVertices({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0, 1, 2}, {0, 3, 1}}, out, triangles, 0);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(triangles, (std::vector<Vector3i>{{0, 0, 0}, {0, 1, 0}}));
}

TEST(DuplicateVertexMergeWithGrid, MergesWithinEuclideanDistanceOfEarlierRepresentatives) {
  const double e = 0.1;
  std::vector<Vector3d> out;
  std::vector<Vector3i> tris;
  // The box's upper corner sits in the last cell; its twin merges with it.
  const std::vector<Vector3d> points{{0, 0, 0}, {10, 5, 5}, {10, 5, 5}, {0.05, 0, 0}, {0.09, 0.09, 0.09}};
  MeshUtils::RemoveDuplicateVerticesWithGrid(points, {{0, 1, 2}, {2, 3, 4}}, out, tris, e, 16);
  EXPECT_EQ(out, (std::vector<Vector3d>{{0, 0, 0}, {10, 5, 5}, {0.09, 0.09, 0.09}}));
  EXPECT_EQ(tris, (std::vector<Vector3i>{{0, 1, 1}, {1, 0, 2}}));
}

TEST(DuplicateVertexMergeWithGrid, DegenerateGridsStillMerge) {
  std::vector<Vector3d> out;
  std::vector<Vector3i> tris;
  // All positions equal: a box of zero extent.
  MeshUtils::RemoveDuplicateVerticesWithGrid({{1, 1, 1}, {1, 1, 1}}, {}, out, tris, 0.0, 8);
  EXPECT_EQ(out.size(), 1u);
  // A grid size below 1 counts as one cell; NaN positions never merge.
  MeshUtils::RemoveDuplicateVerticesWithGrid({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {kNaN, 0, 0}, {kNaN, 0, 0}}, {}, out, tris, 0.0, 0);
  EXPECT_EQ(out.size(), 4u);
}

// Float soups over several chunks of the sharded merge: the flat float form
// must group as the double form does (signed zeros and NaN included), number
// in first-seen order, and give the same answer on one thread.
TEST(DuplicateVertexMerge, LargeFloatSoupMergesAsDoublesOnAnyThreadCount) {
  const float nanF = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, nanF, 3e38f};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(0, 6);
  std::vector<float> soup(3 * 200000);
  for (float& v : soup) v = values[pick(rng)];
  std::vector<int> corners(soup.size() / 3);
  for (size_t i = 0; i < corners.size(); ++i) corners[i] = int(corners.size() - 1 - i);

  std::vector<Vector3d> points(corners.size());
  for (size_t i = 0; i < points.size(); ++i) points[i] = {soup[3 * i], soup[3 * i + 1], soup[3 * i + 2]};
  std::vector<Vector3d> reps;
  const std::vector<int> ids = duplicateVertexMap(points, 0.0, reps);
  std::vector<Vector3d> firstSeen;
  for (size_t i = 0; i < points.size(); ++i) {
    size_t r = 0;
    while (r < firstSeen.size() && !sameExact(firstSeen[r], points[i])) ++r;
    if (r == firstSeen.size()) firstSeen.push_back(points[i]);
    ASSERT_EQ(ids[i], int(r)) << "vertex " << i;
  }

  std::vector<double> positions, onePositions;
  std::vector<int> merged, oneMerged;
  MeshUtils::RemoveDuplicateVertices(soup, corners, positions, merged, 0.0);
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    MeshUtils::RemoveDuplicateVertices(soup, corners, onePositions, oneMerged, 0.0);
  }
  ASSERT_EQ(positions.size(), 3 * reps.size());
  for (size_t i = 0; i < corners.size(); ++i) ASSERT_EQ(merged[i], ids[size_t(corners[i])]) << "corner " << i;
  EXPECT_EQ(oneMerged, merged);
  ASSERT_EQ(onePositions.size(), positions.size());
  for (size_t k = 0; k < positions.size(); ++k)
    ASSERT_TRUE(std::isnan(positions[k]) ? std::isnan(onePositions[k]) : positions[k] == onePositions[k]) << k;
}

// Many groups whose first vertices lie in different chunks of the merge, and
// whose members carry +0 or -0: ids in first-seen order and each
// representative with its first vertex's bits, as a plain ordered map gives.
TEST(DuplicateVertexMerge, ManyGroupsAcrossChunksKeepFirstSeenOrderAndBits) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> pick(0, 29999), sign(0, 1);
  const size_t count = 99999;  // whole faces
  std::vector<float> soup(3 * count);
  for (size_t i = 0; i < count; ++i) {
    const int g = pick(rng);
    soup[3 * i] = float(g % 100) - 50.f;
    soup[3 * i + 1] = g < 100 && sign(rng) ? -0.0f : float(g / 100);
    soup[3 * i + 2] = 0.5f;
  }
  std::map<std::array<float, 3>, int> seen;
  std::vector<int> expected(count);
  std::vector<double> expectedReps;
  for (size_t i = 0; i < count; ++i) {
    const auto [it, added] = seen.try_emplace({soup[3 * i], soup[3 * i + 1], soup[3 * i + 2]}, int(seen.size()));
    if (added)
      for (int k = 0; k < 3; ++k) expectedReps.push_back(double(soup[3 * i + size_t(k)]));
    expected[i] = it->second;
  }
  std::vector<int> iota(count);
  for (size_t i = 0; i < count; ++i) iota[i] = int(i);
  auto bits = [](const std::vector<double>& v) {
    std::vector<uint64_t> b;
    for (double x : v) b.push_back(std::bit_cast<uint64_t>(x));
    return b;
  };

  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> faces;
  weldSoupExact(soup.data(), count, points, faces);
  std::vector<int> welded;
  std::vector<double> reps;
  for (const auto& f : faces)
    for (VertId v : f) welded.push_back(v.id);
  for (const Vector3d& p : points) reps.insert(reps.end(), {p.x, p.y, p.z});
  EXPECT_EQ(welded, expected);
  EXPECT_EQ(bits(reps), bits(expectedReps));

  std::vector<double> flat;
  std::vector<int> corners;
  MeshUtils::RemoveDuplicateVertices(soup, iota, flat, corners, 0.0);
  EXPECT_EQ(corners, expected);
  EXPECT_EQ(bits(flat), bits(expectedReps));
}

// No corner repeats, over several chunks: each chunk's table holds as many
// keys as it can, and every corner keeps its own id in input order, on many
// threads and on one.
TEST(DuplicateVertexMerge, SoupWithoutRepeatsKeepsEveryCornerInOrder) {
  const size_t count = 60000;  // whole faces, over three chunks
  std::vector<float> soup(3 * count);
  for (size_t i = 0; i < count; ++i) {
    soup[3 * i] = float(i);
    soup[3 * i + 1] = float(i % 7);
    soup[3 * i + 2] = -float(i);
  }
  for (const int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    std::optional<tbb::global_control> limit;
    if (threads) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    std::vector<Vector3d> points;
    std::vector<Index<VertId, 3>> faces;
    weldSoupExact(soup.data(), count, points, faces);
    ASSERT_EQ(points.size(), count);
    ASSERT_EQ(faces.size(), count / 3);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(faces[i / 3][int(i % 3)], VertId(int(i))) << i;
      ASSERT_EQ(points[i], Vector3d(soup[3 * i], soup[3 * i + 1], soup[3 * i + 2])) << i;
    }
  }
}
