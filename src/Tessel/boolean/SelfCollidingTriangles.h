#pragma once

#include <functional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"

namespace wold {

class AABBTree;

// Indexes the node array of a box tree.
struct NodeTag {};
using NodeId = Id<NodeTag>;

namespace alg {

// A traversal callback's answer. For a box pair Stop means "do not descend";
// for a leaf pair it ends the whole traversal.
enum class Processing : int { Continue = 0, Stop = 1 };

using NodePair = Index<NodeId, 2>;
using FacePair = Index<FaceId, 2>;

// Pops pairs off `work` and pushes the child pairs to `next`: with separate
// lists one call expands one level, with the same list it is a full
// depth-first traversal. A node paired with itself expands to its children's
// self pairs and their cross pair without asking either callback. A leaf
// callback's Stop leaves the remaining pairs on the list.
TESSEL_API void traverseSelfBoxPairs(const AABBTree& tree, std::vector<NodePair>& work, std::vector<NodePair>& next,
                                     std::function<Processing(const NodePair&)> onLeafPair,
                                     std::function<Processing(const Box3d&, const Box3d&)> onBoxPair);

// Pairs of faces of mp that pass through each other, in double precision.
// Neighbours across an edge and coplanar faces never collide; faces sharing
// one vertex collide only when an opposite edge passes through the other
// face. Without outPairs the search stops at its first collision. The pairs
// are appended to outPairs in an order that does not depend on the thread
// count; on an error ("Operation was canceled", or the text of an exception
// met on the way) outPairs is left unchanged.
TESSEL_API tl::expected<bool, std::string> findSelfCollidingTriangles(const RegionMesh<FaceTag>& mp,
                                                                     std::vector<FacePair>* outPairs,
                                                                     ProgressFn progress = {});
TESSEL_API tl::expected<std::vector<FacePair>, std::string> findSelfCollidingTrianglePairs(
    const RegionMesh<FaceTag>& mp, ProgressFn progress = {});
// The pair test of the search for two triangles given by corner ids and
// positions, so an edit can be checked before it is made: sharing two corners
// never collides; sharing one, an opposite edge must pass through the other.
TESSEL_API bool trianglesCollide(const Index<VertId, 3>& a, const Vector3d (&pa)[3], const Index<VertId, 3>& b,
                                 const Vector3d (&pb)[3]);
// Every face of a colliding pair; sized one past the highest such face.
TESSEL_API tl::expected<FaceBitSet, std::string> findSelfCollidingFaces(const RegionMesh<FaceTag>& mp,
                                                                       ProgressFn progress = {});

}  // namespace alg
}  // namespace wold
