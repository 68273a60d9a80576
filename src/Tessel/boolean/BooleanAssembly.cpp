/*
 * Selects the pieces of two cut meshes that a boolean operation keeps and glues them into one mesh
 * in a's space. A flood on the left of the cut loops splits each mesh, while components that no
 * loop touches are kept or dropped whole. The kept faces of each mesh are copied into a part of
 * its own, the two sides running in parallel, and the loops are rewritten to the part's
 * half-edges. One part is then appended to the other, and the appended side's maps are carried
 * through this second copy. Map collectors write their vectors on destruction, so each must leave
 * scope before its maps are read.
 */
#include "Tessel/boolean/BooleanAssembly.h"

#include <optional>
#include <utility>

#include <tbb/task_group.h>

#include "Tessel/boolean/CollidingEdgeTris.h"
#include "Tessel/boolean/LeftFaceFlood.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshComponents.h"

namespace wold::alg {

namespace {

using Loops = std::vector<std::vector<HEdgeId>>;

// What one mesh contributes to an operation.
struct Side {
  bool contributes = false;
  // Selects the faces inside the other mesh when true and those outside it when false; without
  // meaning if the side does not contribute.
  bool wantInside = false;
  // Turns the kept faces over while they are copied, so that the subtracted mesh's surface faces
  // the right way as the wall of the cavity.
  bool flip = false;
};

Side sideOf(BooleanOperation op, bool isA) {
  using enum BooleanOperation;
  switch (op) {
    case PartOfAInsideB: return isA ? Side{true, true, false} : Side{};
    case PartOfBInsideA: return isA ? Side{} : Side{true, true, false};
    case PartOfAOutsideB: return isA ? Side{true, false, false} : Side{};
    case PartOfBOutsideA: return isA ? Side{} : Side{true, false, false};
    case Union: return Side{true, false, false};
    case Intersection: return Side{true, true, false};
    // A difference keeps the subtracted mesh's inside part turned over: here a gives its faces
    // inside b, flipped, and b its faces outside a, unchanged.
    case BMinusA: return isA ? Side{true, true, true} : Side{true, false, false};
    case AMinusB: return isA ? Side{true, false, false} : Side{true, true, true};
  }
  return {};
}

// Turns every recorded edge image into the image of the edge's first
// half-edge: the target half-edge that starts at the image of its origin.
void orientEdgeImages(const Tessel& source, const Tessel& target, const std::vector<VertId>& vertImages,
                      std::vector<HEdgeId>& edgeImages) {
  for (size_t e = 0; e < edgeImages.size(); ++e) {
    HEdgeId& t = edgeImages[e];
    // An edge that was not copied has -1 here and keeps it.
    if (t.id < 0 || !target.Valid(t)) continue;
    const VertId o = source.HEOrg(hedgeOf(EdgeId(int(e)), 0));
    const VertId image = o.id >= 0 && size_t(o.id) < vertImages.size() ? vertImages[size_t(o.id)] : VertId();
    // If source edge 3 starts at vertex 5 and vertImages[5] is 2, the image must start at vertex
    // 2; a recorded half-edge that starts elsewhere runs the other way, and its twin is taken.
    if (target.HEOrg(t) != image) t = twin(t);
  }
}

// Gathers the maps of one append in hash maps and writes the caller's vectors,
// sized to the source's slots with -1, once the append is done.
class PartMapCollector {
 public:
  PartMapCollector(const Tessel& source, const Tessel& target, std::vector<FaceId>* faces,
                   std::vector<VertId>* verts, std::vector<HEdgeId>* edges)
      : source_(source), target_(target), faces_(faces), verts_(verts), edges_(edges) {
    // A map is requested from the append only when its vector was given, so a null pointer leaves
    // that map out of the mapping.
    if (faces_) {
      faces_->assign(source.RawFaceCount(), FaceId());
      mapping_.sourceToTargetFaces = &faceMap_;
    }
    // The vertex images orient the edge images.
    if (verts_ || edges_) mapping_.sourceToTargetVerts = &vertMap_;
    if (verts_) verts_->assign(source.RawVertexCount(), VertId());
    if (edges_) {
      edges_->assign(source.RawEdgeCount(), HEdgeId());
      mapping_.sourceToTargetEdges = &edgeMap_;
    }
  }
  // mapping_ points at this object's own hash maps, so a copy would still refer to those of the
  // original.
  PartMapCollector(const PartMapCollector&) = delete;
  PartMapCollector& operator=(const PartMapCollector&) = delete;
  // The vectors are complete only after this runs. Vertices are written before edges because
  // orienting an edge image looks up the image of its origin; when the caller wants edges but no
  // vertices, a local vector serves for that lookup.
  ~PartMapCollector() {
    if (faces_) write(faceMap_, *faces_);
    std::vector<VertId> localVerts;
    std::vector<VertId>& verts = verts_ ? *verts_ : localVerts;
    if (!verts_ && edges_) verts.assign(source_.RawVertexCount(), VertId());
    write(vertMap_, verts);
    if (edges_) {
      write(edgeMap_, *edges_);
      orientEdgeImages(source_, target_, verts, *edges_);
    }
  }

