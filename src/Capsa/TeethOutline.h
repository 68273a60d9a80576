#pragma once

#include <array>
#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// The outline of labelled teeth on a dental surface. Every measure is a
// distance along the surface, so the outline follows the model's shape.
// Labels: one per vertex slot; 0 no tooth, 1..97 teeth, 98 and 99 the two
// end teeth of the arch.
namespace wold::capsa {

// List k: the valid vertices labelled k, in id order (list 0 stays empty).
using LabelLists = std::array<std::vector<VertId>, 100>;

// One closed line (open only where it meets the mesh border) around every
// labelled tooth: the teeth grown by offset, gaps longer than the bridging
// threshold bridged and grown by bridgeGrow, the end teeth added ungrown,
// everything closed by gapClose (at most 7; off when negative) and once more
// by 1. The line with the most points when there are several; empty when
// there is none. Labels outside 0..99 read as 0.
std::vector<Vector3d> extractTeethOutline(const Tessel& mesh, const std::vector<int>& labels, double offset,
                                          double gapClose, double bridgeGrow);

// The vertices of the shortest edge paths that chain the first end tooth
// (list 98), every tooth in arch order and the last end tooth (list 99),
// taking only paths longer than threshold. List 98 is used as scratch.
VertBitSet bridgeToothGaps(const Tessel& mesh, LabelLists lists, double threshold);
// Adds every valid vertex closer than distance to the set.
void growByDistance(const Tessel& mesh, VertBitSet& set, double distance);
// Grows the set by radius and shrinks it back by the same: gaps narrower than
// about twice the radius fill and the outline rounds.
void closeByDistance(const Tessel& mesh, VertBitSet& set, double radius);

std::vector<std::vector<alg::MeshFacePoint>> toFacePointLines(const std::vector<std::vector<alg::MeshEdgePoint>>& lines);
std::vector<alg::MeshFacePoint> flattenFacePointLines(const std::vector<std::vector<alg::MeshFacePoint>>& lines);

}  // namespace wold::capsa
