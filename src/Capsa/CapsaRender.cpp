/*
 * Fills host-owned arrays for drawing a mesh: float positions, optional normals, triangles, and
 * the maps between face slots and drawn faces. Wold_FillRenderMeshData works out the sizes, checks
 * the arrays and runs one of two fills: one keeps the mesh's vertex slots, the other gives each
 * drawn face three vertices of its own. Both number the valid faces first, and their parallel
 * loops write to places derived from that number or the slot, so no two faces share an element.
 */
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// The five host arrays as the fill functions write them.
struct MeshRenderingDataTypes {
  NativeArrayBridge<Vector3f> positions;
  // Stays an unset view in the modes without normals, so it may be touched only under withNormals.
  NativeArrayBridge<Vector3f> normals;
  NativeArrayBridge<Vector3i> triangles;
  NativeArrayBridge<int> faceSlotMap;
  NativeArrayBridge<int> faceIds;
};

// Negating z turns the handedness round, which is why both fills also reverse the corner order
// when mirroring.
Vector3f toFloat(const Vector3d& p, bool mirror) {
  return {float(p.x), float(p.y), float(mirror ? -p.z : p.z)};
}

// A view of an array that the mode writes, holding at least `needed`
// elements; false after an error line otherwise.
template <class T>
bool viewForWriting(NativeArray& array, size_t needed, const char* role, NativeArrayBridge<T>& view) {
  if (!array.data) {
    // A null array is fine when nothing will be written, as for a mesh without faces; the view
    // stays unset.
    if (needed == 0) return true;
    flatError("{} array is null.", role);
    return false;
  }
  if (const char* fault = arrayFault(array, sizeof(T), true)) {
    flatError("{} array check failed: {}", role, fault);
    return false;
  }
  view = toOutputBridge<T>(array);
  // A longer array passes too; the elements past `needed` keep their old content.
  if (view.size() >= needed) return true;
  flatError("{} array holds {} elements, {} needed.", role, view.size(), needed);
  return false;
}

// Drawn index of every face slot (-1 when free); answers the drawn count.
size_t numberFaces(const Tessel& mesh, const NativeArrayBridge<int>& map) {
  int next = 0;
  // Runs serially, as each number depends on the faces before it: valid, free, valid gives 0, -1,
  // 1 and answers 2.
  for (size_t f = 0; f < mesh.RawFaceCount(); ++f) map[f] = mesh.Valid(FaceId(f)) ? next++ : -1;
  return size_t(next);
}

bool fillSharedVertexMeshData(Tessel& mesh, MeshRenderingDataTypes& d, bool withNormals, bool mirror) {
  // Must come before the loop, which reads the cached normals.
  if (withNormals) mesh.BuildNormal(false);
  // Free slots are written as well, so the triangles can use vertex ids directly as indices.
  for (size_t i = 0; i < mesh.RawVertexCount(); ++i) {
    const VertId v(i);
    d.positions[i] = toFloat(mesh.GetVertexUnsafe(v), mirror);
    if (withNormals) d.normals[i] = toFloat(mesh.GetCachedVertexNormalUnsafe(v), mirror);
  }
  numberFaces(mesh, d.faceSlotMap);
  Parallel::For(FaceId(0), FaceId(mesh.RawFaceCount()), Parallel::CallSimplyMaker{}, [&](FaceId f) {
    const int k = d.faceSlotMap[size_t(f.id)];
    if (k < 0) return;
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
    d.faceIds[size_t(k)] = f.id;
    d.triangles[size_t(k)] = mirror ? Vector3i(c[2].id, c[1].id, c[0].id) : Vector3i(c[0].id, c[1].id, c[2].id);
  });
  return true;
}

