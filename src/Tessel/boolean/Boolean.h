#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/boolean/BooleanResultMapper.h"
#include "Tessel/boolean/IntersectionContours.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Id.h"
#include "Tessel/paths/OneMeshContour.h"

namespace wold::alg {

// Which pieces of the two cut meshes the result keeps; "inside" and "outside"
// refer to the other mesh.
enum class BooleanOperation : int32_t {
  PartOfAInsideB = 0,
  PartOfBInsideA = 1,
  PartOfAOutsideB = 2,
  PartOfBOutsideA = 3,
  Union = 4,
  Intersection = 5,
  BMinusA = 6,
  AMinusB = 7,
};

// One mesh of the pair with its cut contours, described on that mesh.
struct BooleanCutOutput {
  Tessel mesh;
  std::vector<OneMeshContour> contours;
};

// Every pointer is borrowed. Setting any of the four outputs stops the boolean
// once they are filled: the result is then empty without an error.
struct BooleanParameters {
  // Maps b into a's space; the result is always in a's space.
  const Affine3d* transformB = nullptr;
  BooleanResultMapper* mapper = nullptr;
  BooleanCutOutput* preCutOutputA = nullptr;
  BooleanCutOutput* preCutOutputB = nullptr;
  BooleanCutOutput* cutOutputA = nullptr;
  BooleanCutOutput* cutOutputB = nullptr;
  // The loops along which the result was joined, in the result's ids.
  std::vector<std::vector<HEdgeId>>* cutLoopsOutput = nullptr;
  // Keeps every component no cut loop touches, wherever it lies.
  bool keepUncutComponents = false;
  ProgressFn progress;
};

struct BooleanResult {
  Tessel mesh;  // empty on failure
  // The faces, as they stood when cut, whose re-triangulation failed; empty
  // for a mesh that was not cut.
  FaceBitSet failedFacesA;
  FaceBitSet failedFacesB;
  std::string error;  // empty on success

  bool valid() const { return error.empty(); }
};

struct BooleanInternalParameters {
  // Uncut versions of a and b with their trees for the inside tests; may be null.
  const Tessel* uncutA = nullptr;
  const Tessel* uncutB = nullptr;
  std::vector<std::vector<HEdgeId>>* cutLoopsOutput = nullptr;
};

// Whether an operation cuts a, and b.
constexpr bool booleanCutsA(BooleanOperation op) { return ((int32_t(op) - 1) & ~2) != 0; }
constexpr bool booleanCutsB(BooleanOperation op) { return (int32_t(op) & ~2) != 0; }

// Combines a and b by op. The inputs stay unchanged. Nothing throws: every
// failure, an exception of the exact arithmetic or of an allocation included,
// is an error text with an empty mesh. A non-finite position in either mesh,
// or a non-finite transformB, fails at once.
TESSEL_API BooleanResult boolean(const Tessel& a, const Tessel& b, BooleanOperation op,
                                 const BooleanParameters& params = {});
// Works on the given meshes without copies; they are left cut or moved from.
TESSEL_API BooleanResult boolean(Tessel&& a, Tessel&& b, BooleanOperation op, const BooleanParameters& params = {});
// Both forms copy the inputs.
TESSEL_API BooleanResult boolean(const Tessel& a, const Tessel& b, BooleanOperation op, const Affine3d* transformB,
                                 BooleanResultMapper* mapper = nullptr, ProgressFn progress = {});
TESSEL_API BooleanResult boolean(Tessel&& a, Tessel&& b, BooleanOperation op, const Affine3d* transformB,
                                 BooleanResultMapper* mapper = nullptr, ProgressFn progress = {});

// The pipeline itself, on working meshes it edits in place.
TESSEL_API BooleanResult booleanImpl(Tessel&& a, Tessel&& b, BooleanOperation op, const BooleanParameters& params,
                                     BooleanInternalParameters internal);

// A's cut contours rewritten for b from the same points: an element that is
// an edge of a crossing a face of b becomes that face, any other the edge of
// b; positions go into b's space by the inverse of transformB.
TESSEL_API std::vector<OneMeshContour> getOtherMeshContoursByHint(const std::vector<OneMeshContour>& aContours,
                                                                  const ContinuousContours& contours,
                                                                  const Affine3d* transformB = nullptr);

}  // namespace wold::alg