  const PartMapping& mapping() const { return mapping_; }

 private:
  template <class K, class V>
  static void write(const HashMap<K, V>& from, std::vector<V>& to) {
    // Keys beyond the source's slots are dropped, and slots without an entry keep -1.
    for (const auto& [s, t] : from)
      if (s.id >= 0 && size_t(s.id) < to.size()) to[size_t(s.id)] = t;
  }

  const Tessel& source_;
  const Tessel& target_;
  std::vector<FaceId>* faces_;
  std::vector<VertId>* verts_;
  std::vector<HEdgeId>* edges_;
  HashMap<FaceId, FaceId> faceMap_;
  HashMap<VertId, VertId> vertMap_;
  HashMap<EdgeId, HEdgeId> edgeMap_;
  PartMapping mapping_;
};

// The range is checked before Valid is asked, so the -1 on the open side of a boundary edge gives
// false.
bool validFace(const Tessel& m, FaceId f) { return f.id >= 0 && size_t(f.id) < m.RawFaceCount() && m.Valid(f); }

// The faces on the left of the loops; false when a loop does not separate
// the mesh (the flood reached its right side too).
bool markLeftOfCut(const Tessel& mesh, const Loops& loops, FaceBitSet& region) {
  LeftFaceFlood flood(mesh);
  for (const auto& loop : loops) flood.addSeeds(loop);
  region = flood.run();
  for (const auto& loop : loops) {
    // Only the first half-edge of each loop is examined. A loop that is empty, starts at a deleted
    // half-edge or lacks a face on one side there is passed over and cannot make the result false.
    if (loop.empty() || loop.front().id < 0 || !mesh.Valid(loop.front())) continue;
    const FaceId l = mesh.HELeft(loop.front()), r = mesh.HERight(loop.front());
    if (validFace(mesh, l) && validFace(mesh, r) && region.test(l) && region.test(r)) return false;
  }
  return true;
}

// A piece next to a cut is chosen by side (the region holds a's part inside
// b and b's part outside a); a component without cut by one inside test of
// its lowest face.
FaceBitSet classifyComponents(const Tessel& mesh, const MeshComponents::ComponentMap& components,
                              const FaceBitSet& region, const Tessel& defaultOther, bool wantInside, bool isA,
                              const Affine3d* transformB, bool keepUncutComponents,
                              const BooleanInternalParameters& internal) {
  // Plain names: lambdas below capture them (clang 14 cannot capture bindings).
  const std::vector<int>& faceComponent = components.first;
  const int count = components.second;
  const size_t n = size_t(std::max(count, 0));
  BaseBitSet cut(n), tested(n), selected(n);
  FaceBitSet result(mesh.RawFaceCount()), touched(mesh.RawFaceCount());
  // The inside test for a face of b needs a brought into b's space, which is the inverse of
  // transformB; for a face of a, transformB itself brings b over.
  std::optional<Affine3d> xfB;
  if (transformB) xfB = transformB->inverse();
  auto componentOf = [&](FaceId f) {
    return size_t(f.id) < faceComponent.size() ? faceComponent[size_t(f.id)] : -1;
  };
  // One region face marks its whole component as cut, which exempts the component from the inside
  // test below.
  for (const FaceId f : region) {
    const int c = componentOf(f);
    if (c >= 0) cut.set(size_t(c));
  }
  // An uncut version of the other mesh is preferred for the inside tests; the working mesh stands
  // in when none was supplied.
  const Tessel* other = isA ? internal.uncutB : internal.uncutA;
  if (!other) other = &defaultOther;
  for (const FaceId f : mesh.GetValidFaces()) {
    const int ci = componentOf(f);
    if (ci < 0) continue;
    const size_t c = size_t(ci);
    if (cut.test(c)) {
      // For a cut component the side opposite the region is found by subtraction, so all of its
      // faces are collected first, and only when that side is wanted.
      if (wantInside != isA) touched.set(f);
      continue;
    }
    // The first valid face met decides for the whole component; its later faces reuse the stored
    // answer. With keepUncutComponents the inside test is not evaluated at all.
    if (!tested.test(c)) {
      tested.set(c);
      const bool keep = keepUncutComponents ||
                        isFaceCenterInside(mesh, f, *other, isA ? transformB : (xfB ? &*xfB : nullptr)) == wantInside;
      if (keep) selected.set(c);
    }
    if (selected.test(c)) result.set(f);
  }
  // The region is a's inside but b's outside, so it is the wanted side exactly when wantInside
  // equals isA. For AMinusB, a has false against true and b has true against false, so both take
  // the cut components without the region. For Union, b has false and false and takes the region
  // itself.
  if (wantInside == isA)
    result |= region;
  else
    result |= touched - region;
  return result;
}

// Copies the kept faces of a cut mesh into its part and rewrites the loops
// into the part's half-edges; false when the loops do not separate the mesh
// or a loop half-edge did not survive into the part.
bool prepareSide(const Tessel& mesh, Loops& loops, Tessel& part, const Tessel& other, const Side& side, bool isA,
                 const Affine3d* transformB, BooleanResultMapper::SideMaps* maps, bool keepUncutComponents,
                 const BooleanInternalParameters& internal) {
  FaceBitSet region;
  if (!markLeftOfCut(mesh, loops, region)) return false;
  const auto components = MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(mesh));
  const FaceBitSet kept = classifyComponents(mesh, components, region, other, side.wantInside, isA, transformB,
                                             keepUncutComponents, internal);
  std::vector<VertId> localVerts;
  std::vector<HEdgeId> localEdges;
  std::vector<VertId>& verts = maps ? maps->vertsToResult : localVerts;
  {
    // The inner scope ends the collector here, which fills verts; the loop rewriting below reads
    // them.
    PartMapCollector collector(mesh, part, maps ? &maps->cutToResultFaces : nullptr, &verts,
                               maps ? &maps->edgesToResult : &localEdges);
    addMeshPartRange(part, mesh, kept.begin(), kept.end(), nullptr, side.flip, {}, {}, collector.mapping());
  }
  auto image = [&](VertId v) { return v.id >= 0 && size_t(v.id) < verts.size() ? verts[size_t(v.id)] : VertId(); };
  bool complete = true;
  for (auto& loop : loops)
    for (HEdgeId& h : loop) {
      HEdgeId rewritten;
      if (h.id >= 0 && mesh.Valid(h)) {
        // Each loop half-edge is found again by the images of its two ends and taken from the
        // image of its origin, so the loop keeps its direction even when the part's faces were
        // turned over.
        const VertId o = image(mesh.HEOrg(h)), d = image(mesh.HEDest(h));
        if (o.id >= 0 && d.id >= 0 && part.Valid(o) && part.Valid(d)) {
          const EdgeId e = part.FindEdgeUnsafe(o, d);
          if (e.id >= 0) rewritten = part.HalfEdge(e, o);
        }
      }
      h = rewritten;
      // A lost half-edge becomes -1 and makes the side fail, but the remaining ones are still
      // rewritten.
      complete = complete && h.id >= 0;
    }
  return complete;
}

// Chains the maps from cut mesh to part with those from part to result. Only the appended side
// needs this, because the base part keeps its ids. An element lost in the second step ends as -1.
void composeMaps(BooleanResultMapper::SideMaps& s, const WoldVector<FaceId, FaceId>& faceMap,
                 const WoldVector<VertId, VertId>& vertMap, const std::vector<HEdgeId>& edgeMap) {
  for (FaceId& f : s.cutToResultFaces)
    if (f.id >= 0) f = size_t(f.id) < faceMap.size() ? faceMap[f] : FaceId();
  for (HEdgeId& h : s.edgesToResult) {
    if (h.id < 0) continue;
    // edgeMap holds images of first half-edges, so an odd half-edge takes the twin: 7 belongs to
    // edge 3, and if edgeMap[3] is 10, the result is the twin of 10.
    const size_t e = size_t(h.id >> 1);
    HEdgeId r = e < edgeMap.size() ? edgeMap[e] : HEdgeId();
    if (r.id >= 0 && (h.id & 1)) r = twin(r);
    h = r;
  }
  for (VertId& v : s.vertsToResult)
    if (v.id >= 0) v = size_t(v.id) < vertMap.size() ? vertMap[v] : VertId();
}

// Appends one part to the other, along the loops when given; false when the
// loops could not be laid onto each other.
bool joinSides(Tessel& partA, Tessel& partB, bool bBase, const Loops& loopsA, const Loops& loopsB,
               const Affine3d* transformB, BooleanResultMapper* mapper) {
  // The part of b is moved before the append, whichever part is the base, so both lie in a's space
  // when their loops are joined.
  if (transformB) partB.TransformVertex(*transformB);
  Tessel& target = bBase ? partB : partA;
  const Tessel& source = bBase ? partA : partB;
  WoldVector<FaceId, FaceId> faceMap;
  WoldVector<VertId, VertId> vertMap;
  std::vector<HEdgeId> edgeMap;
  bool ok = true;
  if (loopsA.empty()) {
    WoldVector<HEdgeId, EdgeId> edges;
    addMesh(target, RegionMesh<FaceTag>(source), mapper ? &faceMap : nullptr, mapper ? &vertMap : nullptr,
            mapper ? &edges : nullptr);
    if (mapper) {
      edgeMap.assign(edges.begin(), edges.end());
      orientEdgeImages(source, target, std::vector<VertId>(vertMap.begin(), vertMap.end()), edgeMap);
    }
  } else {
    std::vector<FaceId> faces;
    std::vector<VertId> verts;
    {
      // The collector has to be destroyed before faces and verts are moved out below. The target's
      // loops are passed first and the source's second, so they swap places along with the base.
      PartMapCollector collector(source, target, mapper ? &faces : nullptr, mapper ? &verts : nullptr,
                                 mapper ? &edgeMap : nullptr);
      ok = bBase ? addMeshPart(target, RegionMesh<FaceTag>(source), false, loopsB, loopsA, collector.mapping())
                 : addMeshPart(target, RegionMesh<FaceTag>(source), false, loopsA, loopsB, collector.mapping());
    }
    faceMap = WoldVector<FaceId, FaceId>(std::move(faces));
    vertMap = WoldVector<VertId, VertId>(std::move(verts));
  }
  // After a failed join the mapper keeps its maps into the separate part.
  if (mapper && ok)
    composeMaps(mapper->maps[size_t(bBase ? BooleanResultMapper::MapObject::InputA
                                          : BooleanResultMapper::MapObject::InputB)],
                faceMap, vertMap, edgeMap);
  return ok;
}

BooleanResultMapper::SideMaps* sideMaps(BooleanResultMapper* mapper, bool isA) {
  return mapper ? &mapper->maps[size_t(isA ? BooleanResultMapper::MapObject::InputA
                                           : BooleanResultMapper::MapObject::InputB)]
                : nullptr;
}

bool knownOperation(BooleanOperation op) { return int32_t(op) >= 0 && int32_t(op) <= 7; }

}  // namespace

