#pragma once

#include <string>
#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// The base a teeth model stands on: its flat underside (the bottom) and the
// walls around it (the side), found from face normals by region growing. The
// mesh is only read; every set is sized to the face slots.
namespace wold::capsa {

using FaceNormals = WoldVector<Vector3d, FaceId>;

// The smallest underside that hollowing and the inner model take for a base.
inline constexpr double kMinUndersideArea = 100.0;

// part 1: the bottom only; 2: the side only; anything else: both. An
// underside smaller than minBottomArea counts as no base (both empty).
FaceBitSet findModelBase(const Tessel& mesh, double minBottomArea, int part);

// The largest region of faces within about 2.56 degrees of its first face's
// normal, then closed over notches (faces with two bottom neighbours). seed
// receives that first face even when the region is too small to count.
FaceBitSet findModelBaseBottom(const Tessel& mesh, const FaceNormals& faceNormals, double minBottomArea,
                               FaceId& seed);
// The faces that still face the bottom's way, then the walls standing
// perpendicular to it, pruned; never a bottom face.
FaceBitSet findModelBaseSide(const Tessel& mesh, const FaceBitSet& bottom, FaceId seed,
                             const FaceNormals& faceNormals);
// Drops faces with fewer than two neighbours in the set, repeatedly, so no
// chain hangs on by one edge.
void pruneFaceRegion(const Tessel& mesh, FaceBitSet& faces);

// Why a service's result is not a closed manifold model ("no faces", "3 open
// borders", "2 non-manifold vertices"); empty when it is one. The dental
// services answer success only with such a model.
std::string closedManifoldFault(const Tessel& mesh);

// Joins two borders that face each other (the first walked forward, the
// second backward) by a strip from their closest pair of corners, each step
// taking the shorter of the two new edges. Linear in the borders, for those
// the stitch's search refuses (too long, or a bridge it would repeat); false,
// the mesh as it was, when the mesh refuses a face.
bool zipBorders(Tessel& mesh, const std::vector<HEdgeId>& a, const std::vector<HEdgeId>& b);

}  // namespace wold::capsa
