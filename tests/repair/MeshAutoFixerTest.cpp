/*
 * Runs the repair steps of a mesh fixer on small generated spheres, through Update with chosen
 * switches and by direct calls to single steps. Fixer and test share one mesh through a
 * shared_ptr, so edits show up in the test's own pointer, and a MeshState taken beforehand proves
 * that nothing changed. Several cases search, repair and search again, because the expected result
 * depends on the count found before the edit. Expected face and rim counts follow from the ring
 * and segment numbers given to the sphere builders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "repair/HoleFixtures.h"
#include "support/GeneratedMeshes.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"

using namespace wold;

namespace {

// The steps are protected; the tests run them one by one.
class Fixer : public MeshAutoFixer {
 public:
  using MeshAutoFixer::FillHole;
  using MeshAutoFixer::FixNonManifoldVertices;
  using MeshAutoFixer::FixSelfIntersectionTriangles;
  using MeshAutoFixer::MeshAutoFixer;
};

AutoFixerOption only(bool AutoFixerOption::*member) {
  // The list names six switches; one added to the struct later would take its own default here,
  // which need not be false.
  AutoFixerOption o{false, false, false, false, false, false};
  o.*member = true;
  return o;
}

// Two spheres, the second `dx` along x, optionally the second's north pole
// glued onto the first's south pole (one vertex where two fans touch).
std::shared_ptr<Tessel> twoSpheres(int ringsA, int ringsB, double dx, bool touching) {
  const auto a = generated::sphere(ringsA, 8), b = generated::sphere(ringsB, 10);
  std::vector<double> coords = a.coords;
  const int offset = int(a.coords.size() / 3), southA = offset - 1;
  // Coordinates lie flat as x, y, z, so i % 3 picks the axis. Touching lowers the second sphere by
  // 2, twice the unit radius, which brings its north pole from z = 1 to the first's south pole at
  // z = -1.
  for (size_t i = 0; i < b.coords.size(); ++i) coords.push_back(b.coords[i] + (i % 3 == 0 ? dx : i % 3 == 2 && touching ? -2.0 : 0.0));
  std::vector<int> indices = a.indices;
  // Index 0 is the second sphere's north pole. Sending it to southA makes both fans use one vertex
  // id, not just one position; the pole's own copy stays in coords without a face.
  for (int c : b.indices) indices.push_back(touching && c == 0 ? southA : c + offset);
  return std::make_shared<Tessel>(coords, indices);
}

// Two fine spheres overlapping in a lens, the second's centre 1.9 away at
// `degrees` from the first's north pole; the first optionally without its
// north pole (a small hole).
std::shared_ptr<Tessel> overlappingSpheres(double degrees, bool open) {
  const auto a = generated::sphere(16, 16), b = generated::sphere(16, 16);
  const double t = degrees * std::numbers::pi / 180;
  // With unit radii, centres 1.9 apart overlap by 0.1 along the axis, and the surfaces cross about
  // 18 degrees away from it, since cos(18.2 degrees) = 0.95.
  const double shift[3] = {1.9 * std::sin(t), 0, 1.9 * std::cos(t)};
  std::vector<double> coords = a.coords;
  for (size_t i = 0; i < b.coords.size(); ++i) coords.push_back(b.coords[i] + shift[i % 3]);
  std::vector<int> indices;
  const int offset = int(a.coords.size() / 3);
  // Opening the sphere drops the triangles that use vertex 0 but keeps its coordinates, so the
  // remaining indices and the offset of the second sphere stay right.
  for (size_t f = 0; f < a.indices.size(); f += 3)
    if (!open || (a.indices[f] != 0 && a.indices[f + 1] != 0 && a.indices[f + 2] != 0))
      indices.insert(indices.end(), a.indices.begin() + long(f), a.indices.begin() + long(f) + 3);
  for (int c : b.indices) indices.push_back(c + offset);
  return std::make_shared<Tessel>(coords, indices);
}

}  // namespace

TEST(MeshAutoFixer, EverySwitchOffChangesNothing) {
  auto mesh = overlappingSpheres(45, true);
  const testmesh::MeshState before(*mesh);
  MeshAutoFixer fixer(mesh);
  fixer.SetOption(AutoFixerOption{false, false, false, false, false, false});
  int calls = 0;
  EXPECT_EQ(fixer.Update([&](float) { return ++calls, true; })->code, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(testmesh::MeshState(*mesh) == before);
}

TEST(MeshAutoFixer, ProgressCountsTheStepsThatRan) {
  auto mesh = std::make_shared<Tessel>(holes::openSphere(4, 8, true, false));
  MeshAutoFixer fixer(mesh);
  fixer.SetOption(only(&AutoFixerOption::fillHole));
  std::vector<float> seen;
  fixer.Update([&](float f) { return seen.push_back(f), true; });
  // Progress is the number of finished steps over enabled steps: one of one gives 1.0, and the two
  // steps below give 0.5 and 1.0.
  EXPECT_EQ(seen, std::vector<float>{1.0f});
  EXPECT_TRUE(mesh->IsClosed());

  AutoFixerOption two = only(&AutoFixerOption::removeSmallArtifact);
  two.removeSmallIsolateParts = true;
  fixer.SetOption(two);
  testlog::LogCapture log;
  seen.clear();
  fixer.Update([&](float f) { return seen.push_back(f), true; });
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f}));
  bool debugLine = false;
  for (const auto& [level, text] : log.lines()) debugLine |= level == 1 && text == "Remove small artiface does not implemented yet.";
  EXPECT_TRUE(debugLine);
}

TEST(MeshAutoFixer, KeepsOnlyThePartWithTheMostFaces) {
  auto mesh = twoSpheres(4, 6, 5.0, false);
  MeshAutoFixer fixer(mesh);
  EXPECT_EQ(fixer.FindMeshParts(), 2);
  fixer.SetOption(only(&AutoFixerOption::removeSmallIsolateParts));
  fixer.Update({});
  EXPECT_EQ(fixer.FindMeshParts(), 1);
  // A sphere of r rings and s segments has 2(r - 1)s faces. The first has 2 * 3 * 8 = 48 and the
  // second 100, so the second has to survive.
  EXPECT_EQ(mesh->ValidFaceCount(), 2u * 5 * 10);
}

TEST(MeshAutoFixer, HolePerimeterLimitIsInclusive) {
  // A scale of 1.0 hands back the measured perimeter bit for bit, so limit and rim are equal and
  // the hole must be filled. The other scale puts the limit just below the rim, and the hole must
  // stay.
  for (double scale : {1.0, 1.0 - 1e-9}) {
    auto mesh = std::make_shared<Tessel>(holes::openSphere(4, 8, true, false));
    Fixer fixer(mesh);
    const auto holes = fixer.FindHoles();
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].edgeCount, 8);
    EXPECT_EQ(holes[0].vertexCount, 8);
    testlog::LogCapture log;
    EXPECT_EQ(fixer.FillHole(holes[0].perimeter * scale), scale == 1.0 ? 1 : 0);
    EXPECT_EQ(mesh->IsClosed(), scale == 1.0);
    for (const auto& [level, text] : log.lines()) EXPECT_LT(level, 4) << text;
  }
}

TEST(MeshAutoFixer, DegenerateFacesUseStrictComparisons) {
  // A right triangle with legs 4 and 1 has area 2 and a shortest edge of 1, values that doubles
  // hold exactly, so a limit can be set right on them.
  auto mesh = std::make_shared<Tessel>(std::vector<double>{0, 0, 0, 4, 0, 0, 0, 1, 0}, std::vector<int>{0, 1, 2});
  MeshAutoFixer fixer(mesh);
  const double aspect = mesh->GetTriangleAspectRatio(FaceId(0));
  fixer.SetMaxAspectRatio(aspect);
  EXPECT_TRUE(fixer.FindDegeneratedFaces().empty());
  fixer.SetMaxAspectRatio(aspect * (1 - 1e-9));
  EXPECT_EQ(fixer.FindDegeneratedFaces().size(), 1u);
  // The huge aspect limit takes that criterion out of play so that the area alone decides; setting
  // the area limit to 0 later does the same for the edge length.
  fixer.SetMaxAspectRatio(1e9);
  fixer.SetMinFaceArea(2.0 + 1e-9);  // the face's area is 2
  EXPECT_EQ(fixer.FindDegeneratedFaces().size(), 1u);
  fixer.SetMinFaceArea(0);
  fixer.SetMinEdgeLength(1.0);  // the shortest edge is exactly 1
  EXPECT_TRUE(fixer.FindDegeneratedFaces().empty());
}

TEST(MeshAutoFixer, TouchingFansLoseTheirFacesAndTheOpeningsAreFilled) {
  auto mesh = twoSpheres(4, 4, 0.0, true);
  Fixer fixer(mesh);
  const auto bad = fixer.FindNonManifoldVertices();
  ASSERT_EQ(bad.size(), 1u);
  const size_t faces = mesh->ValidFaceCount();
  EXPECT_EQ(fixer.FixNonManifoldVertices(), 1);
  // The shared pole carries 8 faces of the first sphere and 10 of the second, so 48 + 60 = 108
  // faces drop to 90.
  EXPECT_EQ(mesh->ValidFaceCount(), faces - 8 - 10);
  EXPECT_TRUE(fixer.FindNonManifoldVertices().empty());
  // The openings have rims of 8 and 10 edges. A ring around a unit sphere is no longer than 2 pi,
  // about 6.3, so a limit of 20 admits both.
  EXPECT_EQ(fixer.FillHole(20.0), 2);
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_EQ(fixer.FindMeshParts(), 2);
}

TEST(MeshAutoFixer, CutsOutAndRefillsSelfIntersections) {
  const struct {
    const char* name;
    double degrees;
    bool open;
    // At 0 degrees the overlap is centred on the removed pole, so the cut swallows the hole and
    // one refill closes both. At 45 degrees it lies to one side and reaches the rim only in part.
    size_t holesAfter;
  } cases[] = {{"closed spheres", 0, false, 0},
               {"the region rings the small hole, which closes with it", 0, true, 0},
               {"the region meets part of the rim, which stays open", 45, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = overlappingSpheres(c.degrees, c.open);
    Fixer fixer(mesh);
    const size_t found = fixer.FindSelfIntersectionFaces().size();
    ASSERT_GT(found, 0u);
    EXPECT_EQ(fixer.FixSelfIntersectionTriangles(), int(found));
    // The new patches may cross something again, so the test asks for fewer intersecting faces,
    // not for none.
    EXPECT_LT(fixer.FindSelfIntersectionFaces().size(), found);
    EXPECT_TRUE(fixer.FindNonManifoldVertices().empty());
    EXPECT_EQ(fixer.FindHoles().size(), c.holesAfter);
    // Still two parts: the refill must not stitch one sphere to the other.
    EXPECT_EQ(fixer.FindMeshParts(), 2);
    EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
  }
}

TEST(MeshAutoFixer, NoSelfIntersectionNoChange) {
  auto mesh = std::make_shared<Tessel>(holes::openSphere(5, 9, false, false));
  const testmesh::MeshState before(*mesh);
  Fixer fixer(mesh);
  EXPECT_EQ(fixer.FixSelfIntersectionTriangles(), 0);
  EXPECT_TRUE(testmesh::MeshState(*mesh) == before);
}
