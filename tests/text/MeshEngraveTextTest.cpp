/*
 * Checks MeshEngraveText from its setters through placing text on a surface to joining it with the
 * mesh. Text is laid along a path that comes either from a ray shot or from given start and end
 * points, and Update then raises or cuts the letters. Where nothing can be placed or joined, the
 * result must be a copy of the input along with a status code. A flat plate gives exact positions,
 * while spheres and a tooth scan exercise curved and closed surfaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/text/Generate3DText.h"
#include "Tessel/text/MeshEngraveText.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

const std::string fontPath = TESSEL_TEST_FONT;

// GTEST_SKIP returns from the function it is written in, so this belongs directly in a test body,
// ahead of any code that loads the font.
#define TESSEL_REQUIRE_FONT() \
  if (fontPath.empty()) GTEST_SKIP() << "DejaVu Sans not installed"

// A 40 x 40 grid in z = 0 with text shot from (x0, 20) along +x.
struct FlatPlate {
  // Declared before op, because members are initialised in declaration order and op takes this
  // mesh.
  std::shared_ptr<Tessel> mesh = std::make_shared<Tessel>(testmesh::grid(40));
  MeshEngraveText op{mesh};

  explicit FlatPlate(const std::u32string& text, double x0 = 5.3) {
    EXPECT_TRUE(op.LoadFont(fontPath.c_str()));
    op.SetText(text);
    // The ray starts above the plate and points down, and the last vector is the writing
    // direction. Fractional x and y keep the hit away from whole-number coordinates.
    op.SetRay({x0, 20.1, 10}, {0, 0, -1}, {1, 0, 0});
  }
};

Box3d boxOf(const Tessel& mesh) { return mesh.ComputeBoundBox(); }

// Finds the triangle closest to p and expresses p as a position on it, the form SetStartEnd takes.
alg::MeshFacePoint surfacePoint(const Tessel& mesh, const Vector3d& p) {
  return alg::getMeshFacePoint(mesh, mesh.GetAABBTree(true).FindNearestTriangle(p), p);
}

// A cheap fingerprint for "the mesh was left as it was": it compares sizes, not coordinates.
struct Counts {
  size_t vertices, faces;
  bool operator==(const Counts&) const = default;
};
Counts counts(const Tessel& m) { return {m.ValidVertexCount(), m.ValidFaceCount()}; }

void expectClosedManifold(Tessel& mesh) {
  EXPECT_GT(mesh.ValidFaceCount(), 0u);
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_TRUE(testmesh::consistent(mesh)) << testmesh::checkConsistency(mesh);
}

}  // namespace

TEST(MeshEngraveText, StatusTextsNameTheirCodesAndFallBackToTheBase) {
  const struct { int code; const char* text; } cases[] = {
      {1000, "RemeshFailed"}, {1001, "RegionHasSelfIntersection"}, {1002, "TextHasSelfIntersection"},
      {1003, "BooleanFailed"}, {0, "Success"}, {4, "InvalidParameter"}, {1004, "UnknownError"}};
  for (const auto& c : cases) EXPECT_EQ(EngraveTextOperatorStatus(c.code).ToString(), c.text) << c.code;
}

TEST(MeshEngraveText, SettersClampAndKeepTheThicknessSign) {
  MeshEngraveText op(std::make_shared<Tessel>(testmesh::cube()));
  EXPECT_EQ(op.GetGenerator().GetThickness(), 1.0);
  op.SetLeftOffset(-3);
  EXPECT_EQ(op.GetLeftOffset(), 0.0);
  op.SetDepth(-0.7);
  EXPECT_EQ(op.GetDepth(), 0.7);
  // The operator keeps the sign, which selects raising or cutting, while the generator gets only
  // the magnitude, with 0.001 as its lower limit.
  op.SetThickness(-2.5);
  EXPECT_EQ(op.GetThickness(), -2.5);
  EXPECT_EQ(op.GetGenerator().GetThickness(), 2.5);
  op.SetThickness(1e-5);
  EXPECT_EQ(op.GetGenerator().GetThickness(), 0.001);
  op.SetSize(0);
  EXPECT_EQ(op.GetGenerator().GetTextSize(), 0.01);
  // Values that are not finite are ignored, so the earlier 0.7 and 0 survive.
  op.SetDepth(std::nan(""));
  op.SetLeftOffset(INFINITY);
  EXPECT_EQ(op.GetDepth(), 0.7);
  EXPECT_EQ(op.GetLeftOffset(), 0.0);
  // The mode is stored without a range check.
  op.SetPlacementMode(TextPlacementMode(7));
  EXPECT_EQ(op.GetPlacementMode(), 7);
  EXPECT_EQ(op.GetStartPoint(), alg::MeshFacePoint());
  EXPECT_EQ(op.GetStartPoint().hedge.id, -1);
}

TEST(MeshEngraveText, NothingToPlaceAnswersInvalidParameterWithACopyOfTheInput) {
  TESSEL_REQUIRE_FONT();
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(12, 24, 20));
  const Counts input = counts(*mesh);
  const struct { const char* what; bool font; std::u32string text; } cases[] = {
      {"no font", false, U"AB"}, {"no text", true, U""}, {"only blanks", true, U"  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshEngraveText op(mesh);
    if (c.font) op.LoadFont(fontPath.c_str());
    op.SetText(c.text);
    op.SetRay({0, 0, 50}, {0, 0, -1}, {1, 0, 0});
    const auto status = op.Update({});
    EXPECT_EQ(status->code, MeshOperatorStatus::InvalidParameter);
    ASSERT_TRUE(op.GetEngravedMesh());
    // The result must be a separate mesh even when nothing was engraved, so that changing it
    // cannot alter the input.
    EXPECT_NE(op.GetEngravedMesh(), mesh);
    EXPECT_EQ(counts(*op.GetEngravedMesh()), input);
  }
  EXPECT_EQ(counts(*mesh), input);
}

TEST(MeshEngraveText, AMissedRayLeavesTheTextUnplacedAndUnjoined) {
  TESSEL_REQUIRE_FONT();
  FlatPlate plate(U"AB");
  // From z = 10 this ray points up, away from the plate at z = 0.
  plate.op.SetRay({5, 20, 10}, {0, 0, 1}, {1, 0, 0});
  const auto status = plate.op.Update({});
  EXPECT_EQ(status->code, MeshOperatorStatus::InvalidParameter);
  EXPECT_EQ(counts(*plate.op.GetEngravedMesh()), counts(*plate.mesh));
  // The unplaced copy keeps the generated position.
  EXPECT_NEAR(boxOf(*plate.op.GetHitTextMesh()).min.z, 0.0, 1e-12);
  EXPECT_FALSE(plate.op.GetStartPoint().valid());
}

TEST(MeshEngraveText, TextSitsDepthOrPenetrationBelowAFlatSurfaceAfterTheLeftOffset) {
  TESSEL_REQUIRE_FONT();
  const struct { double depth, penetration, offset; int mode; double base; } cases[] = {
      {0.5, -1, 0.5, 0, -0.5}, {0.5, 0.2, 0.5, 1, -0.2}, {0.5, 0.8, 2.0, 0, -0.5}, {0.3, 0, 2.0, 1, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " penetration " << c.penetration << " mode " << c.mode);
    FlatPlate plate(U"AB");
    plate.op.SetDepth(c.depth);
    plate.op.SetMaxPenetration(c.penetration);
    plate.op.SetLeftOffset(c.offset);
    plate.op.SetPlacementMode(TextPlacementMode(c.mode));
    const Box3d text = boxOf(*plate.op.GetTextMesh());
    const Box3d placed = boxOf(*plate.op.GetHitTextMesh());
    EXPECT_NEAR(placed.min.z, c.base, 1e-9);
    EXPECT_NEAR(placed.max.z - placed.min.z, text.max.z - text.min.z, 1e-9);
    EXPECT_NEAR(placed.min.x, 5.3 + c.offset, 1e-9);
    EXPECT_NEAR(placed.max.x - placed.min.x, text.max.x - text.min.x, 1e-9);
    // The ray's path runs through the middle of the text's height.
    EXPECT_NEAR((placed.min.y + placed.max.y) / 2, 20.1, 1e-9);
    // The shot path is the text width plus the offset long.
    const Vector3d end = alg::facePoint(*plate.mesh, plate.op.GetEndPoint());
    EXPECT_NEAR(end.x - 5.3, text.max.x - text.min.x + c.offset, 1e-4);
  }
}

TEST(MeshEngraveText, CharactersStayRigidPerCharacterAndBendPerVertex) {
  TESSEL_REQUIRE_FONT();
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(48, 96, 6));
  // Largest change of a distance between two vertices of the first letter.
  auto distortion = [&](TextPlacementMode mode) {
    MeshEngraveText op(mesh);
    op.LoadFont(fontPath.c_str());
    op.SetSize(3);
    op.SetText(U"H");
    op.SetPlacementMode(mode);
    op.SetRay({-1, 0.1, 50}, {0, 0, -1}, {1, 0, 0});
    const std::shared_ptr<Tessel> flat = op.GetTextMesh();
    const std::shared_ptr<Tessel> placed = op.GetHitTextMesh();
    EXPECT_TRUE(op.GetStartPoint().valid());
    double worst = 0;
    const int n = int(flat->RawVertexCount());
    // The strides 7 and 5 sample the pairs, since testing every pair would be much slower.
    for (int a = 0; a < n; a += 7)
      for (int b = a + 1; b < n; b += 5) {
        const double before = (flat->GetVertex(VertId(a)) - flat->GetVertex(VertId(b))).length();
        const double after = (placed->GetVertex(VertId(a)) - placed->GetVertex(VertId(b))).length();
        worst = std::max(worst, std::abs(after - before));
      }
    return worst;
  };
  EXPECT_LT(distortion(PlaceCharacters), 1e-9);
  EXPECT_GT(distortion(PlaceVertices), 0.05);
}

TEST(MeshEngraveText, TheFirstShotFixesThePathUntilThePointsAreCleared) {
  TESSEL_REQUIRE_FONT();
  FlatPlate plate(U"AB");
  const double first = boxOf(*plate.op.GetHitTextMesh()).min.x;
  const alg::MeshFacePoint start = plate.op.GetStartPoint();
  ASSERT_TRUE(start.valid() && plate.op.GetEndPoint().valid());

  // Start and end points from the first placement take precedence over a new ray, so the text must
  // not move.
  plate.op.SetRay({15.3, 20.1, 10}, {0, 0, -1}, {1, 0, 0});
  EXPECT_NEAR(boxOf(*plate.op.GetHitTextMesh()).min.x, first, 1e-9);
  EXPECT_EQ(plate.op.GetStartPoint(), start);

  plate.op.ClearStartEnd();
  // With the points cleared, the second ray counts, and its start lies 15.3 - 5.3 = 10 further
  // along x.
  EXPECT_NEAR(boxOf(*plate.op.GetHitTextMesh()).min.x, first + 10, 1e-9);
}

TEST(MeshEngraveText, StartAndEndInOneTriangleGiveNoPlacement) {
  TESSEL_REQUIRE_FONT();
  FlatPlate plate(U"AB");
  const alg::MeshFacePoint a = surfacePoint(*plate.mesh, {10.2, 0.3, 0});
  alg::MeshFacePoint b = a;
  // Halving both barycentric values keeps the point inside the same triangle.
  b.bary = {a.bary.a * 0.5, a.bary.b * 0.5};
  plate.op.SetStartEnd(a, b);
  EXPECT_EQ(plate.op.Update({})->code, MeshOperatorStatus::InvalidParameter);
  // Unplaced text keeps its generated height, with its base at z = 0.
  EXPECT_NEAR(boxOf(*plate.op.GetHitTextMesh()).min.z, 0.0, 1e-12);
}

TEST(MeshEngraveText, GeodesicPlacementFollowsTheGivenPoints) {
  TESSEL_REQUIRE_FONT();
  FlatPlate plate(U"AB");
  // The given points override the ray set by FlatPlate, so the text is centred on y = 10.3 instead
  // of 20.1.
  plate.op.SetStartEnd(surfacePoint(*plate.mesh, {3.3, 10.3, 0}), surfacePoint(*plate.mesh, {30.3, 10.3, 0}));
  const Box3d placed = boxOf(*plate.op.GetHitTextMesh());
  // The extra 0.5 is the default left offset.
  EXPECT_NEAR(placed.min.x, 3.3 + 0.5, 1e-6);
  EXPECT_NEAR((placed.min.y + placed.max.y) / 2, 10.3, 1e-6);
}

TEST(MeshEngraveText, ANewTextReplacesTheOldOneAndAnEmptyOneEngravesNothing) {
  TESSEL_REQUIRE_FONT();
  FlatPlate plate(U"AB");
  // An index selects one character's mesh, and no argument gives the whole text. Index 1 is
  // therefore B here and null once the text is only "A".
  EXPECT_EQ(plate.op.GetTextMesh(1) != nullptr, true);
  const double wide = boxOf(*plate.op.GetTextMesh()).max.x;
  plate.op.SetText(U"A");
  EXPECT_LT(boxOf(*plate.op.GetTextMesh()).max.x, wide);
  EXPECT_EQ(plate.op.GetTextMesh(1), nullptr);
  EXPECT_EQ(plate.op.GetTextMesh(-1), nullptr);

  plate.op.SetText(U" ");
  // Blank text still yields a mesh object, just one without faces.
  EXPECT_EQ(plate.op.GetTextMesh()->ValidFaceCount(), 0u);
  EXPECT_EQ(plate.op.Update({})->code, MeshOperatorStatus::InvalidParameter);
  EXPECT_EQ(counts(*plate.op.GetEngravedMesh()), counts(*plate.mesh));
}

TEST(MeshEngraveText, CopiesShareTheTextAndTheResults) {
  TESSEL_REQUIRE_FONT();
  FlatPlate plate(U"AB");
  const std::shared_ptr<Tessel> text = plate.op.GetTextMesh();
  const std::shared_ptr<Tessel> placed = plate.op.GetHitTextMesh();
  // Copied after both meshes exist, so the copy must hand out the same objects instead of building
  // new ones. The generator is shared as well.
  MeshEngraveText copy = plate.op;
  EXPECT_EQ(copy.GetTextMesh(), text);
  EXPECT_EQ(&copy.GetGenerator(), &plate.op.GetGenerator());
  EXPECT_EQ(copy.GetHitTextMesh(), placed);
}

// Emboss and engrave on a closed sphere: the volume grows or shrinks by
// about the sunk or raised part of the letters.
TEST(MeshEngraveText, EmbossingAddsAndEngravingRemovesVolume) {
  TESSEL_REQUIRE_FONT();
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(32, 64, 12));
  const double volume = testmesh::signedVolume(*mesh);
  for (const double thickness : {1.0, -1.0}) {
    SCOPED_TRACE(thickness);
    MeshEngraveText op(mesh);
    op.LoadFont(fontPath.c_str());
    op.SetText(U"IO");
    op.SetThickness(thickness);
    op.SetRay({-2, 0.1, 50}, {0, 0, -1}, {1, 0, 0});
    std::vector<float> reported;
    // Returning true lets the work go on. The values received must begin at 0.1 and end at 1.
    const auto status = op.Update([&](float f) {
      reported.push_back(f);
      return true;
    });
    ASSERT_EQ(status->code, 0) << status->ToString();
    EXPECT_EQ(reported.front(), 0.1f);
    EXPECT_EQ(reported.back(), 1.0f);
    Tessel& result = *op.GetEngravedMesh();
    expectClosedManifold(result);
    const double change = testmesh::signedVolume(result) - volume;
    // Multiplying by the signed thickness lets one check serve both cases: growth for 1 and
    // shrinkage for -1 both come out positive.
    EXPECT_GT(thickness * change, 0.1);
  }
}

TEST(MeshEngraveText, ACanceledBooleanFailsWithTheInputCopy) {
  TESSEL_REQUIRE_FONT();
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(16, 32, 12));
  MeshEngraveText op(mesh);
  op.LoadFont(fontPath.c_str());
  op.SetText(U"I");
  op.SetRay({0.7, 0.3, 50}, {0, 0, -1}, {1, 0, 0});
  // The first report of 0.1 passes and the callback refuses from 0.2 on, so the cancellation comes
  // after work has begun.
  const auto status = op.Update([](float f) { return f < 0.2f; });
  EXPECT_EQ(status->code, EngraveTextOperatorStatus::BooleanFailed);
  EXPECT_EQ(counts(*op.GetEngravedMesh()), counts(*mesh));
}

TEST(MeshEngraveText, AWordOnTheBuccalSideOfARealToothGivesClosedManifolds) {
  TESSEL_REQUIRE_FONT();
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  auto tooth = std::make_shared<Tessel>(testdata::readObj(path));
  // Z points anterior: the labial face of a central incisor faces +Z.
  const struct { double thickness, depth; } cases[] = {{-0.6, 0.3}, {0.4, 0.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thickness);
    MeshEngraveText op(tooth);
    op.LoadFont(fontPath.c_str());
    op.SetSize(1.5);
    op.SetText(U"AB");
    op.SetThickness(c.thickness);
    op.SetDepth(c.depth);
    // Without an offset the text begins right at the point the ray hits.
    op.SetLeftOffset(0);
    op.SetRay({-5.3, 0.0, 40}, {0, 0, -1}, {1, 0, 0});
    const auto status = op.Update({});
    ASSERT_EQ(status->code, 0) << status->ToString();
    Tessel& result = *op.GetEngravedMesh();
    expectClosedManifold(result);
    EXPECT_FALSE(MeshUtils::HasSelfIntersection(result));
    // Two letters 1.5 mm high, 0.3 mm into or out of the crown.
    const double change = testmesh::signedVolume(result) - testmesh::signedVolume(*tooth);
    EXPECT_GT(change * c.thickness, 0.1);
    // An upper bound catches a join that keeps or drops the wrong part of the crown, which could
    // still be closed.
    EXPECT_LT(std::abs(change), 2.0);
  }
}


TEST(MeshEngraveText, TextThatCrossesItselfIsNotJoined) {
  TESSEL_REQUIRE_FONT();
  // Letters far larger than the ball wrap round it and run into each other.
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(16, 32, 1));
  MeshEngraveText op(mesh);
  op.LoadFont(fontPath.c_str());
  op.SetText(U"HHHH");
  op.SetRay({50, 0.05, 0.1}, {-1, 0, 0}, {0, 1, 0});
  // The crossing is found in the placed text and has its own code, distinct from a failed join.
  EXPECT_EQ(op.Update({})->code, EngraveTextOperatorStatus::TextHasSelfIntersection);
  EXPECT_EQ(counts(*op.GetEngravedMesh()), counts(*mesh));
}
