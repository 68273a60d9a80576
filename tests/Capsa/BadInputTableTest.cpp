// The operations that move, add or offset geometry, through the flat
// interface and in C++, against the meshes and parameters a host passes by
// mistake. Every row ends in a clear failure (the operation's failure value,
// an error line, the input bit for bit as it was) or a sound result (finite
// positions), within a few seconds. scripts/check.sh also runs this program
// under an address-space cap, so an unbounded allocation fails there.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGeodesicPath.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/boolean/Boolean.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "Tessel/remesh/MeshRemesh.h"
#include "Tessel/remesh/MeshSubdivide.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "Tessel/smooth/DenoiseViaNormals.h"
#include "Tessel/smooth/MeshBrushing.h"
#include "Tessel/smooth/MeshSmoother.h"
#include "Tessel/smooth/PositionVertsSmoothly.h"
#include "Tessel/smooth/Relaxation.h"
#include "Tessel/volume/MeshOffset.h"
#include "Tessel/volume/MeshShellGenerator.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ThickOffset.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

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

Tessel withoutFace(Tessel mesh, int face) {
  mesh.RemoveFace(FaceId(face));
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
  std::string error;             // of the C++ functions that answer their failure text
  std::vector<Vector3d> points;  // of the operations that answer points
};

using Run = std::function<Outcome(const std::shared_ptr<Tessel>& mesh, double parameter)>;

// What sets an operation's rows apart.
enum Trait : unsigned {
  // The flat remesh has a fixed target edge of 0.001 and stops at its split
  // cap, ten million: on the 1e30 sphere it does just that (about 40 s), as
  // it would on any mesh a million times its target across. Not run there.
  kFixedTarget = 1,
  kDimensionless = 2,  // the parameter is not a length, so not scaled with the mesh
  // Answers a documented status code for a model it cannot use; an error
  // line is then due only for a non-finite input or parameter.
  kCoded = 4,
  // Works round a non-finite vertex without spreading it (a NaN cost is never
  // the cheapest), so success on such a mesh is sound when no other vertex
  // turned non-finite.
  kIsolatesNonFinite = 8,
  // Needs a dental model with a flat base, which no mesh here is; its valid
  // runs are in its own tests.
  kNeedsModel = 16,
};

