/*
 * Copies parts of a mesh into new meshes, cuts such parts out of their source, and trims or splits
 * fins in place. The public overloads differ mainly in how the part is listed and pass it to a few
 * shared templates. A PartBuilder gives out new ids as elements are met, while plain extraction by
 * face bit set takes a parallel route that ends in the same numbering. The removing forms finish
 * the copy before they touch the source, because the copy reads its corners and positions from
 * there. Both fin functions rest on one boundary-edge test.
 */
#include "Tessel/repair/MeshExtraction.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <span>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshVertexSelection.h"

namespace wold {

namespace {


// The count is tested before the cast, as a negative one would turn into a huge size_t.
std::span<const FaceId> faceSpan(const FaceId* faces, int count) {
  if (!faces || count <= 0) return {};
  return {faces, size_t(count)};
}

// The lists the new mesh is built from, with the old-to-new vertex ids.
class PartBuilder {
 public:
  // Both maps are optional. The two lookup tables span all raw slots, free ones included, so that
  // a source id can index them directly.
  PartBuilder(const Tessel& mesh, ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap)
      : mesh_(mesh), vertMap_(vertMap), faceMap_(faceMap), newIds_(mesh.RawVertexCount()), taken_(mesh.RawFaceCount()) {
    // Cleared here rather than in build, so old entries are gone even when the part turns out
    // empty.
    if (vertMap_) vertMap_->clear();
    if (faceMap_) faceMap_->clear();
  }

  // True once v has a new id. byVertices relies on this to mean "v was listed", which holds
  // because it numbers the whole list before it takes a face.
  bool numbered(VertId v) const { return newIds_[v].isValid(); }
  // Gives v the next free id on the first call and the same id on later calls, so faces that share
  // a corner share the new vertex too.
  VertId number(VertId v) {
    // A reference, so the assignment below records the id in the table.
    VertId& n = newIds_[v];
    if (!n.isValid()) {
      // The id is the size before the push, which keeps positions_[n] and entry n of the vertex
      // map on the same vertex.
      n = VertId(positions_.size());
      positions_.push_back(mesh_.GetVertex(v));
      if (vertMap_) vertMap_->push_back(v);
    }
    return n;
  }
  bool taken(FaceId f) const { return taken_.test(f); }
  // f must be live; its corners must be numbered already or are numbered now.
  void take(FaceId f) {
    // A copy, since the loop overwrites the source ids with new ones and the source mesh must stay
    // as it is.
    Index<VertId, 3> t = mesh_.GetFaceVertsUnsafe(f);
    for (VertId& c : t) c = number(c);
    corners_.push_back(t);
    taken_.set(f);
    if (faceMap_) faceMap_->push_back(f);
  }

  // Only faces decide about null: a part with numbered vertices but no face gives no mesh, though
  // its vertex map is filled.
  std::shared_ptr<Tessel> build() const {
    if (corners_.empty()) return nullptr;
    return std::make_shared<Tessel>(positions_, corners_);
  }

