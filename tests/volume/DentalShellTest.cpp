/*
 * Generates shells around spheres, caps and a piece of a dental arch and measures the result
 * against the model and the curve that bounds it. The full path goes through one wrapper with
 * default settings, so a test changes only the values it is about; rim building and stitching are
 * also called directly. Results are judged by closedness, vertex manifoldness and ranges of
 * distance or height, with tolerances near the voxel size because the surfaces come from a grid.
 * The last case prepares its own input by cutting, hole filling and tracing a curve before it
 * builds the shell.
 */
#include "Tessel/volume/DentalShell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchLabels.h"
#include "DomeFixture.h"
#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/NonManifoldVertices.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

namespace {

using namespace wold;

// A closed sphere of radius 3 and the circle on it at z = 0.5.
std::shared_ptr<Tessel> crown() { return std::make_shared<Tessel>(testmesh::sphere(24, 48, 3.0)); }
// A point at height 0.5 on the radius 3 sphere is sqrt(9 - 0.25), about 2.958, from the axis, so
// the curve's points lie on the ideal sphere.
std::vector<Vector3d> curveRoundCrown() { return domefix::circle(std::sqrt(9 - 0.25), 0.5, 40); }


// With these defaults the inner surface lies 0.2 from the model and the outer one 1.2; the bounds
// in the tests are built from these numbers.
struct ShellArgs {
  double thickness = 1.0, gap = 0.2, cellSize = 0.3, rimShift = 0, rimRadiusRatio = 1, innerTrim = 0, outerTrim = 0;
  Vector3d direction{0, 0, 1};
};

// Returns null when generation fails or the progress callback refuses, so callers check the
// pointer before they measure.
std::shared_ptr<Tessel> shellOf(const Tessel& model, const std::vector<Vector3d>& curve, const ShellArgs& a,
                                ProgressFn progress = {}) {
  return generateShellFromDentalModel(model, curve, a.thickness, a.gap, a.cellSize, a.rimShift, a.rimRadiusRatio,
                                      a.innerTrim, a.outerTrim, a.direction, std::move(progress));
}

// Closed edges are not enough: two fans of faces can touch in a single vertex while each edge
// still has two faces, so the vertices are tested as well.
bool closedManifold(Tessel& mesh) {
  if (!mesh.IsClosed() || !testmesh::consistent(mesh)) return false;
  for (const VertId v : mesh.GetValidVerts())
    if (detail::isNonManifoldVertex(mesh, v)) return false;
  return true;
}

// Starts inverted so that the first value sets both ends. If nothing is added, min stays above max
// and the bounds checked later fail.
struct Range {
  double min = 1e300, max = -1e300;
  void add(double x) { min = std::min(min, x), max = std::max(max, x); }
};

// Measures from each shell vertex to its nearest point on the model. The distance has no sign, so
// it does not tell inside from outside.
Range distancesToModel(const Tessel& shell, const Tessel& model) {
  const MeshAABBTree tree(model, false);
  Range r;
  for (const VertId v : shell.GetValidVerts()) r.add(distance(tree.Project(shell.GetVertex(v)), shell.GetVertex(v)));
  return r;
}

// Axis 2 reads z and any other value reads y; the arch model needs y because its teeth point along
// +y.
Range heights(const Tessel& mesh, int axis = 2) {
  Range h;
  for (const VertId v : mesh.GetValidVerts()) h.add(axis == 2 ? mesh.GetVertex(v).z : mesh.GetVertex(v).y);
  return h;
}

Range radialRange(const Tessel& mesh) {
  Range r;
  for (const VertId v : mesh.GetValidVerts()) r.add(std::hypot(mesh.GetVertex(v).x, mesh.GetVertex(v).y));
  return r;
}

TEST(DentalShell, EdgeLengthFollowsTheCellSizeWithinItsBounds) {
  // The length does not simply scale with the cell: it is twice the cell at 0.1, 1.5 times at 0.2
  // and 0.4 times at 1.0.
  const struct { double cell, length; } cases[] = {{0.1, 0.2}, {0.2, 0.3}, {1.0, 0.4}};
  for (const auto& c : cases) EXPECT_NEAR(dentalshell::edgeLengthForCellSize(c.cell), c.length, 1e-12) << c.cell;
}

TEST(DentalShell, ClosedShellOverTheEnclosedPartWithItsRimAtTheCurve) {
  const auto model = crown();
  std::vector<float> fractions;
  // The comma expression records the fraction and then yields true, so the generator carries on.
  const auto shell = shellOf(*model, curveRoundCrown(), {}, [&](float f) { return fractions.push_back(f), true; });
  ASSERT_TRUE(shell);
  EXPECT_TRUE(closedManifold(*shell));
  // Inner surface at the gap, outer at gap + thickness, within one voxel.
  const Range d = distancesToModel(*shell, *model);
  EXPECT_GT(d.min, 0.2 - 0.3);
  EXPECT_LT(d.min, 0.2 + 0.3);
  EXPECT_GT(d.max, 1.2 - 0.3);
  EXPECT_LT(d.max, 1.2 + 0.3);
  // The side above the curve is kept and the shell ends at the curve: the
  // rim's half tube of radius thickness / 2 bulges at most that far past it.
  const Range z = heights(*shell);
  // The sphere's pole at 3 moves out by gap plus thickness to 4.2, give or take one voxel.
  EXPECT_NEAR(z.max, 3 + 1.2, 0.3);
  // Curve height 0.5, minus the half tube's radius 0.5, minus one voxel gives a lower limit of
  // -0.3.
  EXPECT_GT(z.min, 0.5 - 0.5 - 0.3);
  EXPECT_LT(z.min, 0.5 + 0.3);
  ASSERT_FALSE(fractions.empty());
  // Repeated fractions pass; only a step backwards fails.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_GE(fractions.front(), 0.0f);
  EXPECT_LE(fractions.back(), 1.0f);
}

TEST(DentalShell, ReversedDirectionKeepsTheOtherSideOfTheCurve) {
  const auto model = crown();
  // Any length, however long, short or squared past the double range: only
  // the sense counts.
  for (const double length : {5.0, 1e200, 1e-200}) {
    SCOPED_TRACE(length);
    ShellArgs args;
    // Squaring 1e200 overflows to infinity and squaring 1e-200 gives 0, so a length taken as the
    // plain root of squares would lose the direction in both cases.
    args.direction = {0, 0, -length};
    const auto shell = shellOf(*model, curveRoundCrown(), args);
    ASSERT_TRUE(shell);
    EXPECT_TRUE(closedManifold(*shell));
    const Range z = heights(*shell);
    // Now the lower pole is covered, at -3 - 1.2 = -4.2, and the rim may rise to at most 0.5 + 0.5
    // + 0.3 = 1.3.
    EXPECT_NEAR(z.min, -3 - 1.2, 0.3);
    EXPECT_LT(z.max, 0.5 + 0.5 + 0.3);
  }
}

TEST(DentalShell, OutOfRangeBorderSettingsActAsTheirClampedValues) {
  const auto model = crown();
  ShellArgs wild, clamped;
  // Each value lies outside its range: shift 2 acts as 1, ratio 0 as 0.1 and inner trim -1 as 0.
  wild.rimShift = 2, wild.rimRadiusRatio = 0, wild.innerTrim = -1;
  clamped.rimShift = 1, clamped.rimRadiusRatio = 0.1, clamped.innerTrim = 0;
  const auto a = shellOf(*model, curveRoundCrown(), wild), b = shellOf(*model, curveRoundCrown(), clamped);
  ASSERT_TRUE(a && b);
  // The loop below uses a's ids on b, so the counts must agree first. Positions are compared
  // exactly, which needs generation to be repeatable for equal settings.
  ASSERT_EQ(a->RawVertexCount(), b->RawVertexCount());
  for (int i = 0; i < int(a->RawVertexCount()); ++i)
    ASSERT_EQ(a->GetVertex(VertId(i)), b->GetVertex(VertId(i))) << i;
}

TEST(DentalShell, FailuresReturnNullWithTheirLogLine) {
  const auto model = crown();
  ShellArgs huge, notANumber;
  huge.thickness = 1e9;  // a surface no remesh could tile
  notANumber.cellSize = NAN;
  // Each case pairs an input with the start of the log line it must cause. The two-point curve has
  // both points on opposite sides of the sphere and so encloses no area.
  const struct {
    const char* what;
    std::shared_ptr<Tessel> model;
    std::vector<Vector3d> curve;
    ShellArgs args;
    const char* line;
  } cases[] = {
      {"empty model", std::make_shared<Tessel>(), curveRoundCrown(), {}, "generateCutAndShell: offset first shell fail"},
      {"curve of one span", model, {{2.958, 0, 0.5}, {-2.958, 0, 0.5}}, {}, "generateCutAndShell: cut shell fail"},
      {"huge thickness", model, curveRoundCrown(), huge, "generateCutAndShell: shell surface too large"},
      {"NaN cell size", model, curveRoundCrown(), notANumber, "Failed to offset mesh: invalid voxelSize value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case keeps a line logged by an earlier one from satisfying this
    // check.
    testlog::LogCapture log;
    EXPECT_FALSE(shellOf(*c.model, c.curve, c.args));
    const auto texts = log.texts();
    // Only the beginning has to match, and other lines may be logged as well.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(c.line); }));
  }
}

TEST(DentalShell, AProgressThatRefusesLateStopsAtTheRimCheckpoint) {
  const auto model = crown();
  std::vector<float> refused;
  // Accepts everything below 0.85 and refuses after that. A single refusal, at 0.9, shows that the
  // callback is not called again once it has returned false.
  const auto shell = shellOf(*model, curveRoundCrown(), {}, [&](float f) {
    if (f < 0.85f) return true;
    refused.push_back(f);
    return false;
  });
  EXPECT_FALSE(shell);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NEAR(refused[0], 0.9f, 1e-6);
}

// A flat disc of radius 5 facing +z: the rim's first ring lies on the border
// (moved by the shift), its last one 2R below it, and it bulges R outward.
TEST(DentalShell, RimIsAHalfTubeAlongTheBorder) {
  // One dome ring joins the tip at z = 1 straight to a circle of radius 1 at z = 0; ten flat rings
  // lead on to the border, a 64-sided polygon.
  const Tessel disc = [] {
    auto flat = domefix::domeOnFloor(1, 0, 5, 1, 10, 64);  // a cone tip of height 1 on a flat ring
    return *flat;
  }();
  const struct { double radius, shift; } cases[] = {{0.5, 0.0}, {0.5, 0.3}, {0.2, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    const auto rim = dentalshell::buildShellRim(disc, 0.3, 0.15, c.radius, c.shift);
    ASSERT_TRUE(rim.mesh);
    const int n = int(rim.firstRing.size());
    EXPECT_GE(n, 30);
    // The border is a polygon, so the estimate uses its inner radius 5 * cos(pi / 64): about 31.38
    // / 0.3 gives 104 points, with one more or less allowed.
    EXPECT_NEAR(n, int(2 * std::acos(-1.0) * 5 * std::cos(std::acos(-1.0) / 64) / 0.3), 1);
    const int rings = int(rim.mesh->RawVertexCount()) / n;
    // Radius 0.5 gives 1 + int(10.47) = 11 rings; radius 0.2 gives only 5 and is raised to the
    // minimum of 10.
    EXPECT_EQ(rings, std::max(10, 1 + int(std::acos(-1.0) * c.radius / 0.15)));
    for (const VertId v : rim.firstRing) {
      EXPECT_NEAR(rim.mesh->GetVertex(v).z, 0.0, 1e-9);
      // The middle of a polygon side is about 0.006 closer to the axis than its corners, hence the
      // tolerance of 0.01.
      EXPECT_NEAR(std::hypot(rim.mesh->GetVertex(v).x, rim.mesh->GetVertex(v).y), 5 + c.shift, 0.01);
    }
    const Range r = radialRange(*rim.mesh);
    EXPECT_NEAR(r.max, 5 + c.shift + c.radius, 0.02);
    double lowest = 0;
    // Vertices are stored ring by ring with n in each, so the last ring starts at (rings - 1) * n.
    for (int k = 0; k < n; ++k) lowest = std::min(lowest, rim.mesh->GetVertex(VertId((rings - 1) * n + k)).z);
    EXPECT_NEAR(lowest, -2 * c.radius, 1e-9);
  }
  // A zero or NaN radius, or a closed sphere with no border to follow, gives a result without a
  // mesh.
  EXPECT_FALSE(dentalshell::buildShellRim(disc, 0.3, 0.15, 0.0, 0).mesh);
  EXPECT_FALSE(dentalshell::buildShellRim(disc, 0.3, 0.15, NAN, 0).mesh);
  EXPECT_FALSE(dentalshell::buildShellRim(testmesh::sphere(8, 8), 0.3, 0.15, 0.5, 0).mesh);
}

TEST(DentalShell, TrimmedSurfacesStillCloseThroughTheRim) {
  const auto model = crown();
  ShellArgs args;
  // The two trims differ and the rim is shifted as well; only closure is checked here, not where
  // the edge ends up.
  args.innerTrim = 0.5, args.outerTrim = 0.8, args.rimShift = 0.2;
  const auto shell = shellOf(*model, curveRoundCrown(), args);
  ASSERT_TRUE(shell);
  EXPECT_TRUE(closedManifold(*shell));
}

// Without a rim the two surfaces are stitched directly.
TEST(DentalShell, TwoNestedCapsStitchIntoOneClosedShell) {
  const auto cap = [](double radius) {
    const Tessel sphere = testmesh::sphere(24, 48, radius);
    // Choosing whole faces by their centre leaves each cap with one open border along mesh edges,
    // the loop that stitching needs.
    std::vector<FaceId> kept;
    for (const FaceId f : sphere.GetValidFaces())
      if (sphere.GetFaceCenter(f).z > 0.5) kept.push_back(f);
    return ExtractMeshByFaces(sphere, kept, nullptr, nullptr);
  };
  const auto shell = dentalshell::createShellFromAB(cap(3), cap(4), 0.3, 0.2);
  ASSERT_TRUE(shell);
  EXPECT_TRUE(closedManifold(*shell));
  testlog::LogCapture log;
  // The closed sphere adds no boundary loop, so the pair has one in total and the call returns
  // null with exactly this log line.
  EXPECT_FALSE(dentalshell::createShellFromAB(cap(3), std::make_shared<Tessel>(testmesh::sphere(8, 8)), 0.3, 0.2));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"createShellFromAB error: boundary loop count < 2"});
}


// Keeps the part on the side the normal points to, measured from the plane through the given
// point. Plane and mode must be set before Update, and the result can be null.
std::shared_ptr<Tessel> keepPositive(const std::shared_ptr<Tessel>& mesh, const Vector3d& normal, const Vector3d& at) {
  MeshPlaneCutter cutter(mesh);
  cutter.SetPlane(normal, at);
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  cutter.Update({});
  return cutter.GetPositiveMesh();
}

// A closed piece of the arch: the slab |z - centre.z| < 5 of the arm on the
// centre's side, its three cut openings filled.
std::shared_ptr<Tessel> archPiece(const std::shared_ptr<Tessel>& model, const Vector3d& centre) {
  // Two cuts with opposite normals leave the slab; the third, through x = 0, drops the other arm,
  // which the same slab would also contain.
  auto piece = keepPositive(model, {0, 0, 1}, centre - Vector3d(0, 0, 5));
  if (piece) piece = keepPositive(piece, {0, 0, -1}, centre + Vector3d(0, 0, 5));
  if (piece) piece = keepPositive(piece, {centre.x > 0 ? 1.0 : -1.0, 0, 0}, {0, 0, 0});
  if (!piece) return nullptr;
  // The loops are gathered once, before any filling. Each fill then changes the same piece in
  // place and finds its hole from the first edge of its loop.
  for (const auto& loop : findBounaryLoops(*piece, true)) {
    MeshFillHole fill(piece);
    fill.SetFillMode(MeshFillHole::PlannedTriangulation);
    fill.SetBoundaryEdge(loop[0]);
    fill.Update({});
  }
  return piece;
}

// The plane 1 mm below the piece's lowest tooth vertex cuts it in one loop
// round the teeth, through the gum; every fifth point of it.
std::vector<Vector3d> gumCurve(const std::shared_ptr<Tessel>& piece, double toothBottom) {
  // The piece is closed, so the open border of the upper part is just the cut itself, and
  // following it gives the curve.
  const auto upper = keepPositive(piece, {0, 1, 0}, {0, toothBottom - 1.0, 0});
  std::vector<Vector3d> curve;
  if (!upper) return curve;
  const auto loops = findBounaryLoops(*upper, true);
  if (loops.empty()) return curve;
  // Takes the start point of every fifth edge; a loop of 200 edges gives 40 points.
  for (size_t i = 0; i < loops[0].size(); i += 5) curve.push_back(upper->HEOrgPos(loops[0][i]));
  return curve;
}

TEST(DentalShell, ShellOverTheTeethOfTheOnePieceModelEndsAtTheCurve) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  TESSEL_REQUIRE_DATA(labelsPath, "dental/case0_lower_model_labels.txt");
  const auto model = std::make_shared<Tessel>(testdata::readObj(path));
  const std::vector<int> labels = archlabels::read(labelsPath);
  // Labels are matched to vertices by index, so a different count would shift them or read past
  // the mesh.
  ASSERT_EQ(labels.size(), model->RawVertexCount());
  const Vector3d centre = archlabels::centre(*model, labels, 36);
  const auto piece = archPiece(model, centre);
  ASSERT_TRUE(piece);
  ASSERT_TRUE(piece->IsClosed());
  // Finds the lowest y among tooth vertices within 5 of the centre in z, the same window as the
  // slab; label 0 means no tooth and is left out.
  double toothBottom = 1e300;
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] > 0 && std::abs(model->GetVertex(VertId(int(i))).z - centre.z) < 5)
      toothBottom = std::min(toothBottom, model->GetVertex(VertId(int(i))).y);
  const std::vector<Vector3d> curve = gumCurve(piece, toothBottom);
  // Rejects the empty curve of a failed cut too; more than 30 points needs a loop of at least 151
  // edges.
  ASSERT_GT(curve.size(), 30u);
  ShellArgs args;
  args.cellSize = 1.0;
  // The teeth point along +y in this model, so the side above the curve is the one to keep.
  args.direction = {0, 1, 0};
  const auto shell = shellOf(*piece, curve, args);
  ASSERT_TRUE(shell);
  EXPECT_TRUE(closedManifold(*shell));
  // The shell ends at the curve: its rim passes within the gap and one voxel
  // of every curve point, and only the rim's half tube reaches below it.
  const MeshAABBTree tree(*shell, false);
  double farthest = 0;
  for (const Vector3d& p : curve) farthest = std::max(farthest, distance(tree.Project(p), p));
  // The first term is the gap, the second the allowance for the coarser grid.
  EXPECT_LT(farthest, 0.2 + 0.84);
  const Range y = heights(*shell, 1);
  // The curve lies 1 below the teeth and the half tube reaches 0.5 further; 0.3 is the margin.
  EXPECT_GT(y.min, toothBottom - 1.0 - 0.5 - 0.3);
  EXPECT_LT(y.min, toothBottom - 1.0 + 0.3);
  std::printf("curve within %.2f mm of the shell; shell from y %.2f, curve at %.2f\n", farthest, y.min,
              toothBottom - 1.0);
}

}  // namespace
