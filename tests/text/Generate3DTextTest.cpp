/*
 * Tests the making of solid text meshes from a real font: load failures, clamped settings, closed
 * geometry, rounded edges, caps, pen movement, copies and dropped glyphs. Tests that need the font
 * start with the skip macro, and most get their generator from loaded(). The meshes then go
 * through expectSolid or are compared by bounds, offsets, features or raw vertex records. Where
 * log output matters, a LogCapture has to exist before the call under test, because it collects
 * lines only while alive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/DSubMesh.h"
#include "Tessel/text/Generate3DText.h"
#include "Tessel/text/TextMesh.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

const std::string fontPath = TESSEL_TEST_FONT;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test run on.
#define TESSEL_REQUIRE_FONT() \
  if (fontPath.empty()) GTEST_SKIP() << "DejaVu Sans not installed"

// Level and text must both match exactly, and one matching line is enough.
bool hasLine(const testlog::LogCapture& log, int level, const std::string& text) {
  for (const auto& [l, t] : log.lines())
    if (l == level && t == text) return true;
  return false;
}

// EXPECT is used because ASSERT returns without a value, which does not compile in a function that
// returns a generator.
Generate3DText loaded() {
  Generate3DText g;
  EXPECT_TRUE(g.LoadFont(fontPath.c_str()));
  return g;
}

// Every part closed, consistent and facing out.
void expectSolid(const TextMesh& mesh) {
  SCOPED_TRACE(std::string("character ") + char(mesh.GetCharacter()));
  // Without this check a mesh with no parts would pass, since the loop below would test nothing. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GT(mesh.PartCount(), 0);
  for (const std::shared_ptr<Tessel>& part : mesh.PartMeshIter()) {
    EXPECT_TRUE(part->IsClosed());
    EXPECT_TRUE(testmesh::consistent(*part)) << testmesh::checkConsistency(*part);
    EXPECT_GT(testmesh::signedVolume(*part), 0);
  }
}

}  // namespace

TEST(Generate3DText, WithoutAFontNothingIsMadeAndNothingLogged) {
  testlog::LogCapture log;
  // Constructed after the capture, so anything logged by the constructor would be seen as well.
  Generate3DText g;
  EXPECT_FALSE(g.HasFont());
  EXPECT_TRUE(g.GenerateTextMeshes(U"AB").empty());
  EXPECT_EQ(g.GenerateTextMesh(U'A'), nullptr);
  EXPECT_EQ(g.GenerateTessel(U"AB"), nullptr);
  EXPECT_EQ(g.GenerateTessel(U'A'), nullptr);
  EXPECT_TRUE(log.lines().empty());
}

TEST(Generate3DText, FontLoadsReportFailuresAndAFailedLoadLeavesNoFont) {
  TESSEL_REQUIRE_FONT();
  testlog::LogCapture log;
  Generate3DText g;
  const std::string missing = (std::filesystem::temp_directory_path() / "no-such-font.ttf").string();
  EXPECT_FALSE(g.LoadFont(missing.c_str()));
  EXPECT_FALSE(g.LoadFont(missing));
  // A null pointer is expected to be refused like a missing file.
  EXPECT_FALSE(g.LoadFont(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(hasLine(log, 4, "Failed to load font"));
  // Clearing here keeps the next check from being met by a line of an earlier load.
  log.clear();
  // A directory exists but cannot be read as a file, so a different message is expected from the
  // one for a missing path.
  EXPECT_FALSE(g.LoadFont(std::filesystem::temp_directory_path().string()));
  EXPECT_TRUE(hasLine(log, 4, "Failed to read the file."));

  log.clear();
  ASSERT_TRUE(g.LoadFont(fontPath));
  // The size is taken from the file itself, so the expected text holds for whichever font file is
  // installed.
  EXPECT_TRUE(hasLine(log, 2, "File read successfully. Size: " +
                                  std::to_string(std::filesystem::file_size(fontPath)) + " bytes"));
  // Shows that the font really worked before the failing load, so the missing font further down is
  // a result of that load.
  EXPECT_NE(g.GenerateTextMesh(U'A'), nullptr);
  // A file that is no font: the old face is gone, nothing is generated.
  const std::string notAFont = (std::filesystem::temp_directory_path() / "tessel-not-a-font.ttf").string();
  { std::ofstream(notAFont) << "not a font"; }
  EXPECT_FALSE(g.LoadFont(notAFont));
  std::filesystem::remove(notAFont);
  EXPECT_FALSE(g.HasFont());
  EXPECT_TRUE(g.GenerateTextMeshes(U"A").empty());
}

TEST(Generate3DText, SettersClamp) {
  Generate3DText g;
  g.SetTextSize(0);
  EXPECT_EQ(g.GetTextSize(), 0.01);
  g.SetTextSize(0.01);
  EXPECT_EQ(g.GetTextSize(), 0.01);
  g.SetThickness(-3);
  EXPECT_EQ(g.GetThickness(), 0.001);
  g.SetEdgeRoundingRadius(0);
  EXPECT_EQ(g.GetEdgeRoundingRadius(), 0.001);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN makes every ordered comparison false, so a plain "less than the minimum" test would let it
  // through. The setters are expected to store the minimum instead.
  g.SetTextSize(nan);
  g.SetThickness(nan);
  g.SetEdgeRoundingRadius(nan);
  EXPECT_EQ(g.GetTextSize(), 0.01);
  EXPECT_EQ(g.GetThickness(), 0.001);
  EXPECT_EQ(g.GetEdgeRoundingRadius(), 0.001);
  // Each row sets both steps to the same number. Bezier steps stay within 2 to 20 and rounding
  // steps within 1 to 50, so 21 gives 20 and 21, and 51 gives 20 and 50.
  const struct {
    unsigned short set, bezier, rounding;
  } steps[] = {{0, 2, 1}, {1, 2, 1}, {2, 2, 2}, {20, 20, 20}, {21, 20, 21}, {50, 20, 50}, {51, 20, 50}};
  for (const auto& s : steps) {
    g.SetBezierStep(s.set);
    g.SetEdgeRoundingStep(s.set);
    EXPECT_EQ(g.GetBezierStep(), s.bezier) << s.set;
    EXPECT_EQ(g.GetEdgeRoundingStep(), s.rounding) << s.set;
  }
}

TEST(Generate3DText, EachGlyphIsAClosedPrismOfTheThickness) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  g.SetThickness(0.5);
  const auto meshes = g.GenerateTextMeshes(U"AOi8%g");
  ASSERT_EQ(meshes.size(), 6u);
  for (const auto& mesh : meshes) {
    expectSolid(*mesh);
    const Box3d box = mesh->GetBounds();
    // Exact comparison is intended: the caps lie at 0 and at the thickness itself, with no
    // rounding error allowed.
    EXPECT_EQ(box.min.z, 0.0);
    EXPECT_EQ(box.max.z, 0.5);
  }
  // The letters follow one another along +x and stand at about the text size.
  for (size_t c = 1; c < meshes.size(); ++c) EXPECT_GT(meshes[c]->GetOffset(), meshes[c - 1]->GetOffset());
  // 64 pixels to the em, each text size / 48: a capital is 0.73 em high.
  EXPECT_NEAR(meshes[0]->GetBounds().max.y, 0.73 * 64 * 4.0 / 48, 0.1);
  EXPECT_EQ(meshes[0]->GetOffset(), 0.0);
}

TEST(Generate3DText, RoundedEdgesRiseByTheRadiusAndStayClosed) {
  TESSEL_REQUIRE_FONT();
  const struct {
    const char* what;
    bool top, bottom;
    double maxZ;
  } cases[] = {{"top", true, false, 1.25}, {"bottom", false, true, 1.25}, {"both", true, true, 1.5}};
  // Each rounded side adds the radius to the height: 1 + 0.25 = 1.25 for one side, 1 + 2 * 0.25 =
  // 1.5 for both. The lowest point stays at 0 even with a rounded bottom, so the walls move up
  // instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Generate3DText g = loaded();
    g.SetThickness(1.0);
    g.SetEdgeRoundingRadius(0.25);
    g.SetEdgeRoundingStep(3);
    g.SetUsingEdgeRounding(c.top, c.bottom);
    const std::shared_ptr<TextMesh> o = g.GenerateTextMesh(U'O');
    ASSERT_NE(o, nullptr);
    expectSolid(*o);
    EXPECT_EQ(o->GetBounds().min.z, 0.0);
    EXPECT_DOUBLE_EQ(o->GetBounds().max.z, c.maxZ);
    EXPECT_TRUE(o->HasBevel());
    if (c.top && !c.bottom) {
      // The walls stand from 0 to the thickness, the rounding above them.
      int lower = 0;
      // The comparison makes use of v and adds one per vertex. With only the top rounded, no
      // vertex may carry the Lower feature.
      for (VertId v : o->TargetVertexIter(TextMesh::Lower)) lower += v.id >= 0;
      EXPECT_EQ(lower, 0);
    }
  }
}

TEST(Generate3DText, RoundedGlyphsOfManyShapesAreSolids) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  g.SetUsingEdgeRounding(true, true);
  g.SetBezierStep(8);
  const auto meshes = g.GenerateTextMeshes(U"AOi8%g&@");
  // Also proves that no glyph was dropped, since one that cannot be triangulated is left out of
  // the result.
  ASSERT_EQ(meshes.size(), 8u);
  for (const auto& mesh : meshes) expectSolid(*mesh);
}

TEST(Generate3DText, BothRoundedTopVerticesMirrorOntoTheBottomPlane) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  g.SetUsingEdgeRounding(true, true);
  g.SetEdgeRoundingRadius(1.0);
  const std::shared_ptr<TextMesh> l = g.GenerateTextMesh(U'l');
  ASSERT_NE(l, nullptr);
  const std::shared_ptr<Tessel> origin = l->GetOriginTessel(false);
  int top = 0;
  for (VertId v : l->TargetVertexIter(TextMesh::Top)) {
    ++top;
    // A negative id would mean that the vertex has no mirror partner.
    const VertId m = l->SymmetricVertexId(v);
    ASSERT_GE(m.id, 0);
    EXPECT_EQ(l->GetVertexFeature(m), TextMesh::Bottom);
    EXPECT_EQ(origin->GetVertex(m).x, origin->GetVertex(v).x);
  }
  // Guards against a loop that ran over nothing; a cap outline has at least three corners, and
  // this bar-shaped letter four.
  EXPECT_GT(top, 3);

  // The walls run between the rims at the radius and radius + thickness:
  // their faces are sides and upper rim vertices mirror lower ones. (The
  // radius is large enough that no rounding ring's whole-unit widening puts
  // a point in a rim column.)
  const double r = g.GetEdgeRoundingRadius(), upper = g.GetThickness() + r;
  const TextMesh::Part& part = *l->GetPart(0);
  int sides = 0;
  for (size_t f = 0; f < part.faceFeatures.size(); ++f) {
    if (part.faceFeatures[f] != TextMesh::Side) continue;
    ++sides;
    for (VertId c : part.mesh->GetFaceVerts(FaceId(int(f)))) {
      const double z = part.mesh->GetVertex(c).z;
      // Only the two rim heights are allowed, compared exactly. A side face touching a rounding
      // ring in between would fail here.
      EXPECT_TRUE(z == r || z == upper) << z;
    }
  }
  // An outline of four corners has four walls of two triangles each, hence at least 8 side faces.
  EXPECT_GT(sides, 7);
  int rim = 0;
  for (VertId v : origin->VertexIndicesIter()) {
    if (origin->GetVertex(v).z != upper) continue;
    ++rim;
    const VertId m = l->SymmetricVertexId(v);
    ASSERT_GE(m.id, 0);
    EXPECT_EQ(origin->GetVertex(m).y, origin->GetVertex(v).y);
    EXPECT_EQ(origin->GetVertex(m).z, r);
  }
  EXPECT_GT(rim, 3);
}

TEST(Generate3DText, GlyphWithAHoleHasAnAnnulusInEachCap) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  const std::shared_ptr<TextMesh> o = g.GenerateTextMesh(U'O');
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->PartCount(), 1);
  // A closed surface with one tunnel has 2 - 2 * 1 = 0; a glyph without a hole would give 2.
  EXPECT_EQ(testmesh::eulerCharacteristic(*o->GetOriginTessel(false)), 0);  // one tunnel
  const TextMesh::Part& part = *o->GetPart(0);
  for (int feature : {TextMesh::Bottom, TextMesh::Top}) {
    std::vector<FaceId> cap;
    for (size_t f = 0; f < part.faceFeatures.size(); ++f)
      if (part.faceFeatures[f] == feature) cap.push_back(FaceId(int(f)));
    // The cap is cut out as a mesh of its own, because the number of the whole solid does not tell
    // how each cap is filled. A disc would give 1, while a disc with one hole gives 0.
    DSubMesh sub(part.mesh);
    sub.BuildSubMesh(cap, false);
    EXPECT_EQ(testmesh::eulerCharacteristic(*sub.GetSubMesh()), 0) << feature;  // an annulus
  }
}

TEST(Generate3DText, DottedLetterHasItsDotAsSecondPart) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  const std::shared_ptr<TextMesh> i = g.GenerateTextMesh(U'i');
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(i->PartCount(), 2);
  // The larger part by face count is expected first, so the stem is part 0 and the dot part 1.
  EXPECT_GE(i->GetPart(0)->mesh->ValidFaceCount(), i->GetPart(1)->mesh->ValidFaceCount());
  EXPECT_GT(i->GetBounds(1).min.y, i->GetBounds(0).max.y);
  EXPECT_LT(i->GetBounds(1).size().y, i->GetBounds(0).size().y);
  expectSolid(*i);
}

TEST(Generate3DText, SpaceMovesThePenButMakesNoMesh) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  EXPECT_TRUE(g.GenerateTextMeshes(U"").empty());
  EXPECT_EQ(g.GenerateTessel(U""), nullptr);
  EXPECT_EQ(g.GenerateTextMesh(U' '), nullptr);
  const auto spaced = g.GenerateTextMeshes(U"A B");
  const auto tight = g.GenerateTextMeshes(U"AB");
  // Three characters give two meshes: the space has no entry, not even a null one, so index 1 is
  // the B in both results.
  ASSERT_EQ(spaced.size(), 2u);
  ASSERT_EQ(tight.size(), 2u);
  // The margin of 0.5 makes sure that the space has moved the pen by a real width, not by a
  // rounding difference.
  EXPECT_GT(spaced[1]->GetOffset(), tight[1]->GetOffset() + 0.5);
  EXPECT_GT(spaced[1]->GetBounds().min.x, tight[1]->GetBounds().min.x + 0.5);

  const std::shared_ptr<Tessel> line = g.GenerateTessel(U"A B");
  ASSERT_NE(line, nullptr);
  // The line keeps all faces of both glyphs, so the sum fails if joining them loses or adds any.
  EXPECT_EQ(line->ValidFaceCount(),
            spaced[0]->GetOriginTessel(false)->ValidFaceCount() + spaced[1]->GetOriginTessel(false)->ValidFaceCount());
  // Characters follow one another: the A's vertices come first.
  EXPECT_EQ(line->GetVertex(VertId(0)), spaced[0]->GetOriginTessel(false)->GetVertex(VertId(0)));
}

TEST(Generate3DText, CodePointsAreLookedUpWhole) {
  TESSEL_REQUIRE_FONT();
  Generate3DText g = loaded();
  // U+10041 would read as "A" if cut to 16 bits; it is not in the font, so
  // it draws glyph 0 like any other missing character.
  const std::shared_ptr<Tessel> wide = g.GenerateTessel(U'\U00010041');
  // The low 16 bits of 0x10041 are 0x0041, the code of A. A second character the font lacks
  // supplies the shape to compare with.
  const std::shared_ptr<Tessel> missing = g.GenerateTessel(U'\U0010FFFD');
  const std::shared_ptr<Tessel> a = g.GenerateTessel(U'A');
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(wide->VertRecords(), missing->VertRecords());
  EXPECT_NE(wide->VertRecords(), a->VertRecords());
}

TEST(Generate3DText, CopiesOwnTheirFontAndOutliveTheOriginal) {
  TESSEL_REQUIRE_FONT();
  std::shared_ptr<Tessel> expected;
  std::unique_ptr<Generate3DText> fromFile, fromMemory, assigned;
  {
    // The two originals are loaded through a C string and a std::string, and both are destroyed at
    // the end of this block, before the copies are used.
    Generate3DText byPath = loaded();
    Generate3DText byBytes;
    ASSERT_TRUE(byBytes.LoadFont(fontPath));
    byBytes.SetTextSize(2.0);
    byPath.SetTextSize(2.0);
    expected = byPath.GenerateTessel(U"Wo");
    fromFile = std::make_unique<Generate3DText>(byPath);
    fromMemory = std::make_unique<Generate3DText>(byBytes);
    assigned = std::make_unique<Generate3DText>();
    *assigned = byBytes;
    // Reloading the original under a live copy touches only the original.
    ASSERT_TRUE(byBytes.LoadFont(fontPath));
    // Self-assignment must keep the font and the text size; the next line shows that the same mesh
    // still comes out.
    byBytes = byBytes;
    EXPECT_EQ(byBytes.GenerateTessel(U"Wo")->VertRecords(), expected->VertRecords());
  }
  // The originals are gone by now, so a copy that merely borrowed font data from them could not
  // produce the same vertices. The text size must have been copied too.
  for (Generate3DText* g : {fromFile.get(), fromMemory.get(), assigned.get()}) {
    EXPECT_EQ(g->GetTextSize(), 2.0);
    const std::shared_ptr<Tessel> again = g->GenerateTessel(U"Wo");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->VertRecords(), expected->VertRecords());
  }
}

TEST(Generate3DText, GlyphThatCannotBeTriangulatedIsDroppedAndThePenMovesOn) {
  TESSEL_REQUIRE_FONT();
  Generate3DText plain = loaded();
  // Supplies the offset the l has when the 8 before it is generated normally.
  const auto reference = plain.GenerateTextMeshes(U"8l");
  ASSERT_EQ(reference.size(), 2u);

  // Emboldening by a radius this large folds the 8's counters over each other.
  testlog::LogCapture log;
  Generate3DText bold = loaded();
  bold.SetUsingEdgeRounding(false, true);
  bold.SetEdgeRoundingRadius(5);
  bold.SetEdgeRoundingStep(1);
  const auto meshes = bold.GenerateTextMeshes(U"8l");
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0]->GetCharacter(), U'l');
  // The same offset as in the plain text shows that the dropped 8 still advanced the pen by its
  // full width.
  EXPECT_EQ(meshes[0]->GetOffset(), reference[1]->GetOffset());
  bool warned = false;
  // U+0038 is the code point of 8. Only that part of the warning is searched for, so the rest of
  // its wording may change.
  for (const auto& [level, text] : log.lines()) warned |= level == 3 && text.find("U+0038") != std::string::npos;
  EXPECT_TRUE(warned);
}