 private:
  const Tessel& mesh_;
  ExtractedVertMap* vertMap_;
  ExtractedFaceMap* faceMap_;
  // Source id to new id, invalid until the vertex is numbered; the inverse of the vertex map.
  WoldVector<VertId, VertId> newIds_;
  // Source faces already copied, which is what makes repeated ids harmless.
  FaceBitSet taken_;
  std::vector<Vector3d> positions_;
  std::vector<Index<VertId, 3>> corners_;
};

// Valid is asked before taken, so the bit set is tested just for ids the mesh accepts. Vertices
// are numbered corner by corner: faces (5,7,2) and (7,2,9) become (0,1,2) and (1,2,3), with the
// vertex map 5, 7, 2, 9.
template <class Faces>
std::shared_ptr<Tessel> byFaces(const Tessel& mesh, const Faces& faces, ExtractedVertMap* vertMap,
                                ExtractedFaceMap* faceMap) {
  PartBuilder part(mesh, vertMap, faceMap);
  for (FaceId f : faces)
    if (mesh.Valid(f) && !part.taken(f)) part.take(f);
  return part.build();
}

// byFaces over the valid faces of a set, numbered on all threads: each
// vertex takes the number of the first corner slot it fills, which is the
// order in which the serial take would number it. The arrays keep a build's
// room for edits, as a copy is often edited next.
std::shared_ptr<Tessel> byFaceSet(const Tessel& mesh, const FaceBitSet& faces, ExtractedVertMap* vertMap,
                                  ExtractedFaceMap* faceMap) {
  // A bit set holds no id twice, so this list needs no check for taken faces.
  std::vector<FaceId> list;
  for (const FaceId f : faces)
    if (mesh.Valid(f)) list.push_back(f);
  if (vertMap) vertMap->clear();
  if (faceMap) faceMap->clear();
  if (list.empty()) return nullptr;
  // First each vertex's lowest slot, then its number.
  std::vector<int> firstSlot(mesh.RawVertexCount(), INT_MAX);
  // An atomic minimum: corner j of list entry k is slot 3k + j, and a failed exchange reloads
  // `seen`, so the loop ends once the stored slot is as low as this one. Faces (5,7,2) and (7,2,9)
  // leave slot 0 for 5, 1 for 7, 2 for 2 and 5 for 9. Relaxed order is enough, as no other data
  // hangs on the value.
  Parallel::For(size_t(0), list.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    const auto& c = mesh.GetFaceVertsUnsafe(list[k]);
    for (int j = 0; j < 3; ++j) {
      std::atomic_ref<int> first(firstSlot[size_t(c[j].id)]);
      const int slot = int(3 * k) + j;
      for (int seen = first.load(std::memory_order_relaxed);
           slot < seen && !first.compare_exchange_weak(seen, slot, std::memory_order_relaxed);) {
      }
    }
  });
  // One entry per slot, set only where a vertex appears first. In the example above it reads 5, 7,
  // 2, invalid, invalid, 9. Each thread writes its own slots, so no atomics are needed.
  std::vector<VertId> comes(3 * list.size());
  Parallel::For(size_t(0), list.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    const auto& c = mesh.GetFaceVertsUnsafe(list[k]);
    for (size_t j = 0; j < 3; ++j)
      if (firstSlot[size_t(c[j].id)] == int(3 * k + j)) comes[3 * k + j] = c[j];
  });
  std::vector<VertId> order;
  for (const VertId v : comes)
    if (v.isValid()) {
      // From here the table changes meaning from lowest slot to new id. That is sound because
      // `comes` already holds all that was needed from the slots, and each vertex occurs in it
      // once.
      firstSlot[size_t(v.id)] = int(order.size());
      order.push_back(v);
    }
  std::vector<Vector3d> positions;
  // Reserving before resizing gets the extra room in a single allocation.
  positions.reserve(detail::withEditRoom(order.size()));
  positions.resize(order.size());
  Parallel::For(size_t(0), order.size(), Parallel::CallSimplyMaker{},
                [&](size_t n) { positions[n] = mesh.GetVertex(order[n]); });
  std::vector<Index<VertId, 3>> corners;
  corners.reserve(detail::withEditRoom(list.size()));
  corners.resize(list.size());
  Parallel::For(size_t(0), list.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    const auto& c = mesh.GetFaceVertsUnsafe(list[k]);
    corners[k] = {VertId(firstSlot[size_t(c[0].id)]), VertId(firstSlot[size_t(c[1].id)]),
                  VertId(firstSlot[size_t(c[2].id)])};
  });
  // The lists are moved out only now, after the loops above have read them for positions and
  // corners.
  if (vertMap) *vertMap = ExtractedVertMap(std::move(order));
  if (faceMap) *faceMap = ExtractedFaceMap(std::move(list));
  return std::make_shared<Tessel>(std::move(positions), std::move(corners));
}

