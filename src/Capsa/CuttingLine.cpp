/*
 * Finds the line on a mesh at a given surface distance from a set of start vertices and returns it
 * to the host as an array of records. The export gathers the host's vertex ids in a bit set,
 * findCuttingLine computes distances from them and takes the first isoline, and toLinePoint turns
 * each edge crossing into a face, three corner weights and a position.
 */
#include "Capsa/CuttingLine.h"

#include <cfloat>
#include <cstdint>
#include <optional>

#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/paths/Isolines.h"
#include "Tessel/paths/SurfaceDistances.h"

namespace wold::capsa {

namespace {

// The point in the face on either side of its edge, turned to the face's
// corner-0 half-edge so that the weights follow the stored corner order;
// nullopt when neither side has a face.
std::optional<CuttingLinePoint> toLinePoint(const Tessel& mesh, const alg::MeshEdgePoint& p) {
  // The same point can be described from either half-edge of its edge; sym switches to the other
  // one when the left side has no face.
  alg::MeshFacePoint fp(mesh.Valid(mesh.HELeft(p.hedge)) ? p : p.sym());
  const FaceId face = mesh.HELeft(fp.hedge);
  if (!mesh.Valid(face)) return std::nullopt;
  const HEdgeId h0 = mesh.HalfEdge(face);
  // Three steps are enough to go round a triangle, and the bound ends the loop in any case.
  for (int step = 0; step < 3 && fp.hedge != h0; ++step) fp = fp.lnext(mesh);
  const double a = fp.bary.a, b = fp.bary.b;
  CuttingLinePoint record{};
  record.face = face.id;
  // The weights sum to 1: a = 0.25 and b = 0 give 0.75, 0.25 and 0.
  record.weights[0] = 1 - a - b;
  record.weights[1] = a;
  record.weights[2] = b;
  record.position = toRecord(alg::facePoint(mesh, fp));
  return record;
}

}  // namespace

std::vector<CuttingLinePoint> findCuttingLine(const Tessel& mesh, const VertBitSet& starts, double distance) {
  const std::vector<double> d = alg::computeSurfaceDistances(mesh, starts, FLT_MAX, 3);
  const std::vector<std::vector<alg::MeshEdgePoint>> lines =
      alg::extractIsolines(mesh, WoldVector<double, VertId>(d), float(distance));
  // Must come before front and back are used on the line.
  if (lines.empty() || lines.front().empty()) return {};
  const std::vector<alg::MeshEdgePoint>& line = lines.front();
  const size_t n = line.size();
  // A line of a single point compares equal to itself, so it counts as closed and keeps its point.
  const bool closed = line.front().hedge == line.back().hedge;
  logInfo("IsoLine[{}] - point count: {}, closed: {}", 0, n, closed);
  const size_t kept = closed ? n : n - 1;
  std::vector<CuttingLinePoint> out;
  out.reserve(kept);
  // Points with no face on either side are dropped, so fewer than kept records may result.
  for (size_t i = 0; i < kept; ++i)
    if (const auto record = toLinePoint(mesh, line[i])) out.push_back(*record);
  return out;
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

VectorArrayOutput Wold_FindDentalModelCuttingline(void* handle, const NativeArray* vertices, double distance) {
  constexpr VectorArrayOutput kNoPoints{nullptr, 0, int32_t(sizeof(CuttingLinePoint)), nullptr, nullptr};
  return withMesh("Wold_FindDentalModelCuttingline", handle, kNoPoints, [&](Tessel& mesh) {
    if (!requirePointer(vertices, "vertices")) return kNoPoints;
    const size_t slots = mesh.RawVertexCount();
    VertBitSet starts(slots);
    size_t skipped = 0;
    for (const int32_t v : toInputBridge<int32_t>(*vertices)) {
      // The sign is tested before the cast, which would turn a negative id into a huge one. With
      // 100 slots, -1 and 100 are skipped and 99 is set; a repeated id sets the same bit again.
      if (v < 0 || size_t(v) >= slots) {
        ++skipped;
        continue;
      }
      starts.set(size_t(v));
    }
    if (skipped > 0) logWarn("Wold_FindDentalModelCuttingline: {} vertex ids outside the mesh skipped", skipped);
    return toVectorArrayOutput(findCuttingLine(mesh, starts, distance));
  });
}
