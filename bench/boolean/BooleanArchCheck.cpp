// Booleans of whole real arches with moved and turned copies of themselves:
// per pair and operation, whether it answered, whether the result is closed,
// whether a face re-triangulation logged an error, the volume and the time;
// per pair, the relative residual of V(A u B) + V(A n B) = V(A) + V(B). The
// pairs are the tooth and each study model with moved and turned copies, and
// the upper model with two crowns it overlays. Then the crowns of each arch, which touch and overlap their neighbours, united
// one by one, with the same residual per step. Exits non-zero when any row
// fails. Without arguments it runs everything; with arguments, only the rows
// whose name contains one of them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Tessel/boolean/Boolean.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/DataFiles.h"

namespace {

using namespace wold;
using alg::BooleanOperation;

Matrix3d turn(const Vector3d& k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return Matrix3d(Vector3d(c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y),
                  Vector3d(t * k.x * k.y + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x),
                  Vector3d(t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, c + t * k.z * k.z));
}

// A turn about an oblique axis through the mesh's box centre, then a move.
Affine3d turnedAndMoved(const Tessel& m, double degrees, const Vector3d& move) {
  const Vector3d c = m.ComputeBoundBox().center();
  return Affine3d::translation(c + move) * Affine3d::linear(turn(Vector3d(1, 2, 3).normalized(), degrees * M_PI / 180)) *
         Affine3d::translation(-c);
}

struct Case {
  std::string name;
  std::string file;
  double degrees;
  Vector3d move;
  std::string other;  // the second mesh; empty: a moved copy of the first
};

std::mutex logMutex;
int triangulationErrors = 0;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> filters(argv + 1, argv + argc);
  // With BOOLEAN_CHECK_LOG set, the log lines go to the error stream.
  const bool echo = std::getenv("BOOLEAN_CHECK_LOG") != nullptr;
  WoldLogger::SetInterceptor([echo](int, const std::string& text) {
    const std::lock_guard<std::mutex> lock(logMutex);
    if (echo) std::fprintf(stderr, "%s\n", text.c_str());
    if (text.rfind("CDT error", 0) == 0) ++triangulationErrors;
  });
  // About twenty steps of the exact grid (some 5e-9 mm for a tooth):
  // crossings round onto one another.
  std::vector<Case> cases{{"tooth11 turned 10 moved 0.3", "dental/case0_tooth11.obj", 10, {0.3, 0, 0}},
                          {"tooth11 moved (1e-7,1e-7,1e-7)", "dental/case0_tooth11.obj", 0, {1e-7, 1e-7, 1e-7}},
                          {"tooth16 moved (1e-7,-1e-7,1e-7)", "dental/case0_tooth16.obj", 0, {1e-7, -1e-7, 1e-7}}};
  for (const char* arch : {"upper", "lower"}) {
    const std::string file = std::string("dental/case0_") + arch + "_model.obj";
    cases.push_back({std::string(arch) + " moved (0.5,0.3,0.2)", file, 0, {0.5, 0.3, 0.2}});
    cases.push_back({std::string(arch) + " moved (1e-4,1e-4,1e-4)", file, 0, {1e-4, 1e-4, 1e-4}});
    cases.push_back({std::string(arch) + " turned 5", file, 5, {}});
    cases.push_back({std::string(arch) + " turned 0.01", file, 0.01, {}});
  }
  // The crowns overlay the study model's teeth, a tenth of a millimetre
  // apart at most: the two surfaces cross everywhere.
  cases.push_back({"upper model + tooth11", "dental/case0_upper_model.obj", 0, {}});
  cases.back().other = "dental/case0_tooth11.obj";
  cases.push_back({"upper model + tooth16", "dental/case0_upper_model.obj", 0, {}});
  cases.back().other = "dental/case0_tooth16.obj";
  const std::pair<BooleanOperation, const char*> ops[] = {{BooleanOperation::Union, "union"},
                                                          {BooleanOperation::Intersection, "intersection"},
                                                          {BooleanOperation::AMinusB, "A-B"},
                                                          {BooleanOperation::BMinusA, "B-A"}};
  bool allGood = true;
  std::printf("%-30s %-13s %-6s %-7s %-5s %14s %9s\n", "pair", "operation", "answer", "closed", "CDT", "volume",
              "time s");
  for (const Case& c : cases) {
    if (!filters.empty()) {
      bool wanted = false;
      for (const std::string& f : filters) wanted = wanted || c.name.find(f) != std::string::npos;
      if (!wanted) continue;
    }
    const auto path = testdata::find(c.file);
    if (!path) {
      std::printf("%-30s skipped: %s not found\n", c.name.c_str(), c.file.c_str());
      continue;
    }
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    const Tessel a(flat.coords, flat.indices);
    Tessel b = a;
    if (!c.other.empty()) {
      const auto otherPath = testdata::find(c.other);
      if (!otherPath) continue;
      const generated::FlatMesh second = testdata::readObjArrays(*otherPath);
      b = Tessel(second.coords, second.indices);
    }
    b.TransformVertex(turnedAndMoved(a, c.degrees, c.move));
    const double va = MeshUtils::ComputeMeshVolume(a), vb = MeshUtils::ComputeMeshVolume(b);
    double volumes[4] = {NAN, NAN, NAN, NAN};
    for (int k = 0; k < 4; ++k) {
      triangulationErrors = 0;
      const auto start = std::chrono::steady_clock::now();
      alg::BooleanResult r = alg::boolean(a, b, ops[k].first);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const bool closed = r.valid() && r.mesh.IsClosed();
      if (r.valid()) volumes[k] = MeshUtils::ComputeMeshVolume(r.mesh);
      const bool good = r.valid() && closed && triangulationErrors == 0;
      allGood = allGood && good;
      std::printf("%-30s %-13s %-6s %-7s %-5d %14.6f %9.2f%s%s\n", c.name.c_str(), ops[k].second,
                  r.valid() ? "ok" : "error", closed ? "yes" : "no", triangulationErrors, volumes[k], seconds,
                  r.valid() ? "" : "  ", r.error.c_str());
      std::fflush(stdout);
    }
    // The union and the intersection share the boundary pieces of both.
    const double residual = std::abs(volumes[0] + volumes[1] - va - vb) / (va + vb);
    const double diffResidual = std::abs(volumes[2] + volumes[1] - va) / va;
    const bool sums = residual <= 1e-6 && diffResidual <= 1e-6;
    allGood = allGood && sums;
    std::printf("%-30s V(A)=%.6f V(B)=%.6f |V(AuB)+V(AnB)-V(A)-V(B)|/(V(A)+V(B))=%.3g |V(A-B)+V(AnB)-V(A)|/V(A)=%.3g %s\n",
                c.name.c_str(), va, vb, residual, diffResidual, sums ? "ok" : "FAILS");
    std::fflush(stdout);
  }
  for (const char* arch : {"upper", "lower"}) {
    const std::string name = std::string(arch) + " crowns";
    if (!filters.empty()) {
      bool wanted = false;
      for (const std::string& f : filters) wanted = wanted || name.find(f) != std::string::npos;
      if (!wanted) continue;
    }
    const auto path = testdata::find(std::string("dental/case0_") + arch + ".obj");
    if (!path) {
      std::printf("%-30s skipped: not found\n", name.c_str());
      continue;
    }
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    const Tessel crowns(flat.coords, flat.indices);
    const auto [component, count] = alg::MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(crowns));
    std::vector<Tessel> teeth(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
      FaceBitSet faces(crowns.RawFaceCount());
      for (size_t f = 0; f < component.size(); ++f)
        if (component[f] == c) faces.set(FaceId(int(f)));
      alg::addMesh(teeth[size_t(c)], RegionMesh<FaceTag>(crowns, &faces));
    }
    Tessel united = teeth.front();
    for (size_t t = 1; t < teeth.size(); ++t) {
      triangulationErrors = 0;
      const auto start = std::chrono::steady_clock::now();
      alg::BooleanResult u = alg::boolean(united, teeth[t], BooleanOperation::Union);
      alg::BooleanResult n = alg::boolean(united, teeth[t], BooleanOperation::Intersection);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double va = MeshUtils::ComputeMeshVolume(united), vb = MeshUtils::ComputeMeshVolume(teeth[t]);
      const bool answered = u.valid() && n.valid();
      const double residual = answered ? std::abs(MeshUtils::ComputeMeshVolume(u.mesh) +
                                                  MeshUtils::ComputeMeshVolume(n.mesh) - va - vb) /
                                             (va + vb)
                                       : NAN;
      const bool closed = answered && u.mesh.IsClosed() && n.mesh.IsClosed();
      const bool good = answered && closed && triangulationErrors == 0 && residual <= 1e-6;
      allGood = allGood && good;
      std::printf("%-30s + crown %-2zu %-6s closed %-3s CDT %-3d residual %-9.3g %6.2f s %s%s\n", name.c_str(), t,
                  answered ? "ok" : "error", closed ? "yes" : "no", triangulationErrors, residual, seconds,
                  good ? "ok" : "FAILS ", answered ? "" : (u.valid() ? n.error : u.error).c_str());
      std::fflush(stdout);
      if (!u.valid()) break;
      united = std::move(u.mesh);
    }
  }
  return allGood ? 0 : 1;
}
