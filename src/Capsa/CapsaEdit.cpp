/*
 * Lets a host edit a mesh in place: add, move and delete elements, transform, flip, merge
 * duplicate vertices, pack, and split, flip or collapse single edges and faces. The calls go
 * through withMesh, withHandle or guard, which get the call's name and, where there is a result,
 * the value that stands for failure. Ids arrive as plain ints and become typed ids here; the
 * single deletes and the edge and face operations check the slot before they touch the mesh. Those
 * edge and face operations answer with a record of the ids involved.
 */
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/math/Matrix4.h"
#include "Tessel/repair/MeshMerging.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// The failure records: the flag is false and the ids are -1, so a host that overlooks the flag
// still gets no id it could use. The number of -1 entries has to follow the number of ids in the C
// struct.
constexpr FlipEdgeResult kFlipFailed{false, -1, -1, -1, -1, -1, -1, -1};
constexpr SplitEdgeResult kSplitFailed{false, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr CollapseEdgeResult kCollapseFailed{false, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr DivideFaceResult kDivideFailed{false, -1, -1, -1, -1, -1, -1, -1};

// The ids are given by position, so their order has to match the fields of the C record. Two
// swapped ids would still compile, since they are plain integers. The info is not read unless the
// result is Ok.
FlipEdgeResult toResult(MeshResult r, const FlipEdgeInfo& i) {
  if (r != MeshResult::Ok) return kFlipFailed;
  return {true, i.eid.id, i.a.id, i.b.id, i.c.id, i.d.id, i.t1.id, i.t2.id};
}

SplitEdgeResult toResult(MeshResult r, const SplitEdgeInfo& i) {
  if (r != MeshResult::Ok) return kSplitFailed;
  return {true, i.t1.id, i.t2.id, i.newT1.id, i.newT2.id, i.eid.id, i.esb.id, i.esc.id, i.esd.id, i.s.id};
}

CollapseEdgeResult toResult(MeshResult r, const CollapseEdgeInfo& i) {
  if (r != MeshResult::Ok) return kCollapseFailed;
  return {true, i.eid.id, i.vKeep.id, i.vRemove.id, i.tRight.id, i.tLeft.id, i.eac.id, i.ead.id, i.ebc.id, i.ebd.id};
}

DivideFaceResult toResult(MeshResult r, const DivideFaceInfo& i) {
  if (r != MeshResult::Ok) return kDivideFailed;
  return {true, i.s.id, i.tid.id, i.newT1.id, i.newT2.id, i.esa.id, i.ebs.id, i.ecs.id};
}

// Turns the result code into a bool, so the callers can return it or add it up. A face that is
// refused counts as not removed.
bool removeFace(Tessel& mesh, FaceId f, bool keepVertexCounts) {
  return mesh.RemoveFace(f, false, keepVertexCounts, false) == MeshResult::Ok;
}

// A host point that is there and finite; otherwise one error line.
bool finitePoint(const double* p) {
  // The null check comes first because toVector reads through the pointer.
  if (!requirePointer(p, "position")) return false;
  if (toVector(p).isFinite()) return true;
  flatError("position is not finite.");
  return false;
}

}  // namespace

int Wold_AddVertex(void* handle, const double* position) {
  return withMesh("Wold_AddVertex", handle, -1, [&](Tessel& mesh) {
    // A refused position gives -1, the same value withMesh was handed for failure, so the host has
    // one value to test for.
    return finitePoint(position) ? mesh.AppendVertex(toVector(position)).id : -1;
  });
}

int Wold_AddFace(void* handle, int a, int b, int c) {
  return withMesh("Wold_AddFace", handle, -1,
                  [&](Tessel& mesh) { return mesh.AppendFace(VertId(a), VertId(b), VertId(c)).id; });
}

void Wold_SetVertexPosition(void* handle, int vertex, const double* position) {
  withMesh("Wold_SetVertexPosition", handle, [&](Tessel& mesh) {
    // A refused position leaves the vertex where it was.
    if (finitePoint(position)) mesh.SetVertex(VertId(vertex), toVector(position));
  });
}

bool Wold_DeleteVertex(void* handle, int vertex) {
  return withMesh("Wold_DeleteVertex", handle, false,
                  [&](Tessel& mesh) { return requireSlot(mesh, VertId(vertex)) && mesh.RemoveVertex(VertId(vertex)); });
}

int Wold_DeleteEdge(void* handle, int edge, bool keepVertexCounts) {
  return withMesh("Wold_DeleteEdge", handle, 0, [&](Tessel& mesh) {
    const EdgeId e(edge);
    if (!requireSlot(mesh, e)) return 0;
    // Both neighbours are fetched before either is removed, since the edge may be gone once the
    // first face is. The result counts the removals that succeeded: 2 when both did, 1 when just
    // one did.
    const auto [left, right] = mesh.HELeftAndRight(hedgeOf(e, 0));
    return int(removeFace(mesh, left, keepVertexCounts)) + int(removeFace(mesh, right, keepVertexCounts));
  });
}

bool Wold_DeleteFace(void* handle, int face, bool keepVertexCounts) {
  return withMesh("Wold_DeleteFace", handle, false, [&](Tessel& mesh) {
    return requireSlot(mesh, FaceId(face)) && removeFace(mesh, FaceId(face), keepVertexCounts);
  });
}

int Wold_DeleteFaces(void* handle, const NativeArray* faces, bool keepVertexCounts) {
  return withMesh("Wold_DeleteFaces", handle, 0, [&](Tessel& mesh) {
    if (!requirePointer(faces, "face array")) return 0;
    int removed = 0;
    // A refused face adds nothing and the loop goes on, so three ids of which one is refused give
    // 2.
    for (const int f : toInputBridge<int>(*faces)) removed += removeFace(mesh, FaceId(f), keepVertexCounts);
    return removed;
  });
}

void Wold_Transform(void* handle, const double* matrix) {
  withMesh("Wold_Transform", handle, [&](Tessel& mesh) {
    if (!requirePointer(matrix, "matrix")) return;
    // The whole matrix is checked before a vertex is touched, so a bad element leaves the mesh as
    // it was.
    for (int i = 0; i < 16; ++i)
      if (!std::isfinite(matrix[i])) {
        flatError("matrix element {} is not finite.", i);
        return;
      }
    // The mesh's own positions have to be finite as well; otherwise the transform is refused as a
    // whole.
    if (!finitePositions(mesh)) {
      flatError("{}.", kNonFiniteVertex);
      return;
    }
    // The elements keep the host's order, matrix[i] going to m.m[i], with no transposing.
    Matrix4d m;
    for (int i = 0; i < 16; ++i) m.m[i] = matrix[i];
    mesh.TransformVertexFast(m);
  });
}

void Wold_FlipMesh(void* handle) {
  withMesh("Wold_FlipMesh", handle, [](Tessel& mesh) { mesh.FlipNormal(); });
}

void Wold_ReverseFaceNormal(void* handle) {
  // The same operation as Wold_FlipMesh under a second name.
  withMesh("Wold_ReverseFaceNormal", handle, [](Tessel& mesh) { mesh.FlipNormal(); });
}

void Wold_RemoveDuplicateVertices(void* handle) {
  // withHandle and not withMesh, because the merger is built from the shared pointer and not from
  // a reference to the mesh.
  withHandle("Wold_RemoveDuplicateVertices", handle, [](Capsa& capsa) { MeshMerging(capsa.GetMesh()).Update({}); });
}

void Wold_Compact(void* handle) {
  withHandle("Wold_Compact", handle, [](Capsa& capsa) { capsa.PackMesh(); });
}

void Wold_CompactWithMap(void* handle, NativeArray* vertexMap, NativeArray* faceMap) {
  // The handle is looked up inside guard and not by withHandle, because the maps have to be
  // emptied even when the handle turns out to be bad.
  guard("Wold_CompactWithMap", [&] {
    // Emptied first, so a host never frees what it did not get.
    if (vertexMap) *vertexMap = NativeArray{nullptr, 0, 4};
    if (faceMap) *faceMap = NativeArray{nullptr, 0, 4};
    Capsa* capsa = liveHandle(handle);
    if (!capsa || !requirePointer(vertexMap, "vertex map") || !requirePointer(faceMap, "face map")) return;
    const std::shared_ptr<Tessel> mesh = capsa->GetMesh();
    // A side without slots keeps null data and count 0, which is not a failure. The count is set
    // after malloc has succeeded, so a count above 0 comes with memory behind it.
    auto allocate = [](NativeArray& map, size_t n) {
      if (n == 0) return;
      map.data = std::malloc(n * sizeof(int));
      if (!map.data) {
        flatError("allocation of a map of {} entries failed.", n);
        return;
      }
      map.count = int32_t(n);
    };
    // The raw counts are read before packing, because packing can change them. The maps have one
    // entry per slot of the unpacked mesh: 10 vertex slots give 10 entries, however many remain
    // afterwards.
    allocate(*vertexMap, mesh->RawVertexCount());
    allocate(*faceMap, mesh->RawFaceCount());
    // The bridges are views of the memory just allocated, so what PackMesh writes lands in the
    // arrays the host receives.
    NativeArrayBridge<int> vertices = toOutputBridge<int>(*vertexMap);
    NativeArrayBridge<int> faces = toOutputBridge<int>(*faceMap);
    capsa->PackMesh(vertices, faces);
  });
}

FlipEdgeResult Wold_FlipEdge(void* handle, int edge) {
  return withMesh("Wold_FlipEdge", handle, kFlipFailed, [&](Tessel& mesh) {
    if (!requireSlot(mesh, EdgeId(edge))) return kFlipFailed;
    FlipEdgeInfo info;
    // toResult takes info by reference and reads it in its body, after FlipEdge has filled it,
    // whichever argument is evaluated first. Taking it by value would lose that. The split,
    // collapse and divide calls below rely on the same thing.
    return toResult(mesh.FlipEdge(EdgeId(edge), info), info);
  });
}

SplitEdgeResult Wold_SplitEdge(void* handle, int edge) {
  return withMesh("Wold_SplitEdge", handle, kSplitFailed, [&](Tessel& mesh) {
    if (!requireSlot(mesh, EdgeId(edge))) return kSplitFailed;
    SplitEdgeInfo info;
    // The split parameter is fixed at 0.5, which is the same place counted from either end of the
    // edge.
    return toResult(mesh.SplitEdge(EdgeId(edge), info, 0.5), info);
  });
}

CollapseEdgeResult Wold_CollapseEdge(void* handle, int edge) {
  return withMesh("Wold_CollapseEdge", handle, kCollapseFailed, [&](Tessel& mesh) {
    if (!requireSlot(mesh, EdgeId(edge))) return kCollapseFailed;
    CollapseEdgeInfo info;
    return toResult(mesh.CollapseEdge(EdgeId(edge), info), info);
  });
}

DivideFaceResult Wold_SplitFace(void* handle, int face) {
  return withMesh("Wold_SplitFace", handle, kDivideFailed, [&](Tessel& mesh) {
    if (!requireSlot(mesh, FaceId(face))) return kDivideFailed;
    DivideFaceInfo info;
    // No position is passed, so the operation chooses where the new vertex goes; the variant below
    // takes the place from the host.
    return toResult(mesh.DivideFace(FaceId(face), &info), info);
  });
}

DivideFaceResult Wold_SplitFaceWithPosition(void* handle, int face, const double* position) {
  return withMesh("Wold_SplitFaceWithPosition", handle, kDivideFailed, [&](Tessel& mesh) {
    if (!requireSlot(mesh, FaceId(face)) || !finitePoint(position)) return kDivideFailed;
    DivideFaceInfo info;
    // The position is handed on as given; it is not projected onto the face here.
    return toResult(mesh.DivideFace(FaceId(face), toVector(position), &info), info);
  });
}
