/*
 * Drives the exported brushing functions through raw handles and compares both the return values
 * and the logged text, since the setters have no other way to report a failure. A stroke runs in a
 * fixed order: create on a mesh handle, start, give a ray, run a step, stop, destroy. Mode and
 * radius are set before the start here. Brushing and deformation handles can be destroyed by
 * either family, but the brushing calls refuse a deformation handle.
 */
#include <functional>

#include "FlatHost.h"
#include "OperatorHandle.h"

using namespace flathost;

namespace {

using BrushHandle = OperatorHandle<Wold_DestroyCapsaBrushing>;

// Starts at z = 5 and points down at the top of the sphere; the small x and y offsets keep it off
// the z axis itself.
const CapsaRay3d kDown{{0.05, 0.02, 5}, {0, 0, -1}};

}  // namespace

TEST(CapsaBrushing, NullHandlesLogTheNullTextAndAnswerTheFailureValue) {
  LogLines log;
  const CapsaRay3d ray = kDown;
  // The getters answer 0 on failure. For the mode this cannot be mistaken for a setting, because a
  // live handle reads 1 even after 0 was set.
  const std::function<void()> calls[] = {
      [&] { Wold_CapsaBrushing_SetRay(nullptr, &ray); },
      [] { Wold_CapsaBrushing_SetBrushRadius(nullptr, 1); },
      [] { Wold_CapsaBrushing_SetBrushPower(nullptr, 1); },
      [] { Wold_CapsaBrushing_SetBrushMode(nullptr, 2); },
      [] { EXPECT_EQ(Wold_CapsaBrushing_GetBrushRadius(nullptr), 0.0); },
      [] { EXPECT_EQ(Wold_CapsaBrushing_GetBrushPower(nullptr), 0.0); },
      [] { EXPECT_EQ(Wold_CapsaBrushing_GetBrushMode(nullptr), 0); },
      [] { Wold_CapsaBrushing_StartBrush(nullptr); },
      [] { Wold_CapsaBrushing_StopBrush(nullptr); },
      [] { EXPECT_FALSE(Wold_CapsaBrushing_RunBrush(nullptr)); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    // Cleared before each call, so that the single line found afterwards comes from this call.
    log.clear();
    calls[i]();
    EXPECT_EQ(log.only(), "Error: CapsaBrushing handle is null.");
  }
  log.clear();
  // Creating from null and destroying null are silent, unlike the calls above.
  EXPECT_EQ(Wold_CreateCapsaBrushing(nullptr), nullptr);
  Wold_DestroyCapsaBrushing(nullptr);
  EXPECT_EQ(log.size(), 0u);
}

TEST(CapsaBrushing, DestroyedAndForeignHandlesAreRefused) {
  const Mesh mesh = create(generated::sphere(8, 16));
  void* brushing = Wold_CreateCapsaBrushing(mesh.get());
  ASSERT_NE(brushing, nullptr);
  Wold_DestroyCapsaBrushing(brushing);
  LogLines log;
  // The pointer is stale here, yet the getter must still answer its failure value and name the
  // cause.
  EXPECT_EQ(Wold_CapsaBrushing_GetBrushRadius(brushing), 0.0);
  EXPECT_EQ(log.only(), "Error: CapsaBrushing handle is unknown or already destroyed.");
  Wold_DestroyCapsaBrushing(brushing);  // a second destroy is harmless
  log.clear();
  // A mesh handle is no brushing handle, and a deformation handle neither.
  EXPECT_FALSE(Wold_CapsaBrushing_RunBrush(mesh.get()));
  void* deformation = Wold_CreateCapsaDeformation(mesh.get());
  EXPECT_EQ(Wold_CapsaBrushing_GetBrushMode(deformation), 0);
  // One line for each of the two refused calls; creating the deformation handle adds none.
  EXPECT_EQ(log.size(), 2u);
  Wold_DestroyCapsaDeformation(deformation);
}

TEST(CapsaBrushing, EitherFamilysDestroyFreesBrushingAndDeformationHandles) {
  const Mesh mesh = create(generated::sphere(8, 16));
  void* brushing = Wold_CreateCapsaBrushing(mesh.get());
  void* deformation = Wold_CreateCapsaDeformation(mesh.get());
  ASSERT_TRUE(brushing && deformation);
  Wold_DestroyCapsaDeformation(brushing);
  Wold_DestroyCapsaBrushing(deformation);
  // Opened after the destroys, so it holds just what the stale calls log. The two families word
  // this differently: brushing uses one fixed text, deformation begins with the function's name.
  LogLines log;
  Wold_CapsaBrushing_StartBrush(brushing);
  EXPECT_EQ(log.only(), "Error: CapsaBrushing handle is unknown or already destroyed.");
  log.clear();
  EXPECT_FALSE(Wold_CapsaDeformation_PrepareMesh(deformation));
  EXPECT_EQ(log.only(), "Wold_CapsaDeformation_PrepareMesh: handle is unknown or already destroyed.");
}

TEST(CapsaBrushing, ModesMapOneUpAndSettingsReadBack) {
  const Mesh mesh = create(generated::sphere(8, 16));
  const BrushHandle b(Wold_CreateCapsaBrushing(mesh.get()));
  ASSERT_NE(b.h, nullptr);
  EXPECT_EQ(Wold_CapsaBrushing_GetBrushMode(b.h), 1);
  // The order matters: 0 comes right after 5 and reads back 1, so a mode outside the range resets
  // to 1 instead of keeping the previous one.
  const struct { int set, read; } modes[] = {{3, 3}, {1, 1}, {5, 5}, {0, 1}, {6, 1}, {-2, 1}};
  for (const auto& m : modes) {
    Wold_CapsaBrushing_SetBrushMode(b.h, m.set);
    EXPECT_EQ(Wold_CapsaBrushing_GetBrushMode(b.h), m.read) << m.set;
  }
  Wold_CapsaBrushing_SetBrushRadius(b.h, 0.75);
  Wold_CapsaBrushing_SetBrushPower(b.h, 3);
  EXPECT_EQ(Wold_CapsaBrushing_GetBrushRadius(b.h), 0.75);
  // A power of 3 is limited to 1, while the radius reads back as it was set.
  EXPECT_EQ(Wold_CapsaBrushing_GetBrushPower(b.h), 1.0);
}

TEST(CapsaBrushing, AStepBeforeTheStrokeStartsFailsWithTheOperatorText) {
  const Mesh mesh = create(generated::sphere(8, 16));
  const BrushHandle b(Wold_CreateCapsaBrushing(mesh.get()));
  // With a ray in place, the missing start is the reason left for the step to fail.
  Wold_CapsaBrushing_SetRay(b.h, &kDown);
  LogLines log;
  EXPECT_FALSE(Wold_CapsaBrushing_RunBrush(b.h));
  EXPECT_TRUE(log.contains("MeshBrushing Update failed: BrushNotStarted"));
}

TEST(CapsaBrushing, AStrokeRaisesTheMeshAndOutlivesItsMeshHandle) {
  Mesh mesh = create(generated::sphere(24, 48));
  void* h = mesh.get();
  const BrushHandle b(Wold_CreateCapsaBrushing(h));
  // Taken before the stroke, because the step changes the mesh behind this same handle.
  const double before = Wold_GetBounds(h).max.z;
  Wold_CapsaBrushing_SetBrushMode(b.h, 2);
  Wold_CapsaBrushing_SetBrushRadius(b.h, 0.4);
  Wold_CapsaBrushing_StartBrush(b.h);
  Wold_CapsaBrushing_SetRay(b.h, &kDown);
  EXPECT_TRUE(Wold_CapsaBrushing_RunBrush(b.h));
  // The step remeshes the patch, so its top is measured, not a vertex.
  EXPECT_GT(Wold_GetBounds(h).max.z, before + 1e-3);

  // The operator's own reference keeps the mesh alive for the next steps.
  mesh = Mesh();
  // From here on h must not be used, as its handle went with the old Mesh. That is why the second
  // step is judged by its return value and not by the bounds.
  Wold_CapsaBrushing_SetRay(b.h, &kDown);
  EXPECT_TRUE(Wold_CapsaBrushing_RunBrush(b.h));
  Wold_CapsaBrushing_StopBrush(b.h);
}
