/*
 * Traces the lines on a mesh where a value per vertex changes sign, as ordered crossings of edges.
 * The signs are taken first, then the edges whose ends differ in sign are marked, and each line is
 * followed from triangle to triangle, clearing the marks it uses. Only after a line is complete
 * are the exact positions on its edges computed. The orientation is uniform: each crossing is
 * stored on the half-edge that runs from the negative end to the other one.
 */
#include "Tessel/paths/Isolines.h"

#include <algorithm>
#include <atomic>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"

namespace wold::alg {

namespace {

// Traces the isolines of one value function; the sign of every candidate
// vertex is taken once at construction.
class Isoliner {
 public:
  Isoliner(const Tessel& mesh, VertValueFn f, const FaceBitSet* region)
      : mesh_(mesh), region_(region), value_(std::move(f)) {
    // Marking and tracing both read these stored signs and so cannot disagree. The value function
    // is called from parallel loops here and later, so it must bear concurrent calls.
    findNegativeVertsWithMetric();
  }

  std::vector<std::vector<MeshEdgePoint>> extract() {
    active_ = EdgeBitSet(mesh_.RawEdgeCount());
    BitSetParallelForAll(active_, [&](EdgeId e) {
      if (crossed(e)) active_.set(e);
    });
    std::vector<std::vector<MeshEdgePoint>> lines;
    // This loop has to be sequential, since traceLine clears the bits of the edges it visits.
    // Whatever bit is still set belongs to a line not yet traced, so no edge starts a second line.
    for (EdgeId e = active_.findFirst(); e.isValid(); e = active_.findNext(e)) {
      const HEdgeId start = negative(mesh_.EdgeRecords()[e].e1.v) ? hedgeOf(e, 0) : hedgeOf(e, 1);
      lines.push_back(traceLine(start));
    }
    return lines;
  }

  bool hasAnyLine() const {
    std::atomic<bool> found{false};
    BitSetParallel::ForAllRanged(IdRange<EdgeId>{EdgeId(0), EdgeId(mesh_.RawEdgeCount())},
                                 Parallel::CallSimplyMaker{}, [&](EdgeId e) {
                                   // The loop is not stopped early, but once an edge is found the
                                   // remaining ones skip the test.
                                   if (!found.load(std::memory_order_relaxed) && crossed(e)) found.exchange(true);
                                 });
    return found.load();
  }

 private:
  void findNegativeVertsWithMetric() {
    VertBitSet scratch;
    const VertBitSet& candidates = getIncidentVerts(mesh_, region_, scratch);
    negative_ = VertBitSet(candidates.size());
    BitSetParallelFor(candidates, [&](VertId v) {
      // Exactly 0 counts as not negative: an edge with values -1 and 0 is crossed, one with 0 and
      // 2 is not.
      if (value_(v) < 0) negative_.set(v);
    });
  }

  bool negative(VertId v) const { return negative_.test(v); }
  bool inRegion(FaceId f) const { return f.isValid() && (!region_ || region_->test(f)); }

  // Free edge slots keep stale records, so only allocated edges count.
  bool crossed(EdgeId e) const {
    if (!mesh_.IsNewOrValid(e)) return false;
    const EdgeRecord& r = mesh_.EdgeRecords()[e];
    if (!r.e1.v.isValid() || !r.e2.v.isValid() || negative(r.e1.v) == negative(r.e2.v)) return false;
    // One side inside the region is enough, so edges on its border can begin or end a line.
    return !region_ || inRegion(r.e1.f) || inRegion(r.e2.f);
  }

  // The crossed half-edge through which the line leaves the face on the left
  // of h; its origin has the sign `orgNegative` of h's origin. -1 when that
  // face is missing or outside the region.
  HEdgeId nextCrossing(HEdgeId h, bool orgNegative) const {
    if (!inRegion(mesh_.HELeft(h))) return HEdgeId();
    // The two ends of h differ in sign, so the third vertex matches exactly one of them and the
    // line leaves through the edge to the other. If the origin is negative and the apex is not,
    // that is the edge from origin to apex; if both are negative, the edge from apex to the
    // destination of h.
    const HEdgeId toApex = twin(mesh_.HEPrev(h));
    if (negative(mesh_.HEDest(toApex)) != orgNegative) return toApex;
    return twin(mesh_.HENext(h));
  }

  std::vector<MeshEdgePoint> traceLine(HEdgeId s) {
    std::vector<MeshEdgePoint> line;
    bool closed = false;
    for (HEdgeId b = s; b.isValid() && active_.test(edgeOf(b));) {
      active_.reset(edgeOf(b));
      line.push_back({b, 0});
      b = nextCrossing(b, true);
      // A closed line repeats its first crossing at the end, so a ring over three edges has four
      // entries. This must be checked before the loop condition, which would stop at the cleared
      // bit of s and leave the line open.
      if (b == s) {
        line.push_back({s, 0});
        closed = true;
        break;
      }
    }
    // An open line may have started in its middle, so the rest is followed from the other side of
    // s. Those crossings are found going away from s with a non-negative origin, hence the twin
    // and the reversal.
    if (!closed) {
      std::vector<MeshEdgePoint> back;
      for (HEdgeId c = nextCrossing(twin(s), false); c.isValid() && active_.test(edgeOf(c));
           c = nextCrossing(c, false)) {
        active_.reset(edgeOf(c));
        back.push_back({twin(c), 0});
      }
      std::reverse(back.begin(), back.end());
      line.insert(line.begin(), back.begin(), back.end());
    }
    computePointOnEachEdge(line);
    return line;
  }

