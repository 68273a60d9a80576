#pragma once

#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// Costs of candidate triangles and interior edges for hole filling and
// stitching; lower is better. A metric keeps its mesh by address: use it only
// with that mesh and while it lives. Its members only read, so one metric may
// be called from several threads while the mesh is not edited.
namespace wold::alg {

struct FillHoleMetric {
  // Cost of the triangle (a, b, c) in that corner order.
  std::function<double(VertId a, VertId b, VertId c)> triangleMetric;
  // Cost of edge a-b shared by the triangles a-b-c and b-a-d.
  std::function<double(VertId a, VertId b, VertId c, VertId d)> edgeMetric;
  // The running total after adding a term; users add when it is empty.
  std::function<double(double total, double term)> combineMetric;
};

// The cost of a forbidden candidate.
inline constexpr double kForbiddenFillCost = 1e10;

// Factories. Those taking a half-edge read the face on its left as the
// reference triangle (h should have one; without it the reference normal is
// zero) and fold what they need of it into the metric once.
TESSEL_API FillHoleMetric getCircumscribedMetric(const Tessel& mesh);
TESSEL_API FillHoleMetric getPlaneFillMetric(const Tessel& mesh, HEdgeId h);
TESSEL_API FillHoleMetric getPlaneNormalizedFillMetric(const Tessel& mesh, HEdgeId h);
TESSEL_API FillHoleMetric getComplexFillMetric(const Tessel& mesh, HEdgeId h);
TESSEL_API FillHoleMetric getComplexStitchMetric(const Tessel& mesh);
TESSEL_API FillHoleMetric getEdgeLengthFillMetric(const Tessel& mesh);
TESSEL_API FillHoleMetric getEdgeLengthStitchMetric(const Tessel& mesh);
// Unfinished: reports so on stderr at every call and gives a metric whose
// every edge costs 0; the half-edge and plane are not used.
TESSEL_API FillHoleMetric getParallelPlaneFillMetric(const Tessel& mesh, HEdgeId h, const Plane3d* plane);
TESSEL_API FillHoleMetric getMaxDihedralAngleMetric(const Tessel& mesh);
TESSEL_API FillHoleMetric getUniversalMetric(const Tessel& mesh);
TESSEL_API FillHoleMetric getMinTriAngleMetric(const Tessel& mesh);
TESSEL_API FillHoleMetric getMinAreaMetric(const Tessel& mesh);

// The metric's total over the set faces, in ascending id order: each face's
// triangle term, then (with an edge member) each of its edges towards another
// face, an edge inside the set counted once from its face with the larger id.
// Mesh boundary edges never count; a metric without a triangle member adds
// only its edge terms. 0 for an empty set.
TESSEL_API double calcCombinedFillMetric(const Tessel& mesh, const FaceBitSet& faces, const FillHoleMetric& metric);

}  // namespace wold::alg
