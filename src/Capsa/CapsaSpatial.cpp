/*
 * C entry points that answer spatial and path queries on the mesh behind an opaque handle: nearest
 * face, vertex and surface point, ray casts, boundary loops and vertex paths. Each export runs its
 * body as a lambda under withHandle or withMesh, which are given the export's name and its failure
 * value. Inside, pointers are checked before they are read, inputs become library types, and
 * results leave as plain records or output arrays. The point queries and Wold_Raycast go through
 * the handle's triangle tree, while Wold_RaycastBruteForce tests the faces one by one.
 */
#include <cfloat>
#include <cmath>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/paths/DijkstraPath.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Half-edge lists go out as the library's own vectors of 4-byte ids.
static_assert(sizeof(HEdgeId) == sizeof(int) && std::is_trivially_copyable_v<HEdgeId>);

// The empty answer of the id exports. Its element size of 4 matches the id size asserted above.
constexpr VectorArrayOutput kNoIds{nullptr, 0, 4, nullptr, nullptr};
constexpr CapsaVector3d kZero{0, 0, 0};

// The ray parameter of a hit: both ray exports report it, whatever the
// length of the direction, as the unit of their maximum distance.
double rayParameter(const Ray3d& ray, const RaycastHitInfo3d& hit) {
  const double length = ray.direction.length();
  // A direction of length 2 and a hit 6 away give parameter 3. A zero direction keeps the plain
  // distance, which avoids a division by zero.
  return length > 0 ? hit.distance / length : hit.distance;
}

void toRecord(const Ray3d& ray, const RaycastHitInfo3d& hit, RaycastHitRecord& out) {
  out.point = toRecord(hit.hitPoint);
  out.normal = toRecord(hit.normal);
  out.barycentric = toRecord(hit.barycentric);
  out.distance = rayParameter(ray, hit);
  out.face = hit.face.id;
  out.backFace = hit.backFace ? 1 : 0;
}

// Checks the handle first, then the point, and only then asks for the tree. R is deduced from
// failure, so the result of each query lambda has to convert to that type.
template <class R, class Query>
R pointQuery(const char* name, void* handle, const double* point, R failure, Query&& query) {
  return withHandle(name, handle, failure, [&](Capsa& capsa) {
    return requirePointer(point, "point") ? query(capsa.GetAABBTree(), toVector(point)) : failure;
  });
}

}  // namespace

int Wold_ClosestFace(void* handle, const double* point) {
  return pointQuery("Wold_ClosestFace", handle, point, -1, [](const WoldAABBTree& tree, const Vector3d& p) {
    return tree.FindNearestTriangle(p, DBL_MAX).id;
  });
}

int Wold_ClosestVertex(void* handle, const double* point) {
  return pointQuery("Wold_ClosestVertex", handle, point, -1, [](const WoldAABBTree& tree, const Vector3d& p) {
    return tree.FindNearestVertex(p, DBL_MAX).id;
  });
}

CapsaVector3d Wold_ProjectedPoint(void* handle, const double* point) {
  return pointQuery("Wold_ProjectedPoint", handle, point, kZero,
                    [](const WoldAABBTree& tree, const Vector3d& p) { return toRecord(tree.Project(p)); });
}

bool Wold_Raycast(void* handle, const CapsaRay3d* ray, RaycastHitRecord* hit, double maxDistance) {
  return withHandle("Wold_Raycast", handle, false, [&](Capsa& capsa) {
    if (!requirePointer(ray, "ray") || !requirePointer(hit, "hit record")) return false;
    const Ray3d r = toRay(*ray);
    RaycastHitInfo3d info;
    if (!capsa.GetAABBTree().RaycastHit(r, info, maxDistance)) return false;
    toRecord(r, info, *hit);
    return true;
  });
}

bool Wold_RaycastBruteForce(void* handle, const CapsaRay3d* ray, RaycastHitRecord* hit, double maxDistance) {
  return withMesh("Wold_RaycastBruteForce", handle, false, [&](Tessel& mesh) {
    if (!requirePointer(ray, "ray") || !requirePointer(hit, "hit record")) return false;
    const Ray3d r = toRay(*ray);
    RaycastHitInfo3d best, candidate;
    bool found = false;
    // Ascending face ids and a strict comparison: the lowest id wins a tie.
    for (size_t i = 0; i < mesh.RawFaceCount(); ++i) {
      const FaceId f(i);
      // Raw slots can include invalid faces, so validity is tested before the face is cast
      // against.
      if (!mesh.Valid(f) || !mesh.Raycast(f, r, candidate)) continue;
      const double t = rayParameter(r, candidate);
      // A ray with a NaN coordinate "hits" at a NaN parameter, which is no hit.
      if (std::isnan(t) || t > maxDistance || (found && t >= rayParameter(r, best))) continue;
      // Reached only by the first hit or a strictly nearer one: if faces 4 and 9 both give
      // parameter 2, face 4 is stored and face 9 is skipped because 2 >= 2. The test reads best
      // only once found is true.
      best = candidate;
      found = true;
    }
    // The caller's record is written once, after the scan, and stays untouched on a miss.
    if (found) toRecord(r, best, *hit);
    return found;
  });
}

VectorArrayOutput Wold_GetBoundaryLoop(void* handle, int hedge, bool direction) {
  return withMesh("Wold_GetBoundaryLoop", handle, kNoIds, [&](Tessel& mesh) {
    return toVectorArrayOutput(findBounaryLoop(mesh, HEdgeId(hedge), direction));
  });
}

VectorArrayOutputList Wold_GetBoundaryLoops(void* handle, bool faceSide) {
  return withMesh("Wold_GetBoundaryLoops", handle, VectorArrayOutputList{},
                  [&](Tessel& mesh) { return toVectorArrayOutputList(findBounaryLoops(mesh, faceSide)); });
}

VectorArrayOutput Wold_FindDijkstraPath(void* handle, int start, int end) {
  return withMesh("Wold_FindDijkstraPath", handle, kNoIds, [&](Tessel& mesh) {
    // Both ends are checked before the search starts, and a failed check gives the empty list.
    if (!requireValid(mesh, VertId(start)) || !requireValid(mesh, VertId(end))) return kNoIds;
    return toVectorArrayOutput(findDijkstraPath(mesh, VertId(start), VertId(end), DijkstraPathOptions{}));
  });
}
