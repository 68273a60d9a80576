/*
 * Drives the deformation exports through their flat C interface: one fixture brings a small grid
 * to the solved-for state, and the tests then read results, reset, or feed bad input. The calls
 * build on each other: the mesh is prepared, control vertices are named by index, the system is
 * precomputed, and only then are moves or positions set and a result asked for. Results leave by
 * two roads, either into caller-owned arrays, which leaves the mesh alone, or into the mesh
 * itself, which can be reset. Refused calls answer false and, where the log is checked, name the
 * export in it.
 */
#include <functional>

#include "FlatHost.h"
#include "OperatorHandle.h"

using namespace flathost;

namespace {

using DeformHandle = OperatorHandle<Wold_DestroyCapsaDeformation>;

// A 6 x 6 grid held at its four corners, ready to solve.
struct Prepared {
  // Declared before the handle because d is initialised from mesh.get(). Members are destroyed in
  // reverse, so the deformation goes before the mesh it was created on.
  Mesh mesh = create(generated::grid(6));
  DeformHandle d{Wold_CreateCapsaDeformation(mesh.get())};
  // Grid(6) has 7 vertices a row, 49 in all, so its corners are 0, 6, 42 and 48.
  std::vector<int> ids{0, 6, 42, 48};
  // One x, y, z triple for each entry of ids, in the same order: 0 and 6 stay put, 42 and 48 rise
  // by 1 in z.
  std::vector<double> moves{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1};

  Prepared() {
    // EXPECT and not ASSERT: a failed step is reported, but the constructor runs on and the test
    // body still starts.
    EXPECT_TRUE(Wold_CapsaDeformation_PrepareMesh(d.h));
    NativeArray idArray{ids.data(), 4, 4};
    EXPECT_TRUE(Wold_CapsaDeformation_SetControlVertexIndex(d.h, &idArray));
    EXPECT_TRUE(Wold_CapsaDeformation_Precompute(d.h));
    NativeArray moveArray{moves.data(), 4, 24};  // 12 doubles
    EXPECT_TRUE(Wold_CapsaDeformation_SetControlVertexMove(d.h, &moveArray));
  }
};

}  // namespace

// Each case passes null for the handle but a real record for the array, so the handle is the only
// null argument. The answer is false, null or nothing, depending on the export's return type, and
// the log must hold exactly one line that starts its message with the export's name.
TEST(CapsaDeformation, NullHandlesAreLoggedAndAnsweredFalse) {
  LogLines log;
  NativeArray empty{nullptr, 0, 4};
  const struct { const char* name; std::function<void()> call; } cases[] = {
      {"Wold_CapsaDeformation_PrepareMesh", [] { EXPECT_FALSE(Wold_CapsaDeformation_PrepareMesh(nullptr)); }},
      {"Wold_CapsaDeformation_HasDegenerateFaces",
       [] { EXPECT_FALSE(Wold_CapsaDeformation_HasDegenerateFaces(nullptr)); }},
      {"Wold_CapsaDeformation_SetIgnoreDegenerateFaces",
       [] { Wold_CapsaDeformation_SetIgnoreDegenerateFaces(nullptr, true); }},
      {"Wold_CapsaDeformation_SetControlVertexIndex",
       [&] { EXPECT_FALSE(Wold_CapsaDeformation_SetControlVertexIndex(nullptr, &empty)); }},
      {"Wold_CapsaDeformation_Precompute", [] { EXPECT_FALSE(Wold_CapsaDeformation_Precompute(nullptr)); }},
      {"Wold_CapsaDeformation_SetControlVertexMove",
       [&] { EXPECT_FALSE(Wold_CapsaDeformation_SetControlVertexMove(nullptr, &empty)); }},
      {"Wold_CapsaDeformation_SetControlVertexPosition",
       [&] { EXPECT_FALSE(Wold_CapsaDeformation_SetControlVertexPosition(nullptr, &empty)); }},
      {"Wold_CapsaDeformation_UpdateMesh", [] { EXPECT_FALSE(Wold_CapsaDeformation_UpdateMesh(nullptr)); }},
      {"Wold_CapsaDeformation_UpdateVerticesF",
       [&] { EXPECT_FALSE(Wold_CapsaDeformation_UpdateVerticesF(nullptr, &empty)); }},
      {"Wold_CapsaDeformation_UpdateVerticesD",
       [&] { EXPECT_FALSE(Wold_CapsaDeformation_UpdateVerticesD(nullptr, &empty)); }},
      {"Wold_CapsaDeformation_ResetPosition", [] { Wold_CapsaDeformation_ResetPosition(nullptr); }},
      {"Wold_CreateCapsaDeformation", [] { EXPECT_EQ(Wold_CreateCapsaDeformation(nullptr), nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    c.call();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(std::string(c.name) + ": ")) << log.only();
  }
  // Destroying null is the exception: it is accepted without a log line.
  log.clear();
  Wold_DestroyCapsaDeformation(nullptr);
  EXPECT_EQ(log.size(), 0u);
}

TEST(CapsaDeformation, SolvesIntoArraysOfTheRightElementSizeOnly) {
  Prepared p;
  const int n = Wold_RawVertexCount(p.mesh.get());
  // Filled with -7, a value the solve cannot plausibly give, so elements left unwritten would fail
  // the checks at the end.
  std::vector<double> outD(size_t(3 * n), -7);
  std::vector<float> outF(size_t(3 * n), -7);
  LogLines log;
  // The record size must match the export: 24 bytes for three doubles, 12 for three floats. The
  // three refused calls after the good ones reuse the same buffers, so the checks below also show
  // that a refusal leaves earlier results in place.
  const struct { const char* what; NativeArray array; bool asFloat, ok; } cases[] = {
      {"null data", {nullptr, n, 24}, false, false},
      {"doubles", {outD.data(), n, 24}, false, true},
      {"floats", {outF.data(), n, 12}, true, true},
      {"floats in a double record", {outF.data(), n, 24}, true, false},
      {"doubles in a float record", {outD.data(), n, 12}, false, false},
      {"wrong count", {outD.data(), n - 1, 24}, false, false},
  };
  // Copied by value, which makes &c.array a pointer to a non-const record although the table is
  // const.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.asFloat ? Wold_CapsaDeformation_UpdateVerticesF(p.d.h, &c.array)
                        : Wold_CapsaDeformation_UpdateVerticesD(p.d.h, &c.array),
              c.ok);
  }
  // The far corners rose by 1, the near ones stayed, the middle followed.
  EXPECT_DOUBLE_EQ(outD[3 * 48 + 2], 1.0);
  EXPECT_DOUBLE_EQ(outD[3 * 0 + 2], 0.0);
  // Vertex 24 is row 3, column 3, the middle of the grid. Only a loose band is asked for, since
  // its height comes from the solve and not from a control.
  EXPECT_GT(outD[3 * 24 + 2], 0.2);
  EXPECT_LT(outD[3 * 24 + 2], 0.8);
  EXPECT_FLOAT_EQ(outF[3 * 24 + 2], float(outD[3 * 24 + 2]));
  EXPECT_EQ(pos(p.mesh.get(), 48).z, 0.0);  // arrays only: the mesh stays
}