struct Operation {
  const char* name;
  Run run;
  double good;                       // a parameter that suits the base mesh
  std::vector<double> badParameters;  // each tried on the base mesh
  unsigned traits = 0;
  // The mesh of the good run and of the parameter rows, when not the sphere.
  std::function<Tessel()> base;
  bool has(Trait t) const { return (traits & t) != 0; }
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
       0, {}, kFixedTarget},
      {"Wold_MeshRelax",
       [](auto& m, double force) {
         Wold_MeshRelax(FlatHandle(m).h, 10, force, nullptr);
         return Outcome{noErrorLine()};
       },
       0.5, kUsualBad, kDimensionless},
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
       20, {-100, 0, 2e9}, kDimensionless},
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
       0.3 * kSize, kUsualBad, kNeedsModel},
      {"Wold_HoleFillWithEdge",
       [](auto& m, double) {
         const FlatHandle h(m);
         int edge = 0;
         while (edge < Wold_RawEdgeCount(h.h) && !Wold_IsBoundaryEdge(h.h, edge)) ++edge;
         return Outcome{Wold_HoleFillWithEdge(h.h, edge, 3, 0, nullptr) == 0};
       },
       0, {}, 0, [] { return withoutFace(sphere(), 30); }},
      {"Wold_MeshBoolean",
       [](auto& m, double) {
         const auto other = std::make_shared<Tessel>(sphere());
         const CapsaWithResult r = Wold_MeshBoolean(FlatHandle(m).h, FlatHandle(other).h, 0);
         return Outcome{r.code == 0, take(r.mesh)};
       },
       0, {}},
      {"Wold_GenerateInnerDentalModel",
       [](auto& m, double voxel) {
         const auto built = take(Wold_GenerateInnerDentalModel(FlatHandle(m).h, 0.2, 0.1, voxel, false, nullptr));
         return Outcome{built != nullptr, built};
       },
       0.02, {kNaN, kInf, -1, 0, 1e30, 1e-9}},
      {"Wold_AutoWaxUpModel",
       [](auto& m, double offset) {
         const auto built = take(Wold_AutoWaxUpModel(FlatHandle(m).h, offset, 0.02, nullptr));
         return Outcome{built != nullptr, built};
       },
       0.1, kUsualBad, kNeedsModel},
      {"Wold_GenerateBase",
       [](auto& m, double baseOffset) {
         const CBaseSetting s{{0, 0, 1}, 0, baseOffset, 0.5, 3, 0, 1};
         const CapsaWithResult r = Wold_GenerateBase(FlatHandle(m).h, &s);
         return Outcome{r.code == 0, take(r.mesh)};
       },
       0.002, kUsualBad, kCoded | kNeedsModel},
      {"Wold_MeshAppend",
       [](auto& m, double) {
         auto into = std::make_shared<Tessel>(sphere());
         const CAppendResult r = Wold_MeshAppend(FlatHandle(into).h, FlatHandle(m).h, 0);
         const bool ok = r.vertexMap.data != nullptr;
         Wold_ArrayDestroy(r.vertexMap.data);
         Wold_ArrayDestroy(r.faceMap.data);
         return Outcome{ok || noErrorLine(), into};
       },
       0, {}},
      {"Wold_CapsaGeodesicPath",
       [](auto& m, double x) {
         void* path = Wold_CreateCapsaGeodesicPath(FlatHandle(m).h);
         const CPathPoint a{0, 0, x, 0, kSize}, b{0, 0, 0, x, kSize};
         Outcome out;
         out.ok = Wold_CapsaGeodesicPath_SetStartEnd(path, &a, &b) && Wold_CapsaGeodesicPath_ComputePath(path);
         if (out.ok) {
           const NativeArray points = Wold_CapsaGeodesicPath_GetPathPoints(path);
           const auto* p = static_cast<const Vector3d*>(points.data);
           out.points.assign(p, p + points.count);
           Wold_ArrayDestroy(points.data);
         }
         Wold_DestroyCapsaGeodesicPath(path);
         return out;
       },
       0.7 * kSize, {kNaN, kInf, 1e30}},
      {"Wold_Transform",
       [](auto& m, double factor) {
         const double matrix[16] = {factor, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         Wold_Transform(FlatHandle(m).h, matrix);
         return Outcome{noErrorLine()};
       },
       2, {kNaN, kInf}, kDimensionless},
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
       0.5, kUsualBad, kDimensionless},
      {"MeshSmoother",
       [](auto& m, double factor) {
         MeshSmoother op(m);
         op.SetSmoothIteration(10);
         op.SetSmoothFactor(factor);
         return Outcome{succeeded(op.Update({}))};
       },
       0.5, kUsualBad, kDimensionless},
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
       20, {-100, 0, 2e9}, kDimensionless},
      {"TesselRemesher",
       [](auto& m, double target) {
         TesselRemesher op(m);
         op.SetTargetEdgeLen(target);
         return Outcome{succeeded(op.Update({}))};
       },
       0.4 * kSize, kUsualBad},
      {"alg::decimate",
       [](auto& m, double maxError) {
         alg::DecimateSettings s;
         s.maxError = maxError;
         const alg::DecimateResult r = alg::decimate(*m, s);
         return Outcome{r.removedFaceCount > 0 || noErrorLine()};
       },
       0.2 * kSize, {kNaN, -1, 0, 1e30}, kIsolatesNonFinite},
      {"alg::meshDenoiseViaNormals",
       [](auto& m, double weight) {
         alg::DenoiseViaNormalsSettings s;
         s.smoothingWeight = float(weight);
         const auto done = alg::meshDenoiseViaNormals(*m, s);
         return Outcome{done.has_value(), nullptr, done ? "" : done.error()};
       },
       5, kUsualBad, kDimensionless},
      {"alg::inflate1",
       [](auto& m, double inflation) {
         alg::inflate1(*m, m->GetValidVerts(), inflation);
         return Outcome{noErrorLine()};
       },
       0.1 * kSize, kUsualBad},
      {"alg::boolean",
       [](auto& m, double) {
         alg::BooleanResult r = alg::boolean(*m, sphere(), alg::BooleanOperation::Union);
         return Outcome{r.valid(), r.valid() ? std::make_shared<Tessel>(std::move(r.mesh)) : nullptr, r.error};
       },
       0, {}},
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

size_t nonFiniteCount(const Tessel& mesh) {
  size_t n = 0;
  for (const VertId v : mesh.GetValidVerts()) n += !mesh.GetVertex(v).isFinite();
  return n;
}
bool finite(const Tessel& mesh) { return nonFiniteCount(mesh) == 0; }

