#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

using FaceNormals = WoldVector<Vector3d, FaceId>;
using EdgeIndicator = WoldVector<float, EdgeId>;

// Crease-keeping denoising: face normals are smoothed while an edge indicator
// in [0, 1] drops toward 0 across creases so that smoothing stops there; then
// the vertices are fitted to the smoothed normals while tied to their start.
// The defaults are those of shell building.
struct DenoiseViaNormalsSettings {
  bool fastIndicator = true;     // closed-form indicator instead of its solve
  float indicatorWeight = 0.01f;  // beta: pull of the indicator toward 1 and its smoothness
  float smoothingWeight = 5;      // gamma: strength of the normal smoothing
  int32_t normalIterations = 10;  // 1 or more
  int32_t pointIterations = 20;   // 1 or more
  float anchorWeight = 1;         // 0 leaves the vertex fit singular
  bool keepNearStart = false;     // keep every vertex within maxStartDistance of its start
  float maxStartDistance = 0;
  EdgeBitSet* outCreaseEdges = nullptr;  // when set: the edges whose final indicator is below 0.5
  ProgressFn progressCallback;
};

// Fails with "Bad parameters" (an iteration count below 1, before anything
// else), "Operation was canceled", or "Denoising gave a non-finite position"
// (NaN input, or a singular fit under an anchor weight of 0); the mesh is
// only written at the end, so a failure leaves it untouched.
TESSEL_API tl::expected<void, std::string> meshDenoiseViaNormals(Tessel& mesh, const DenoiseViaNormalsSettings& settings);

// One smoothing solve of the unit face normals, one entry per face slot,
// coupled across edges by v^2 times length times gamma over the perimeter.
TESSEL_API void denoiseNormals(const Tessel& mesh, FaceNormals& normals, const EdgeIndicator& v, float gamma);

// Recompute the indicator (one entry per edge slot) from the normals: by one
// solve that also smooths it along the faces, or in closed form. Edges
// without two faces get 1.
TESSEL_API void updateIndicator(const Tessel& mesh, EdgeIndicator& v, const FaceNormals& normals, float beta,
                                float gamma);
TESSEL_API void updateIndicatorFast(const Tessel& mesh, EdgeIndicator& v, const FaceNormals& normals, float beta,
                                    float gamma);

// Fits vertex positions to face normals: each pass solves, in the least
// squares sense, for points whose faces match the current faces flattened
// onto the planes of the normals, tied to the guide positions by the anchor
// weight. The mesh given to prepare must outlive the runs and keep its faces.
class TESSEL_API NormalsToPoints {
 public:
  class ISolver {
   public:
    virtual ~ISolver();
    virtual void prepare(const Tessel& mesh, float anchorWeight) = 0;
    virtual void run(const VertPositions& guide, const FaceNormals& normals, VertPositions& points,
                     float maxStartDistanceSquared) = 0;
  };

  NormalsToPoints();
  NormalsToPoints(NormalsToPoints&&) noexcept;
  NormalsToPoints& operator=(NormalsToPoints&&) noexcept;
  ~NormalsToPoints();

  void prepare(const Tessel& mesh, float anchorWeight);
  // One pass; nothing before prepare. With a finite limit every point stays
  // within its square root of its guide position.
  void run(const VertPositions& guide, const FaceNormals& normals, VertPositions& points);
  void run(const VertPositions& guide, const FaceNormals& normals, VertPositions& points,
           float maxStartDistanceSquared);

 private:
  std::unique_ptr<ISolver> solver_;
};

}  // namespace wold::alg
