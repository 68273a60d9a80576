#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/math/Id.h"
#include "Tessel/repair/UnionFind.h"

namespace wold {
class Tessel;
}

// Connected components of face and vertex regions through a union-find over
// element ids. The structures have one element per id up to the highest id of
// the region they are built on; ids outside the region stay alone.
namespace wold::alg::MeshComponents {

// True where an edge separates two components; an empty callable separates
// nothing. Called from several threads at once.
using EdgeSeparator = std::function<bool(EdgeId)>;

// Component numbers indexed by element id (-1 outside the region), and the
// number of components. Components are numbered in ascending order of their
// smallest region element.
using ComponentMap = std::pair<std::vector<int>, int>;

// Resets `uf` and joins region faces across shared edges, except where
// `separates` holds. Faces of the view's set that are not in use stay alone.
// Runs in parallel when more than one thread is allowed; the components do
// not depend on the thread count.
TESSEL_API void getUnionFindStructureFacesPerEdge(const RegionMesh<FaceTag>& region, const EdgeSeparator& separates,
                                                  UnionFind<FaceId>& uf);
TESSEL_API ComponentMap getFaceComponentMap(const RegionMesh<FaceTag>& region, const EdgeSeparator& separates = {});

// Vertices of the region (null: the valid vertices) joined along every edge
// whose two ends are in it.
TESSEL_API UnionFind<VertId> buildVertUnionFind(const Tessel& mesh, const VertBitSet* region);
inline UnionFind<VertId> getUnionFindStructureVerts(const Tessel& mesh, const VertBitSet* region) {
  return buildVertUnionFind(mesh, region);
}

// Numbers the components of a flattened structure over the region's
// elements; region elements beyond the structure are left out.
template <class Tag>
ComponentMap numberComponents(const UnionFind<Id<Tag>>& uf, const WoldBitSet<Tag>& region) {
  ComponentMap out{std::vector<int>(uf.size(), -1), 0};
  auto& [numbers, count] = out;
  for (Id<Tag> v : region) {
    if (!uf.contains(v)) break;
    int& root = numbers[size_t(uf.parents()[size_t(v.id)].id)];
    if (root < 0) root = count++;
    numbers[size_t(v.id)] = root;
  }
  return out;
}

// Flattens `uf`; one set per component in number order, each as long as the
// structure.
TESSEL_API std::vector<VertBitSet> getVertComponentSets(UnionFind<VertId>& uf, const VertBitSet& region);
// The region's vertices (null: the valid ones) whose component has at least
// `minSize` vertices, sized to the vertex slots; below 2 the region itself.
TESSEL_API VertBitSet getVertsOfComponentsWithMinSize(const Tessel& mesh, int minSize, const VertBitSet* region);
// Keeps only the vertices of `set` whose vertex component also reaches
// outside it; vertices that are no face corner are removed.
TESSEL_API void keepPartialComponents(const Tessel& mesh, VertBitSet& set);

}  // namespace wold::alg::MeshComponents