// One row: the operation on a copy of mesh; empty when the row holds, else
// what went wrong.
std::string checkRow(const Operation& op, const Tessel& input, double parameter, bool mustFail) {
  const bool lineDue = mustFail || !op.has(kCoded);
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
  for (const auto& l : log.lines()) {
    errorLine = errorLine || l.first >= 4;
    // Caught at the export, but it means the work was not bounded up front.
    if (l.second.find("bad_alloc") != std::string::npos) fault += "ran into the allocator; ";
  }
  if (out.ok && op.has(kIsolatesNonFinite) && mustFail && std::isfinite(parameter)) {
    if (nonFiniteCount(*mesh) > nonFiniteCount(input)) fault += "spread non-finite positions; ";
  } else if (out.ok) {
    if (mustFail) fault += "succeeded on a non-finite input; ";
    if (!finite(*mesh)) fault += "left non-finite positions; ";
    if (out.built && !finite(*out.built)) fault += "built non-finite positions; ";
    if (out.built && Snapshot(*mesh) != before) fault += "changed its const input; ";
    for (const Vector3d& p : out.points)
      if (!p.isFinite()) {
        fault += "answered a non-finite point; ";
        break;
      }
  } else {
    if (!errorLine && out.error.empty() && lineDue) fault += "failed without an error line or text; ";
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
    if (!op.has(kNeedsModel)) {
      // The good parameter works, so that the rows below fail for their input.
      testlog::LogCapture log;
      currentLog = &log;
      const auto mesh = std::make_shared<Tessel>(op.base ? op.base() : base);
      EXPECT_TRUE(op.run(mesh, op.good).ok) << op.name;
      currentLog = nullptr;
    }
    for (const Input& in : meshes) {
      if (op.has(kFixedTarget) && in.scale != 1) continue;
      SCOPED_TRACE(std::string(op.name) + " on " + in.name);
      EXPECT_EQ(checkRow(op, in.mesh, op.has(kDimensionless) ? op.good : op.good * in.scale, in.broken), "");
    }
    for (const double p : op.badParameters) {
      SCOPED_TRACE(std::string(op.name) + " with parameter " + std::to_string(p));
      // A non-finite parameter can give no sound result.
      EXPECT_EQ(checkRow(op, op.base ? op.base() : base, p, !std::isfinite(p)), "");
    }
  }
}

}  // namespace

TEST(BadInputTable, FlatExportsFailClearlyOrGiveSoundResults) { runTable(flatOperations()); }

TEST(BadInputTable, CppOperationsFailClearlyOrGiveSoundResults) { runTable(cppOperations()); }

namespace {

// Handles made for one test, destroyed at its end.
class Handles {
 public:
  ~Handles() {
    for (void* h : made_) Wold_MeshDestroy(h);
  }
  void* operator()(Tessel mesh) {
    return made_.emplace_back(Capsa::Create(std::make_shared<Tessel>(std::move(mesh)), false));
  }

