/*
 * Reduces a mesh to plain numbers: distances, a centre, edge length statistics, area, volume and
 * face boxes. The edge overloads differ in where their ids come from, then meet in
 * forLiveEdgeLengths, which feeds either a running EdgeStats or, where an order statistic is
 * wanted, a vector of lengths. Area and volume walk the faces through forLiveFaces in the same way
 * and differ in the term they sum. Dead ids are dropped inside these walkers, so the callers can
 * pass lists that still name deleted elements.
 */
#include "Tessel/repair/MeshUtils.h"

#include <algorithm>
#include <cfloat>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Distance3.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"

namespace wold {

namespace {

// The extremes start inverted so that the first length replaces both, without a special case for
// it.
struct EdgeStats {
  double minLength = DBL_MAX;
  double maxLength = -DBL_MAX;
  double sum = 0;
  size_t count = 0;

  // A NaN length loses both comparisons and leaves the extremes alone, but it turns the sum, and
  // with it the mean, into NaN.
  void add(double length) {
    minLength = std::min(minLength, length);
    maxLength = std::max(maxLength, length);
    sum += length;
    ++count;
  }
  void write(double& mn, double& mx, double& mean) const {
    mn = minLength;
    mx = maxLength;
    mean = count ? sum / double(count) : 0.0;
  }
};

// Calls f with the length of every live edge of the list, in list order.
template <class Edges, class F>
void forLiveEdgeLengths(const Tessel& mesh, const Edges& edges, F&& f) {
  // An id that occurs twice in the sequence is measured twice and weighs double in the mean.
  for (EdgeId e : edges)
    if (mesh.Valid(e)) f(mesh.GetEdgeLengthUnsafe(e));
}

template <class F>
void forLiveEdgeLengths(const Tessel& mesh, F&& f) {
  for (size_t e = 0; e < mesh.RawEdgeCount(); ++e)
    if (mesh.Valid(EdgeId(e))) f(mesh.GetEdgeLengthUnsafe(EdgeId(e)));
}

// An empty pack selects the whole-mesh walker and one argument the list walker. The reserve is
// just a size hint: a list with repeats may outgrow it.
template <class... Edges>
std::vector<double> liveEdgeLengths(const Tessel& mesh, const Edges&... edges) {
  std::vector<double> lengths;
  lengths.reserve(mesh.ValidEdgeCount());
  forLiveEdgeLengths(mesh, edges..., [&](double l) { lengths.push_back(l); });
  return lengths;
}

// Takes its own copy because nth_element reorders the vector.
double percentileOf(std::vector<double> lengths, double percentile) {
  if (lengths.empty()) return 0.0;
  const double p = std::clamp(percentile, 0.0, 1.0);
  // Adding 0.5 before the truncation rounds to the nearest index: 5 lengths at 0.9 give 4 * 0.9 +
  // 0.5 = 4.1, index 4; 4 lengths at 0.5 give 2.0, the upper of the two middle ones. At 1.0 the
  // index is n - 1, still in range.
  const size_t k = size_t(double(lengths.size() - 1) * p + 0.5);
  std::nth_element(lengths.begin(), lengths.begin() + std::ptrdiff_t(k), lengths.end());
  return lengths[k];
}

// Calls f with the corner positions of every live face of the set (null:
// every live face), in ascending id order.
template <class F>
void forLiveFaces(const Tessel& mesh, const FaceBitSet* faces, F&& f) {
  auto visit = [&](FaceId t) {
    if (!mesh.Valid(t)) return;
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(t);
    f(mesh.GetVertexUnsafe(c[0]), mesh.GetVertexUnsafe(c[1]), mesh.GetVertexUnsafe(c[2]));
  };
  // Null and empty differ: a null set means the whole mesh, an empty one visits nothing and leaves
  // the caller's sum at 0.
  if (faces)
    for (FaceId t : *faces) visit(t);
  else
    for (size_t t = 0; t < mesh.RawFaceCount(); ++t) visit(FaceId(t));
}

}  // namespace

double MeshUtils::TrianglePointSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                               const Vector3d& p, Vector3d& closest, Vector3d& weights) {
  return trianglePointSquaredDistance(a, b, c, p, closest, weights);
}

// A dead id raises no error: it reads as the origin, so the result is then the other vertex's
// distance from the origin.
double MeshUtils::GetDistance(const Tessel& mesh, VertId a, VertId b) {
  return distance(mesh.GetVertex(a), mesh.GetVertex(b));
}

// Each vertex counts once, whatever the size or number of its faces, so densely meshed regions
// pull the centre towards them.
Vector3d MeshUtils::ComputeMeshMassCenter(const Tessel& mesh, const VertBitSet* verts) {
  VertBitSet chosen = mesh.GetValidVerts();
  // The intersection is made in the local copy; the caller's set stays unchanged.
  if (verts) chosen &= *verts;
  Vector3d sum;
  size_t count = 0;
  for (VertId v : chosen) {
    sum += mesh.GetVertex(v);
    ++count;
  }
  return count ? sum * (1.0 / double(count)) : Vector3d();
}

