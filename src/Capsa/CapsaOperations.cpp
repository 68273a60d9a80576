/*
 * Runs the mesh operations of the flat interface: cleaning, remeshing, relaxing, hole filling,
 * decimation, booleans, appending, geodesic shooting and intersection loops. An export resolves
 * its handles through the guard helpers, checks the host's arguments, sets up an operator or calls
 * an algorithm, and converts the outcome to a status code, a handle or arrays. Operators share the
 * mesh of the handle and edit it in place, whereas the boolean puts its result in a new handle.
 * Arguments are checked before the work starts, so a refused call leaves the mesh as it was.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Tessel/boolean/Boolean.h"
#include "Tessel/boolean/IntersectionContours.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/paths/SurfacePaths.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/smooth/Relaxation.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// What an operator export answers for an unusable handle or a run that broke
// off with an exception: the operators' own code for a missing mesh.
constexpr int kNoMesh = MeshOperatorStatus::InvalidMesh;
// Even the empty answer carries the element size of a Vector3d, so the host sees the same record
// type with or without a path.
constexpr NativeArray kNoPath{nullptr, 0, int32_t(sizeof(Vector3d))};
// The middle value tells the outcomes apart: 1 for an unusable handle or an exception, 2 for a
// boolean that ran and failed, 0 for success.
constexpr CapsaWithResult kNoBoolean{nullptr, 1, 0};

// Runs the operator with the host's progress and, for a failed status, logs
// the export's prefix with the status text (Update has logged its own line).
int runOperator(MeshOperator& op, const char* failureText, ProgressCallback progress) {
  // A null progress pointer becomes an empty function here. The status code is returned for
  // success and failure alike, so the caller needs no second check.
  const std::unique_ptr<MeshOperatorStatus> status = op.Update(toProgressCallback(progress));
  if (!status->IsSuccess()) logError("{}{}", failureText, status->ToString());
  return status->code;
}

// An operation on a mesh without faces would answer success with nothing done.
bool requireFaces(const Tessel& mesh) {
  if (mesh.GetValidFaces().any()) return true;
  flatError("mesh has no faces.");
  return false;
}

template <class R, class Body>
R withTwoMeshes(const char* name, void* a, void* b, R failure, Body&& body) noexcept {
  return guard(name, failure, [&]() -> R {
    Capsa* first = liveHandle(a);
    // The second handle is looked up only when the first is usable, so a call with two bad handles
    // logs one line. The body receives shared references, which keep both meshes alive until it
    // returns.
    Capsa* second = first ? liveHandle(b) : nullptr;
    return second ? body(first->GetMesh(), second->GetMesh()) : failure;
  });
}

// The host's vertex ids inside the vertex slots; nullopt, after an error
// line, for a record that cannot be read, so that nothing is relaxed.
std::optional<std::vector<VertId>> hostVertIds(const Tessel& mesh, const NativeArray* record) {
  if (!requirePointer(record, "vertex id array")) return std::nullopt;
  // A null record is refused above, but a record with null data is not: it skips the layout check
  // and goes on to the loop.
  if (record->data) {
    if (const char* fault = arrayFault(*record, sizeof(int32_t), false)) {
      reportArrayFault(fault);
      return std::nullopt;
    }
  }
  std::vector<VertId> ids;
  size_t skipped = 0;
  for (const int32_t v : toInputBridge<int32_t>(*record)) {
    // The sign is tested before the cast to size_t. With 10 vertex slots, the ids 3, -1, 12, 3
    // give 3, 3 and a skipped count of 2. Duplicates may stay, because the callers only set or
    // clear bits with them.
    if (v >= 0 && size_t(v) < mesh.RawVertexCount())
      ids.emplace_back(v);
    else
      ++skipped;
  }
  if (skipped) logWarn("{}: {} vertex ids outside the mesh were skipped.", currentExport(), skipped);
  return ids;
}

// The region is borrowed, not copied, so the caller's set must live until relax returns.
// Wold_MeshRelax passes null because it names no subset of vertices.
void relaxRegion(Tessel& mesh, int iterations, double force, const VertBitSet* region, ProgressCallback progress) {
  alg::MeshRelaxParams params;
  params.iterations = iterations;
  params.region = region;
  params.strength = force;
  params.keepNearStart = false;
  params.maxStartDistance = 0;
  params.smoothTetrahedronsAtEnd = false;
  params.vertexWeights = nullptr;
  alg::relax(mesh, params, toProgressCallback(progress));
}

// A vertex set covering every slot, so that each id in slots can be set.
VertBitSet slotSized(VertBitSet set, const Tessel& mesh) {
  if (set.size() < mesh.RawVertexCount()) set.resize(mesh.RawVertexCount());
  return set;
}

// Host fill types 1 to 3 refine the patch, with more smoothing each; fill
// modes 1 and 3 stay out of the host's reach.
void applyFillType(MeshFillHole& fill, int fillType) {
  // Type 0 gives a plain planned triangulation, 1 a refined patch, 2 a refined and smoothed one,
  // and 3 also smooths nearby. A value outside 1 to 3, such as 7, is treated like 0 rather than
  // refused.
  const bool refined = fillType >= 1 && fillType <= 3;
  fill.SetFillMode(refined ? MeshFillHole::PlannedRefined : MeshFillHole::PlannedTriangulation);
  fill.SetSmooth(fillType == 2 || fillType == 3);
  fill.SetSmoothNearby(fillType == 3);
}

MeshFillHole::HoleMetric holeMetric(int metric) {
  // The range is tested on the int before the cast, so an unknown number from the host becomes
  // UniversalMetric instead of an enum value without a name.
  return metric >= 0 && metric <= MeshFillHole::MinTriAngleMetric ? MeshFillHole::HoleMetric(metric)
                                                                   : MeshFillHole::UniversalMetric;
}

// Shared body of the four hole exports, which differ only in how they name the boundary. setEdges
// receives the operator before the fill type and metric are applied, and runs inside the guard, so
// an exception from it is also turned into kNoMesh.
template <class SetEdges>
int fillHole(const char* name, void* handle, int fillType, int metric, ProgressCallback progress,
             SetEdges&& setEdges) {
  return withHandle(name, handle, kNoMesh, [&](Capsa& capsa) {
    MeshFillHole fill(capsa.GetMesh());
    setEdges(fill);
    applyFillType(fill, fillType);
    fill.SetMetric(holeMetric(metric));
    return runOperator(fill, "Hole filling failed: ", progress);
  });
}

// The first three columns are the linear part and the fourth is the translation. A first row of 1,
// 0, 0, 5 moves a point by 5 along x.
Affine3d toAffine(const CTransformRows& t) {
  const auto& r = t.rows;
  return {Matrix3d({r[0][0], r[0][1], r[0][2]}, {r[1][0], r[1][1], r[1][2]}, {r[2][0], r[2][1], r[2][2]}),
          {r[0][3], r[1][3], r[2][3]}};
}

VectorArrayOutputList intersectionLoops(const char* name, void* a, void* b, const CTransformRows* transform,
                                        bool transformed) {
  return withTwoMeshes(name, a, b, VectorArrayOutputList{}, [&](auto meshA, auto meshB) {
    // The flag separates an export that takes no transform from one whose host passed null: the
    // first goes on with meshB in place, the second is refused with an error line.
    if (transformed && !requirePointer(transform, "transform")) return VectorArrayOutputList{};
    const std::optional<Affine3d> moveB = transformed ? std::optional(toAffine(*transform)) : std::nullopt;
    // The pointer refers into the local optional, which lives until the contours have been found
    // and converted.
    return toVectorArrayOutputList(alg::findIntersectionContours(*meshA, *meshB, moveB ? &*moveB : nullptr));
  });
}

}  // namespace

int Wold_MeshClean(void* handle, ProgressCallback progress) {
  return withHandle("Wold_MeshClean", handle, kNoMesh, [&](Capsa& capsa) {
    if (!requireFaces(*capsa.GetMesh())) return kNoMesh;
    MeshAutoFixer fixer(capsa.GetMesh());
    return runOperator(fixer, "Mesh cleaning failed: ", progress);
  });
}

int Wold_MeshRemesh(void* handle, const CRemeshSetting* setting, ProgressCallback progress) {
  return withHandle("Wold_MeshRemesh", handle, kNoMesh, [&](Capsa& capsa) {
    // A missing setting answers InvalidParameter, so the host can tell it from the InvalidMesh of
    // a bad handle or a mesh without faces.
    if (!requirePointer(setting, "remesh setting")) return int(MeshOperatorStatus::InvalidParameter);
    if (!requireFaces(*capsa.GetMesh())) return kNoMesh;
    TesselRemesher remesher(capsa.GetMesh());
    // Edges near the boundary are touched only in mode 1; any other mode leaves them alone.
    // Boundary vertices stay untouched in both cases.
    remesher.SetTouchNearBdEdges(setting->boundaryMode == 1);
    remesher.SetTouchBdVerts(false);
    return runOperator(remesher, "Remeshing failed: ", progress);
  });
}

void Wold_MeshRelax(void* handle, int iterations, double force, ProgressCallback progress) {
  withMesh("Wold_MeshRelax", handle,
           [&](Tessel& mesh) { relaxRegion(mesh, iterations, force, nullptr, progress); });
}

void Wold_MeshRelaxWithFixed(void* handle, int iterations, double force, const NativeArray* fixedVerts,
                             ProgressCallback progress) {
  withMesh("Wold_MeshRelaxWithFixed", handle, [&](Tessel& mesh) {
    const std::optional<std::vector<VertId>> fixed = hostVertIds(mesh, fixedVerts);
    if (!fixed) return;
    // Starts from the valid vertices and takes the fixed ones out. With valid vertices 0 to 4 and
    // fixed ids 1 and 3, the region is 0, 2 and 4; an empty list leaves them all free to move.
    VertBitSet region = slotSized(mesh.GetValidVerts(), mesh);
    for (const VertId v : *fixed) region.reset(v);
    relaxRegion(mesh, iterations, force, &region, progress);
  });
}

void Wold_MeshRelaxWithTarget(void* handle, int iterations, double force, const NativeArray* targetVerts,
                              ProgressCallback progress) {
  withMesh("Wold_MeshRelaxWithTarget", handle, [&](Tessel& mesh) {
    const std::optional<std::vector<VertId>> targets = hostVertIds(mesh, targetVerts);
    if (!targets) return;
    // The reverse of the fixed variant: the set starts empty and only the listed ids are added, so
    // an empty list gives an empty region. It is grown to the slot count first because hostVertIds
    // lets through ids up to that count.
    VertBitSet region = slotSized(VertBitSet(mesh.GetValidVerts().size()), mesh);
    for (const VertId v : *targets) region.set(v);
    relaxRegion(mesh, iterations, force, &region, progress);
  });
}

int Wold_HoleFillWithHEdge(void* handle, int hedge, int fillType, int metric, ProgressCallback progress) {
  // The id type picks the SetBoundaryEdge overload. A half-edge and an edge with the same number
  // are different things, so the wrapper must match the export.
  return fillHole("Wold_HoleFillWithHEdge", handle, fillType, metric, progress,
                  [&](MeshFillHole& fill) { fill.SetBoundaryEdge(HEdgeId(hedge)); });
}

int Wold_HoleFillWithEdge(void* handle, int edge, int fillType, int metric, ProgressCallback progress) {
  return fillHole("Wold_HoleFillWithEdge", handle, fillType, metric, progress,
                  [&](MeshFillHole& fill) { fill.SetBoundaryEdge(EdgeId(edge)); });
}

int Wold_StitchHoleFillWithHEdge(void* handle, int hedgeA, int hedgeB, int fillType, int metric,
                                 ProgressCallback progress) {
  return fillHole("Wold_StitchHoleFillWithHEdge", handle, fillType, metric, progress,
                  [&](MeshFillHole& fill) { fill.SetBoundaryEdges(HEdgeId(hedgeA), HEdgeId(hedgeB)); });
}

int Wold_StitchHoleFillWithEdge(void* handle, int edgeA, int edgeB, int fillType, int metric,
                                ProgressCallback progress) {
  return fillHole("Wold_StitchHoleFillWithEdge", handle, fillType, metric, progress,
                  [&](MeshFillHole& fill) { fill.SetBoundaryEdges(EdgeId(edgeA), EdgeId(edgeB)); });
}

uint64_t Wold_MeshDecimation(void* handle, int mode, int value, bool touchBoundaryVerts,
                             bool touchNearBoundaryEdges, ProgressCallback progress) {
  return withHandle("Wold_MeshDecimation", handle, uint64_t(0), [&](Capsa& capsa) {
    TesselDecimation decimation(capsa.GetMesh());
    switch (mode) {
      case 0: decimation.SetReduceTargetFaceCount(value); break;
      case 1: decimation.SetReduceTargetVertexCount(value); break;
      case 2: decimation.SetMaxReduceFace(value); break;
      case 3: decimation.SetMaxReduceVertex(value); break;
      // An unknown mode sets no target, and value is then ignored; the decimation runs with the
      // limits it was constructed with.
      default: break;
    }
    decimation.SetTouchBdVerts(touchBoundaryVerts);
    decimation.SetTouchNearBdEdges(touchNearBoundaryEdges);
    // The status is logged on failure but not returned, since the return value carries the counts.
    // A result of 0 can thus mean an unusable handle, an exception or a run that removed nothing.
    runOperator(decimation, "Mesh decimation failed: ", progress);
    // Vertices go in the low 32 bits and faces in the high 32. Removing 3 vertices and 5 faces
    // gives 5 * 4294967296 + 3 = 21474836483. The casts through uint32_t keep a negative count
    // from spreading its sign bits into the other half.
    return uint64_t(uint32_t(decimation.GetRemovedVertCount())) |
           uint64_t(uint32_t(decimation.GetRemovedFaceCount())) << 32;
  });
}

CapsaWithResult Wold_MeshBoolean(void* meshA, void* meshB, int operation) {
  return withTwoMeshes("Wold_MeshBoolean", meshA, meshB, kNoBoolean, [&](auto a, auto b) {
    // An operation outside 0 to 7 falls back to Union instead of failing.
    const auto op = operation >= 0 && operation <= 7 ? alg::BooleanOperation(operation) : alg::BooleanOperation::Union;
    alg::BooleanResult result = alg::boolean(*a, *b, op, alg::BooleanParameters{});
    if (!result.valid()) {
      logError("Mesh boolean failed: {}", result.error);
      return CapsaWithResult{nullptr, 2, 0};
    }
    // The result mesh is moved into the shared pointer and wrapped without a copy, so the new
    // handle is its sole owner and the host frees it with Wold_MeshDestroy.
    return CapsaWithResult{Capsa::Create(std::make_shared<Tessel>(std::move(result.mesh)), false), 0, 0};
  });
}

CAppendResult Wold_MeshAppend(void* target, void* source, int appendMode) {
  return withTwoMeshes("Wold_MeshAppend", target, source, CAppendResult{}, [&](auto into, auto from) {
    // Checked before the operator is made, so a source with a non-finite position leaves the
    // target unchanged.
    if (!finitePositions(*from)) {
      flatError("source mesh: {}.", kNonFiniteVertex);
      return CAppendResult{};
    }
    MeshAppend append(into);
    append.SetAppendMode(MeshAppend::AppendMode(appendMode));
    append.AddAppendMesh(from);
    if (append.Update({})->IsFailed()) return CAppendResult{};
    // The maps are sized by the source's raw counts, free slots included, so that entry i belongs
    // to source id i. The 0 in the lookups below is the index of the one mesh that was added.
    std::vector<int32_t> verts(from->RawVertexCount()), faces(from->RawFaceCount());
    for (size_t i = 0; i < verts.size(); ++i) verts[i] = append.GetAppendedVert(0, VertId(int(i))).id;
    for (size_t i = 0; i < faces.size(); ++i) faces[i] = append.GetAppendedFace(0, FaceId(int(i))).id;
    return CAppendResult{toNativeArray(verts), toNativeArray(faces)};
  });
}

NativeArray Wold_MeshFindGeodesicShooting(void* handle, int face, const double* start, const double* direction,
                                          double length) {
  return withMesh("Wold_MeshFindGeodesicShooting", handle, kNoPath, [&](Tessel& mesh) {
    if (!requirePointer(start, "start point") || !requirePointer(direction, "direction")) return kNoPath;
    // Must come before getMeshFacePoint, which is given this face to place the start point on.
    if (!requireValid(mesh, FaceId(face))) return kNoPath;
    // An endless length would walk round a closed surface for ever.
    if (!std::isfinite(length)) {
      flatError("length {} is not finite.", length);
      return kNoPath;
    }
    const Vector3d startPoint = toVector(start), dir = toVector(direction);
    if (!startPoint.isFinite() || !dir.isFinite()) {
      flatError("{} is not finite.", startPoint.isFinite() ? "direction" : "start point");
      return kNoPath;
    }
    // A zero vector is finite and passes the test above, yet gives the path no way to go. Only an
    // exact zero is refused; a very short direction is let through.
    if (dir == Vector3d()) {
      flatError("direction is zero.");
      return kNoPath;
    }
    const alg::MeshFacePoint from = alg::getMeshFacePoint(mesh, FaceId(face), startPoint);
    alg::MeshFacePoint end;
    const alg::SurfacePathResult path =
        alg::computeGeodsicShootingPath(mesh, from, end, dir, length);
    if (!path) return kNoPath;
    std::vector<Vector3d> points;
    points.reserve(path->size());
    // Path points are stored relative to mesh edges and are turned into positions here, in path
    // order. Neither the start point nor end is added to the array.
    for (const alg::MeshEdgePoint& p : *path) points.push_back(alg::edgePoint(mesh, p));
    return toNativeArray(points);
  });
}

VectorArrayOutputList Wold_MeshIntersectionLoops(void* meshA, void* meshB) {
  return intersectionLoops("Wold_MeshIntersectionLoops", meshA, meshB, nullptr, false);
}

VectorArrayOutputList Wold_MeshIntersectionLoopsWithTrs(void* meshA, void* meshB, const CTransformRows* transformB) {
  // Passing true makes a null transformB an error instead of quietly meaning no movement.
  return intersectionLoops("Wold_MeshIntersectionLoopsWithTrs", meshA, meshB, transformB, true);
}