// Both classifications get an empty region, so no component counts as cut and each is decided
// whole. They only read a and b, which lets them run at the same time.
Tessel doTrivialBooleanOperation(Tessel&& a, Tessel&& b, BooleanOperation op, const Affine3d* transformB,
                                 BooleanResultMapper* mapper, bool keepUncutComponents,
                                 const BooleanInternalParameters& internal) {
  Tessel result, partB;
  const Side sideA = sideOf(op, true), sideB = sideOf(op, false);
  FaceBitSet keptA, keptB;
  {
    tbb::task_group group;
    if (sideA.contributes)
      group.run([&] {
        keptA = classifyComponents(a, MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(a)), {}, b,
                                   sideA.wantInside, true, transformB, keepUncutComponents, internal);
      });
    if (sideB.contributes)
      keptB = classifyComponents(b, MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(b)), {}, a,
                                 sideB.wantInside, false, transformB, keepUncutComponents, internal);
    group.wait();
  }
  auto append = [&](const Tessel& mesh, const FaceBitSet& kept, Tessel& part, const Side& side, bool isA) {
    // A side that keeps nothing returns before its maps are sized, leaving them as the caller
    // supplied them.
    if (kept.none()) return;
    BooleanResultMapper::SideMaps* maps = sideMaps(mapper, isA);
    PartMapCollector collector(mesh, part, maps ? &maps->cutToResultFaces : nullptr,
                               maps ? &maps->vertsToResult : nullptr, maps ? &maps->edgesToResult : nullptr);
    addMeshPartRange(part, mesh, kept.begin(), kept.end(), nullptr, side.flip, {}, {}, collector.mapping());
  };
  append(a, keptA, result, sideA, true);
  append(b, keptB, partB, sideB, false);
  // The return value can be ignored: without loops the join is a plain append that always reports
  // true.
  joinSides(result, partB, false, {}, {}, transformB, mapper);
  return result;
}

