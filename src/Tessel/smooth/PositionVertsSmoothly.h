#pragma once

#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/smooth/Laplacian.h"

namespace wold {
class Tessel;
}

// One sparse solve each places a set of vertices while every other vertex
// stays: the set becomes a smooth membrane spanned by its fixed surroundings.
// A solve that fails or gives non-finite positions (a part of the set without
// fixed neighbours or anchors) changes nothing.
namespace wold::alg {

struct SpacingSettings {
  // Null: every valid vertex.
  const VertBitSet* region = nullptr;
  std::function<double(EdgeId)> targetEdgeLength;
  // 0 or less does nothing.
  int passes = 1;
  // Ties each moved vertex to its position at the start of the pass.
  double anchorWeight = 1;
  // A vertex whose negative edge weights add up to more gets a stronger anchor.
  double maxNegativeWeightSum = 20;
};

struct InflateSettings {
  // Total outward push, shared out by the vertices' area vectors.
  double inflation = 0;
  int passes = 1;
  // Places the patch smoothly (without a push) before the first step.
  bool smoothFirst = true;
  // Step j of n pushes j x inflation / n.
  bool rampUp = false;
};

// The Laplacian of Laplacian.h aimed at zero; sharp vertices keep their
// places and their equations leave the system.
TESSEL_API void positionVertsSmoothly(Tessel& mesh, const VertBitSet& verts, EdgeWeights weights = EdgeWeights::Cotan,
                                      VertexMass mass = VertexMass::Unit,
                                      const VertBitSet* fixedSharpVertices = nullptr);

// Each vertex of the set goes to the uniform mean of its neighbours plus its
// shift, pulled toward its current position by its anchor weight. Entries
// past the end of shifts or anchorWeights count as 0.
TESSEL_API void positionVertsSmoothlySharpBd(Tessel& mesh, const VertBitSet& verts,
                                             const WoldVector<Vector3d, VertId>* shifts = nullptr,
                                             const WoldVector<double, VertId>* anchorWeights = nullptr);

// Moves vertices toward the desired edge lengths: a longer edge pulls its
// ends together, a shorter one pushes them apart.
TESSEL_API void positionVertsWithSpacing(Tessel& mesh, const SpacingSettings& settings);

// Every vertex of the set ends above the mean of its neighbours by its share
// of the push along its area-weighted normal; 0 only smooths.
TESSEL_API void inflate1(Tessel& mesh, const VertBitSet& verts, double inflation);

TESSEL_API void inflate(Tessel& mesh, const VertBitSet& verts, const InflateSettings& settings);

}  // namespace wold::alg
