#pragma once

#include <array>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"

namespace wold::alg {

// Relates the elements of a boolean's result to those of its two inputs. The
// caller creates it empty and hands it to the boolean; every map is indexed by
// an id of the side's cut mesh (the input after its subdivisions and its cut)
// and holds -1 for none.
struct TESSEL_API BooleanResultMapper {
  enum class MapObject { InputA = 0, InputB = 1 };

  struct SideMaps {
    std::vector<FaceId> cutToInputFaces;
    std::vector<FaceId> cutToResultFaces;
    // The image of the edge's first half-edge (2e): the result half-edge from
    // the image of its origin to the image of its destination.
    std::vector<HEdgeId> edgesToResult;
    std::vector<VertId> vertsToResult;
    // The queries answer with their input unchanged.
    bool identity = false;
  };

  // The result faces made from the given input faces.
  FaceBitSet map(const FaceBitSet& oldBS, MapObject obj) const;
  // The result half-edges on the given cut-mesh half-edges, same direction.
  HEdgeBitSet map(const HEdgeBitSet& oldBS, MapObject obj) const;
  VertBitSet map(const VertBitSet& oldBS, MapObject obj) const;
  // The result faces that come from faces the cut or the subdivisions made.
  FaceBitSet newFaces() const;
  // The given input faces that still have a descendant in the result.
  FaceBitSet filteredOldFaceBitSet(const FaceBitSet& oldBS, MapObject obj) const;

  std::array<SideMaps, 2> maps;
};

}  // namespace wold::alg
