/*
 * Classifies half-edges by asking one question of the faces on either side, and steps from one rim
 * half-edge to the next using those answers. The edge tests combine a single face check, so a
 * missing face and a face outside the region count alike. The rim steps circle a vertex through
 * its one-ring links, bounded by its edge count, and nothing is kept between calls.
 */
#include "Tessel/paths/RegionPredicates.h"

#include "Tessel/core/Tessel.h"

namespace wold::alg {

namespace {

bool inside(FaceId f, const FaceBitSet* region) { return f.isValid() && (!region || region->test(f)); }

// One round of the vertex visits each outgoing half-edge once; the steps are
// a function of the half-edge alone, so a longer turn only repeats itself.
int roundLength(const Tessel& mesh, VertId v) { return mesh.GetVertexEdgesCountUnsafe(v) + 1; }

}  // namespace

bool isLeftInRegion(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return inside(mesh.HELeft(h), region);
}

bool isInnerEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return inside(mesh.HELeft(h), region) && inside(mesh.HERight(h), region);
}

bool isInnerEdge(const Tessel& mesh, EdgeId e, const FaceBitSet* region) {
  return isInnerEdge(mesh, hedgeOf(e, 0), region);
}

bool isInnerOrBdEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return inside(mesh.HELeft(h), region) || inside(mesh.HERight(h), region);
}

bool isBoundaryEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return inside(mesh.HELeft(h), region) != inside(mesh.HERight(h), region);
}

bool isLeftBdEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  return inside(mesh.HELeft(h), region) && !inside(mesh.HERight(h), region);
}

// The turn starts at twin(h), which leaves h's destination, and sweeps across h's right face
// first, so the fan on h's left is reached last.
HEdgeId nextLeftBd(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  if (!mesh.Valid(h)) return HEdgeId();
  HEdgeId x = mesh.HENextOneRing(twin(h));
  for (int n = roundLength(mesh, mesh.HEDest(h)); n > 0 && x.isValid(); --n) {
    if (isLeftBdEdge(mesh, x, region)) return x;
    x = mesh.HENextOneRing(x);
  }
  return HEdgeId();
}

HEdgeId prevLeftBd(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  if (!mesh.Valid(h)) return HEdgeId();
  HEdgeId x = mesh.HEPrevOneRing(h);
  for (int n = roundLength(mesh, mesh.HEOrg(h)); n > 0 && x.isValid(); --n) {
    // x leaves h's origin, so its twin is the half-edge that ends there.
    if (isLeftBdEdge(mesh, twin(x), region)) return twin(x);
    x = mesh.HEPrevOneRing(x);
  }
  return HEdgeId();
}

bool isLeftTri(const Tessel& mesh, HEdgeId h) {
  const HEdgeId a = mesh.HEPrevOneRing(twin(h));
  // a follows h on its left cycle. Getting twin(h) back means no other edge leaves h's
  // destination, so the cycle doubles back.
  if (!a.isValid() || a == twin(h)) return false;
  const HEdgeId b = mesh.HEPrevOneRing(twin(a));
  if (!b.isValid() || b == h || b == twin(a)) return false;
  return mesh.HEPrevOneRing(twin(b)) == h;
}

bool isLeftTri(const Tessel&, HEdgeId h, const HEdgeNextMap& next) {
  auto step = [&next](HEdgeId x) {
    const auto it = next.find(x);
    return it == next.end() ? HEdgeId() : it->second;
  };
  const HEdgeId a = step(h);
  if (!a.isValid() || a == twin(h)) return false;
  const HEdgeId b = step(a);
  // b == h would close the cycle after two half-edges.
  if (!b.isValid() || b == h || b == twin(a)) return false;
  return step(b) == h;
}

}  // namespace wold::alg
