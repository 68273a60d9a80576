/*
 * Groups faces that share an edge, or vertices joined by an edge, into connected components with a
 * union-find structure. The builders walk the adjacency and join neighbours; the other functions
 * flatten the result and number it, or ask it for component sizes, to produce maps and bit sets. A
 * region, where given, limits both the elements and the links between them.
 */
#include "Tessel/repair/MeshComponents.h"

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"

namespace wold::alg::MeshComponents {

void getUnionFindStructureFacesPerEdge(const RegionMesh<FaceTag>& region, const EdgeSeparator& separates,
                                       UnionFind<FaceId>& uf) {
  const Tessel& mesh = *region.mesh;
  const FaceBitSet& faces = regionFaces(region);
  const FaceId last = faces.findLast();
  uf.reset(size_t(last.id + 1));
  const FaceEdgeSlots& slots = mesh.FaceEdgeRecords();
  const EdgeRecordVector& records = mesh.EdgeRecords();
  // The face across edge e of a, when the pair is seen from a: each pair is
  // seen from its face with the smaller id.
  auto across = [&](FaceId a, EdgeId e) {
    const EdgeRecord& r = records[e];
    const FaceId c = r.e1.f == a ? r.e2.f : r.e1.f;
    // The test c <= a also drops a missing neighbour, whose id is negative, and c > last keeps the
    // join inside the structure.
    if (c <= a || c > last || (region.region && !region.region->test(c))) return FaceId();
    return c;
  };
  auto joinAcross = [&](FaceId a, FaceId c, EdgeId e) {
    // Without a separator every shared edge connects. A given one is called from several threads
    // at once in the parallel pass, so it must allow that.
    if (!separates || !separates(e)) uf.join(a, c);
  };

  const FaceBitSet* rest = &faces;
  FaceBitSet deferred;
  const bool parallel = Parallel::allowedParallelism() >= 2;
  if (parallel) {
    // A block joins only pairs inside its own words, so blocks touch disjoint
    // parts of the structure; faces with a later neighbour are left for the
    // sequential pass.
    deferred.resize(uf.size());
    // The bit set may be longer than the structure, but the test on faces lets only ids up to last
    // through.
    const IdRange<FaceId> all{FaceId(0), FaceId(faces.size())};
    BitSetParallel::ForAllRanged(all, Parallel::CallSimplyMaker{}, [&](FaceId a, const IdRange<FaceId>& block) {
      if (!faces.test(a) || !mesh.Valid(a)) return;
      for (EdgeId e : slots[a]) {
        const FaceId c = across(a, e);
        if (!c.isValid()) continue;
        if (c < block.end)
          joinAcross(a, c, e);
        else
          deferred.set(a);
      }
    });
    rest = &deferred;
  }
  // After the parallel pass, a pair inside one 64-id word was inside one
  // block and is joined already.
  auto joined = [parallel](FaceId b, FaceId d) { return parallel && b.id >> 6 == d.id >> 6; };
  // Faces 10 and 60 share word 0 and are skipped here, while 60 and 70 lie in words 0 and 1 and
  // are looked at again. If one block held both, the second join changes nothing.
  for (FaceId b : *rest) {
    if (!mesh.Valid(b)) continue;
    for (EdgeId e : slots[b])
      if (const FaceId d = across(b, e); d.isValid() && !joined(b, d)) joinAcross(b, d, e);
  }
}

ComponentMap getFaceComponentMap(const RegionMesh<FaceTag>& region, const EdgeSeparator& separates) {
  UnionFind<FaceId> uf;
  getUnionFindStructureFacesPerEdge(region, separates, uf);
  uf.flatten();
  return numberComponents(uf, regionFaces(region));
}

UnionFind<VertId> buildVertUnionFind(const Tessel& mesh, const VertBitSet* region) {
  const VertBitSet& verts = mesh.GetValidVerts(region);
  UnionFind<VertId> uf(size_t(verts.findLast().id + 1));
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  for (VertId a : verts) {
    if (!mesh.Valid(a)) continue;
    for (int e : lists.values(a.id)) {
      const EdgeRecord& r = records[EdgeId(e)];
      const VertId b = r.e1.v == a ? r.e2.v : r.e1.v;
      // Each edge is joined from its larger end only: edge 3-8 is handled at 8 and ignored at 3.
      // This also keeps b inside the structure.
      if (b.isValid() && b < a && (!region || verts.test(b))) uf.join(a, b);
    }
  }
  return uf;
}

std::vector<VertBitSet> getVertComponentSets(UnionFind<VertId>& uf, const VertBitSet& region) {
  uf.flatten();
  const auto [numbers, count] = numberComponents(uf, region);
  std::vector<VertBitSet> sets(size_t(count), VertBitSet(uf.size()));
  for (VertId v : region) {
    // Bits come in ascending order, so the first vertex past the structure ends the loop.
    if (!uf.contains(v)) break;
    sets[size_t(numbers[size_t(v.id)])].set(v);
  }
  return sets;
}

VertBitSet getVertsOfComponentsWithMinSize(const Tessel& mesh, int minSize, const VertBitSet* region) {
  const VertBitSet& verts = mesh.GetValidVerts(region);
  // Each vertex alone already has size 1, so no components need to be built.
  if (minSize <= 1) return verts;
  UnionFind<VertId> uf = buildVertUnionFind(mesh, region);
  VertBitSet out(mesh.RawVertexCount());
  for (VertId v : verts) {
    if (size_t(v.id) >= out.size()) break;
    // Size is counted in vertices and the limit is inclusive: with minSize 3, a component of 3
    // stays and one of 2 goes.
    if (uf.componentSize(uf.findRoot(v)) >= uint64_t(minSize)) out.set(v);
  }
  return out;
}

// Removes from set the components that lie wholly inside it. With components {0,1,2} and {3,4} and
// the set {0,1,3,4}, vertex 2 is outside, so 0 and 1 stay, while 3 and 4 are cleared. Vertices
// that belong to no component are cleared as well.
void keepPartialComponents(const Tessel& mesh, VertBitSet& set) {
  UnionFind<VertId> uf = buildVertUnionFind(mesh, nullptr);
  uf.flatten();
  const auto [numbers, count] = numberComponents(uf, mesh.GetValidVerts());
  std::vector<bool> reachesOut(size_t(count), false);
  for (size_t i = 0; i < uf.size(); ++i)
    if (numbers[i] >= 0 && !set.test(VertId(i))) reachesOut[size_t(numbers[i])] = true;
  for (VertId v : set)
    if (!uf.contains(v) || numbers[size_t(v.id)] < 0 || !reachesOut[size_t(numbers[size_t(v.id)])]) set.reset(v);
}

}  // namespace wold::alg::MeshComponents
