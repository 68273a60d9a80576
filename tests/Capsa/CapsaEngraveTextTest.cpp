/*
 * Drives the flat C exports of the text engraver through their whole life: null and dead handles,
 * attaching a mesh, storing the start and end surface points, a run that fails and a run that
 * embosses a word. Meshes and engravers sit in owning wrappers, and so do the meshes that the
 * getters hand out. The expected order is to create on a live mesh, set font, text, size and ray,
 * call UpdateMesh and then read the results. Errors are observed through a LogLines capture, which
 * is emptied before a step whose single line is compared.
 */
#include <functional>

#include "FlatHost.h"
#include "OperatorHandle.h"

using namespace flathost;

namespace {

// An empty path means that no font is available, and the test that needs one is then skipped
// instead of failing.
const std::string fontPath = TESSEL_TEST_FONT;

// Has to be expanded in the test body itself: GTEST_SKIP returns from the function it stands in,
// so inside a helper it would leave just the helper and the test would run on without a font.
#define TESSEL_REQUIRE_FONT() \
  if (fontPath.empty()) GTEST_SKIP() << "DejaVu Sans not installed"

using EngraveHandle = OperatorHandle<Wold_DestroyCapsaEngraveText>;

// Starts at z = 50, well above the spheres used here, and points straight down. On a sphere of
// radius 10 it arrives near the top, at z = sqrt(100 - 2.25 - 0.04), about 9.88.
const CapsaRay3d kDown{{-1.5, 0.2, 50}, {0, 0, -1}};
const CapsaVector3d kAlongX{1, 0, 0};

// Compares exactly, without a tolerance. That fits the uses here: points are read back as they
// were stored, or equal the unset value {-1, 0, 0}.
bool same(const CapsaSurfacePoint& a, const CapsaSurfacePoint& b) {
  return a.hedge == b.hedge && a.a == b.a && a.b == b.b;
}

}  // namespace