// Sum of the unit normals of the faces around corner j of f that turn at most
// 60 degrees from f's own, normalised.
Vector3d computeCornerNormal(const Tessel& mesh, const std::vector<Vector3d>& faceNormals, FaceId f, int j) {
  const VertId v = mesh.GetFaceVertsUnsafe(f)[j];
  const Vector3d& n = faceNormals[size_t(f.id)];
  Vector3d s = n;
  // The vertex's face sequence, read from its edge list without a coroutine.
  for (const int e : mesh.VertexEdgeLists().values(v.id)) {
    const FaceId g = mesh.HELeft(mesh.HalfEdge(EdgeId(e), v));
    if (!g.isValid() || g == f) continue;
    const Vector3d& ng = faceNormals[size_t(g.id)];
    // For unit normals the dot product is the cosine, and cos 60° is 0.5. Cube sides meeting at
    // 90° give 0 and stay out, which keeps the edge sharp.
    if (dot(ng, n) >= 0.5) s += ng;
  }
  s.normalize();
  return s;
}

bool fillUniqueVertexMeshData(Tessel& mesh, MeshRenderingDataTypes& d, bool withNormals, bool mirror) {
  numberFaces(mesh, d.faceSlotMap);
  const FaceId end(mesh.RawFaceCount());
  std::vector<Vector3d> faceNormals;
  if (withNormals) {
    faceNormals.resize(mesh.RawFaceCount());
    // Finished before the corner loop starts, because a corner reads the normals of neighbouring
    // faces too.
    Parallel::For(FaceId(0), end, Parallel::CallSimplyMaker{}, [&](FaceId f) {
      if (mesh.Valid(f)) faceNormals[size_t(f.id)] = mesh.GetFaceNormalUnsafe(f, true);
    });
  }
  Parallel::For(FaceId(0), end, Parallel::CallSimplyMaker{}, [&](FaceId f) {
    const int k = d.faceSlotMap[size_t(f.id)];
    if (k < 0) return;
    // Drawn face 4 owns vertices 12 to 14; mirrored, its triangle is (14, 13, 12) while the
    // positions keep corner order.
    const size_t base = 3 * size_t(k);
    d.faceIds[size_t(k)] = f.id;
    d.triangles[size_t(k)] = mirror ? Vector3i(3 * k + 2, 3 * k + 1, 3 * k) : Vector3i(3 * k, 3 * k + 1, 3 * k + 2);
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
    for (int j = 0; j < 3; ++j) {
      d.positions[base + size_t(j)] = toFloat(mesh.GetVertexUnsafe(c[j]), mirror);
      if (withNormals) d.normals[base + size_t(j)] = toFloat(computeCornerNormal(mesh, faceNormals, f, j), mirror);
    }
  });
  return true;
}

}  // namespace

bool Wold_FillRenderMeshData(void* handle, RenderMeshArrays* arrays, int mode, bool mirror) {
  return withMesh("Wold_FillRenderMeshData", handle, false, [&](Tessel& mesh) {
    if (!requirePointer(arrays, "render arrays")) return false;
    if (mode < 0 || mode > 3) {
      flatError("mode {} is not 0 to 3.", mode);
      return false;
    }
    const bool unique = mode >= 2, withNormals = mode == 1 || mode == 3;
    size_t drawn = 0;
    for (size_t f = 0; f < mesh.RawFaceCount(); ++f) drawn += mesh.Valid(FaceId(f));
    // A closed cube of 12 triangles needs 36 unique vertices, but only its 8 slots when shared.
    const size_t vertices = unique ? 3 * drawn : mesh.RawVertexCount();

    // Every array the mode writes is checked before anything is written.
    MeshRenderingDataTypes d;
    if (!viewForWriting(arrays->positions, vertices, "positions", d.positions) ||
        (withNormals && !viewForWriting(arrays->normals, vertices, "normals", d.normals)) ||
        !viewForWriting(arrays->triangles, drawn, "triangles", d.triangles) ||
        !viewForWriting(arrays->faceSlotMap, mesh.RawFaceCount(), "face-slot map", d.faceSlotMap) ||
        !viewForWriting(arrays->faceIds, drawn, "face ids", d.faceIds))
      return false;
    return unique ? fillUniqueVertexMeshData(mesh, d, withNormals, mirror)
                  : fillSharedVertexMeshData(mesh, d, withNormals, mirror);
  });
}
