/*
 * Checks the search for crease edges and for spike vertices, first on small shapes with countable
 * answers and then on larger meshes. An edge is a crease when the cosine of its dihedral angle is
 * at most the cosine of the given angle, rounded to single precision; a boundary edge counts as
 * flat. A vertex is a spike when it is not on the boundary and its corner angles sum to less than
 * the limit. The spike search also takes a region and a progress callback, and returns an error in
 * place of a set when canceled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/geometry/MeshCreases.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "geometry/MeasureFixtures.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using std::numbers::pi;

namespace {

// Edges of a cube's triangulation that lie on the box edges: their ends
// differ in exactly one coordinate.
bool onBoxEdge(const Tessel& cube, EdgeId e) {
  Vector3d a, b;
  cube.GetEdge(e, a, b);
  const Vector3d d = b - a;
  // Each comparison adds 0 or 1: a box edge such as (0, 1, 0) gives 1, a side's diagonal such as
  // (1, 1, 0) gives 2.
  return (d.x != 0) + (d.y != 0) + (d.z != 0) == 1;
}

// Tall pyramid over a triangle: the apex's three corners sum to about 0.52,
// every other vertex to well above 1.
Tessel spikeTetrahedron() {
  // The base lies about 1 from the axis with sides near 1.73, and the slanted edges are about
  // 10.05 long, so each apex angle is close to 0.17.
  const std::vector<Vector3d> p{{1, 0, 0}, {-0.5, 0.866, 0}, {-0.5, -0.866, 0}, {0, 0, 10}};
  return Tessel(p, std::vector<Vector3i>{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
}

}  // namespace

TEST(CreaseEdges, CubeAtSeveralAngles) {
  const Tessel cube = testmesh::cube();
  // The limit is inclusive: the computed cosine of pi / 2 is about 6e-17, still positive as a
  // float, so box edges with cosine 0 pass.
  const EdgeBitSet right = math::findCreaseEdges(cube, pi / 2);
  ASSERT_EQ(right.size(), cube.RawEdgeCount());
  EXPECT_EQ(right.count(), 12u);
  for (EdgeId e : cube.EdgeIndicesIter()) EXPECT_EQ(right.test(e), onBoxEdge(cube, e)) << e.id;

  // At small angles all 18 edges count, 12 box edges and 6 flat diagonals. The cosine of 2^-13 is
  // about 1 - 2^-27, closer to 1 than to the next float below, so it rounds to 1; at 0.01 it is
  // about 0.99995 and the diagonals drop out. Past pi / 2 the limit is negative and cosine 0
  // fails.
  const struct {
    double angle;
    size_t marked;
  } cases[] = {{0, 18}, {1e-4, 18}, {0x1p-13, 18}, {0.01, 12}, {pi / 2 + 1e-3, 0}, {pi, 0}};
  for (const auto& c : cases) EXPECT_EQ(math::findCreaseEdges(cube, c.angle).count(), c.marked) << c.angle;
}

TEST(CreaseEdges, BoundaryFlatAndFoldedEdges) {
  // A grid is flat with boundary edges: both kinds are marked only while the
  // single-precision cosine rounds to 1.
  const Tessel grid = testmesh::grid(4);
  EXPECT_EQ(math::findCreaseEdges(grid, 0).count(), grid.ValidEdgeCount());
  // The cosine of 0.001 is about 1 - 5e-7, which a float can tell from 1, so cosine 1 no longer
  // passes.
  EXPECT_EQ(math::findCreaseEdges(grid, 0.001).count(), 0u);

  // Both third corners lie on the same side of the shared edge, so the faces lie on each other
  // with opposite normals. The cosine is -1 and the edge passes even at pi, while the boundary
  // edges with cosine 1 do not.
  const Tessel folded = testmesh::fold({0.5, 1, 0}, {0.5, 0.5, 0});
  const EdgeBitSet atPi = math::findCreaseEdges(folded, pi);
  EXPECT_EQ(atPi.count(), 1u);
  EXPECT_TRUE(atPi.test(testmesh::foldEdge(folded)));

  // Next to a zero-area face the cosine is 0: marked up to pi / 2.
  const Tessel degenerate = testmesh::fold({0.5, 0, 0}, {0.5, -1, 0});
  EXPECT_TRUE(math::findCreaseEdges(degenerate, pi / 2).test(testmesh::foldEdge(degenerate)));
  EXPECT_FALSE(math::findCreaseEdges(degenerate, pi / 2 + 1e-3).test(testmesh::foldEdge(degenerate)));

  EXPECT_EQ(math::findCreaseEdges(Tessel(), 0).size(), 0u);
}

TEST(CreaseEdges, FreedSlotsKeepTheirBitsClear) {
  Tessel cube = testmesh::cube();
  ASSERT_EQ(cube.RemoveFace(FaceId(0)), MeshResult::Ok);
  ASSERT_EQ(cube.RemoveFace(FaceId(1)), MeshResult::Ok);  // frees the bottom diagonal
  ASSERT_LT(cube.ValidEdgeCount(), cube.RawEdgeCount());
  const EdgeBitSet all = math::findCreaseEdges(cube, 0);
  ASSERT_EQ(all.size(), cube.RawEdgeCount());
  // At angle 0 each live edge of the cube passes, so the result must equal the set of valid slots;
  // a bit on a freed slot would show at once.
  for (size_t e = 0; e < all.size(); ++e) EXPECT_EQ(all.test(e), cube.Valid(EdgeId(int(e)))) << e;
}

TEST(CreaseEdges, RealToothMatchesTheDefinitionForAnyThreadCount) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  for (double angle : {0.3, 1.0}) {
    // The reference set must round the cosine to float in the same way, or edges very near the
    // limit could land on different sides.
    const double threshold = double(float(std::cos(angle)));
    EdgeBitSet expected(tooth.RawEdgeCount());
    for (EdgeId e : tooth.EdgeIndicesIter())
      if (math::dihedralAngleCos(tooth, e) <= threshold) expected.set(e);
    ASSERT_GT(expected.count(), 0u);
    EXPECT_EQ(math::findCreaseEdges(tooth, angle), expected);
    // The one-thread limit lasts until the end of this loop pass, so the call above runs with the
    // default number of threads and the one below with a single thread.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(math::findCreaseEdges(tooth, angle), expected);
  }
}

TEST(SpikeVertices, MarksOnlyNarrowInteriorFans) {
  const Tessel spike = spikeTetrahedron();
  ASSERT_LT(math::sumAngles(spike, VertId(3), nullptr), 0.6);
  const auto found = math::findSpikeVertices(spike, 1.0, nullptr, {});
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), spike.GetValidVerts().size());
  EXPECT_EQ(found->count(), 1u);
  EXPECT_TRUE(found->test(VertId(3)));

  // The rim of a closed fan is boundary, however low its sums; the centre
  // sums to 2 pi.
  const Tessel fan = testmesh::fan(8, true);
  // The limit 7.0 is above 2 pi, about 6.283, so the flat centre qualifies, and the rim stays out
  // only because it is boundary. Just below 2 pi the centre drops out too.
  const auto rim = math::findSpikeVertices(fan, 7.0, nullptr, {});
  ASSERT_TRUE(rim.has_value());
  EXPECT_EQ(rim->count(), 1u);
  EXPECT_TRUE(rim->test(VertId(0)));
  EXPECT_EQ(math::findSpikeVertices(fan, 2 * pi - 1e-3, nullptr, {})->count(), 0u);
}

TEST(SpikeVertices, RegionsAndVerticesWithoutEdges) {
  Tessel spike = spikeTetrahedron();
  const VertId lone = spike.AppendVertex(Vector3d(3, 3, 3));
  // The region has 10 bits while the mesh has five vertex slots, and the result takes the region's
  // size.
  VertBitSet region(10);
  region.set(lone).set(VertId(0)).set(VertId(9));  // 9 lies past the vertex slots
  // With a limit this small only a sum of 0 passes. That is the answer for a vertex without edges
  // and for an id past the slots, so both are marked.
  const auto found = math::findSpikeVertices(spike, 1e-9, &region, {});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 10u);
  EXPECT_TRUE(found->test(lone));
  EXPECT_TRUE(found->test(VertId(9)));
  EXPECT_FALSE(found->test(VertId(0)));
  EXPECT_FALSE(found->test(VertId(3)));  // a spike, but outside the region
  // The comparison is strict: a sum of 0 is not below a limit of 0, so nothing is marked.
  EXPECT_EQ(math::findSpikeVertices(spike, 0, &region, {})->count(), 0u);

  const auto none = math::findSpikeVertices(Tessel(), 1.0, nullptr, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->size(), 0u);
}

TEST(SpikeVertices, ProgressCanCancel) {
  const Tessel sphere = testmesh::sphere(40, 60);
  const std::thread::id caller = std::this_thread::get_id();
  // foreign counts callbacks made off the calling thread and must stay 0. The counters are atomic
  // so that the count would hold even if other threads did call.
  std::atomic<int> calls{0}, foreign{0};
  const ProgressFn watch = [&](float) {
    ++calls;
    foreign += std::this_thread::get_id() != caller;
    return true;
  };
  const auto done = math::findSpikeVertices(sphere, 1.0, nullptr, watch);
  ASSERT_TRUE(done.has_value());
  // Watching the progress must not change the result.
  EXPECT_EQ(*done, *math::findSpikeVertices(sphere, 1.0, nullptr, {}));
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(foreign.load(), 0);

  // Returning false cancels the search. The caller then gets the error text and no partly filled
  // set.
  const auto stopped = math::findSpikeVertices(sphere, 1.0, nullptr, [](float) { return false; });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "Operation was canceled");
}

TEST(CanceledError, IsTheSharedCancellationText) {
  const tl::expected<int, std::string> result = canceledError();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Operation was canceled");
}
