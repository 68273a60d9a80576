#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;
class MeshEdgeSelection;
class MeshFaceSelection;
class MeshVertexSelection;

// Static toolbox of mesh measures and shortcuts; no state. The measures only
// read the mesh, run on the calling thread and sum in ascending id order.
// A position outside the vertex slots or on a free slot reads as (0, 0, 0).
class TESSEL_API MeshUtils {
 public:
  MeshUtils() = delete;

  // Squared distance from p to the triangle (a, b, c), never below 0, with the
  // nearest point a + s (b - a) + t (c - a) and its weights (1 - s - t, s, t).
  // A triangle whose corners are collinear is measured over its three edges
  // (first of a-b, b-c, c-a on ties), so the result stays a number.
  static double TrianglePointSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                             const Vector3d& p, Vector3d& closest, Vector3d& weights);

  static double GetDistance(const Tessel& mesh, VertId a, VertId b);

  // Mean position of the face corners (in `verts` too when given); (0, 0, 0)
  // when none counts.
  static Vector3d ComputeMeshMassCenter(const Tessel& mesh, const VertBitSet* verts = nullptr);

  // Mean segment length of the closed range path[s] .. path[e - 1] with
  // s = clamp(start, 0, n) and e = min(n, s + max(count, 0)): the last
  // segment returns to path[s]. Segments with an end outside the vertex slots
  // or on a free slot are skipped; 0 when none is measured.
  static double ComputeAverageUnsafePathLength(const Tessel& mesh, const std::vector<VertId>& path, int start,
                                               int count);

  // Minimum, maximum and mean of the lengths of the live edges (edges with a
  // face); the list forms skip other ids. Without edges: DBL_MAX, -DBL_MAX, 0.
  static void ComputeEdgeLength(const Tessel& mesh, double& minLength, double& maxLength, double& meanLength);
  // Also the middle value: the element n/2 of the ascending lengths, averaged
  // with the largest one below it for an even n; 0 without edges.
  static void ComputeEdgeLength(const Tessel& mesh, double& minLength, double& maxLength, double& meanLength,
                                double& middleLength);
  // Uses the sequence up.
  static void ComputeEdgeLength(const Tessel& mesh, const Iterator<EdgeId>& edges, double& minLength,
                                double& maxLength, double& meanLength);
  static void ComputeEdgeLength(const Tessel& mesh, const MeshEdgeSelection& edges, double& minLength,
                                double& maxLength, double& meanLength);
  static void ComputeEdgeLength(const Tessel& mesh, const std::vector<EdgeId>& edges, double& minLength,
                                double& maxLength, double& meanLength);

  // The live-edge length at index round((n - 1) clamp(percentile, 0, 1)) of
  // the ascending order; 0 without edges.
  static double FindEdgeLengthPercentile(const Tessel& mesh, double percentile);
  static double FindEdgeLengthPercentile(const Tessel& mesh, const Iterator<EdgeId>& edges, double percentile);

  // Summed area of the chosen live faces (null: every live face).
  static double ComputeMeshSurfaceArea(const Tessel& mesh, const MeshFaceSelection& faces);
  static double ComputeMeshSurfaceArea(const Tessel& mesh, const FaceBitSet* faces = nullptr);
  // |sum of a . (b x c) / 6| over the chosen live faces: the enclosed volume
  // of a closed surface whatever its orientation or position. On an open
  // surface the value depends on where the origin lies.
  static double ComputeMeshVolume(const Tessel& mesh, const MeshFaceSelection& faces);
  static double ComputeMeshVolume(const Tessel& mesh, const FaceBitSet* faces = nullptr);

  // One box per face slot; free slots keep the empty box.
  static std::vector<Box3d> GetFaceBoundingBoxes(const Tessel& mesh);

  // The self-colliding faces of the whole mesh, ascending and without
  // repeats. Defined with the booleans' search (boolean/), which repair does
  // not include; a failed search answers false and an empty list, silently.
  static bool HasSelfIntersection(const Tessel& mesh);
  static std::vector<FaceId> FindSelfIntersections(const Tessel& mesh);

  // Union, intersection and difference (a minus b) of two meshes, defined
  // with the booleans (boolean/). On success the result goes into `result`
  // and true is answered; a failed or cancelled boolean, or a null mesh
  // pointer, answers false and leaves `result` as it was. `contours`, when
  // given, receives the loops along which the result was joined.
  static bool BooleanUnion(std::shared_ptr<Tessel> a, std::shared_ptr<Tessel> b, std::shared_ptr<Tessel>& result,
                           std::vector<std::vector<HEdgeId>>* contours, std::function<bool(float)> progress);
  static bool BooleanUnion(const Tessel& a, const Tessel& b, std::shared_ptr<Tessel>& result,
                           std::vector<std::vector<HEdgeId>>* contours, std::function<bool(float)> progress);
  static bool BooleanIntersection(std::shared_ptr<Tessel> a, std::shared_ptr<Tessel> b,
                                  std::shared_ptr<Tessel>& result, std::vector<std::vector<HEdgeId>>* contours,
                                  std::function<bool(float)> progress);
  static bool BooleanIntersection(const Tessel& a, const Tessel& b, std::shared_ptr<Tessel>& result,
                                  std::vector<std::vector<HEdgeId>>* contours, std::function<bool(float)> progress);
  static bool BooleanDifference(std::shared_ptr<Tessel> a, std::shared_ptr<Tessel> b,
                                std::shared_ptr<Tessel>& result, std::vector<std::vector<HEdgeId>>* contours,
                                std::function<bool(float)> progress);
  static bool BooleanDifference(const Tessel& a, const Tessel& b, std::shared_ptr<Tessel>& result,
                                std::vector<std::vector<HEdgeId>>* contours, std::function<bool(float)> progress);

  // Single-vertex smoothing kernels: (1 - factor) p + factor c for the
  // vertex position p and the kernel's centre c; the mesh is not edited.
  // Uniform: c is the mean of the neighbours ((0, 0, 0) without any).
  static Vector3d UniformSmooth(const Tessel& mesh, VertId v, double factor);
  // As UniformSmooth, but a boundary vertex averages its boundary neighbours
  // only.
  static Vector3d UniformSmoothWithBoundary(const Tessel& mesh, VertId v, double factor);
  static Vector3d MeanValueSmooth(const Tessel& mesh, VertId v, double factor);
  static Vector3d CotanSmooth(const Tessel& mesh, VertId v, double factor);
  // Neighbours weighted by (tan(a1 / 2) + tan(a2 / 2)) / length, the angles
  // at v of the faces beside each edge; v itself when the weights vanish.
  static Vector3d MeanValueCentroid(const Tessel& mesh, VertId v);
  // Neighbours weighted by the cotangents of the angles opposite each edge;
  // v itself when an opposite angle is (nearly) 0 or 180 degrees, where the
  // cotangent is unbounded, or when the weights cancel out. A right angle
  // weighs 0 and is fine.
  static Vector3d CotanCentroid(const Tessel& mesh, VertId v);
  // tan of half the angle between unit vectors a and b.
  static double VectorTanHalfAngle(const Vector3d& a, const Vector3d& b);

  // Selections grown from a point on face f: elements are added while their
  // far vertices lie strictly within radius of the point. An invalid face
  // gives an empty selection.
  static std::shared_ptr<MeshVertexSelection> SelectVerticesOnFacePoint(std::shared_ptr<Tessel> mesh,
                                                                         const Vector3d& point, FaceId f,
                                                                         double radius);
  static std::shared_ptr<MeshEdgeSelection> SelectEdgesOnFacePoint(std::shared_ptr<Tessel> mesh,
                                                                   const Vector3d& point, FaceId f, double radius);
  // A neighbour face with one corner inside is selected; one with two or more
  // is also grown from.
  static std::shared_ptr<MeshFaceSelection> SelectFacesOnFacePoint(std::shared_ptr<Tessel> mesh,
                                                                   const Vector3d& point, FaceId f, double radius);

  // Soup welding, defined with the duplicate-vertex merge (its header tells
  // the orders, the NaN and tolerance rules and the grid search).
  static void RemoveDuplicateVertices(const std::vector<float>& positions, const std::vector<int>& corners,
                                      std::vector<double>& outPositions, std::vector<int>& outCorners, double eps);
  static void RemoveDuplicateVertices(const std::vector<double>& positions, const std::vector<int>& corners,
                                      std::vector<double>& outPositions, std::vector<int>& outCorners, double eps);
  static void RemoveDuplicateVertices(const std::vector<Vector3d>& positions, const std::vector<Vector3i>& triangles,
                                      std::vector<Vector3d>& outPositions, std::vector<Vector3i>& outTriangles,
                                      double eps);
  static void RemoveDuplicateVerticesWithGrid(const std::vector<Vector3d>& positions,
                                              const std::vector<Vector3i>& triangles,
                                              std::vector<Vector3d>& outPositions,
                                              std::vector<Vector3i>& outTriangles, double eps, int gridSize);
};

}  // namespace wold