// Numbers the listed vertices first, then looks for faces among them. In a single pass a face
// would be missed or kept depending on how far the list had been read. New vertex ids follow the
// list, not the faces, so 9, 2, 5 become 0, 1, 2.
template <class Verts>
std::shared_ptr<Tessel> byVertices(const Tessel& mesh, const Verts& verts, ExtractedVertMap* vertMap,
                                   ExtractedFaceMap* faceMap) {
  PartBuilder part(mesh, vertMap, faceMap);
  for (VertId v : verts)
    if (mesh.Valid(v)) part.number(v);
  for (VertId v : verts)
    for (FaceId f : mesh.VertexFaceIter(v)) {
      // A kept face is met again from its other corners.
      if (part.taken(f)) continue;
      const Index<VertId, 3>& t = mesh.GetFaceVertsUnsafe(f);
      // All three corners have ids at this point, so take adds no vertex here.
      if (part.numbered(t[0]) && part.numbered(t[1]) && part.numbered(t[2])) part.take(f);
    }
  return part.build();
}

// Null means that no listed face was live, so there is nothing to remove.
template <class Faces>
std::shared_ptr<Tessel> withFaceRemoval(Tessel& mesh, const Faces& faces) {
  std::shared_ptr<Tessel> part = byFaces(mesh, faces, nullptr, nullptr);
  // Validity is asked again for each id, because a face listed twice is gone by its second turn.
  if (part)
    for (FaceId f : faces)
      if (mesh.Valid(f)) mesh.RemoveFace(f, false, false, false);
  return part;
}

// A null part stops the removal even if listed vertices are in use: with two corners of a lone
// triangle listed, no face is complete and the source keeps everything.
template <class Verts>
std::shared_ptr<Tessel> withVertexRemoval(Tessel& mesh, const Verts& verts) {
  std::shared_ptr<Tessel> part = byVertices(mesh, verts, nullptr, nullptr);
  if (part)
    for (VertId v : verts)
      if (mesh.Valid(v)) mesh.RemoveVertex(v);
  return part;
}

// f must be live. `inner`, which may be null, is meaningful only when the answer is true: then
// just one edge is not a boundary. A detached triangle has three boundary edges and so is no fin.
bool isFin(const Tessel& mesh, FaceId f, EdgeId* inner) {
  int boundary = 0;
  for (EdgeId e : mesh.GetFaceEdgesUnsafe(f)) {
    if (mesh.IsBoundary(e))
      ++boundary;
    else if (inner)
      *inner = e;
  }
  return boundary == 2;
}

// The fins in the order of their ids, found in fixed chunks on all threads.
std::vector<FaceId> finsOf(const Tessel& mesh) {
  constexpr size_t kChunk = 16384;
  const size_t slots = mesh.RawFaceCount();
  // Rounded up, so a partial last chunk counts: 40000 slots give 3 chunks, the last covering ids
  // 32768 to 39999. Each chunk fills its own list, which needs no lock, and joining them in chunk
  // order keeps the ids ascending however the threads ran.
  std::vector<std::vector<FaceId>> found((slots + kChunk - 1) / kChunk);
  Parallel::For(size_t(0), found.size(), Parallel::CallSimplyMaker{}, [&](size_t c) {
    for (size_t i = c * kChunk, end = std::min(slots, i + kChunk); i < end; ++i)
      if (mesh.Valid(FaceId(i)) && isFin(mesh, FaceId(i), nullptr)) found[c].push_back(FaceId(i));
  });
  std::vector<FaceId> fins;
  for (const std::vector<FaceId>& part : found) fins.insert(fins.end(), part.begin(), part.end());
  return fins;
}

}  // namespace

