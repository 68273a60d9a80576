#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Tessel/math/Box3.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// The trimline of a labelled dental model: the outer half of one teeth
// outline joined with the inner half of another, split behind the two end
// teeth of the arch and smoothed on the surface.
namespace wold::capsa {

struct TrimlineSettings {
  double outerOffset = 0;
  double innerOffset = 0;
  double outerGapClose = 0;
  double innerGapClose = 0;
  double bridgeGrow = 0;
  // Fraction of each end tooth, from its mesial side, that stays tooth.
  double endToothKeep = 1;
  int smoothIterations = 0;
  double smoothFactor = 0;
};

// The end teeth of the arch in permanent-teeth order: a and b the first two
// labelled, c and d the last two; 0 for a tooth not found.
struct EndTeeth {
  int a = 0, b = 0, c = 0, d = 0;
};

// Empty when no permanent tooth is labelled or a split fails. Labels outside
// 0..99 read as 0; labels of free vertex slots are ignored.
std::vector<Vector3d> findTrimline(const Tessel& mesh, const std::vector<int>& labels,
                                   const TrimlineSettings& settings);

// Labels outside 0..99 are not looked at.
EndTeeth findEndTeeth(const std::vector<int>& labels);
std::vector<int> collectLabelVerts(const std::vector<int>& labels, int label);
// (0, 0, 0) for an empty list.
Vector3d vertsCentroid(const Tessel& mesh, const std::vector<int>& verts);
Box3d vertsBox(const Tessel& mesh, const std::vector<int>& verts);
// The plane across direction that keeps (on its positive side) the part of
// the tooth of extent fraction from its far end along direction.
Plane3d endToothPlane(const Tessel& mesh, const std::vector<int>& verts, const Vector3d& direction,
                      double fraction);
// The closed line cut where it crosses split1 inside box1 and split2 inside
// box2: (positive part, negative part); nullopt, after a warning, when either
// side has no start or end.
std::optional<std::pair<std::vector<Vector3d>, std::vector<Vector3d>>> splitTrimline(
    const Plane3d& split1, const Plane3d& split2, const Box3d& box1, const Box3d& box2,
    const std::vector<Vector3d>& line);
// Each pass moves every point toward the mean of its two neighbours by
// factor and back onto the surface; at most 1000 passes (a warning when
// capped). A pass that finds no surface point for a point is undone and ends
// the smoothing with a warning.
void smoothClosedLineOnSurface(const Tessel& mesh, std::vector<Vector3d>& line, int iterations, double factor);

}  // namespace wold::capsa
