#pragma once

#include <memory>
#include <vector>

#include "Tessel/math/Id.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// A flat base for a model: cut by a plane, keep the largest part, smooth the
// band along the cut, extend the rim to a parallel base plane in three rings
// and close the bottom.
namespace wold::capsa {

struct BaseSettings {
  Plane3d cutPlane;         // any non-zero normal; normalised before use
  double baseOffset = 0;    // the base plane lies this far along the unit normal
  double smoothFactor = 0;
  int smoothIterations = 0;
  double smoothDistance = 0;
};

// Codes of a base generation; every one but Ok comes without a mesh.
enum class BaseCode : int {
  Ok = 0,
  NoMesh = 1,        // no mesh, or a cut plane without a usable normal
  NoRim = 2,         // nothing kept, no rim, or a rim under 100 half-edges
  FillFailed = 3,
  RimCrosses = 4,    // the projected rim still crosses itself after 5 smoothings
};

struct BaseResult {
  std::shared_ptr<Tessel> mesh;
  BaseCode code = BaseCode::NoMesh;
};

// The input is only read.
BaseResult generateBase(const std::shared_ptr<Tessel>& mesh, const BaseSettings& settings);

// Smooths, in place, the vertices within `distance` of the loop's vertices
// (grown at most 10 rings from them); rim vertices follow only their rim
// neighbours, so the rim keeps its course.
void meshSmoothing(const std::shared_ptr<Tessel>& mesh, const std::vector<HEdgeId>& loop, int iterations,
                   double factor, double distance);
// Whether segments a-b and c-d cross; touching counts, and so does any
// overlap of the boxes when c or d lies on the line through a and b.
bool segmentsIntersect(const Vector2d& a, const Vector2d& b, const Vector2d& c, const Vector2d& d);
// Three rings of vertices from the loop's origins to the targets (one per
// loop half-edge), 3n vertices and 6n faces wound as the mesh; the last ring,
// on the targets.
std::vector<VertId> extrudeLoopToPlane(Tessel& mesh, const std::vector<HEdgeId>& loop,
                                       const std::vector<Vector3d>& targets);

}  // namespace wold::capsa