// Positions are absolute where moves are relative: 42 goes to (0, 6, 2) and 48 to (6, 6, 2). They
// replace the moves set by the fixture, so the height is 2 and not 1 or 3.
TEST(CapsaDeformation, UpdatesTheMeshAndResetsIt) {
  Prepared p;
  std::vector<double> targets{0, 0, 0, 6, 0, 0, 0, 6, 2, 6, 6, 2};
  NativeArray targetArray{targets.data(), 4, 24};
  EXPECT_TRUE(Wold_CapsaDeformation_SetControlVertexPosition(p.d.h, &targetArray));
  EXPECT_TRUE(Wold_CapsaDeformation_UpdateMesh(p.d.h));
  EXPECT_DOUBLE_EQ(pos(p.mesh.get(), 42).z, 2.0);
  // Puts the mesh back to its undeformed shape, where the whole grid lies in z = 0.
  Wold_CapsaDeformation_ResetPosition(p.d.h);
  EXPECT_EQ(pos(p.mesh.get(), 42).z, 0.0);

  // The flag read back is the one the last preparation found.
  Wold_CapsaDeformation_SetIgnoreDegenerateFaces(p.d.h, false);
  EXPECT_FALSE(Wold_CapsaDeformation_HasDegenerateFaces(p.d.h));
}

TEST(CapsaDeformation, MalformedInputArraysAreRefused) {
  Prepared p;
  std::vector<double> moves(12, 0.5);
  NativeArray ragged{moves.data(), 5, 8};  // 40 bytes: no whole Vector3d
  LogLines log;
  EXPECT_FALSE(Wold_CapsaDeformation_SetControlVertexMove(p.d.h, &ragged));
  EXPECT_TRUE(log.contains("Wold_CapsaDeformation_SetControlVertexMove"));
  EXPECT_FALSE(Wold_CapsaDeformation_SetControlVertexMove(p.d.h, nullptr));
  // A brushing handle is no deformation handle.
  void* brushing = Wold_CreateCapsaBrushing(p.mesh.get());
  // The handle is live but of another kind, so a check for null alone would let it through. It
  // must still be freed by the brushing export.
  EXPECT_FALSE(Wold_CapsaDeformation_Precompute(brushing));
  Wold_DestroyCapsaBrushing(brushing);
}
