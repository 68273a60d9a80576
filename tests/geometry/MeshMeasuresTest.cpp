/*
 * Checks areas, mass centres, dihedral angles, curvatures, cotangents and angle sums against
 * values worked out by hand. Shared throughout is the convention that an invalid id gives a
 * neutral answer, such as a zero vector or a flat edge, and does not fail. Passing a null set
 * means the whole mesh, while an empty set means nothing. fold supplies two faces on one edge for
 * the angle tests, and fixedTreeDblArea repeats the order of additions of the parallel area sum,
 * so that test can demand equal bits. A real tooth closes the file with checks against independent
 * sums.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/math/MathFunctions.h"
#include "geometry/MeasureFixtures.h"
#include "support/GeneratedMeshes.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using std::numbers::pi;

namespace {

// The exact value returned when there is nothing to average; callers must compare with it before
// using a centre as a position.
const Vector3d kNoCenter(DBL_MAX, DBL_MAX, DBL_MAX);

// The addition tree the area sum promises, summed on this thread: halves
// until no piece holds more than 1024 ids, each piece in id order from 0.
double fixedTreeDblArea(const Tessel& mesh, const FaceBitSet& faces, int lo, int hi) {
  // Floating-point sums depend on grouping, so the same splits are needed for equal bits. A range
  // of 3000 ids becomes two of 1500 and then four of 750. Splits follow the id range alone: ids
  // outside the set add nothing but still take up their place.
  if (hi - lo > 1024) {
    const int mid = lo + (hi - lo) / 2;
    return fixedTreeDblArea(mesh, faces, lo, mid) + fixedTreeDblArea(mesh, faces, mid, hi);
  }
  double piece = 0;
  for (int i = lo; i < hi; ++i)
    if (faces.test(FaceId(i)) && mesh.Valid(FaceId(i))) piece += math::dirDblArea(mesh, FaceId(i)).length();
  return piece;
}

}  // namespace

TEST(MeshAreas, FaceFormsAndInvalidIds) {
  const Tessel tri = testmesh::triangle();
  // The vector is the cross product of two sides, so its length is twice the area: 1 here, for an
  // area of 0.5.
  EXPECT_EQ(math::dirDblArea(tri, FaceId(0)), Vector3d(0, 0, 1));
  EXPECT_EQ(math::dblArea(tri, FaceId(0)), 1);
  EXPECT_EQ(math::area(tri, FaceId(0)), 0.5);
  // The ids tried are below the range, one past its end and far beyond it; all give zero.
  for (int bad : {-1, 1, 1000}) {
    EXPECT_EQ(math::dirDblArea(tri, FaceId(bad)), Vector3d()) << bad;
    EXPECT_EQ(math::dblArea(tri, FaceId(bad)), 0) << bad;
    EXPECT_EQ(math::area(tri, FaceId(bad)), 0) << bad;
  }
  for (int bad : {-1, 3, 1000}) EXPECT_EQ(math::dirDblArea(tri, VertId(bad)), Vector3d()) << bad;
  const Tessel flat = testmesh::fold({0.5, 0, 0}, {0.5, -1, 0});  // first face degenerate
  EXPECT_EQ(math::dirDblArea(flat, FaceId(0)), Vector3d());
}

TEST(MeshAreas, VertexFanVectorIsSummedBeforeItsLength) {
  const Tessel fan = testmesh::fan(6, true);
  // The fan is flat, so its face vectors are parallel and their lengths simply add up.
  double fanSum = 0;
  for (int f = 0; f < 6; ++f) fanSum += math::dblArea(fan, FaceId(f));
  EXPECT_NEAR(math::dblArea(fan, VertId(0)), fanSum, 1e-12);

  // Apex of a pyramid: the fan's vectors tilt apart, so the summed vector
  // is shorter than the sum of the areas.
  const std::vector<Vector3d> p{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  // The first face gives (-1, 0, 1) x (-1, 1, 0) up to orientation, that is (1, 1, 1) of length
  // about 1.73, and the others differ only in the signs of x and y. The sum is (0, 0, 4) of length
  // 4, while the four lengths add to about 6.93.
  const Tessel pyramid(p, std::vector<Vector3i>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
  double apexSum = 0;
  for (int f = 0; f < 4; ++f) apexSum += math::dblArea(pyramid, FaceId(f));
  EXPECT_NEAR(math::dblArea(pyramid, VertId(0)), 4.0, 1e-12);  // only the z parts survive
  EXPECT_LT(math::dblArea(pyramid, VertId(0)), apexSum - 1);
}

TEST(MeshAreas, PerVertexVectorsCoverTheSetOnly) {
  const Tessel cube = testmesh::cube();
  VertBitSet some(cube.RawVertexCount());
  some.set(VertId(3)).set(VertId(7));
  const auto vectors = math::dirDblAreas(cube, &some);
  // The result is indexed by vertex id, so it has a slot for each of the 8 vertices, and those
  // outside the set hold zero vectors.
  ASSERT_EQ(vectors.size(), 8u);
  for (int v = 0; v < 8; ++v)
    EXPECT_EQ(vectors[VertId(v)], v == 3 || v == 7 ? math::dirDblArea(cube, VertId(v)) : Vector3d()) << v;
  EXPECT_NE(vectors[VertId(3)], Vector3d());

  // A set without bits gives an empty vector, not one filled with zeros, so its size must be
  // checked before indexing. A null set stands for all vertices.
  const VertBitSet none(20);
  EXPECT_TRUE(math::dirDblAreas(cube, &none).empty());
  const auto all = math::dirDblAreas(cube, nullptr);
  ASSERT_EQ(all.size(), 8u);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(all[VertId(v)], math::dirDblArea(cube, VertId(v))) << v;
}

TEST(MeshAreas, SetSumsSkipInvalidAndOutsideFaces) {
  Tessel cube = testmesh::cube();
  // The cube has 12 faces of area 0.5. Null sums all of them, while a set of length 0 and a set of
  // 12 clear bits both sum none.
  EXPECT_DOUBLE_EQ(math::area(cube, nullptr), 6);
  EXPECT_EQ(math::area(cube, FaceBitSet()), 0);
  EXPECT_EQ(math::area(cube, FaceBitSet(12)), 0);
  EXPECT_EQ(math::area(Tessel(), nullptr), 0);

  // Bits past the face slots and on a freed slot count as outside.
  ASSERT_EQ(cube.RemoveFace(FaceId(4)), MeshResult::Ok);
  FaceBitSet wide(100, true);
  // Eleven faces are left, 11 * 0.5 = 5.5. The reference and pointer forms must agree.
  EXPECT_DOUBLE_EQ(math::area(cube, wide), 5.5);
  EXPECT_DOUBLE_EQ(math::area(cube, &wide), 5.5);
  FaceBitSet two(2, true);  // shorter than the slots: the rest is outside
  EXPECT_DOUBLE_EQ(math::area(cube, two), 1);
}

TEST(MeshAreas, SetSumIsBitIdenticalForAnyThreadCount) {
  // Far more faces than one piece of 1024 can hold, so the sum is split many times and a grouping
  // that varied with the threads could change the last bits.
  const generated::FlatMesh in = generated::sphere(500, 1000, 3.0);  // 998,000 faces
  const Tessel mesh(in.coords, in.indices);
  // Clearing each seventh bit leaves gaps in all pieces, which must not alter how the range is
  // split.
  FaceBitSet most(mesh.RawFaceCount(), true);
  for (size_t i = 0; i < most.size(); i += 7) most.reset(i);

  for (const FaceBitSet* set : std::vector<const FaceBitSet*>{nullptr, &most}) {
    const FaceBitSet& faces = mesh.GetValidFaces(set);
    const double expected = 0.5 * fixedTreeDblArea(mesh, faces, 0, int(mesh.RawFaceCount()));
    const double many = math::area(mesh, set);
    double one = 0, three = 0;
    {
      // The inner block ends the one-thread limit before the arena of three threads runs;
      // otherwise that run would be held to one thread as well.
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = math::area(mesh, set);
    }
    tbb::task_arena(3).execute([&] { three = math::area(mesh, set); });
    // Plain equality is intended: a tolerance would hide a sum whose grouping depends on
    // scheduling.
    EXPECT_EQ(many, expected);
    EXPECT_EQ(one, expected);
    EXPECT_EQ(three, expected);
  }
  // The exact sphere of radius 3 has area 4 pi * 9, about 113.1; the flat faces fall slightly
  // short of it.
  EXPECT_NEAR(math::area(mesh, nullptr), 4 * pi * 9, 0.01);
}

TEST(MassCenters, PlainMeansAndEmptyAnswers) {
  // A large and a small face count the same in the face mean.
  const std::vector<Vector3d> p{{0, 0, 0}, {30, 0, 0}, {0, 30, 0}, {100, 0, 0}, {101, 0, 0}, {100, 1, 0}};
  Tessel two(p, std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}});
  // The face centres are (10, 10, 0) and (301/3, 1/3, 0). The areas are 450 and 0.5, so an
  // area-weighted mean would stay close to the first centre instead of halfway.
  const Vector3d mean = (Vector3d(10, 10, 0) + Vector3d(301.0 / 3, 1.0 / 3, 0)) * 0.5;
  const Vector3d faces = math::faceMassCenter(two, nullptr);
  EXPECT_NEAR(distance(faces, mean), 0, 1e-12);

  FaceBitSet second(2);
  second.set(FaceId(1));
  EXPECT_NEAR(distance(math::faceMassCenter(two, &second), Vector3d(301.0 / 3, 1.0 / 3, 0)), 0, 1e-12);
  // The assignment inside the call replaces the set with one clear bit, so no face is left to
  // average.
  EXPECT_EQ(math::faceMassCenter(two, &(second = FaceBitSet(1))), kNoCenter);
  EXPECT_EQ(math::faceMassCenter(Tessel(), nullptr), kNoCenter);

  // A vertex with only a faceless edge counts, an isolated one does not.
  const VertId isolated = two.AppendVertex(Vector3d(-1000, 0, 0));
  ASSERT_TRUE(two.AppendEdge(two.AppendVertex(Vector3d(0, 0, 60)), two.AppendVertex(Vector3d(0, 0, 60))).isValid());
  // Eight vertices count, the six corners and both edge ends: x sums to 331, y to 31 and z to 120,
  // giving 331/8, 31/8 and 15. The isolated one at x = -1000 would shift the mean visibly.
  EXPECT_EQ(math::vertMassCenter(two, nullptr), Vector3d(331.0 / 8, 31.0 / 8, 15));
  VertBitSet pick(10);
  pick.set(isolated).set(VertId(0)).set(VertId(1));
  // The isolated vertex is skipped even when picked, leaving the mean of (0, 0, 0) and (30, 0, 0).
  EXPECT_EQ(math::vertMassCenter(two, &pick), Vector3d(15, 0, 0));
  EXPECT_EQ(math::vertMassCenter(two, &(pick = VertBitSet(10))), kNoCenter);
}

TEST(Dihedral, SineFromNormalsFollowsTheEdgeDirection) {
  const Vector3d up(0, 0, 1), side(0, -1, 0);
  // The cross product up x side is (1, 0, 0). Only the edge's direction matters: length 5 still
  // gives 1, and the short reversed edge gives -1. A zero edge has no direction and gives 0.
  EXPECT_EQ(dihedralSinFromNormals(up, side, {5, 0, 0}), 1);
  EXPECT_EQ(dihedralSinFromNormals(up, side, {-0.1, 0, 0}), -1);
  EXPECT_EQ(dihedralSinFromNormals(up, side, {0, 0, 0}), 0);
  EXPECT_EQ(dihedralSinFromNormals(up, up, {1, 0, 0}), 0);
}

TEST(Dihedral, SignAndSizeAtRidgesValleysAndFlatEdges) {
  // The area of one ridge face: base 1 and height sqrt(2), halved. Both faces together have area 2
  // * s.
  const double s = std::sqrt(0.5);
  // The heights of c and d set the bend. In the ridge both sides drop 1 over a distance of 1, 45
  // degrees each, together pi / 2; in the shallow ridge each side tilts by 0.1, which adds up to
  // 0.2. Raising both sides turns the sign.
  const struct {
    const char* what;
    Vector3d c, d;
    double angle;
  } cases[] = {
      {"ridge", {0.5, 1, -1}, {0.5, -1, -1}, pi / 2},
      {"valley", {0.5, 1, 1}, {0.5, -1, 1}, -pi / 2},
      {"flat", {0.5, 1, 0}, {0.5, -1, 0}, 0},
      {"shallow ridge", {0.5, 1, -std::tan(0.1)}, {0.5, -1, -std::tan(0.1)}, 0.2},
      {"folded flat", {0.5, 1, 0}, {0.5, 0.5, 0}, pi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tessel mesh = testmesh::fold(c.c, c.d);
    const EdgeId e = testmesh::foldEdge(mesh);
    EXPECT_NEAR(std::abs(math::dihedralAngle(mesh, e)), std::abs(c.angle), 1e-12);
    // At a full fold the sine is 0 up to rounding, so the angle may come out as pi or -pi; only
    // its size is checked in that case.
    if (c.angle != pi) {
      EXPECT_NEAR(math::dihedralAngle(mesh, e), c.angle, 1e-12);
    }
    EXPECT_NEAR(math::dihedralAngleCos(mesh, e), std::cos(c.angle), 1e-12);
    EXPECT_NEAR(math::dihedralAngleSin(mesh, e), std::sin(c.angle), 1e-12);
    // The curvature is 1.5 times the angle over the area of both faces. The shared edge has length
    // 1, so this test would not show a factor of edge length.
    const double s2 = math::area(mesh, FaceId(0)) + math::area(mesh, FaceId(1));
    EXPECT_NEAR(math::discreteEdgeMeanCurvature(mesh, e), 1.5 * math::dihedralAngle(mesh, e) / s2, 1e-12);
  }
  const Tessel ridge = testmesh::fold({0.5, 1, -1}, {0.5, -1, -1});
  EXPECT_NEAR(math::discreteEdgeMeanCurvature(ridge, testmesh::foldEdge(ridge)), 1.5 * (pi / 2) / (2 * s), 1e-12);
}

TEST(Dihedral, ConvexEdgesArePositiveAndReversingNegatesEveryAngle) {
  const Tessel tetra = testmesh::tetrahedron();
  for (EdgeId e : tetra.EdgeIndicesIter()) EXPECT_GT(math::dihedralAngle(tetra, e), 0.5) << e.id;

  // Each mesh is taken by value, because FlipNormal changes it.
  for (Tessel mesh : {testmesh::tetrahedron(), testmesh::cube(), testmesh::sphere(6, 8)}) {
    std::vector<double> angles;
    for (EdgeId e : mesh.EdgeIndicesIter()) angles.push_back(math::dihedralAngle(mesh, e));
    mesh.FlipNormal();
    size_t k = 0;
    // The saved angles are matched by position, which relies on the edges being visited in the
    // same order after the flip.
    for (EdgeId e : mesh.EdgeIndicesIter()) EXPECT_NEAR(math::dihedralAngle(mesh, e), -angles[k++], 1e-15) << e.id;
  }
  // On the cube the edges of the box are right angles, the diagonals flat.
  const Tessel cube = testmesh::cube();
  int right = 0, flat = 0;
  for (EdgeId e : cube.EdgeIndicesIter()) {
    const double a = math::dihedralAngle(cube, e);
    right += std::abs(a - pi / 2) < 1e-12;
    // The diagonals must be exactly flat, with angle 0 and cosine 1, while the right angles above
    // are allowed rounding.
    flat += a == 0 && math::dihedralAngleCos(cube, e) == 1;
  }
  EXPECT_EQ(right, 12);
  EXPECT_EQ(flat, 6);
}

TEST(Dihedral, BoundaryDegenerateAndInvalidEdges) {
  const Tessel tri = testmesh::triangle();
  // The first face has three corners on a line and so no normal. Sine and cosine are both 0, a
  // pair that no real angle gives, which tells this case from a flat edge with cosine 1.
  Tessel degenerate = testmesh::fold({0.5, 0, 0}, {0.5, -1, -1});
  const EdgeId inner = testmesh::foldEdge(degenerate);
  EXPECT_EQ(math::dihedralAngleSin(degenerate, inner), 0);
  EXPECT_EQ(math::dihedralAngleCos(degenerate, inner), 0);
  EXPECT_EQ(math::dihedralAngle(degenerate, inner), 0);
  // The zero-area face adds nothing to S, and the angle is 0.
  EXPECT_EQ(math::discreteEdgeMeanCurvature(degenerate, inner), 0);

  // A lone triangle has edges 0 to 2, all on the boundary, so 3 is the first id past the slots.
  // All three cases answer like a flat edge.
  const struct {
    const char* what;
    const Tessel* mesh;
    EdgeId e;
  } cases[] = {{"boundary", &tri, EdgeId(0)}, {"beyond slots", &tri, EdgeId(3)}, {"negative", &tri, EdgeId(-1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(math::dihedralAngleSin(*c.mesh, c.e), 0);
    EXPECT_EQ(math::dihedralAngleCos(*c.mesh, c.e), 1);
    EXPECT_EQ(math::dihedralAngle(*c.mesh, c.e), 0);
    EXPECT_EQ(math::discreteEdgeMeanCurvature(*c.mesh, c.e), 0);
  }
}

TEST(Curvature, VertexMeanCurvatureSignAndEmptyAnswers) {
  const Tessel sphere = testmesh::sphere(12, 16, 2.0);
  // Positive at each vertex, as the surface bends the same way everywhere; the sign is that of a
  // convex edge.
  for (VertId v : sphere.VertexIndicesIter()) EXPECT_GT(math::discreteVertMeanCurvature(sphere, v), 0) << v.id;
  // On a fine sphere of radius 2 the curvature approaches 1 / r.
  EXPECT_NEAR(math::discreteVertMeanCurvature(testmesh::sphere(60, 80, 2.0), VertId(1000)), 0.5, 0.02);

  const Tessel grid = testmesh::grid(3);
  // Vertex 5 is inside the flat grid, so its edges have no bend; the other two ids name no vertex.
  EXPECT_EQ(math::discreteVertMeanCurvature(grid, VertId(5)), 0);
  EXPECT_EQ(math::discreteVertMeanCurvature(grid, VertId(-1)), 0);
  EXPECT_EQ(math::discreteVertMeanCurvature(grid, VertId(99)), 0);

  // At a boundary vertex only the faces on outgoing half-edges count.
  const Tessel ridge = testmesh::fold({0.5, 1, -1}, {0.5, -1, -1});
  // Only the shared edge bends, by pi / 2. Both faces count at vertex 0, through the half-edges to
  // 1 and to 3, so the area is 2 * a; the factor 0.75 is half of the 1.5 in the edge formula.
  const double a = math::area(ridge, FaceId(0));
  EXPECT_NEAR(math::discreteVertMeanCurvature(ridge, VertId(0)), 0.75 * (pi / 2) / (2 * a), 1e-12);
}

TEST(Cotangent, OppositeCornerCases) {
  const Tessel tri = testmesh::triangle();
  // The corner measured is the one opposite the half-edge in its left face, so the half-edge from
  // 1 to 2 asks about vertex 0.
  EXPECT_NEAR(math::leftCotan(tri, tri.HalfEdge(VertId(1), VertId(2))), 0, 1e-15);  // right angle at 0
  EXPECT_NEAR(math::leftCotan(tri, tri.HalfEdge(VertId(2), VertId(0))), 1, 1e-15);  // 45 degrees at 1
  EXPECT_EQ(math::leftCotan(tri, tri.HalfEdge(VertId(2), VertId(1))), 0);           // no left face
  EXPECT_EQ(math::leftCotan(tri, HEdgeId(-1)), 0);
  EXPECT_EQ(math::leftCotan(tri, HEdgeId(77)), 0);

  // No absolute tolerance: tiny and huge triangles keep their cotangent.
  for (double scale : {1e-60, 1e60}) {
    const Tessel t(std::vector<Vector3d>{{0, 0, 0}, {scale, 0, 0}, {0, 2 * scale, 0}}, std::vector<Vector3i>{{0, 1, 2}});
    EXPECT_NEAR(math::leftCotan(t, t.HalfEdge(VertId(2), VertId(0))), 0.5, 1e-12) << scale;
  }

  const Tessel line(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, std::vector<Vector3i>{{0, 1, 2}});
  // Three points on a line have angle 0 at an end and pi in the middle, where the cotangent has no
  // finite value; the largest finite doubles stand in, with the sign of the limit.
  EXPECT_EQ(math::leftCotan(line, line.HalfEdge(VertId(1), VertId(2))), DBL_MAX);   // corner at an end
  EXPECT_EQ(math::leftCotan(line, line.HalfEdge(VertId(2), VertId(0))), -DBL_MAX);  // corner in the middle
}

TEST(AngleSums, InteriorBoundaryAndLoneVertices) {
  // The flag starts as true so that the check for false proves sumAngles wrote it.
  bool boundary = true;
  const Tessel closed = testmesh::fan(7, true);
  EXPECT_FLOAT_EQ(float(math::sumAngles(closed, VertId(0), &boundary)), float(2 * pi));
  EXPECT_FALSE(boundary);
  // The sum is a single-precision value held in a double: going through float and back changes
  // nothing. That is why the sums here are compared as floats.
  EXPECT_EQ(math::sumAngles(closed, VertId(0), nullptr), double(float(math::sumAngles(closed, VertId(0), nullptr))));

  std::vector<Vector3d> p{{0, 0, 0}};
  // Five rim points 45 degrees apart, from 0 to 180, make four triangles around vertex 0 that
  // together fill half a turn.
  for (int i = 0; i <= 4; ++i) p.emplace_back(std::cos(pi * i / 4), std::sin(pi * i / 4), 0);
  Tessel half(p, std::vector<Vector3i>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}});
  EXPECT_FLOAT_EQ(float(math::sumAngles(half, VertId(0), &boundary)), float(pi));
  EXPECT_TRUE(boundary);

  const VertId lone = half.AppendVertex(Vector3d(5, 5, 5));
  for (VertId v : {lone, VertId(-1), VertId(500)}) {
    // Set back to true for each id, as the call must clear the flag even when there is no corner
    // to sum. A lone vertex is not a boundary vertex.
    boundary = true;
    EXPECT_EQ(math::sumAngles(half, v, &boundary), 0) << v.id;
    EXPECT_FALSE(boundary) << v.id;
  }
}

TEST(MeshMeasuresOnRealData, ToothAreaAndAngleSums) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  double plain = 0;
  for (FaceId f : tooth.FaceIndexIter()) plain += tooth.GetTriangleArea(f);
  // The reference adds the areas in face order, so rounding differs and the tolerance scales with
  // the total.
  EXPECT_NEAR(math::area(tooth, nullptr), plain, 1e-9 * plain);

  // Around an interior vertex the corner angles close to 2 pi minus the
  // angle defect; the defects sum to 2 pi times the Euler characteristic.
  double defects = 0;
  for (VertId v : tooth.VertexIndicesIter()) {
    bool boundary = false;
    const double s = math::sumAngles(tooth, v, &boundary);
    defects += (boundary ? pi : 2 * pi) - s;
  }
  ASSERT_TRUE(Tessel(tooth).IsClosed());
  // For a surface shaped like a sphere the characteristic is 2 and the total 4 pi, about 12.57.
  // The tolerance is wide because each angle sum is rounded to single precision and those errors
  // build up over all vertices.
  EXPECT_NEAR(defects, 2 * pi * double(testmesh::eulerCharacteristic(tooth)), 1e-2);
}