  // f(o) < 0 <= f(d), so t lies in (0, 1]; a destination at exactly 0 gives 1.
  void computePointOnEachEdge(std::vector<MeshEdgePoint>& line) const {
    Parallel::For(size_t(0), line.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
      // With values -1 and 3 at the ends, t = -1 / (-1 - 3) = 0.25.
      const double fo = value_(mesh_.HEOrg(line[i].hedge)), fd = value_(mesh_.HEDest(line[i].hedge));
      line[i].t = fo / (fo - fd);
    });
  }

  const Tessel& mesh_;
  const FaceBitSet* region_;
  VertValueFn value_;
  VertBitSet negative_;
  EdgeBitSet active_;
};

VertValueFn fromVector(const WoldVector<double, VertId>& values, float isoValue) {
  // The vector is captured by reference and must outlive the returned function. A vertex without a
  // value reads as 0, which counts as not negative.
  return [&values, iso = double(isoValue)](VertId v) {
    return v.id >= 0 && size_t(v.id) < values.size() ? values[v] - iso : 0.0;
  };
}

}  // namespace

std::vector<std::vector<MeshEdgePoint>> extractIsolines(const Tessel& mesh, const VertValueFn& vertValues,
                                                        const FaceBitSet* region) {
  return Isoliner(mesh, vertValues, region).extract();
}

std::vector<std::vector<MeshEdgePoint>> extractIsolines(const Tessel& mesh, const WoldVector<double, VertId>& values,
                                                        float isoValue, const FaceBitSet* region) {
  return extractIsolines(mesh, fromVector(values, isoValue), region);
}

bool hasAnyIsoline(const Tessel& mesh, const VertValueFn& vertValues, const FaceBitSet* region) {
  return Isoliner(mesh, vertValues, region).hasAnyLine();
}

bool hasAnyIsoline(const Tessel& mesh, const WoldVector<double, VertId>& values, float isoValue,
                   const FaceBitSet* region) {
  return hasAnyIsoline(mesh, fromVector(values, isoValue), region);
}

bool isConsistentlyOriented(const Tessel& mesh, const std::vector<MeshEdgePoint>& path) {
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const HEdgeId p = path[i].hedge, q = path[i + 1].hedge;
    if (!mesh.Valid(p) || !mesh.Valid(q)) return false;
    // The path must leave each edge into the face from which it reaches the next one, the order
    // traceLine produces. A path with fewer than two entries passes without any check.
    const FaceId left = mesh.HELeft(p);
    if (!left.isValid() || left != mesh.HERight(q)) return false;
  }
  return true;
}

std::vector<MeshEdgePoint> trackSection(const RegionMesh<FaceTag>&, const MeshFacePoint&, MeshFacePoint&,
                                        const Vector3d&, float) {
  return {};
}

tl::expected<std::vector<MeshEdgePoint>, std::string> trackSection(const RegionMesh<FaceTag>&, const MeshFacePoint&,
                                                                   const MeshFacePoint&, const Vector3d&, bool) {
  return std::vector<MeshEdgePoint>{};
}

std::vector<std::vector<MeshEdgePoint>> extractPlaneSections(const RegionMesh<FaceTag>&, const Plane3f&, UseAABBTree) {
  return {};
}

std::vector<std::vector<MeshEdgePoint>> extractXYPlaneSections(const RegionMesh<FaceTag>&, float, UseAABBTree) {
  return {};
}

bool hasAnyPlaneSection(const RegionMesh<FaceTag>&, const Plane3f&, UseAABBTree) { return false; }

bool hasAnyXYPlaneSection(const RegionMesh<FaceTag>&, float, UseAABBTree) { return false; }

std::vector<Segment3d> findTriangleSectionsByXYPlane(const RegionMesh<FaceTag>&, float, std::vector<FaceId>*,
                                                     UseAABBTree) {
  return {};
}

std::vector<Vector2d> planeSectionToContour2(const Tessel&, const std::vector<MeshEdgePoint>&, const Affine3d&) {
  return {};
}

std::vector<std::vector<Vector2d>> planeSectionsToContours2(const Tessel&,
                                                            const std::vector<std::vector<MeshEdgePoint>>&,
                                                            const Affine3d&) {
  return {};
}

std::vector<std::vector<HEdgeId>> findRightBoundary(const Tessel&, const FaceBitSet*) { return {}; }

std::vector<std::vector<HEdgeId>> findLeftBoundaryInsideMesh(const Tessel&, const FaceBitSet&) { return {}; }

std::vector<std::vector<HEdgeId>> delRegionKeepBd(Tessel&, const FaceBitSet*) { return {}; }

}  // namespace wold::alg