TEST(CapsaEngraveText, NullHandlesLogTheExportNameAndAnswerTheFailureValue) {
  LogLines log;
  const CapsaSurfacePoint p{0, 0.2, 0.2};
  // Each entry pairs the export name expected in the log with a call on a null handle. Exports
  // that return something check their failure value inside the lambda, so the loop has to look at
  // nothing but the log.
  const struct { const char* name; std::function<void()> call; } cases[] = {
      {"Wold_DestroyCapsaEngraveText", [] { Wold_DestroyCapsaEngraveText(nullptr); }},
      {"Wold_CapsaEngraveText_SetRay", [] { Wold_CapsaEngraveText_SetRay(nullptr, &kDown, &kAlongX); }},
      {"Wold_CapsaEngraveText_SetText", [] { Wold_CapsaEngraveText_SetText(nullptr, "AB"); }},
      {"Wold_CapsaEngraveText_SetSize", [] { Wold_CapsaEngraveText_SetSize(nullptr, 2); }},
      {"Wold_CapsaEngraveText_SetThickness", [] { Wold_CapsaEngraveText_SetThickness(nullptr, 2); }},
      {"Wold_CapsaEngraveText_SetDepth", [] { Wold_CapsaEngraveText_SetDepth(nullptr, 2); }},
      {"Wold_CapsaEngraveText_SetPlacementMode", [] { Wold_CapsaEngraveText_SetPlacementMode(nullptr, 1); }},
      {"Wold_CapsaEngraveText_SetMaxPenetration", [] { Wold_CapsaEngraveText_SetMaxPenetration(nullptr, 1); }},
      {"Wold_CapsaEngraveText_LoadFont", [] { Wold_CapsaEngraveText_LoadFont(nullptr, "x.ttf"); }},
      {"Wold_CapsaEngraveText_UpdateMesh", [] { EXPECT_FALSE(Wold_CapsaEngraveText_UpdateMesh(nullptr, nullptr)); }},
      {"Wold_CapsaEngraveText_ClearPoints", [] { Wold_CapsaEngraveText_ClearPoints(nullptr); }},
      {"Wold_CapsaEngraveText_SetStartEndPoints", [&] { Wold_CapsaEngraveText_SetStartEndPoints(nullptr, &p, &p); }},
      {"Wold_CapsaEngraveText_GetStartPoint",
       [] { EXPECT_TRUE(same(Wold_CapsaEngraveText_GetStartPoint(nullptr), {-1, 0, 0})); }},
      {"Wold_CapsaEngraveText_GetEndPoint",
       [] { EXPECT_TRUE(same(Wold_CapsaEngraveText_GetEndPoint(nullptr), {-1, 0, 0})); }},
      {"Wold_CapsaEngraveText_GetEngravedMesh", [] { EXPECT_EQ(Wold_CapsaEngraveText_GetEngravedMesh(nullptr), nullptr); }},
      {"Wold_CapsaEngraveText_GetTextMesh", [] { EXPECT_EQ(Wold_CapsaEngraveText_GetTextMesh(nullptr), nullptr); }},
      {"Wold_CapsaEngraveText_GetTextMeshByIndex",
       [] { EXPECT_EQ(Wold_CapsaEngraveText_GetTextMeshByIndex(nullptr, 0), nullptr); }},
      {"Wold_CapsaEngraveText_GetHitTextMesh", [] { EXPECT_EQ(Wold_CapsaEngraveText_GetHitTextMesh(nullptr), nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One capture serves all cases, so lines of the previous case must go before the single line
    // of this one is compared.
    log.clear();
    c.call();
    EXPECT_EQ(log.only(), std::string(c.name) + ": handle is null.");
  }
}

TEST(CapsaEngraveText, CreationAndAttachmentNeedALiveMesh) {
  LogLines log;
  EXPECT_EQ(Wold_CreateCapsaEngraveText(nullptr), nullptr);
  EXPECT_EQ(log.only(), "Wold_CreateCapsaEngraveText: mesh is null.");

  // After the destroy the pointer is not null but no longer names a live mesh, which tells the
  // null check apart from the lookup behind it.
  void* gone = Wold_CreateEmptyMesh();
  Wold_MeshDestroy(gone);
  log.clear();
  EXPECT_EQ(Wold_CreateCapsaEngraveText(gone), nullptr);
  // A dead mesh gets past the null check of the export and is refused further in, hence a message
  // without the export name.
  EXPECT_EQ(log.only(), "CapsaEngraveText: engraveText is null.");

  log.clear();
  // With both arguments null the mesh is the one reported, so it is checked before the handle. The
  // handle message needs a live mesh, as the call further down shows.
  EXPECT_FALSE(Wold_CapsaEngraveText_SetMesh(nullptr, nullptr));
  EXPECT_EQ(log.only(), "Wold_CapsaEngraveText_SetMesh: mesh is null.");

  const Mesh mesh = create(generated::sphere(8, 16));
  const EngraveHandle e(Wold_CreateCapsaEngraveText(mesh.get()));
  ASSERT_NE(e.h, nullptr);
  log.clear();
  EXPECT_FALSE(Wold_CapsaEngraveText_SetMesh(nullptr, mesh.get()));
  EXPECT_EQ(log.only(), "Wold_CapsaEngraveText_SetMesh: handle is null.");
  EXPECT_TRUE(Wold_CapsaEngraveText_SetMesh(e.h, mesh.get()));
  log.clear();
  // The engraver is valid here and was just attached successfully, so the refusal comes from the
  // dead mesh alone.
  EXPECT_FALSE(Wold_CapsaEngraveText_SetMesh(e.h, gone));
  EXPECT_EQ(log.only(), "CapsaEngraveText: engraveText is null.");
}

TEST(CapsaEngraveText, PointsStartUnsetAndReadBackAsGiven) {
  const Mesh mesh = create(generated::sphere(8, 16));
  const EngraveHandle e(Wold_CreateCapsaEngraveText(mesh.get()));
  EXPECT_TRUE(same(Wold_CapsaEngraveText_GetStartPoint(e.h), {-1, 0, 0}));
  EXPECT_TRUE(same(Wold_CapsaEngraveText_GetEndPoint(e.h), {-1, 0, 0}));
  // The two points differ in every field, so a mix-up of start and end, or of the two coordinates,
  // would show.
  const CapsaSurfacePoint start{4, 0.25, 0.5}, end{40, 0.1, 0.3};
  Wold_CapsaEngraveText_SetStartEndPoints(e.h, &start, &end);
  EXPECT_TRUE(same(Wold_CapsaEngraveText_GetStartPoint(e.h), start));
  EXPECT_TRUE(same(Wold_CapsaEngraveText_GetEndPoint(e.h), end));
  Wold_CapsaEngraveText_ClearPoints(e.h);
  // Clearing brings back the same unset value that a new engraver reports, with -1 as the
  // half-edge.
  EXPECT_TRUE(same(Wold_CapsaEngraveText_GetStartPoint(e.h), {-1, 0, 0}));
}

TEST(CapsaEngraveText, AFailedRunLogsTheStatusNameAndKeepsACopy) {
  const Mesh mesh = create(generated::sphere(8, 16));
  const EngraveHandle e(Wold_CreateCapsaEngraveText(mesh.get()));
  Wold_CapsaEngraveText_SetText(e.h, "AB");  // no font loaded
  LogLines log;
  EXPECT_FALSE(Wold_CapsaEngraveText_UpdateMesh(e.h, nullptr));
  EXPECT_TRUE(log.contains("CapsaEngraveText: EngraveText failed with code: InvalidParameter"));
  // A failed run still leaves a mesh to fetch. It is a handle of its own, not the input, and has
  // the same number of faces, so a host can go on with it after a false result.
  const Mesh engraved(Wold_CapsaEngraveText_GetEngravedMesh(e.h));
  ASSERT_TRUE(engraved);
  EXPECT_NE(engraved.get(), mesh.get());
  EXPECT_EQ(Wold_ValidFaceCount(engraved.get()), Wold_ValidFaceCount(mesh.get()));
}

TEST(CapsaEngraveText, EmbossesAWordAndHandsOutEveryMesh) {
  TESSEL_REQUIRE_FONT();
  const Mesh mesh = create(generated::sphere(24, 48, 10));
  // Counted before the run, as the reference both for the growth of the result and for the input
  // staying as it was.
  const int faces = Wold_ValidFaceCount(mesh.get());
  const EngraveHandle e(Wold_CreateCapsaEngraveText(mesh.get()));
  Wold_CapsaEngraveText_LoadFont(e.h, fontPath.c_str());
  Wold_CapsaEngraveText_SetText(e.h, "AB");
  Wold_CapsaEngraveText_SetSize(e.h, 2);
  Wold_CapsaEngraveText_SetRay(e.h, &kDown, &kAlongX);
  // The callback is a lambda without captures, which can reach a static but not an ordinary local.
  // The separate reset matters because a static keeps its value when the test is repeated in one
  // process.
  static int reports = 0;
  reports = 0;
  EXPECT_TRUE(Wold_CapsaEngraveText_UpdateMesh(e.h, [](float) { ++reports; }));
  EXPECT_GT(reports, 0);

  const Mesh engraved(Wold_CapsaEngraveText_GetEngravedMesh(e.h));
  ASSERT_TRUE(engraved);
  const MeshInfo info = Wold_MeshInfo(engraved.get());
  // Embossing must leave a watertight surface, so the letters have to be joined to the sphere and
  // not just laid on it.
  EXPECT_EQ(info.closed, 1u);
  EXPECT_GT(int(info.validFaceCount), faces);
  EXPECT_EQ(Wold_ValidFaceCount(mesh.get()), faces);  // the input stays

  EXPECT_GE(Wold_CapsaEngraveText_GetStartPoint(e.h).hedge, 0);
  EXPECT_GE(Wold_CapsaEngraveText_GetEndPoint(e.h).hedge, 0);
  const Mesh text(Wold_CapsaEngraveText_GetTextMesh(e.h));
  const Mesh first(Wold_CapsaEngraveText_GetTextMeshByIndex(e.h, 0));
  const Mesh second(Wold_CapsaEngraveText_GetTextMeshByIndex(e.h, 1));
  const Mesh placed(Wold_CapsaEngraveText_GetHitTextMesh(e.h));
  ASSERT_TRUE(text && first && second && placed);
  // The whole text is made of its letters: for "AB" index 0 and index 1 together have as many
  // faces as the text mesh, and index 2 is past the end and answers null.
  EXPECT_EQ(Wold_ValidFaceCount(text.get()), Wold_ValidFaceCount(first.get()) + Wold_ValidFaceCount(second.get()));
  // Placing moves the text onto the surface without adding or dropping faces.
  EXPECT_EQ(Wold_ValidFaceCount(placed.get()), Wold_ValidFaceCount(text.get()));
  EXPECT_EQ(Wold_CapsaEngraveText_GetTextMeshByIndex(e.h, 2), nullptr);
  // The placed text lies on the sphere, around its top.
  EXPECT_GT(Wold_GetBounds(placed.get()).max.z, 9);

  // Another mesh of the same layout: the same surface points, placed anew.
  const Mesh larger = create(generated::sphere(24, 48, 20));
  // Attaching a mesh keeps the stored surface points. Both spheres have the same 24 by 48 layout,
  // so those points stay meaningful, and the placed text follows without another UpdateMesh: its
  // top goes from above 9 to above 19.
  EXPECT_TRUE(Wold_CapsaEngraveText_SetMesh(e.h, larger.get()));
  const Mesh moved(Wold_CapsaEngraveText_GetHitTextMesh(e.h));
  EXPECT_GT(Wold_GetBounds(moved.get()).max.z, 19);
}