double MeshUtils::ComputeAverageUnsafePathLength(const Tessel& mesh, const std::vector<VertId>& path, int start,
                                                 int count) {
  const size_t n = path.size();
  const size_t first = size_t(std::clamp<long long>(start, 0, (long long)n));
  // The negative count is cut to 0 before the cast, which would otherwise turn it into a huge
  // size. A start at or past the end gives first == end and an empty loop.
  const size_t end = std::min(n, first + size_t(std::max(count, 0)));
  double sum = 0;
  size_t measured = 0;
  for (size_t j = first; j < end; ++j) {
    // The closing segment goes back to the start of the range, not of the path: with start 1 and
    // count 2 the segments are 1-2 and 2-1, and a range of one vertex measures a single zero
    // length.
    const VertId a = path[j], b = path[j + 1 < end ? j + 1 : first];
    if (!mesh.IsNewOrValid(a) || !mesh.IsNewOrValid(b)) continue;
    sum += distance(mesh.GetVertexUnsafe(a), mesh.GetVertexUnsafe(b));
    // Skipped segments stay out of the divisor, so they do not pull the mean down.
    ++measured;
  }
  return measured ? sum / double(measured) : 0.0;
}

void MeshUtils::ComputeEdgeLength(const Tessel& mesh, double& minLength, double& maxLength, double& meanLength) {
  EdgeStats stats;
  forLiveEdgeLengths(mesh, [&](double l) { stats.add(l); });
  stats.write(minLength, maxLength, meanLength);
}

void MeshUtils::ComputeEdgeLength(const Tessel& mesh, double& minLength, double& maxLength, double& meanLength,
                                  double& middleLength) {
  std::vector<double> lengths = liveEdgeLengths(mesh);
  EdgeStats stats;
  // Runs before nth_element shuffles the vector, so the lengths are summed in id order, as in the
  // overload without the middle value.
  for (double l : lengths) stats.add(l);
  stats.write(minLength, maxLength, meanLength);
  middleLength = 0;
  if (lengths.empty()) return;
  const auto mid = lengths.begin() + std::ptrdiff_t(lengths.size() / 2);
  std::nth_element(lengths.begin(), mid, lengths.end());
  middleLength = *mid;
  // After nth_element nothing before mid is larger than *mid, so the maximum of that part is the
  // lower middle value: {4, 1, 3, 2} gives 3 at index 2, then 2, and the result 2.5.
  if (lengths.size() % 2 == 0) middleLength = 0.5 * (middleLength + *std::max_element(lengths.begin(), mid));
}

void MeshUtils::ComputeEdgeLength(const Tessel& mesh, const Iterator<EdgeId>& edges, double& minLength,
                                  double& maxLength, double& meanLength) {
  EdgeStats stats;
  forLiveEdgeLengths(mesh, edges, [&](double l) { stats.add(l); });
  stats.write(minLength, maxLength, meanLength);
}

void MeshUtils::ComputeEdgeLength(const Tessel& mesh, const MeshEdgeSelection& edges, double& minLength,
                                  double& maxLength, double& meanLength) {
  EdgeStats stats;
  // In ascending id order, so the mean does not depend on how the selection
  // was filled.
  forLiveEdgeLengths(mesh, edges.ConvertToBitSet(), [&](double l) { stats.add(l); });
  stats.write(minLength, maxLength, meanLength);
}

void MeshUtils::ComputeEdgeLength(const Tessel& mesh, const std::vector<EdgeId>& edges, double& minLength,
                                  double& maxLength, double& meanLength) {
  EdgeStats stats;
  forLiveEdgeLengths(mesh, edges, [&](double l) { stats.add(l); });
  stats.write(minLength, maxLength, meanLength);
}

double MeshUtils::FindEdgeLengthPercentile(const Tessel& mesh, double percentile) {
  return percentileOf(liveEdgeLengths(mesh), percentile);
}

double MeshUtils::FindEdgeLengthPercentile(const Tessel& mesh, const Iterator<EdgeId>& edges, double percentile) {
  return percentileOf(liveEdgeLengths(mesh, edges), percentile);
}

double MeshUtils::ComputeMeshSurfaceArea(const Tessel& mesh, const MeshFaceSelection& faces) {
  const FaceBitSet set = faces.ConvertToBitSet();
  return ComputeMeshSurfaceArea(mesh, &set);
}

double MeshUtils::ComputeMeshSurfaceArea(const Tessel& mesh, const FaceBitSet* faces) {
  double sum = 0;
  // The cross product's length is twice the triangle's area; its sign, which depends on the corner
  // order, drops out.
  forLiveFaces(mesh, faces,
               [&](const Vector3d& a, const Vector3d& b, const Vector3d& c) { sum += 0.5 * cross(c - a, b - a).length(); });
  return sum;
}

double MeshUtils::ComputeMeshVolume(const Tessel& mesh, const MeshFaceSelection& faces) {
  const FaceBitSet set = faces.ConvertToBitSet();
  return ComputeMeshVolume(mesh, &set);
}

double MeshUtils::ComputeMeshVolume(const Tessel& mesh, const FaceBitSet* faces) {
  double sum = 0;
  // Each term is six times the signed volume of the tetrahedron between the face and the origin:
  // (1,0,0), (0,1,0), (0,0,1) give 1, a volume of 1/6. Faces seen from the other side count
  // negative, which cancels the space outside a closed surface, so the absolute value must wait
  // until the sum is complete. This needs consistently oriented faces.
  forLiveFaces(mesh, faces, [&](const Vector3d& a, const Vector3d& b, const Vector3d& c) { sum += dot(a, cross(b, c)); });
  return std::abs(sum / 6);
}

std::vector<Box3d> MeshUtils::GetFaceBoundingBoxes(const Tessel& mesh) {
  // Sized by slots rather than live faces so that the index is the face id.
  std::vector<Box3d> boxes(mesh.RawFaceCount());
  for (size_t t = 0; t < boxes.size(); ++t) boxes[t] = mesh.GetFaceBounds(FaceId(t));
  return boxes;
}

}  // namespace wold
