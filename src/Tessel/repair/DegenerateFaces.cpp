/*
 * Tests faces or vertices in parallel over a bit set and marks the hits in a second set with the
 * same indexing. Both face searches share one test and differ in the faces visited and in whether
 * progress can cancel them.
 */
#include "Tessel/repair/DegenerateFaces.h"

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/CanceledError.h"

namespace wold::alg {

namespace {

// Words of `out` and of the visited set share their indexing, so each task
// writes only its own words.
bool markDegenerate(const Tessel& mesh, const FaceBitSet& visited, double critical, FaceBitSet& out,
                    ProgressFn progress) {
  return BitSetParallelFor(
      visited,
      [&](FaceId f) {
        // Valid comes first because the ratio is read unchecked.
        if (mesh.Valid(f) && mesh.GetTriangleAspectRatioUnsafe(f) >= critical) out.set(f);
      },
      std::move(progress));
}

}  // namespace

FaceBitSet findDegenerateFaces(const Tessel& mesh, double criticalAspectRatio) {
  FaceBitSet out(mesh.RawFaceCount());
  // With no progress callback nothing can cancel, so the result is not needed.
  markDegenerate(mesh, mesh.GetValidFaces(), criticalAspectRatio, out, {});
  return out;
}

tl::expected<FaceBitSet, std::string> findDegenerateFaces(const RegionMesh<FaceTag>& region,
                                                          double criticalAspectRatio, ProgressFn progress) {
  const Tessel& mesh = *region.mesh;
  FaceBitSet out(mesh.RawFaceCount());
  if (!markDegenerate(mesh, regionFaces(region), criticalAspectRatio, out, std::move(progress)))
    return canceledError();
  return out;
}

VertBitSet findNRingVerts(const Tessel& mesh, int n, const VertBitSet* region) {
  const VertBitSet& searched = mesh.GetValidVerts(region);
  VertBitSet out(searched.size());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  BitSetParallelFor(searched, [&](VertId v) {
    if (size_t(v.id) >= mesh.RawVertexCount()) return;
    int count = 0;
    for (int e : lists.values(v.id)) {
      const EdgeRecord& r = records[EdgeId(e)];
      // Takes the half-edge that leaves v. A missing face or an edge too many ends the walk
      // unmarked: for n = 6, the seventh edge does.
      if (!(r.e1.v == v ? r.e1.f : r.e2.f).isValid() || ++count > n) return;
    }
    // The walk has already stopped any count above n, so this means exactly n.
    if (count >= n) out.set(v);
  });
  return out;
}

}  // namespace wold::alg
