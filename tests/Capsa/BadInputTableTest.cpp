// The operations that move, add or offset geometry, through the flat
// interface and in C++, against the meshes and parameters a host passes by
// mistake. Every row ends in a clear failure (the operation's failure value,
// an error line, the input bit for bit as it was) or a sound result (finite
// positions), within a few seconds. scripts/check.sh also runs this program
// under an address-space cap, so an unbounded allocation fails there.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaOperations.h"
#include "Capsa/CapsaOperatorHandles.h"
#include "Capsa/CapsaVolume.h"
#include "Capsa/CapsaDentalBase.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshRemesh.h"
#include "Tessel/remesh/MeshSubdivide.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "Tessel/smooth/MeshBrushing.h"
#include "Tessel/smooth/MeshSmoother.h"
#include "Tessel/smooth/Relaxation.h"
#include "Tessel/volume/MeshOffset.h"
#include "Tessel/volume/MeshShellGenerator.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ThickOffset.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A row's budget; the slowest valid row takes a fraction of it in Release.
constexpr double kRowSeconds = 10;

// The library's operations are sized for millimetre meshes; this one is a
// hundredth of a millimetre across, so that the flat remesh (its target edge
// is fixed at 0.001) has a few thousand faces to make, not ten million.
constexpr double kSize = 0.005;

Tessel sphere(double radius = kSize) { return testmesh::sphere(6, 12, radius); }

Tessel withVertex(Tessel mesh, int v, const Vector3d& p) {
  mesh.SetVertex(VertId(v), p);
  return mesh;
}

Tessel scaled(Tessel mesh, double factor) {
  for (const VertId v : mesh.GetValidVerts()) mesh.SetVertex(v, mesh.GetVertex(v) * factor);
  return mesh;
}

struct Input {
  const char* name;
  Tessel mesh;
  double scale;  // of the operation's parameter, so that it fits the mesh
  bool broken;   // a non-finite position: nothing may succeed on it
};

std::vector<Input> inputs() {
  const Tessel s = sphere();
  const Vector3d corner = s.GetVertex(VertId(7));
  return {
      {"empty", Tessel(), 1, false},
      {"one triangle", scaled(testmesh::triangle(), kSize), 1, false},
      {"NaN vertex", withVertex(s, 5, {kNaN, kSize, 0}), 1, true},
      {"inf vertex", withVertex(scaled(testmesh::cube(), kSize), 6, {kInf, kSize, -kInf}), 1, true},
      {"1e30 coordinates", sphere(1e30), 1e30 / kSize, false},
      // Vertex 6 on top of vertex 7: the faces round their edge lose all area.
      {"zero-area faces", withVertex(s, 6, corner), 1, false},
  };
}

// Everything a failed run must leave as it was, compared bit for bit (NaNs
// included).
struct Snapshot {
  std::vector<unsigned char> positions, corners;
  std::vector<bool> verts, faces;
  explicit Snapshot(const Tessel& m) {
    const auto& p = m.VertRecords();
    const auto& c = m.FaceRecords();
    positions.assign(reinterpret_cast<const unsigned char*>(p.data()),
                     reinterpret_cast<const unsigned char*>(p.data() + p.size()));
    corners.assign(reinterpret_cast<const unsigned char*>(c.data()),
                   reinterpret_cast<const unsigned char*>(c.data() + c.size()));
    for (size_t v = 0; v < m.RawVertexCount(); ++v) verts.push_back(m.Valid(VertId(int(v))));
    for (size_t f = 0; f < m.RawFaceCount(); ++f) faces.push_back(m.Valid(FaceId(int(f))));
  }
  bool operator==(const Snapshot&) const = default;
};

// What a run hands back: whether the operation reported success, and the new
// mesh of the operations that build one (null for the in-place ones).
struct Outcome {
  bool ok = false;
  std::shared_ptr<const Tessel> built;
};

using Run = std::function<Outcome(const std::shared_ptr<Tessel>& mesh, double parameter)>;

struct Operation {
  const char* name;
  Run run;
  double good;                       // a parameter that suits the base mesh
  std::vector<double> badParameters;  // each tried on the finite sphere
  // The flat remesh has a fixed target edge of 0.001 and stops at its split
  // cap, ten million: on the 1e30 sphere it does just that (about 40 s), as
  // it would on any mesh a million times its target across.
  bool fixedTarget = false;
  bool length = true;  // the parameter is a length, scaled with the mesh
};

const std::vector<double> kUsualBad = {kNaN, kInf, -1, 0, 1e30};

// ---- Flat runs: the export on a handle sharing the test's mesh ----------

struct FlatHandle {
  void* h;
  explicit FlatHandle(const std::shared_ptr<Tessel>& mesh) : h(Capsa::Create(mesh, false)) {}
  ~FlatHandle() { Wold_MeshDestroy(h); }
};

// The mesh of a handle an export returned (and the handle destroyed).
std::shared_ptr<const Tessel> take(void* handle) {
  if (!handle) return nullptr;
  const Capsa* c = Capsa::FromHandle(handle);
  std::shared_ptr<const Tessel> mesh = c ? std::make_shared<Tessel>(*c->GetMesh()) : nullptr;
  Wold_MeshDestroy(handle);
  return mesh;
}