 private:
  std::vector<void*> made_;
};

// The error lines (level 4 and up) of one call.
std::vector<std::string> errorLines(const std::function<void()>& call) {
  testlog::LogCapture log;
  call();
  std::vector<std::string> out;
  for (const auto& l : log.lines())
    if (l.first >= 4) out.push_back(l.second);
  return out;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace

TEST(BadInput, FailureLinesNameTheBadValue) {
  Handles flatHandle;
  const Tessel cube = scaled(testmesh::cube(), 1);
  const Tessel infCube = withVertex(cube, 6, {kInf, 1, -kInf});
  const double nanStart[3] = {kNaN, 0, 0}, zero[3] = {0, 0, 0}, alongX[3] = {1, 0, 0};
  const struct {
    const char* what;
    std::function<void()> call;
    const char* line;
  } cases[] = {
      // The voxel text only for a bad voxel size.
      {"NaN thickness", [&] { Wold_MeshDestroy(Wold_GenerateThick(flatHandle(cube), NAN, 0.2f, false, nullptr)); },
       "generateThick: thickness nan is not finite"},
      {"NaN voxel", [&] { Wold_MeshDestroy(Wold_GenerateThick(flatHandle(cube), 1, NAN, false, nullptr)); },
       "Failed to offset mesh: invalid voxelSize value"},
      {"inf vertex", [&] { Wold_MeshDestroy(Wold_GenerateThick(flatHandle(infCube), 1, 0.2f, false, nullptr)); },
       "Failed to offset mesh: non-finite vertex position"},
      {"NaN offset", [&] { volume::offsetMesh(cube, NAN, 0.1f); }, "Failed to offset mesh: offset nan is not finite"},
      {"1e30 offset", [&] { volume::offsetMesh(cube, 1e30f, 0.1f); },
       "Failed to offset mesh: voxel grid is too large for the mesh's extent and voxel size"},
      {"NaN relax force", [&] { Wold_MeshRelax(flatHandle(cube), 10, kNaN, nullptr); },
       "relax: strength nan is not finite"},
      {"huge relax force", [&] { Wold_MeshRelax(flatHandle(cube), 10, 1e30, nullptr); },
       "relax: strength 1e+30 is outside [-10, 10]"},
      {"negative decimation target", [&] { Wold_MeshDecimation(flatHandle(cube), 0, -100, true, true, nullptr); },
       "TesselDecimation: target face count -100 must not be negative"},
      {"negative hollowing thickness", [&] { Wold_HollowTeethModelBase(flatHandle(cube), -1, nullptr); },
       "HollowTeethModelBase: thickness -1 must be above 0"},
      {"NaN vertex added", [&] { EXPECT_EQ(Wold_AddVertex(flatHandle(cube), nanStart), -1); },
       "Wold_AddVertex: position is not finite."},
      {"dental shell with a NaN gap",
       [&] {
         double curve[9] = {0, 0, 0.5, 1, 0, 0.5, 0, 1, 0.5};
         const NativeArray loop{curve, 3, 24};
         const double up[3] = {0, 0, 1};
         Wold_GenerateShellFromDentalModel(flatHandle(cube), &loop, 1, kNaN, 0.2, 0.5, 0.5, 0, 0, up, nullptr);
       },
       "Wold_GenerateShellFromDentalModel: gap nan is not finite."},
      {"empty clean", [&] { Wold_MeshClean(flatHandle(Tessel()), nullptr); }, "Wold_MeshClean: mesh has no faces."},
      {"shooting from a NaN start", [&] { Wold_MeshFindGeodesicShooting(flatHandle(cube), 0, nanStart, alongX, 1); },
       "Wold_MeshFindGeodesicShooting: start point is not finite."},
      {"shooting without direction", [&] { Wold_MeshFindGeodesicShooting(flatHandle(cube), 0, alongX, zero, 1); },
       "Wold_MeshFindGeodesicShooting: direction is zero."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = errorLines(c.call);
    EXPECT_TRUE(hasLine(lines, c.line)) << (lines.empty() ? "no error line" : lines[0]);
  }
}

TEST(BadInput, VoxelGridsPastTheBoundAreRefusedBeforeAllocating) {
  const Tessel ball = sphere(1);
  // About four million voxels, a few megabytes: past a 1 MB limit, not the default.
  Wold_SetVolumeByteLimit(1 << 20);
  EXPECT_EQ(Wold_GetVolumeByteLimit(), uint64_t(1) << 20);
  std::vector<std::string> lines = errorLines([&] { EXPECT_EQ(volume::offsetMesh(ball, 0.5f, 0.02f), nullptr); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Failed to offset mesh: voxel grid needs ")) << lines[0];
  Wold_SetVolumeByteLimit(0);
  EXPECT_GT(Wold_GetVolumeByteLimit(), uint64_t(1) << 20);
  const auto offset = volume::offsetMesh(ball, 0.5f, 0.02f);
  ASSERT_NE(offset, nullptr);
  EXPECT_GT(offset->ValidFaceCount(), 0u);

  // Some three billion voxels: past the voxel bound on any machine.
  const auto start = std::chrono::steady_clock::now();
  lines = errorLines([&] { EXPECT_EQ(volume::offsetMesh(ball, 1, 0.0028f), nullptr); });
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("too large"), std::string::npos) << lines[0];
}

TEST(BadInput, OperatorHandlesRefuseNonFiniteSettings) {
  const auto ball = std::make_shared<Tessel>(sphere(10));
  void* mesh = Capsa::Create(ball, false);

  void* brush = Wold_CreateCapsaBrushing(mesh);
  Wold_CapsaBrushing_SetBrushRadius(brush, 3);
  EXPECT_EQ(errorLines([&] { Wold_CapsaBrushing_SetBrushRadius(brush, kNaN); }),
            std::vector<std::string>{"Wold_CapsaBrushing_SetBrushRadius: radius nan is not finite."});
  EXPECT_EQ(Wold_CapsaBrushing_GetBrushRadius(brush), 3);
  const CapsaRay3d nanRay{{kNaN, 0, 20}, {0, 0, -1}};
  EXPECT_EQ(errorLines([&] { Wold_CapsaBrushing_SetRay(brush, &nanRay); }),
            std::vector<std::string>{"Wold_CapsaBrushing_SetRay: ray is not finite."});
  Wold_DestroyCapsaBrushing(brush);

  void* deform = Wold_CreateCapsaDeformation(mesh);
  ASSERT_TRUE(Wold_CapsaDeformation_PrepareMesh(deform));
  int ids[2] = {0, 1};
  const NativeArray idArray{ids, 2, 4};
  ASSERT_TRUE(Wold_CapsaDeformation_SetControlVertexIndex(deform, &idArray));
  double moves[6] = {0, 0, 1, kInf, 0, 0};
  const NativeArray moveArray{moves, 2, 24};
  EXPECT_EQ(errorLines([&] { EXPECT_FALSE(Wold_CapsaDeformation_SetControlVertexMove(deform, &moveArray)); }),
            std::vector<std::string>{"Wold_CapsaDeformation_SetControlVertexMove: input element 1 is not finite."});
  Wold_DestroyCapsaDeformation(deform);

  const std::string font = TESSEL_TEST_FONT;
  if (!font.empty()) {
    void* engrave = Wold_CreateCapsaEngraveText(mesh);
    const CapsaRay3d down{{-1.5, 0.2, 50}, {0, 0, -1}};
    const CapsaVector3d alongX{1, 0, 0};
    Wold_CapsaEngraveText_LoadFont(engrave, font.c_str());
    Wold_CapsaEngraveText_SetText(engrave, "AB");
    Wold_CapsaEngraveText_SetRay(engrave, &down, &alongX);
    // The operator would clamp a NaN size to its smallest, 0.01, and engrave next to nothing.
    EXPECT_EQ(errorLines([&] { Wold_CapsaEngraveText_SetSize(engrave, kNaN); }),
              std::vector<std::string>{"Wold_CapsaEngraveText_SetSize: size nan is not finite."});
    EXPECT_EQ(errorLines([&] { EXPECT_FALSE(Wold_CapsaEngraveText_UpdateMesh(engrave, nullptr)); }),
              std::vector<std::string>{"Wold_CapsaEngraveText_UpdateMesh: size was refused; nothing engraved."});
    Wold_CapsaEngraveText_SetSize(engrave, 2);
    EXPECT_TRUE(Wold_CapsaEngraveText_UpdateMesh(engrave, nullptr));
    Wold_DestroyCapsaEngraveText(engrave);
  }
  Wold_MeshDestroy(mesh);
}

// The reports this table grew from, on the study model they were made with:
// each is now refused at once and leaves the model as it was.
TEST(BadInput, TheStudyModelIsLeftAsItWasByEveryRefusal) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_model.obj");
  const auto model = std::make_shared<Tessel>(testdata::readObj(path));
  ASSERT_EQ(model->ValidFaceCount(), 319998u);
  const Snapshot before(*model);
  void* h = Capsa::Create(model, false);
  // Gap 0.5 puts the shell's clamped voxel at 0.025 mm: 5.6e9 voxels, a build
  // that used to grow for a minute and past 5 GB before it gave up.
  const CShellSetting fine{1e-9f, 1e-9f, 0, 0.5f, 1.0f, 0, 0.5f, 0.3f, 0};
  const struct {
    const char* what;
    std::function<bool()> refused;
  } cases[] = {
      {"relax with a NaN force", [&] {
         Wold_MeshRelax(h, 10, kNaN, nullptr);
         return true;
       }},
      {"offset by NaN", [&] {
         Wold_MeshSimpleOffset(h, NAN, nullptr);
         return true;
       }},
      {"decimation to -100 faces", [&] { return Wold_MeshDecimation(h, 0, -100, true, true, nullptr) == 0; }},
      {"hollowing -1 thick", [&] { return Wold_HollowTeethModelBase(h, -1, nullptr) == nullptr; }},
      {"shell of 1e-9 cells", [&] { return Wold_GenerateShell(h, &fine, nullptr).mesh == nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    bool refused = false;
    const std::vector<std::string> lines = errorLines([&] { refused = c.refused(); });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(Snapshot(*model) == before);
  }
  Wold_MeshDestroy(h);
}