tl::expected<Tessel, std::string> doBooleanOperation(Tessel&& a, Tessel&& b, const Loops& cutLoopsA,
                                                     const Loops& cutLoopsB, BooleanOperation op,
                                                     const Affine3d* transformB, BooleanResultMapper* mapper,
                                                     bool keepUncutComponents,
                                                     const BooleanInternalParameters& internal) {
  if (!knownOperation(op)) return tl::unexpected(std::string("Unknown boolean operation"));
  if (cutLoopsA.empty() && cutLoopsB.empty())
    return doTrivialBooleanOperation(std::move(a), std::move(b), op, transformB, mapper, keepUncutComponents,
                                     internal);
  const Side sideA = sideOf(op, true), sideB = sideOf(op, false);
  Tessel partA, partB;
  bool okA = true, okB = true;
  // The loops are copied because each side rewrites its own in place.
  Loops loopsA = cutLoopsA, loopsB = cutLoopsB;
  {
    // The tasks share a and b for reading only and write to separate parts, loops, flags and
    // mapper sides; the results may be read only after the wait.
    tbb::task_group group;
    if (sideA.contributes)
      group.run([&] {
        okA = prepareSide(a, loopsA, partA, b, sideA, true, transformB, sideMaps(mapper, true),
                          keepUncutComponents, internal);
      });
    if (sideB.contributes)
      okB = prepareSide(b, loopsB, partB, a, sideB, false, transformB, sideMaps(mapper, false),
                        keepUncutComponents, internal);
    group.wait();
  }
  if ((sideA.contributes && !okA) || (sideB.contributes && !okB)) {
    std::string error;
    // A side that does not contribute keeps its flag true, so only failed sides are named; when
    // both fail, the two texts are joined by a space.
    if (!okA) error = "Seperate contour failed - A";
    if (!okB) error += std::string(okA ? "" : " ") + "Seperate contour failed - B";
    return tl::unexpected(std::move(error));
  }
  // The first four operations keep pieces of a single mesh, so the other part is empty and there
  // is nothing to join along the loops.
  const bool separateParts = int32_t(op) < 4;
  if (separateParts) {
    joinSides(partA, partB, false, {}, {}, transformB, mapper);
  } else if (!joinSides(partA, partB, op == BooleanOperation::Intersection, loopsA, loopsB, transformB, mapper)) {
    return tl::unexpected(std::string("Joining the parts along the cut loops failed"));
  }
  // The loops must come from a side that was prepared and whose part is the base of a join. An
  // intersection appends a's part to b's, so b's loops hold the result's ids; for the two
  // operations on b alone, a's loops were never rewritten.
  const bool onB = op == BooleanOperation::PartOfBInsideA || op == BooleanOperation::PartOfBOutsideA ||
                   op == BooleanOperation::Intersection;
  if (internal.cutLoopsOutput) *internal.cutLoopsOutput = std::move(onB ? loopsB : loopsA);
  if (op == BooleanOperation::Intersection) return partB;
  return partA;
}

}  // namespace wold::alg
