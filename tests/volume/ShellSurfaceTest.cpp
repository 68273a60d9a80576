/*
 * Checks surface decimation, remeshing, trimming and joining on generated spheres, discs and grids
 * whose area, radius and topology are known beforehand. The expected face counts come from
 * dividing the area by that of an equilateral triangle, and radii and Euler characteristics show
 * that a result kept its shape. Strip-based runs are compared with serial or whole-mesh runs, and
 * bit for bit across thread limits through shared helpers that flatten a mesh into its corner
 * coordinates. Several operations change their input in place, so tests that compare runs build a
 * fresh mesh for each one.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/ShellSurface.h"
#include "Tessel/volume/SlabDecimation.h"
#include "ShellFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

TEST(ShellSurface, DecimateToEdgeLengthAimsAtTheEquilateralFaceCount) {
  auto sphere = std::make_shared<Tessel>(testmesh::sphere(40, 80, 5.0));
  const double area = MeshUtils::ComputeMeshSurfaceArea(*sphere);
  // An equilateral triangle of edge L has area L² * sqrt(3) / 4, about 0.433 L². The sphere of
  // radius 5 has an area of about 314, so at length 1 the target is roughly 314 / 0.433 = 725
  // faces. The factor is rounded to float before it is widened.
  const int target = int(area / (1.0 * 1.0 * double(0.4330127f)));
  // Without this the input could already be at the target, and the count below would hold with no
  // face removed.
  ASSERT_LT(target, int(sphere->ValidFaceCount()));
  decimateToEdgeLength(sphere, 1.0, {});
  EXPECT_NEAR(double(sphere->ValidFaceCount()), target, 4);
  EXPECT_TRUE(testmesh::consistent(*sphere));

  // A target at or above the face count, or an edge length that gives no
  // finite target, removes nothing.
  for (const double length : {1.0, 0.0, -0.0, 1e-200}) {
    // Both zeros square to zero, and 1e-200 squared underflows to zero in double, so for these
    // three lengths the area would be divided by zero.
    auto coarse = std::make_shared<Tessel>(testmesh::sphere(6, 8, 5.0));
    const size_t before = coarse->ValidFaceCount();
    decimateToEdgeLength(coarse, length, {});
    EXPECT_EQ(coarse->ValidFaceCount(), before) << length;
  }
}

TEST(ShellSurface, DecimateShortEdgesRemovesOnlyEdgesFarBelowTheMean) {
  auto even = std::make_shared<Tessel>(testmesh::grid(8));
  const size_t before = even->ValidFaceCount();
  decimateShortEdges(even, {});
  EXPECT_EQ(even->ValidFaceCount(), before);

  // One vertex pulled next to its neighbour makes one tiny edge.
  auto pinched = std::make_shared<Tessel>(testmesh::grid(8));
  // Both positions are read before the move, as the new place of vertex 40 is worked out from its
  // old one.
  const Vector3d p = pinched->GetVertex(VertId(40)), q = pinched->GetVertex(VertId(41));
  // Leaves 5% of the former distance between the two vertices, on the same line, so the faces
  // there shrink without turning over.
  pinched->SetVertex(VertId(40), q + 0.05 * (p - q));
  decimateShortEdges(pinched, {});
  // An interior edge is shared by two faces, and both vanish when it collapses; a larger drop
  // would mean that ordinary edges went too.
  EXPECT_EQ(pinched->ValidFaceCount(), before - 2);
  double shortest = 1e9;
  // Raw edge ids include freed slots, which have no length to measure, hence the validity test.
  for (int e = 0; e < int(pinched->RawEdgeCount()); ++e)
    if (pinched->Valid(EdgeId(e))) shortest = std::min(shortest, pinched->GetEdgeLength(EdgeId(e)));
  // The pinched edge was left at a twentieth of its length, far under this bound, so it would fail
  // here had it survived.
  EXPECT_GT(shortest, 0.5);
}

TEST(ShellSurface, RemeshWithProjectionReachesTheLengthOnTheSurface) {
  for (const bool relax : {false, true}) {
    SCOPED_TRACE(relax);
    // The input is much coarser than the target length, so the remesh has to add vertices and not
    // just move them.
    auto sphere = std::make_shared<Tessel>(testmesh::sphere(12, 24, 5.0));
    (relax ? remeshWithProjectionAndRelax : remeshWithProjection)(sphere, 0.5, {});
    EXPECT_NEAR(meanEdgeLength(*sphere), 0.5, 0.15);
    const auto r = shellfix::radii(*sphere);
    // Points on the facets of an inscribed sphere lie slightly inside it: with 24 steps round, the
    // middle of an equator chord is at 5 * cos(7.5°) = 4.957. The lower bound leaves room for
    // that, while the upper one allows hardly anything beyond the radius.
    EXPECT_GT(r.min, 4.85);
    EXPECT_LT(r.max, 5.01);
    EXPECT_TRUE(testmesh::consistent(*sphere));
  }
}

namespace {

// Nine numbers a face, in face id order and corner order. Vertex ids don't enter, but a change in
// face order, in a face's starting corner or in the last bit of a coordinate makes two results
// differ.
std::vector<double> cornerCoords(const Tessel& mesh) {
  std::vector<double> coords;
  for (const FaceId f : mesh.FaceIndexIter())
    for (const VertId v : mesh.GetFaceVerts(f)) {
      const Vector3d p = mesh.GetVertex(v);
      coords.insert(coords.end(), {p.x, p.y, p.z});
    }
  return coords;
}

// Zero threads sets no limit and leaves TBB its default. The control object lives until the
// function returns, so the limit covers the whole run and ends before the next one.
template <class Run>
std::vector<double> onThreads(size_t threads, const Run& run) {
  std::unique_ptr<tbb::global_control> limit;
  if (threads) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  return cornerCoords(*run());
}

// The share of valid edges strictly shorter than the bound. A mesh without edges would give 0 / 0,
// a NaN that fails every less-than check.
double shortShare(const Tessel& mesh, double below) {
  size_t all = 0, shortOnes = 0;
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e)
    if (mesh.Valid(EdgeId(e))) ++all, shortOnes += mesh.GetEdgeLength(EdgeId(e)) < below;
  return double(shortOnes) / double(all);
}

}  // namespace

// The strips join again into one closed (or one-rimmed) surface at the
// serial target, the seams of the first round gone in the second, and the
// same for any thread count.
TEST(ShellSurface, DecimationByStripsJoinsAtTheTarget) {
  // A function rather than a mesh: decimation works in place, so each run needs its own untouched
  // input.
  const auto fine = [] { return std::make_shared<Tessel>(testmesh::sphere(120, 240, 5.0)); };
  const auto sphere = [&] { return decimateToEdgeLengthByStrips(fine(), 0.3); };
  const auto serial = fine();
  decimateToEdgeLength(serial, 0.3, {});
  ASSERT_GT(serial->ValidFaceCount(), 5000u);  // enough for several strips
  const auto ball = sphere();
  // The target is about 314 / (0.09 * 0.433) = 8060 faces, so 2% allows a difference of around
  // 160.
  EXPECT_NEAR(double(ball->ValidFaceCount()), double(serial->ValidFaceCount()), 0.02 * double(serial->ValidFaceCount()));
  EXPECT_TRUE(testmesh::consistent(*ball)) << testmesh::checkConsistency(*ball);
  // A closed sphere has characteristic 2; a gap left between strips or a stray piece would change
  // it.
  EXPECT_EQ(testmesh::eulerCharacteristic(*ball), 2);
  const auto r = shellfix::radii(*ball);
  EXPECT_GT(r.min, 4.9);
  EXPECT_LT(r.max, 5.01);
  // Held rims left at the input's resolution would show as short edges.
  EXPECT_LT(shortShare(*ball, 0.12), shortShare(*serial, 0.12) + 0.01);

  // Compared exactly, not within a tolerance: the result must not depend on how the work was
  // scheduled.
  const std::vector<double> one = onThreads(1, sphere);
  EXPECT_TRUE(one == onThreads(0, sphere));
  EXPECT_TRUE(one == onThreads(3, sphere));

  // An open surface, so the outer rim has to survive along with the seams; a disc in one piece
  // without holes has characteristic 1.
  const auto disc = decimateToEdgeLengthByStrips(std::make_shared<Tessel>(shellfix::build(shellfix::disc(10, 100, 400))), 0.25);
  EXPECT_TRUE(testmesh::consistent(*disc));
  EXPECT_EQ(testmesh::eulerCharacteristic(*disc), 1);
  // Area 314.16 over 0.0625 * 0.433 gives about 11610 faces.
  EXPECT_NEAR(double(disc->ValidFaceCount()), 11600, 300);

  // Nothing to go: the mesh comes back as it was.
  const auto coarse = std::make_shared<Tessel>(testmesh::sphere(6, 8, 5.0));
  // Compares pointers: the very same mesh object is handed back, not an equal copy.
  EXPECT_EQ(decimateToEdgeLengthByStrips(coarse, 1.0), coarse);
  EXPECT_EQ(decimateToEdgeLengthByStrips(coarse, 0.0), coarse);
  EXPECT_EQ(decimateToEdgeLengthByStrips(nullptr, 1.0), nullptr);
}

TEST(ShellSurface, RemeshByStripsReachesTheLengthOnTheSurface) {
  // Builds its own sphere on each call, so the runs at different thread limits start from equal
  // meshes.
  const auto run = [] { return remeshWithProjectionByStrips(std::make_shared<Tessel>(testmesh::sphere(12, 24, 5.0)), 0.3, {}); };
  const auto ball = run();
  EXPECT_NEAR(meanEdgeLength(*ball), 0.3, 0.1);
  const auto r = shellfix::radii(*ball);
  EXPECT_GT(r.min, 4.85);
  EXPECT_LT(r.max, 5.01);
  EXPECT_TRUE(testmesh::consistent(*ball));
  EXPECT_EQ(testmesh::eulerCharacteristic(*ball), 2);
  const std::vector<double> one = onThreads(1, run);
  EXPECT_TRUE(one == onThreads(0, run));
  EXPECT_TRUE(one == onThreads(3, run));
}

// Handed over as triangles, as a divided offset leaves them, the strips
// give the surface that the mesh of the same triangles gives.
TEST(ShellSurface, StripsFromTrianglesMatchStripsFromTheirMesh) {
  const TesselSimple fine = volume::toSoup(testmesh::sphere(120, 240, 5.0));
  const TesselSimple coarse = volume::toSoup(testmesh::sphere(12, 24, 5.0));
  // The mesh is rebuilt from the soup and not taken from the source sphere, so both sides start
  // from the same points and the same triangle order, which the exact comparison needs.
  const auto meshOf = [](const TesselSimple& soup) {
    return std::make_shared<Tessel>(std::vector<Vector3d>(soup.points.begin(), soup.points.end()), soup.triangles);
  };
  EXPECT_TRUE(cornerCoords(*decimateToEdgeLengthByStrips(fine, 0.3)) ==
              cornerCoords(*decimateToEdgeLengthByStrips(meshOf(fine), 0.3)));
  EXPECT_TRUE(cornerCoords(*remeshWithProjectionByStrips(coarse, 0.3, {})) ==
              cornerCoords(*remeshWithProjectionByStrips(meshOf(coarse), 0.3, {})));
}

// A mesh with freed slots (faces cut away) gives a result with no vertex
// outside its faces, whether it goes by strips or whole.
TEST(ShellSurface, StripsLeaveNoVertexWithoutFaces) {
  // Opens the sphere around its top pole, where the face normals point nearly along z. Faces are
  // gathered first and removed afterwards, so the loop doesn't walk a mesh that is changing.
  const auto cut = [](int rows) {
    auto mesh = std::make_shared<Tessel>(testmesh::sphere(rows, 2 * rows, 5.0));
    std::vector<FaceId> cap;
    for (const FaceId f : mesh->FaceIndexIter())
      if (mesh->GetFaceNormalUnsafe(f, true).z > 0.9) cap.push_back(f);
    mesh->RemoveFaces(cap);
    return mesh;
  };
  // Counts distinct vertices used by faces. The set is sized by the raw count because ids run over
  // freed slots too.
  const auto corners = [](const Tessel& mesh) {
    VertBitSet used(mesh.RawVertexCount());
    for (const FaceId f : mesh.FaceIndexIter())
      for (const VertId v : mesh.GetFaceVertsUnsafe(f)) used.set(v);
    return used.count();
  };
  // The cap takes about 5% of the area, so length 1.0 aims at roughly 690 faces and length 0.3 at
  // roughly 7700, on either side of what is enough for strips.
  const struct { const char* what; std::shared_ptr<Tessel> mesh; } cases[] = {
      {"decimated whole", decimateToEdgeLengthByStrips(cut(40), 1.0)},
      {"decimated by strips", decimateToEdgeLengthByStrips(cut(120), 0.3)},
      {"remeshed whole", remeshWithProjectionByStrips(cut(8), 1.0, {})},
      {"remeshed by strips", remeshWithProjectionByStrips(cut(12), 0.3, {})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.mesh);
    EXPECT_GT(c.mesh->ValidFaceCount(), 0u);
    // Equal counts mean that no valid vertex is left without a face.
    EXPECT_EQ(c.mesh->ValidVertexCount(), corners(*c.mesh));
  }
}

TEST(ShellSurface, ComponentsSingleAndLargest) {
  // The larger sphere is moved to span x from 4 to 6 while the smaller stays within -1 to 1, so
  // the two can be told apart by position as well as by size.
  const auto small = generated::sphere(6, 10, 1.0), big = shellfix::shifted(generated::sphere(11, 10, 1.0), 5, 0, 0);
  const Tessel two = shellfix::build(shellfix::joined(small, big));
  EXPECT_FALSE(isSingleComponent(two));
  // An empty mesh counts as no component, not as one.
  EXPECT_FALSE(isSingleComponent(Tessel()));
  EXPECT_TRUE(isSingleComponent(shellfix::build(big)));

  const auto largest = extractLargestPart(std::make_shared<Tessel>(two));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->ValidFaceCount(), 200u);
  // Only the shifted sphere lies wholly beyond x = 3.
  EXPECT_GT(largest->ComputeBoundBox().min.x, 3.0);
  EXPECT_EQ(extractLargestPart(std::make_shared<Tessel>()), nullptr);
}

TEST(ShellSurface, ShrinkFromBoundaryCutsAlongTheDistanceIsoline) {
  const Tessel disc = shellfix::build(shellfix::disc(10, 25, 96));
  const auto inner = shrinkFromBoundary(disc, 2.0);
  ASSERT_TRUE(inner);
  const auto r = shellfix::radii(*inner);
  EXPECT_LT(r.min, 1e-9);  // the centre stays
  // The disc has radius 10, so the line at distance 2 from its rim is a circle of radius 8.
  EXPECT_NEAR(r.max, 8.0, 0.15);
  EXPECT_TRUE(testmesh::consistent(*inner));
  EXPECT_EQ(testmesh::eulerCharacteristic(*inner), 1);

  // Capture starts after the successful cut, so the single line expected below belongs to the
  // closed sphere, which has no boundary to measure from.
  testlog::LogCapture log;
  EXPECT_EQ(shrinkFromBoundary(testmesh::sphere(8, 16, 5.0), 1.0), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, 1);
  EXPECT_EQ(log.lines()[0].second, "shrinkFromBoundary error: isoline count = 0");
  // Farther than the surface reaches: no isoline either.
  EXPECT_EQ(shrinkFromBoundary(disc, 20.0), nullptr);

  // A ring has two rims and so two isolines at a small distance.
  std::vector<FaceId> outer;
  // Leaves a ring from about radius 4 to 10. At distance 1 the isolines run near radius 5 and
  // radius 9; they would meet only at distance 3.
  for (const FaceId f : disc.GetValidFaces())
    if (disc.GetFaceCenter(f).length() > 4) outer.push_back(f);
  const auto ring = ExtractMeshByFaces(disc, outer, nullptr, nullptr);
  ASSERT_TRUE(ring);
  // Drops the earlier messages, so the last line read below can't be one of theirs.
  log.clear();
  EXPECT_EQ(shrinkFromBoundary(*ring, 1.0), nullptr);
  EXPECT_EQ(log.lines().back().second, "shrinkFromBoundary error: isoline count = 2");
}

// The shell's first surface stays triangles until it is built into the
// shell: they must be the faces the mesh result has, in its order, whether
// the target leaves too few faces for strips or not.
TEST(ShellSurface, DecimationAsTrianglesGivesTheFacesOfItsMesh) {
  const struct { const char* what; int rows; double length; } cases[] = {
      {"whole", 40, 1.0}, {"by strips", 120, 0.3}, {"nothing to go", 6, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TesselSimple soup = volume::toSoup(testmesh::sphere(c.rows, 2 * c.rows, 5.0));
    const SurfaceTriangles t = decimateToEdgeLengthByStripsAsTriangles(soup, c.length);
    // Filled in the same layout as cornerCoords, so the two lists compare directly.
    std::vector<double> coords;
    for (const auto& face : t.triangles)
      for (const VertId v : face) {
        const Vector3d& p = t.points[size_t(v.id)];
        coords.insert(coords.end(), {p.x, p.y, p.z});
      }
    EXPECT_TRUE(coords == cornerCoords(*decimateToEdgeLengthByStrips(soup, c.length)));
  }
}

// Built at once, two surfaces give the faces an append of the second to the
// first gives, each vertex at the id the append gives it; with fewer points
// than the first has free slots, the vertices close up instead.
TEST(ShellSurface, JoiningTrianglesGivesWhatAnAppendGives) {
  const auto cut = [] {
    auto mesh = std::make_shared<Tessel>(testmesh::sphere(20, 40, 5.0));
    std::vector<FaceId> cap;
    for (const FaceId f : mesh->FaceIndexIter())
      if (mesh->GetFaceNormalUnsafe(f, true).z > 0.8) cap.push_back(f);
    mesh->RemoveFaces(cap);
    return mesh;
  };
  // Describes faces by coordinates and sorts them, because the two ways of joining may number
  // faces differently. The starting corner is kept, so a rotated triangle would count as
  // different.
  const auto sortedFaces = [](const Tessel& mesh) {
    std::vector<std::array<double, 9>> faces;
    for (const FaceId f : mesh.FaceIndexIter()) {
      std::array<double, 9> t;
      const auto c = mesh.GetFaceVerts(f);
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) t[size_t(3 * k + j)] = mesh.GetVertex(c[k])[j];
      faces.push_back(t);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
  };
  Tessel ball = testmesh::sphere(10, 20, 2.0);
  // The ball now spans x from 18 to 22, well clear of the first sphere's radius of 5, so no points
  // or faces coincide.
  for (const VertId v : ball.GetValidVerts()) ball.SetVertex(v, ball.GetVertex(v) + Vector3d(20, 0, 0));
  const SurfaceTriangles second = trianglesOf(ball);

  auto appended = cut();
  ASSERT_LT(appended->ValidVertexCount(), appended->RawVertexCount());  // free slots to fill
  {
    MeshAppend append(appended);
    append.SetAppendMode(MeshAppend::Simple);
    append.AddAppendMesh(std::make_shared<Tessel>(second.points, second.triangles));
    append.Update({});
  }
  const auto joined = joinTriangles(*cut(), second);
  EXPECT_TRUE(testmesh::consistent(*joined)) << testmesh::checkConsistency(*joined);
  EXPECT_EQ(joined->ValidVertexCount(), appended->ValidVertexCount());
  // Vertices are compared id by id, unlike the faces: each one must sit in the slot that the
  // append gave it.
  for (const VertId v : appended->GetValidVerts()) {
    ASSERT_TRUE(joined->Valid(v));
    EXPECT_EQ(joined->GetVertex(v), appended->GetVertex(v));
  }
  EXPECT_TRUE(sortedFaces(*joined) == sortedFaces(*appended));

  // Three points are fewer than the slots freed by the cap, which brings about the closing up.
  const SurfaceTriangles one{{{30, 0, 0}, {31, 0, 0}, {30, 1, 0}}, {{VertId(0), VertId(1), VertId(2)}}};
  const auto base = cut();
  const size_t faces = base->ValidFaceCount(), verts = base->ValidVertexCount();
  const auto closed = joinTriangles(*cut(), one);
  EXPECT_EQ(closed->ValidFaceCount(), faces + 1);
  EXPECT_EQ(closed->ValidVertexCount(), verts + 3);
  // Raw and valid counts agree, so no free slot remains; merely filling three slots would have
  // left the raw count above this.
  EXPECT_EQ(closed->RawVertexCount(), verts + 3);
  EXPECT_TRUE(testmesh::consistent(*closed));

  // A free slot at the very end, nothing to fill it.
  Tessel grid = testmesh::grid(6);
  const VertId last(int(grid.RawVertexCount()) - 1);
  // Removing every face around the last vertex frees its slot. A face names a vertex once, so no
  // face is listed twice.
  std::vector<FaceId> ring;
  for (const FaceId f : grid.FaceIndexIter())
    for (const VertId c : grid.GetFaceVerts(f))
      if (c == last) ring.push_back(f);
  grid.RemoveFaces(ring);
  ASSERT_FALSE(grid.Valid(last));
  const auto trimmed = joinTriangles(grid, SurfaceTriangles{});
  EXPECT_EQ(trimmed->ValidFaceCount(), grid.ValidFaceCount());
  // The raw count shrinks to the vertices in use, so the trailing slot is gone even though nothing
  // was added.
  EXPECT_EQ(trimmed->RawVertexCount(), grid.ValidVertexCount());
  EXPECT_TRUE(testmesh::consistent(*trimmed));
}

// The shell's fin removal searches on all threads: pass for pass it must
// take the faces a serial search takes, fins that open new ones included.
TEST(ShellSurface, FinRemovalInParallelTakesWhatTheSerialOneTakes) {
  // Each pass lists its fins before removing any, so a fin opened by a removal waits for the next
  // pass. Exactly two boundary edges are required: an open fan of five triangles goes to 3 and
  // then to 1, and the last, with three boundary edges, stays.
  const auto serialRemoval = [](Tessel& mesh) {
    int total = 0;
    for (;;) {
      std::vector<FaceId> fins;
      for (const FaceId f : mesh.FaceIndexIter()) {
        int boundary = 0;
        for (const EdgeId e : mesh.GetFaceEdgesUnsafe(f)) boundary += mesh.IsBoundary(e);
        if (boundary == 2) fins.push_back(f);
      }
      int removed = 0;
      // Counts only removals that succeed, so a pass whose fins are all refused ends the loop
      // instead of repeating forever.
      for (const FaceId f : fins) removed += mesh.RemoveFace(f, false, false, false) == MeshResult::Ok;
      total += removed;
      if (removed == 0) return total;
    }
  };
  // The hole has no upper bound in y, so it runs out through the grid's edge and adds corners to
  // the rim instead of making a separate loop.
  const auto notched = [] {
    Tessel mesh = testmesh::grid(12);
    std::vector<FaceId> hole;
    for (const FaceId f : mesh.FaceIndexIter())
      if (const Vector3d c = mesh.GetFaceCenter(f); c.x > 3 && c.x < 5 && c.y > 3) hole.push_back(f);
    mesh.RemoveFaces(hole);
    return mesh;
  };
  // The flag states whether fins are expected, so a case meant to have some can't pass with both
  // searches finding nothing.
  const struct { const char* what; Tessel mesh; bool fins; } cases[] = {
      {"open fan, peeled from both ends", testmesh::fan(9, false), true},
      {"grid", testmesh::grid(12), true},
      {"grid with a notch", notched(), true},
      {"closed sphere", testmesh::sphere(8, 16, 1.0), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel serial = c.mesh, parallel = c.mesh;
    const int removed = serialRemoval(serial);
    EXPECT_EQ(removed > 0, c.fins);
    EXPECT_EQ(removeFinTriangles(parallel, 0), removed);
    // Compares sets of ids: the same faces must be left, not just as many, and the vertices below
    // must be freed alike.
    EXPECT_TRUE(parallel.GetValidFaces() == serial.GetValidFaces());
    EXPECT_TRUE(parallel.GetValidVerts() == serial.GetValidVerts());
  }
}