std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const std::vector<FaceId>& faces,
                                           ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap) {
  return byFaces(mesh, faces, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const FaceId* faces, int count,
                                           ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap) {
  return byFaces(mesh, faceSpan(faces, count), vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const MeshFaceSelection& faces,
                                           ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap) {
  return byFaces(mesh, faces, vertMap, faceMap);
}

// Runs the parallel path; ids and maps come out as the serial walk over the same ascending bits
// would give them.
std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const FaceBitSet& faces, ExtractedVertMap* vertMap,
                                           ExtractedFaceMap* faceMap) {
  return byFaceSet(mesh, faces, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMeshByVertices(const Tessel& mesh, const std::vector<VertId>& verts,
                                              ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap) {
  return byVertices(mesh, verts, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMeshByVertices(const Tessel& mesh, const MeshVertexSelection& verts,
                                              ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap) {
  return byVertices(mesh, verts, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMeshByVertices(const Tessel& mesh, const VertBitSet& verts,
                                              ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap) {
  return byVertices(mesh, verts, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, std::vector<VertId> verts, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byVertices(mesh, verts, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const MeshVertexSelection& verts, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byVertices(mesh, verts, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const VertBitSet& verts, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byVertices(mesh, verts, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, std::vector<FaceId> faces, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byFaces(mesh, faces, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const FaceId* faces, int count, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byFaces(mesh, faceSpan(faces, count), vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const MeshFaceSelection& faces, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byFaces(mesh, faces, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const FaceBitSet& faces, ExtractedVertMap* vertMap,
                                    ExtractedFaceMap* faceMap) {
  return byFaceSet(mesh, faces, vertMap, faceMap);
}

std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, std::vector<VertId> verts) {
  return withVertexRemoval(mesh, verts);
}

std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const MeshVertexSelection& verts) {
  return withVertexRemoval(mesh, verts);
}

std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const VertBitSet& verts) {
  return withVertexRemoval(mesh, verts);
}

std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, std::vector<FaceId> faces) {
  return withFaceRemoval(mesh, faces);
}

std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const FaceId* faces, int count) {
  return withFaceRemoval(mesh, faceSpan(faces, count));
}

std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const MeshFaceSelection& faces) {
  return withFaceRemoval(mesh, faces);
}

// Unlike plain extraction from a bit set, this copies through the serial byFaces.
std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const FaceBitSet& faces) {
  return withFaceRemoval(mesh, faces);
}

// Removing a fin can turn its neighbour into one, which the next pass picks up. A strip of 5
// triangles loses both ends in pass one and again in pass two; the last triangle has three
// boundary edges and stays, so the answer is 4.
int removeFinTriangles(Tessel& mesh, int maxPasses) {
  // The live face count is enough as a limit, since each pass but the last removes at least one
  // face.
  const int passes = maxPasses > 0 ? maxPasses : int(mesh.ValidFaceCount());
  int total = 0;
  for (int pass = 0; pass < passes; ++pass) {
    int removed = 0;
    // The list is complete before the first removal, so faces that become fins during this pass
    // wait for the next.
    for (FaceId f : finsOf(mesh)) {
      if (mesh.RemoveFace(f, false, false, false) == MeshResult::Ok)
        ++removed;
      else
        logError("Failed to remove face {}", f);
    }
    total += removed;
    if (removed == 0) break;
  }
  return total;
}

// Halving the inner edge leaves two triangles with one of the fin's boundary edges each, so
// neither is a fin and the walk does not split them again.
int splitFinTriangles(Tessel& mesh, std::vector<VertId>& newVerts) {
  newVerts.clear();
  int splits = 0;
  // The slot count is read anew on each turn, as splits add faces while the loop runs.
  for (size_t f = 0; f < mesh.RawFaceCount(); ++f) {
    EdgeId inner;
    // isFin comes after the validity test it depends on, and sets `inner` for the split below.
    if (!mesh.Valid(FaceId(f)) || !isFin(mesh, FaceId(f), &inner)) continue;
    SplitEdgeInfo info;
    if (mesh.SplitEdge(inner, info, 0.5) == MeshResult::Ok) {
      ++splits;
      newVerts.push_back(info.s);
    } else {
      logError("Failed to split edge {}", inner);
    }
  }
  return splits;
}

}  // namespace wold
