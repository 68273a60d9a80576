#pragma once

#include <cfloat>
#include <cstdint>
#include <optional>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/paths/VertexMetricFront.h"

// Approximate geodesic distances by a fast-marching front: vertices are
// expanded in order of increasing key, and a neighbour is updated either along
// the edge or across a triangle by a planar wave front. Results hold one value
// per vertex slot, DBL_MAX for a vertex the front never touched.
namespace wold::alg {

// The front object behind every computeSurfaceDistances form; the brush drives
// it directly. Distances only decrease, and every value an update derives is
// strictly above the one it came from, so the front cannot stall on
// zero-length edges.
class TESSEL_API SurfaceDistancePropagator {
 public:
  explicit SurfaceDistancePropagator(const Tessel& mesh);

  // Turns the front into a search directed at p: keys get |position - p|.
  void setTarget(const Vector3d& p) { target_ = p; }
  // A vertex is expanded at most this many times (triangle updates can lower
  // the distance of a vertex already expanded).
  void setMaxVertUpdates(int n) { maxVertUpdates_ = n; }

  double keyOf(double d, VertId v) const;

  // Stores d and queues v when d is strictly below v's distance.
  bool offerDistance(VertId v, double d);
  // Offers every support vertex of p its straight distance to p; a point whose
  // half-edge is not in use seeds nothing.
  void addStartFacePoint(const MeshFacePoint& p);
  void addStartVertex(VertId v, double d) { offerDistance(v, d); }
  // Sets the given distances (where smaller) and relaxes their neighbours; the
  // seeds themselves are not queued. Ids outside the vertex slots are ignored.
  void addStartDistances(const HashMap<VertId, double>& startDistances);

  // The next expanded vertex, -1 once the heap is exhausted.
  VertId advance();
  void relaxNeighbours(VertId v);
  void updateAcrossTriangle(HEdgeId h);

  // DBL_MAX when the heap is empty.
  double topKey() const { return candidates_.empty() ? DBL_MAX : candidates_.front().key; }
  bool empty() const { return candidates_.empty(); }

  double distance(VertId v) const { return distances_[size_t(v.id)]; }
  bool inSlots(VertId v) const { return v.id >= 0 && size_t(v.id) < distances_.size(); }
  std::vector<double> takeDistances() { return std::move(distances_); }

 private:
  void push(VertId v, double key);

  const Tessel& mesh_;
  std::vector<double> distances_;
  std::vector<uint8_t> updateCounts_;
  std::vector<FrontCandidate> candidates_;
  std::optional<Vector3d> target_;
  int maxVertUpdates_ = 3;
};

// maxVertUpdates is clamped to 1..255 by every form. The plain forms stop
// once the smallest key reaches maxDist or the heap is empty; vertices offered
// a value but not expanded keep it, so values above maxDist can appear.

// Start vertices at 0 (ids beyond the vertex slots are ignored).
TESSEL_API std::vector<double> computeSurfaceDistances(const Tessel& mesh, const VertBitSet& starts, double maxDist,
                                                       int maxVertUpdates = 3);
// Also stops once every target that is not a start has been expanded (each
// expansion of a target counts).
TESSEL_API std::vector<double> computeSurfaceDistances(const Tessel& mesh, const VertBitSet& starts,
                                                       const VertBitSet& targets, double maxDist,
                                                       int maxVertUpdates = 3);
TESSEL_API std::vector<double> computeSurfaceDistances(const Tessel& mesh,
                                                       const HashMap<VertId, double>& startDistances, double maxDist,
                                                       int maxVertUpdates = 3);
// Directed at end; stops once every support vertex of end was expanded.
// endReached (may be null) tells whether that happened before the heap ran
// out (false for an end in another component).
TESSEL_API std::vector<double> computeSurfaceDistances(const Tessel& mesh, const MeshFacePoint& start,
                                                       const MeshFacePoint& end, bool* endReached,
                                                       int maxVertUpdates = 3);
TESSEL_API std::vector<double> computeSurfaceDistances(const Tessel& mesh, const MeshFacePoint& start, double maxDist,
                                                       int maxVertUpdates = 3);
TESSEL_API std::vector<double> computeSurfaceDistances(const Tessel& mesh, const std::vector<MeshFacePoint>& starts,
                                                       double maxDist, int maxVertUpdates = 3);

}  // namespace wold::alg
