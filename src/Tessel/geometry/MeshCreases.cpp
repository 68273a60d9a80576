/*
 * Marks sharp edges and pointed vertices in bit sets, testing many elements in parallel. The edge
 * search gives each reduction body its own set and merges them; the vertex search fills one shared
 * set and drops it when canceled.
 */
#include "Tessel/geometry/MeshCreases.h"

#include <cmath>

#include "Tessel/core/Parallel.h"
#include "Tessel/geometry/MeshMeasures.h"

namespace wold::math {

CreaseEdgesCalc::CreaseEdgesCalc(const Tessel& mesh, double threshold)
    : mesh_(&mesh), threshold_(threshold), edges_(mesh.RawEdgeCount()) {}

CreaseEdgesCalc::CreaseEdgesCalc(CreaseEdgesCalc& other, tbb::split)
    : mesh_(other.mesh_), threshold_(other.threshold_), edges_(other.edges_.size()) {}

void CreaseEdgesCalc::operator()(const tbb::blocked_range<int>& range) {
  for (int i = range.begin(); i < range.end(); ++i) {
    const EdgeId e(i);
    // A wider angle has a smaller cosine: for 60 degrees the threshold is about 0.5, so an edge
    // bent by 90 degrees (cosine 0) is marked.
    if (mesh_->Valid(e) && threshold_ >= dihedralAngleCos(*mesh_, e)) edges_.set(e);
  }
}

EdgeBitSet findCreaseEdges(const Tessel& mesh, double angle) {
  CreaseEdgesCalc calc(mesh, double(float(std::cos(angle))));
  const int slots = int(mesh.RawEdgeCount());
  if (slots > 0) tbb::parallel_reduce(tbb::blocked_range<int>(0, slots, 1), calc, tbb::auto_partitioner());
  return calc.take();
}

tl::expected<VertBitSet, std::string> findSpikeVertices(const Tessel& mesh, double minAngleSum,
                                                        const VertBitSet* region, const ProgressFn& progress) {
  const VertBitSet& verts = mesh.GetValidVerts(region);
  VertBitSet spikes(verts.size());
  const bool finished = BitSetParallelFor(
      verts,
      [&](VertId v) {
        bool boundary = false;
        // sumAngles must stand on the left, as it writes the flag that the right side of && reads.
        if (sumAngles(mesh, v, &boundary) < minAngleSum && !boundary) spikes.set(v);
      },
      progress);
  if (!finished) return canceledError();
  return spikes;
}

}  // namespace wold::math