// The void exports fail only through their error line.
testlog::LogCapture* currentLog = nullptr;
bool noErrorLine() {
  for (const auto& l : currentLog->lines())
    if (l.first >= 4) return false;
  return true;
}

std::vector<Operation> flatOperations() {
  return {
      {"Wold_MeshClean",
       [](auto& m, double) { return Outcome{Wold_MeshClean(FlatHandle(m).h, nullptr) == 0}; }, 0, {}},
      {"Wold_MeshRemesh",
       [](auto& m, double) {
         const CRemeshSetting s{1};
         return Outcome{Wold_MeshRemesh(FlatHandle(m).h, &s, nullptr) == 0};
       },
       0, {}, true},
      {"Wold_MeshRelax",
       [](auto& m, double force) {
         Wold_MeshRelax(FlatHandle(m).h, 10, force, nullptr);
         return Outcome{noErrorLine()};
       },
       0.5, kUsualBad, false, false},
      {"Wold_MeshSimpleOffset",
       [](auto& m, double offset) {
         Wold_MeshSimpleOffset(FlatHandle(m).h, float(offset), nullptr);
         return Outcome{noErrorLine()};
       },
       0.1 * kSize, kUsualBad},
      {"Wold_MeshDecimation",
       [](auto& m, double target) {
         const uint64_t removed = Wold_MeshDecimation(FlatHandle(m).h, 0, int(target), true, true, nullptr);
         return Outcome{removed != 0 || noErrorLine()};
       },
       20, {-100, 0, 2e9}, false, false},
      {"Wold_GenerateShell",
       [](auto& m, double cell) {
         const CShellSetting s{float(cell), float(cell), 0, 0.01f, 0.01f, 0, 0.5f, 0.1f, 0};
         const CapsaWithResult r = Wold_GenerateShell(FlatHandle(m).h, &s, nullptr);
         return Outcome{r.code == 0, take(r.mesh)};
       },
       0.002, {kNaN, kInf, -1, 0, 1e30, 1e-9}},
      {"Wold_GenerateThick",
       [](auto& m, double thickness) {
         void* thick = Wold_GenerateThick(FlatHandle(m).h, float(thickness), float(0.2 * kSize), false, nullptr);
         const auto built = take(thick);
         return Outcome{built != nullptr, built};
       },
       0.5 * kSize, kUsualBad},
      {"Wold_GenerateThick voxel",
       [](auto& m, double voxel) {
         void* thick = Wold_GenerateThick(FlatHandle(m).h, float(0.5 * kSize), float(voxel), false, nullptr);
         const auto built = take(thick);
         return Outcome{built != nullptr, built};
       },
       0.2 * kSize, {kNaN, kInf, -1, 0, 1e30, 1e-9}},
      {"Wold_HollowTeethModelBase",
       [](auto& m, double thickness) {
         const auto built = take(Wold_HollowTeethModelBase(FlatHandle(m).h, thickness, nullptr));
         return Outcome{built != nullptr, built};
       },
       0.3 * kSize, kUsualBad},
      {"Wold_Transform",
       [](auto& m, double factor) {
         const double matrix[16] = {factor, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         Wold_Transform(FlatHandle(m).h, matrix);
         return Outcome{noErrorLine()};
       },
       2, {kNaN, kInf}, false, false},
  };
}

// ---- C++ runs ----------------------------------------------------------------

bool succeeded(const std::unique_ptr<MeshOperatorStatus>& status) { return status->IsSuccess(); }

std::vector<Operation> cppOperations() {
  return {
      {"alg::remesh",
       [](auto& m, double target) {
         alg::RemeshSettings s;
         s.targetEdgeLen = target;
         return Outcome{alg::remesh(*m, s)};
       },
       0.4 * kSize, kUsualBad},
      {"alg::subdivideMesh",
       [](auto& m, double length) {
         alg::SubdivideSettings s;
         s.maxEdgeLen = length;
         s.maxEdgeSplits = 100000;
         return Outcome{alg::subdivideMesh(*m, s) > 0 || noErrorLine()};
       },
       0.3 * kSize, {kNaN, kInf, -1, 1e30}},
      {"alg::relax",
       [](auto& m, double strength) {
         alg::MeshRelaxParams p;
         p.iterations = 10;
         p.strength = strength;
         return Outcome{alg::relax(*m, p)};
       },
       0.5, kUsualBad, false, false},
      {"MeshSmoother",
       [](auto& m, double factor) {
         MeshSmoother op(m);
         op.SetSmoothIteration(10);
         op.SetSmoothFactor(factor);
         return Outcome{succeeded(op.Update({}))};
       },
       0.5, kUsualBad, false, false},
      {"MeshOffset",
       [](auto& m, double offset) {
         MeshOffset op(m);
         op.SetOffset(offset);
         return Outcome{succeeded(op.Update({}))};
       },
       0.1 * kSize, {kNaN, kInf, 1e300}},
      {"MeshBrushing",
       [](auto& m, double radius) {
         MeshBrushing op(m);
         op.SetRadius(radius);
         op.SetRay({0, 0, 10}, {0, 0, -1});
         op.StartBrushing();
         return Outcome{succeeded(op.Update({}))};
       },
       // The setter stores a NaN radius as 0, a brush of the hit vertex alone;
       // the flat setter refuses it.
       kSize, {kInf, -1, 0}},
      {"TesselDecimation",
       [](auto& m, double target) {
         TesselDecimation op(m);
         op.SetReduceTargetFaceCount(int(target));
         return Outcome{succeeded(op.Update({}))};
       },
       20, {-100, 0, 2e9}, false, false},
      {"TesselRemesher",
       [](auto& m, double target) {
         TesselRemesher op(m);
         op.SetTargetEdgeLen(target);
         return Outcome{succeeded(op.Update({}))};
       },
       0.4 * kSize, kUsualBad},
      {"MeshAutoFixer",
       [](auto& m, double) { return Outcome{succeeded(MeshAutoFixer(m).Update({}))}; }, 0, {}},
      {"volume::offsetMesh",
       [](auto& m, double offset) {
         auto built = volume::offsetMesh(*m, float(offset), float(0.2 * kSize));
         return Outcome{built != nullptr, built};
       },
       0.5 * kSize, kUsualBad},
      {"volume::offsetMesh voxel",
       [](auto& m, double voxel) {
         auto built = volume::offsetMesh(*m, float(0.5 * kSize), float(voxel));
         return Outcome{built != nullptr, built};
       },
       0.2 * kSize, {kNaN, kInf, -1, 0, 1e30, 1e-9}},
      {"volume::offsetOpenMesh",
       [](auto& m, double offset) {
         auto built = volume::offsetOpenMesh(*m, float(offset), float(0.2 * kSize));
         return Outcome{built != nullptr, built};
       },
       0.5 * kSize, kUsualBad},
      {"generateThick voxel",
       [](auto& m, double voxel) {
         auto built = generateThick(*m, 0.5 * kSize, voxel, false, {});
         return Outcome{built != nullptr, built};
       },
       0.2 * kSize, {kNaN, kInf, -1, 0, 1e30, 1e-9}},
      {"MeshShellGenerator",
       [](auto& m, double cell) {
         MeshShellGenerator op(m);
         op.SetCellSizeAuto(false);
         op.SetInnerCellSize(cell);
         op.SetOuterCellSize(cell);
         const bool ok = succeeded(op.Update({}));
         return Outcome{ok, op.GetShell()};
       },
       0.002, {kNaN, kInf, -1, 0, 1e30, 1e-9}},
  };
}

bool finite(const Tessel& mesh) { return finitePositions(mesh); }

// One row: the operation on a copy of mesh; empty when the row holds, else
// what went wrong.
std::string checkRow(const Operation& op, const Tessel& input, double parameter, bool mustFail) {
  testlog::LogCapture log;
  currentLog = &log;
  const auto mesh = std::make_shared<Tessel>(input);
  const Snapshot before(*mesh);
  const auto start = std::chrono::steady_clock::now();
  const Outcome out = op.run(mesh, parameter);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  currentLog = nullptr;
  std::string fault;
  if (seconds > kRowSeconds) fault += "took " + std::to_string(seconds) + " s; ";
  bool errorLine = false;
  for (const auto& l : log.lines()) errorLine = errorLine || l.first >= 4;
  if (out.ok) {
    if (mustFail) fault += "succeeded on a non-finite input; ";
    if (!finite(*mesh)) fault += "left non-finite positions; ";
    if (out.built && !finite(*out.built)) fault += "built non-finite positions; ";
    if (out.built && Snapshot(*mesh) != before) fault += "changed its const input; ";
  } else {
    if (!errorLine) fault += "failed without an error line; ";
    if (Snapshot(*mesh) != before) fault += "failed but changed the input; ";
  }
  if (!fault.empty())
    for (const auto& l : log.lines()) fault += "[" + l.second + "] ";
  return fault;
}

void runTable(const std::vector<Operation>& operations) {
  const std::vector<Input> meshes = inputs();
  const Tessel base = sphere();
  for (const Operation& op : operations) {
    for (const Input& in : meshes) {
      if (op.fixedTarget && in.scale != 1) continue;
      SCOPED_TRACE(std::string(op.name) + " on " + in.name);
      EXPECT_EQ(checkRow(op, in.mesh, op.length ? op.good * in.scale : op.good, in.broken), "");
    }
    for (const double p : op.badParameters) {
      SCOPED_TRACE(std::string(op.name) + " with parameter " + std::to_string(p));
      // A non-finite parameter can give no sound result.
      EXPECT_EQ(checkRow(op, base, p, !std::isfinite(p)), "");
    }
  }
}

}  // namespace

TEST(BadInputTable, FlatExportsFailClearlyOrGiveSoundResults) { runTable(flatOperations()); }

TEST(BadInputTable, CppOperationsFailClearlyOrGiveSoundResults) { runTable(cppOperations()); }
