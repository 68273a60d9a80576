/*
 * Builds mesh handles from host arrays and copies a mesh back out into arrays the host must free.
 * The eight plain create exports share createMesh and differ only in their row of kForms, which
 * fixes the element sizes they accept. Wold_CreateMeshWithFaces makes a new mesh from chosen faces
 * of an existing one. Extraction drops the invalid slots and renumbers the vertices, so its
 * triangles index the returned vertex array and not the mesh's own slots.
 */
#include <climits>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshExtraction.h"

using namespace wold;
using namespace wold::capsa;

// Wold_CreateMeshWithFaces reads host ints as FaceId without converting them, which works only
// while the two have the same size.
static_assert(sizeof(FaceId) == sizeof(int) && std::is_trivially_copyable_v<FaceId>);

namespace {

// One construction export: the element types it accepts and its messages.
struct CreateForm {
  const char* name;
  // Bytes per vertex element: 24 for three doubles, 12 for three floats, 8 for one double, 4 for
  // one float.
  int vertexSize;
  // Bytes per face element: 12 for three ints, 4 for a single int.
  int faceSize;
  const char* typeMessage;
  const char* emptyMessage;
};

// The checks run from the cheapest to those that depend on them: sizes, signs, emptiness, then the
// 32-bit limit. The host's data is not read until all have passed.
void* createMesh(const CreateForm& form, const NativeMeshData* data) {
  return guard(form.name, static_cast<void*>(nullptr), [&]() -> void* {
    if (!requirePointer(data, "mesh data")) return nullptr;
    const NativeArray& vertices = data->vertices;
    const NativeArray& faces = data->faces;
    // The size must match exactly, even where the bytes would fit another form. Nine floats sent
    // as 4-byte elements are refused by Wold_CreateMesh3, which wants 12-byte ones, and belong to
    // a scalar form.
    if (vertices.typeSize != form.vertexSize || faces.typeSize != form.faceSize) {
      logDebug("{}", form.typeMessage);
      return nullptr;
    }
    if (vertices.count < 0 || faces.count < 0) {
      flatError("negative element count ({} vertices, {} faces).", vertices.count, faces.count);
      return nullptr;
    }
    // Coordinates and indices per element: one for the scalar forms, three for the triples.
    const bool floats = form.vertexSize == 12 || form.vertexSize == 4;
    // The mesh constructor counts scalars, not elements: 100 vertices of 24 bytes give 300
    // coordinates, while 300 elements of 8 bytes also give 300. The int64 product cannot overflow
    // when a large count is tripled.
    const int64_t coordCount = int64_t(vertices.count) * (form.vertexSize >= 12 ? 3 : 1);
    const int64_t indexCount = int64_t(faces.count) * (form.faceSize == 12 ? 3 : 1);
    // Vertices without faces count as empty too, so such input yields null and not a mesh of loose
    // points.
    if (coordCount == 0 || indexCount == 0) {
      logDebug("{}", form.emptyMessage);
      return nullptr;
    }
    // Only the triple forms can get here, since a scalar count already fits an int. 715,827,882
    // triples make 2,147,483,646 scalars and pass; one more triple goes over INT_MAX.
    if (coordCount > INT_MAX || indexCount > INT_MAX) {
      flatError("{} coordinates or {} indices exceed the mesh's 32-bit counts.", coordCount, indexCount);
      return nullptr;
    }
    const auto* indices = static_cast<const int*>(faces.data);
    const std::shared_ptr<Tessel> mesh =
        floats ? std::make_shared<Tessel>(static_cast<const float*>(vertices.data), int(coordCount), indices,
                                          int(indexCount))
               : std::make_shared<Tessel>(static_cast<const double*>(vertices.data), int(coordCount), indices,
                                          int(indexCount));
    return Capsa::Create(mesh, false);
  });
}

// Row i belongs to Wold_CreateMesh(i+1), and the exports below pick their row by index, so the
// order must not change.
constexpr CreateForm kForms[8] = {
    {"Wold_CreateMesh1", 24, 12,
     "Wold_CreateMesh1: Invalid type size. Expected vertices of type Vector3d and faces of type Vector3i.",
     "Wold_CreateMesh1: Vertex or face data is empty."},
    {"Wold_CreateMesh2", 24, 4,
     "Wold_CreateMesh2: Invalid type size. Expected vertices of type Vector3d and faces of type int.",
     "Wold_CreateMesh2: Vertex or face data is empty."},
    {"Wold_CreateMesh3", 12, 12,
     "Wold_CreateMesh3: Invalid type size. Expected vertices of type Vector3f and faces of type Vector3i.",
     "Wold_CreateMesh3: Vertex or face data is empty."},
    {"Wold_CreateMesh4", 12, 4,
     "Wold_CreateMesh4: Invalid type size. Expected vertices of type Vector3f and faces of type int.",
     "Wold_CreateMesh4: Vertex or face data is empty."},
    {"Wold_CreateMesh5", 8, 12,
     "Wold_CreateMesh5: Invalid type size. Expected vertices of type double and faces of type Vector3i.",
     "Wold_CreateMesh5: Vertex or face data is empty."},
    {"Wold_CreateMesh6", 8, 4,
     "Wold_CreateMesh6: Invalid type size. Expected vertices of type double and faces of type int.",
     "Wold_CreateMesh6: Vertex or face data is empty."},
    {"Wold_CreateMesh7", 4, 12,
     "Wold_CreateMesh7: Invalid type size. Expected vertices of type float and faces of type Vector3i.",
     "Wold_CreateMesh7: Vertex or face data is empty."},
    {"Wold_CreateMesh8", 4, 4,
     "Wold_CreateMesh8: Invalid type size. Expected vertices of type float and faces of type int.",
     "Wold_CreateMesh8: Vertex or face data is empty."},
};

}  // namespace

void* Wold_CreateMesh1(const NativeMeshData* data) { return createMesh(kForms[0], data); }
void* Wold_CreateMesh2(const NativeMeshData* data) { return createMesh(kForms[1], data); }
void* Wold_CreateMesh3(const NativeMeshData* data) { return createMesh(kForms[2], data); }
void* Wold_CreateMesh4(const NativeMeshData* data) { return createMesh(kForms[3], data); }
void* Wold_CreateMesh5(const NativeMeshData* data) { return createMesh(kForms[4], data); }
void* Wold_CreateMesh6(const NativeMeshData* data) { return createMesh(kForms[5], data); }
void* Wold_CreateMesh7(const NativeMeshData* data) { return createMesh(kForms[6], data); }
void* Wold_CreateMesh8(const NativeMeshData* data) { return createMesh(kForms[7], data); }

void* Wold_CreateMeshWithFaces(void* handle, const NativeArray* faces) {
  return withMesh("Wold_CreateMeshWithFaces", handle, static_cast<void*>(nullptr), [&](Tessel& mesh) -> void* {
    if (!requirePointer(faces, "face array")) return nullptr;
    // Host ints are read in place as face ids.
    const NativeArrayBridge<const FaceId> ids = toInputBridge<FaceId>(*faces);
    // The view counts 4-byte ids, not host elements. A record of 12-byte elements holds three ids
    // in each, so its id count can exceed an int even though its own count does not.
    if (ids.count > uint64_t(INT_MAX)) {
      flatError("{} face ids exceed the 32-bit count.", ids.count);
      return nullptr;
    }
    return Capsa::Create(ExtractMesh(mesh, ids.data, int(ids.count)), false);
  });
}

NativeMeshData Wold_ExtractMeshData(void* handle) {
  // The element sizes stay filled in when there is no data, so the record still describes its
  // types.
  const NativeMeshData empty{{nullptr, 0, 24}, {nullptr, 0, 12}};
  return withMesh("Wold_ExtractMeshData", handle, empty, [&](Tessel& mesh) {
    std::vector<Vector3d> positions;
    std::vector<Vector3i> triangles;
    positions.reserve(mesh.RawVertexCount());
    triangles.reserve(mesh.RawFaceCount());
    // Maps a raw vertex slot to its place in the output, with -1 for an invalid slot. If slot 1 of
    // four is invalid the map is 0, -1, 1, 2, and a face on slots 0, 2, 3 comes out as 0, 1, 2.
    std::vector<int> newId(mesh.RawVertexCount(), -1);
    for (size_t i = 0; i < mesh.RawVertexCount(); ++i) {
      const VertId v(i);
      if (!mesh.Valid(v)) continue;
      newId[i] = int(positions.size());
      positions.push_back(mesh.GetVertexUnsafe(v));
    }
    for (size_t i = 0; i < mesh.RawFaceCount(); ++i) {
      const FaceId f(i);
      if (!mesh.Valid(f)) continue;
      const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
      // This relies on a valid face having valid corners, because only those have a new id.
      triangles.push_back({newId[size_t(c[0].id)], newId[size_t(c[1].id)], newId[size_t(c[2].id)]});
    }
    NativeMeshData out{toNativeArray(positions), toNativeArray(triangles)};
    // A failed copy must not leave the host holding half a result.
    if ((!positions.empty() && !out.vertices.data) || (!triangles.empty() && !out.faces.data)) {
      // An empty vector also gives null data, which is why the test above looks at the vectors as
      // well. One of the two pointers may be null here, and free accepts that.
      std::free(out.vertices.data);
      std::free(out.faces.data);
      return empty;
    }
    return out;
  });
}
