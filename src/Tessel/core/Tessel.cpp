/*
 * Builds, copies, swaps and edits an indexed triangle mesh: points, three corners and three edges
 * per face, a two-sided record per edge, and a list of edge ids per vertex. The BuildMesh
 * overloads clear the mesh, check the input sizes and wrap the input in small accessors for
 * buildFrom, which tries the bulk builder and falls back to adding triangles one by one. Both
 * routes finish with flipInverseTriangles when neighbouring faces disagree on direction. Reference
 * counts, valid bits and edge lists must stay in step with the arrays. The storage-level
 * operations near the end change only part of that state, so their callers complete the rest.
 */
#include "Tessel/core/Tessel.h"

#include <climits>
#include <mutex>
#include <utility>

#include <tbb/task_arena.h>

#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/core/EditChecks.h"
#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/ManifoldBuild.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/math/WoldAssert.h"

namespace wold {

namespace {

// As a list's first run takes 8 slots and 8 more close the array, this reserves 5000 * 8 + 8 =
// 40008 slots before the first edge is added.
constexpr size_t kInitialVertexKeys = 5000;
// Ids are ints, so a count at this limit still gives ids, and an id plus one, that fit an int.
constexpr size_t kMaxElements = size_t(INT_MAX) - 1;

// A copy gets a copy of each tree the source caches and none where it has
// none.
template <class Tree>
void copyCachedTree(std::unique_ptr<Tree>& mine, const std::unique_ptr<Tree>& theirs) {
  // When both sides hold a tree, the existing object is assigned to and keeps its address;
  // otherwise the pointer itself changes.
  if (!theirs)
    mine.reset();
  else if (mine)
    *mine = *theirs;
  else
    mine = std::make_unique<Tree>(*theirs);
}

// The geometry swaps, so a tree travels with it; only a tree that just the
// source holds is dropped (this mesh builds its own on demand).
template <class Tree>
void moveCachedTree(std::unique_ptr<Tree>& mine, std::unique_ptr<Tree>& theirs) noexcept {
  // When only `mine` is set, the swap hands the tree to the other mesh together with the geometry
  // it describes, and this mesh ends up with none.
  if (theirs && !mine)
    theirs.reset();
  else
    std::swap(mine, theirs);
}

// 9 coordinates with 3 indices pass as three points and one face; 10 coordinates fail. The index
// values themselves are not looked at here.
bool flatCountsAccepted(const void* coords, int coordCount, const void* indices, int indexCount) {
  return coords && indices && coordCount > 0 && coordCount % 3 == 0 && indexCount > 0 && indexCount % 3 == 0;
}

}  // namespace

// ---- Lifetime ---------------------------------------------------------------

void Tessel::newInstance() {
  // The constructors run this before anything else, because ClearMesh, copyLocked and the build
  // steps dereference these pointers without a null test.
  _vertexRefs = std::make_unique<ArrayReference>();
  _edgeRefs = std::make_unique<ArrayReference>();
  _faceRefs = std::make_unique<ArrayReference>();
  _validFaces = std::make_unique<FaceBitSet>();
  _validVerts = std::make_unique<VertBitSet>();
  _vertexEdges = std::make_unique<SmallListSet>();
  _vertexEdges->reserve(kInitialVertexKeys);
  _boundBox = std::make_unique<Box3d>();
}

Tessel::Tessel() {
  newInstance();
  ClearMesh();
}

// No ClearMesh is needed first: the copy replaces the arrays, the stamps and the cached values
// together.
Tessel::Tessel(const Tessel& other) {
  newInstance();
  copy(other);
}

// Starts as a cleared mesh so the one left behind by the swap answers its
// cached queries (closed, box) as an empty mesh does.
Tessel::Tessel(Tessel&& other) noexcept {
  newInstance();
  ClearMesh();
  move(other);
}

// Defined here because destroying a unique_ptr needs its complete type, and the tree headers are
// included above.
Tessel::~Tessel() = default;

Tessel& Tessel::operator=(const Tessel& other) {
  copy(other);
  return *this;
}

Tessel& Tessel::operator=(Tessel&& other) noexcept {
  move(other);
  return *this;
}

void Tessel::copy(const Tessel& other) {
  if (this == &other) return;
  // Other threads may be filling the source's caches: copy each cache with
  // its lock held, isolated so that no outer task that asks for one of them
  // runs on this thread meanwhile.
  detail::CacheLocks& locks = other._cacheLocks;
  // Scoped_lock acquires the six mutexes without deadlock whatever order other threads use. Only
  // the source is locked, so no other thread may use this mesh while it is being overwritten.
  const std::scoped_lock hold(locks.normals, locks.box, locks.closed, locks.triangleTree, locks.faceTree,
                              locks.meanEdge);
  tbb::this_task_arena::isolate([&] { copyLocked(other); });
}

// Expects the caller to hold the source's cache locks and takes none itself. The tasks below each
// write different members, so they need no locking among themselves.
void Tessel::copyLocked(const Tessel& other) {
  // The arrays are independent: copied side by side.
  Parallel::Together([&] { detail::assignFresh(_vertices.vec_, other._vertices.vec_); },
                     [&] { detail::assignFresh(_faceCorners.vec_, other._faceCorners.vec_); },
                     [&] { detail::assignFresh(_edges.vec_, other._edges.vec_); },
                     [&] { detail::assignFresh(_faceEdges.vec_, other._faceEdges.vec_); },
                     [&] { detail::assignFresh(_vertexNormals.vec_, other._vertexNormals.vec_); },
                     [&] { *_vertexEdges = *other._vertexEdges; }, [&] { *_vertexRefs = *other._vertexRefs; },
                     [&] { *_edgeRefs = *other._edgeRefs; }, [&] { *_faceRefs = *other._faceRefs; },
                     [&] {
                       *_validFaces = *other._validFaces;
                       *_validVerts = *other._validVerts;
                     });
  // The stamps are taken over unchanged, so each cache stands in the same relation to _timeStamp
  // here as it does in the source.
  _timeStamp = other._timeStamp;
  _boxStamp = other._boxStamp;
  _normalsStamp = other._normalsStamp;
  _closedStamp = other._closedStamp;
  _faceTreeStamp = other._faceTreeStamp;
  _triangleTreeStamp = other._triangleTreeStamp;
  copyCachedTree(_triangleTree, other._triangleTree);
  copyCachedTree(_faceTree, other._faceTree);
  // Runs after both tree copies, since either may have replaced or reset its pointer.
  publishTrees();
  *_boundBox = *other._boundBox;
  _closed = other._closed;
  _meanEdgeLength = other._meanEdgeLength;
  _meanEdgeStamp = other._meanEdgeStamp;
}

// Swapping leaves the moved-from mesh usable (it gets this mesh's old state)
// instead of holding null storage.
void Tessel::move(Tessel& other) noexcept {
  if (this == &other) return;
  // The cache locks are neither swapped nor taken, so no other thread may be using either mesh
  // during the move.
  std::swap(_vertices, other._vertices);
  std::swap(_faceCorners, other._faceCorners);
  std::swap(_edges, other._edges);
  std::swap(_faceEdges, other._faceEdges);
  std::swap(_vertexNormals, other._vertexNormals);
  std::swap(_vertexEdges, other._vertexEdges);
  std::swap(_vertexRefs, other._vertexRefs);
  std::swap(_edgeRefs, other._edgeRefs);
  std::swap(_faceRefs, other._faceRefs);
  std::swap(_validFaces, other._validFaces);
  std::swap(_validVerts, other._validVerts);
  std::swap(_timeStamp, other._timeStamp);
  std::swap(_boxStamp, other._boxStamp);
  std::swap(_normalsStamp, other._normalsStamp);
  std::swap(_closedStamp, other._closedStamp);
  std::swap(_faceTreeStamp, other._faceTreeStamp);
  std::swap(_triangleTreeStamp, other._triangleTreeStamp);
  moveCachedTree(_triangleTree, other._triangleTree);
  moveCachedTree(_faceTree, other._faceTree);
  // Both meshes publish again, because the step above can change the tree pointers on either side.
  publishTrees();
  other.publishTrees();
  std::swap(_boundBox, other._boundBox);
  std::swap(_closed, other._closed);
  std::swap(_meanEdgeLength, other._meanEdgeLength);
  std::swap(_meanEdgeStamp, other._meanEdgeStamp);
}

// The cached box, trees, closed flag and mean edge length are not touched here; only the time
// stamp moves on.
void Tessel::ClearMesh() {
  _vertices.clear();
  _faceCorners.clear();
  _edges.clear();
  _faceEdges.clear();
  _vertexRefs->clear();
  _edgeRefs->clear();
  _faceRefs->clear();
  _validFaces->clear();
  _validVerts->clear();
  _vertexEdges->clearAll();
  _vertexNormals.clear();
  updateTimeStamp();
}

void Tessel::initCapacity(size_t vertexCount, size_t faceCount) {
  _vertices.reserve(vertexCount);
  _vertexRefs->reserve(vertexCount);
  _validVerts->reserve(vertexCount);
  _faceCorners.reserve(faceCount);
  _faceEdges.reserve(faceCount);
  _faceRefs->reserve(faceCount);
  _validFaces->reserve(faceCount);
  // Euler's formula for a closed surface without handles gives E = V + F - 2: a cube with 8
  // vertices and 12 triangles has 18 edges. It is only a reservation, so other shapes may need
  // more. The test keeps the unsigned subtraction from wrapping on tiny inputs.
  const size_t edgeCount = vertexCount + faceCount > 2 ? vertexCount + faceCount - 2 : 0;
  _edges.reserve(edgeCount);
  _edgeRefs->reserve(edgeCount);
  _vertexEdges->reserve(vertexCount);
}

// ---- Build ------------------------------------------------------------------

VertId Tessel::appendVertexForBuild(const Vector3d& p) {
  // A new vertex starts with a count of zero, and addEdge raises it once per edge that ends there.
  const VertId v(_vertexRefs->Allocate(0));
  _vertices.setGrowing(v, p);
  // Does nothing for an id without a list; for a reused id it drops any edges still listed.
  _vertexEdges->clear(v.id);
  // Stays invalid until appendTriangleForBuild accepts a face that uses it, so a loose point keeps
  // its slot without counting as a valid vertex.
  _validVerts->setGrowing(v, false);
  updateTimeStamp();
  return v;
}

template <class PointAt, class FaceAt>
bool Tessel::buildFrom(const PointAt& pointAt, const FaceAt& faceAt, size_t vertexCount, size_t faceCount) {
  // Tested before anything is allocated, so an oversized input leaves the mesh as ClearMesh left
  // it.
  if (vertexCount > kMaxElements || faceCount > kMaxElements) return false;
  std::vector<Index<VertId, 3>> faces = detail::freshVector<Index<VertId, 3>>(faceCount, {}, detail::withEditRoom(faceCount));
  Parallel::For(size_t(0), faceCount, Parallel::CallSimplyMaker{}, [&](size_t i) { faces[i] = faceAt(i); });
  // The points are stored through a callback so that this happens only once the bulk builder has
  // accepted the faces. The fallback starts from empty arrays and appends the points itself.
  return buildFromFaces(pointAt, vertexCount, std::move(faces), [&] {
    detail::resizeFresh(_vertices.vec_, vertexCount, detail::withEditRoom(vertexCount));
    Parallel::For(size_t(0), vertexCount, Parallel::CallSimplyMaker{}, [&](size_t i) { _vertices.vec_[i] = pointAt(i); });
  });
}

template <class PointAt, class StorePoints>
bool Tessel::buildFromFaces(const PointAt& pointAt, size_t vertexCount, std::vector<Index<VertId, 3>>&& faces,
                            const StorePoints& storePoints) {
  // The fallback below reads `faces` again, so it relies on a refusal leaving them unchanged.
  if (detail::ManifoldBuild built; detail::buildManifold(faces, vertexCount, built)) {
    // For the overload that takes its points by rvalue, this moves them out of the vector that
    // pointAt reads, so pointAt must not be called from here on.
    storePoints();
    adoptBuild(std::move(faces), built);
    return true;
  }

  // The slow route drops unusable triangles and carries on: results -1, -2 and -3 are ignored, and
  // the build still returns true.
  initCapacity(vertexCount, faces.size());
  for (size_t i = 0; i < vertexCount; ++i) appendVertexForBuild(pointAt(i));
  bool checkOrientation = true;
  bool conflict = false;
  for (const Index<VertId, 3>& t : faces) {
    // A face answered with -4 has been added. One conflict is enough to call for the flip pass
    // over the whole mesh, so the check is switched off for the remaining faces.
    if (appendTriangleForBuild(t[0], t[1], t[2], checkOrientation) == -4) {
      checkOrientation = false;
      conflict = true;
    }
  }
  // Has to wait until all faces are in, because the pass follows neighbours across edges that
  // later triangles may still complete.
  if (conflict) flipInverseTriangles();
  updateTimeStamp();
  return true;
}

namespace {

// The accessor keeps the raw pointer, so the buffer must stay alive until the build returns. Point
// 2 is read from coords[6], coords[7] and coords[8].
template <class T>
auto flatPoints(const T* coords) {
  return [coords](size_t i) { return Vector3d(double(coords[3 * i]), double(coords[3 * i + 1]), double(coords[3 * i + 2])); };
}
// Holds the vector by reference and converts each point to double precision as it is read.
template <class P>
auto vectorPoints(const std::vector<P>& points) {
  return [&points](size_t i) { return Vector3d(points[i]); };
}
inline auto flatFaces(const int* indices) {
  return [indices](size_t i) {
    return Index<VertId, 3>{VertId(indices[3 * i]), VertId(indices[3 * i + 1]), VertId(indices[3 * i + 2])};
  };
}
inline auto triangleFaces(const std::vector<Vector3i>& faces) {
  return [&faces](size_t i) { return Index<VertId, 3>{VertId(faces[i].x), VertId(faces[i].y), VertId(faces[i].z)}; };
}
inline auto indexFaces(const std::vector<Index<VertId, 3>>& faces) {
  return [&faces](size_t i) { return faces[i]; };
}

}  // namespace

// Clearing comes before the checks, here and in the other overloads, so a false return leaves an
// empty mesh rather than the previous one.
bool Tessel::BuildMesh(const float* coords, int coordCount, const int* indices, int indexCount) {
  ClearMesh();
  if (!flatCountsAccepted(coords, coordCount, indices, indexCount)) return false;
  return buildFrom(flatPoints(coords), flatFaces(indices), size_t(coordCount / 3), size_t(indexCount / 3));
}

bool Tessel::BuildMesh(const double* coords, int coordCount, const int* indices, int indexCount) {
  ClearMesh();
  if (!flatCountsAccepted(coords, coordCount, indices, indexCount)) return false;
  return buildFrom(flatPoints(coords), flatFaces(indices), size_t(coordCount / 3), size_t(indexCount / 3));
}

bool Tessel::BuildMesh(const std::vector<float>& coords, const std::vector<int>& indices) {
  ClearMesh();
  if (coords.empty() || coords.size() % 3 || indices.empty() || indices.size() % 3) return false;
  return buildFrom(flatPoints(coords.data()), flatFaces(indices.data()), coords.size() / 3, indices.size() / 3);
}

bool Tessel::BuildMesh(const std::vector<double>& coords, const std::vector<int>& indices) {
  ClearMesh();
  if (coords.empty() || coords.size() % 3 || indices.empty() || indices.size() % 3) return false;
  return buildFrom(flatPoints(coords.data()), flatFaces(indices.data()), coords.size() / 3, indices.size() / 3);
}

// Each entry is already a whole point, so only the index list has to be a multiple of three.
bool Tessel::BuildMesh(const std::vector<Vector3d>& points, const std::vector<int>& indices) {
  ClearMesh();
  if (points.empty() || indices.empty() || indices.size() % 3) return false;
  return buildFrom(vectorPoints(points), flatFaces(indices.data()), points.size(), indices.size() / 3);
}

bool Tessel::BuildMesh(const std::vector<Vector3d>& points, const std::vector<Index<VertId, 3>>& faces) {
  ClearMesh();
  if (points.empty() || faces.empty()) return false;
  return buildFrom(vectorPoints(points), indexFaces(faces), points.size(), faces.size());
}

bool Tessel::BuildMesh(const std::vector<Vector3d>& points, const std::vector<Vector3i>& faces) {
  ClearMesh();
  if (points.empty() || faces.empty()) return false;
  return buildFrom(vectorPoints(points), triangleFaces(faces), points.size(), faces.size());
}

bool Tessel::BuildMesh(const std::vector<Vector3f>& points, const std::vector<int>& indices) {
  ClearMesh();
  if (points.empty() || indices.empty() || indices.size() % 3) return false;
  return buildFrom(vectorPoints(points), flatFaces(indices.data()), points.size(), indices.size() / 3);
}

bool Tessel::BuildMesh(const std::vector<Vector3f>& points, const std::vector<Vector3i>& faces) {
  ClearMesh();
  if (points.empty() || faces.empty()) return false;
  return buildFrom(vectorPoints(points), triangleFaces(faces), points.size(), faces.size());
}

bool Tessel::BuildMesh(const std::vector<Vector3f>& points, const std::vector<Index<VertId, 3>>& faces) {
  ClearMesh();
  if (points.empty() || faces.empty()) return false;
  return buildFrom(vectorPoints(points), indexFaces(faces), points.size(), faces.size());
}

bool Tessel::BuildMesh(std::vector<Vector3d>&& points, std::vector<Index<VertId, 3>>&& faces) {
  ClearMesh();
  if (points.empty() || faces.empty()) return false;
  // This overload goes straight to buildFromFaces, so it repeats the size limit that buildFrom
  // applies.
  if (points.size() > kMaxElements || faces.size() > kMaxElements) return false;
  return buildFromFaces(vectorPoints(points), points.size(), std::move(faces),
                        [&] { _vertices.vec_ = std::move(points); });
}

// Nothing is checked here: `built` must have been made from these very faces, with one vertex
// count per point.
void Tessel::AdoptBuiltMesh(std::vector<Vector3d>&& points, std::vector<Index<VertId, 3>>&& faces,
                            detail::ManifoldBuild&& built) {
  ClearMesh();
  _vertices.vec_ = std::move(points);
  adoptBuild(std::move(faces), built);
}

// The building constructors discard BuildMesh's answer, so rejected input shows up only as an
// empty mesh.
Tessel::Tessel(const float* coords, int coordCount, const int* indices, int indexCount) {
  newInstance();
  BuildMesh(coords, coordCount, indices, indexCount);
}
Tessel::Tessel(const double* coords, int coordCount, const int* indices, int indexCount) {
  newInstance();
  BuildMesh(coords, coordCount, indices, indexCount);
}
Tessel::Tessel(const std::vector<float>& coords, const std::vector<int>& indices) {
  newInstance();
  BuildMesh(coords, indices);
}
Tessel::Tessel(const std::vector<double>& coords, const std::vector<int>& indices) {
  newInstance();
  BuildMesh(coords, indices);
}
Tessel::Tessel(const std::vector<Vector3d>& points, const std::vector<int>& indices) {
  newInstance();
  BuildMesh(points, indices);
}
Tessel::Tessel(const std::vector<Vector3d>& points, const std::vector<Index<VertId, 3>>& faces) {
  newInstance();
  BuildMesh(points, faces);
}
Tessel::Tessel(std::vector<Vector3d>&& points, std::vector<Index<VertId, 3>>&& faces) {
  newInstance();
  // The named parameters are lvalues, so without std::move the copying overload would be chosen.
  BuildMesh(std::move(points), std::move(faces));
}
Tessel::Tessel(const std::vector<Vector3d>& points, const std::vector<Vector3i>& faces) {
  newInstance();
  BuildMesh(points, faces);
}
Tessel::Tessel(const std::vector<Vector3f>& points, const std::vector<int>& indices) {
  newInstance();
  BuildMesh(points, indices);
}
Tessel::Tessel(const std::vector<Vector3f>& points, const std::vector<Vector3i>& faces) {
  newInstance();
  BuildMesh(points, faces);
}
Tessel::Tessel(const std::vector<Vector3f>& points, const std::vector<Index<VertId, 3>>& faces) {
  newInstance();
  BuildMesh(points, faces);
}

// Returns 0 when the face is added, -1 for a repeated corner, -2 for a corner that is not
// allocated, -3 when an edge cannot take another face, and -4 when the face is added but runs an
// edge the same way as its neighbour. The first three failures change nothing.
int Tessel::appendTriangleForBuild(VertId a, VertId b, VertId c, bool checkOrientation) {
  if (a == b || b == c || c == a) return -1;
  for (VertId v : {a, b, c})
    if (!_vertexRefs->isAllocated(v.id)) return -2;

  const VertId corners[3] = {a, b, c};
  EdgeId existing[3];
  for (int k = 0; k < 3; ++k) {
    // An edge's count is its number of faces, so an existing edge can accept this one only at
    // exactly 1. All three edges are looked up before anything is written, so a refusal leaves no
    // half-added face.
    existing[k] = findEdge(corners[k], corners[(k + 1) % 3]);
    if (existing[k].isValid() && (*_edgeRefs)[existing[k].id] != 1) return -3;
  }

  int result = 0;
  if (checkOrientation) {
    // Consistent neighbours run their shared edge in opposite directions. After face (0, 1, 2),
    // face (0, 1, 3) runs 0 to 1 again and gives -4, while (1, 0, 3) agrees.
    for (int k = 0; k < 3; ++k) {
      const HEdgeId h = findHalfEdge(corners[k], corners[(k + 1) % 3]);
      if (h.isValid() && HELeft(h).isValid()) result = -4;
    }
  }

  const FaceId f = allocateFace();
  _faceCorners.setGrowing(f, {a, b, c});
  if (size_t(f.id) >= _faceEdges.size()) _faceEdges.resize(size_t(f.id) + 1);
  // The ids found above remain right during this loop: the corners are distinct, so the three
  // edges are too, and adding one cannot create another.
  for (int k = 0; k < 3; ++k) addTriangleUndirectedEdge(f, corners[k], corners[(k + 1) % 3], k, existing[k]);
  _validVerts->setGrowing(c, true);
  _validVerts->setGrowing(b, true);
  _validVerts->setGrowing(a, true);
  return result;
}

void Tessel::adoptBuild(std::vector<Index<VertId, 3>>&& faces, detail::ManifoldBuild& built) {
  const size_t vertexCount = built.vertexCounts.size();
  const size_t faceCount = faces.size();
  // Only vertices with edges have list entries, as when edges add them.
  size_t keys = vertexCount;
  while (keys > 0 && built.vertexCounts[keys - 1] == 0) --keys;
  // Cuts off trailing vertices without edges: counts {2, 2, 2, 0, 0} leave three keys and four
  // offsets. An edgeless vertex in the middle keeps an empty list.
  built.listOffsets.resize(keys + 1);
  // Each list is sorted by edge id, the order it would have if edges were appended as their ids
  // were handed out.
  Parallel::Together([&] { _vertexEdges->assign(built.listOffsets, built.listValues, true); },
                     [&] {
                       // A word of bits at a time, from all threads.
                       _validVerts->resize(vertexCount);
                       constexpr size_t kBits = VertBitSet::bits_per_block;
                       // Each iteration owns one whole word. Setting single bits from several
                       // threads would race on a shared word.
                       Parallel::For(size_t(0), _validVerts->num_blocks(), Parallel::CallSimplyMaker{}, [&](size_t w) {
                         VertBitSet::block_type bits = 0;
                         // The upper bound leaves the bits past vertexCount in the last word at
                         // zero.
                         for (size_t v = kBits * w; v < std::min(vertexCount, kBits * (w + 1)); ++v)
                           bits |= VertBitSet::block_type(built.vertexCounts[v] > 0) << (v - kBits * w);
                         _validVerts->setWord(w, bits);
                       });
                     },
                     [&] { _faceRefs->assign(detail::freshVector<int>(faceCount, 1, detail::withEditRoom(faceCount))); });
  // Must follow the parallel step, which still reads these counts to set the valid bits.
  _vertexRefs->assign(std::move(built.vertexCounts));
  _faceCorners = FaceCorners(std::move(faces));
  _faceEdges = FaceEdgeSlots(std::move(built.faceEdges));
  _validFaces->resize(faceCount, true);
  _edges = EdgeRecordVector(std::move(built.edges));
  _edgeRefs->assign(std::move(built.edgeCounts));
  // One edit per vertex and one at the end, as the one-by-one build counts.
  updateTimeStamp(int(vertexCount));
  // Comes after all the arrays are in place, since the pass reads faces, edges and their links
  // from the mesh.
  if (built.conflict) flipInverseTriangles();
  updateTimeStamp();
}

// Makes face directions agree within each connected part. The faces of a part are sorted into two
// classes, each consistent in itself, and the smaller class is reversed. On a one-sided surface no
// full agreement exists, and each face keeps the class in which it was first reached.
void Tessel::flipInverseTriangles() {
  const int faceSlots = int(_faceRefs->size());
  if (_faceRefs->freeCount() == size_t(faceSlots)) return;

  // Label connected parts breadth-first across edges.
  std::vector<int> label(size_t(faceSlots), 0);
  // Gives the face across edge slot k, or an invalid id on a border.
  auto neighbour = [this](FaceId f, int k) {
    const EdgeRecord& r = _edges[_faceEdges[f][k]];
    return r.e1.f == f ? r.e2.f : r.e1.f;
  };
  std::vector<FaceId> queue;
  int parts = 0;
  for (int i = 0; i < faceSlots; ++i) {
    if (label[size_t(i)] != 0 || !Valid(FaceId(i))) continue;
    label[size_t(i)] = ++parts;
    queue.assign(1, FaceId(i));
    // Walked by index because push_back inside the loop may reallocate the queue.
    for (size_t q = 0; q < queue.size(); ++q)
      for (int k = 0; k < 3; ++k) {
        const FaceId g = neighbour(queue[q], k);
        if (g.isValid() && label[size_t(g.id)] == 0) {
          label[size_t(g.id)] = parts;
          queue.push_back(g);
        }
      }
  }

  // Corners are cyclic: face (3, 7, 5) contains 7 to 5 and 5 to 3, but not 5 to 7.
  auto containsDirected = [this](FaceId f, VertId x, VertId y) {
    const Index<VertId, 3>& c = _faceCorners[f];
    return (c[0] == x && c[1] == y) || (c[1] == x && c[2] == y) || (c[2] == x && c[0] == y);
  };

  // `level` is the front being expanded and `next` the one after it; `waiting` holds faces reached
  // across a conflicting edge until their class has its turn.
  std::vector<FaceId> classes[2], waiting[2], level, next, reversed;
  // Marked with the part number, so one array serves every part without a
  // clearing pass per reversed part.
  std::vector<int> edgePart(_edges.size(), 0);
  // From here a label above zero means not yet classified, 0 means classified or no face, and -1
  // means reversed.
  for (int i = 0; i < faceSlots; ++i) {
    const int h = label[size_t(i)];
    if (h <= 0) continue;
    label[size_t(i)] = 0;
    int cur = 0;
    classes[0].assign(1, FaceId(i));
    classes[1].clear();
    waiting[0].clear();
    waiting[1].clear();
    level.assign(1, FaceId(i));
    while (true) {
      next.clear();
      for (FaceId f : level)
        for (int k = 0; k < 3; ++k) {
          const FaceId g = neighbour(f, k);
          if (!g.isValid() || label[size_t(g.id)] != h) continue;
          const EdgeRecord& r = _edges[_faceEdges[f][k]];
          // The faces agree when exactly one of them runs the edge from e1.v to e2.v. On edge 0-1,
          // (0, 1, 2) and (1, 0, 3) give true and false and agree; (0, 1, 2) and (0, 1, 3) both
          // give true and conflict.
          const bool agree = containsDirected(f, r.e1.v, r.e2.v) != containsDirected(g, r.e1.v, r.e2.v);
          label[size_t(g.id)] = 0;
          if (agree) {
            classes[cur].push_back(g);
            next.push_back(g);
          } else {
            classes[cur ^ 1].push_back(g);
            waiting[cur ^ 1].push_back(g);
          }
        }
      // The current class is followed as far as it reaches before the other one gets its turn.
      if (!next.empty()) {
        level.swap(next);
        continue;
      }
      if (waiting[cur ^ 1].empty()) break;
      cur ^= 1;
      // The swap leaves the old, already expanded level in waiting[cur], so it is cleared to keep
      // those faces from being expanded again.
      level.swap(waiting[cur]);
      waiting[cur].clear();
      waiting[cur ^ 1].clear();
    }
    if (classes[0].empty() || classes[1].empty()) continue;

    const size_t n0 = classes[0].size(), n1 = classes[1].size();
    // Sizes 5 and 3 reverse class 1; on a tie the class expanded last is reversed.
    const int flip = n0 < n1 ? 0 : (n1 < n0 ? 1 : cur);
    reversed.clear();
    for (FaceId f : classes[flip]) {
      Index<VertId, 3>& c = _faceCorners[f];
      // Edge slot k joins corners k and k + 1. Turning (a, b, c) into (a, c, b) changes the slot
      // order from ab, bc, ca to ca, bc, ab, which is why edge slots 0 and 2 trade places below.
      std::swap(c[1], c[2]);
      Index<EdgeId, 3>& s = _faceEdges[f];
      std::swap(s[0], s[2]);
      label[size_t(f.id)] = -1;
      reversed.push_back(f);
    }
    // A separate loop, because the test below needs the -1 label on all reversed faces of the
    // part.
    for (FaceId f : reversed)
      for (EdgeId e : _faceEdges[f]) {
        // An edge between two reversed faces comes up twice, and a second swap would undo the
        // first.
        if (edgePart[size_t(e.id)] == h) continue;
        edgePart[size_t(e.id)] = h;
        EdgeRecord& r = _edges[e];
        // The face in e1 must run from e1.v to e2.v, so the ends trade places only when that face
        // was reversed.
        if (r.e1.f.isValid() && label[size_t(r.e1.f.id)] == -1) std::swap(r.e1.v, r.e2.v);
      }
  }
}

// Renumbers vertices and faces without gaps, so ids held from before no longer apply. With
// vertices 0, 2 and 3 valid, they become 0, 1 and 2.
void Tessel::RebuildMesh() {
  std::vector<VertId> map(_vertices.size());
  std::vector<Vector3d> points;
  points.reserve(_validVerts->count());
  for (size_t v = 0; v < _vertices.size(); ++v)
    if (_validVerts->test(VertId(v))) {
      map[v] = VertId(points.size());
      points.push_back(_vertices[VertId(v)]);
    }
  std::vector<Index<VertId, 3>> faces;
  faces.reserve(ValidFaceCount());
  for (FaceId f : *_validFaces) {
    Index<VertId, 3> t = _faceCorners[f];
    // A corner outside the map becomes an invalid id instead of being used as an index.
    for (VertId& v : t) v = v.isValid() && size_t(v.id) < map.size() ? map[size_t(v.id)] : VertId();
    faces.push_back(t);
  }
  // The input had to be gathered in local vectors, since BuildMesh clears this mesh first. Without
  // any valid face the mesh ends up empty, loose points included.
  BuildMesh(points, faces);
}

// ---- Storage-level element operations ---------------------------------------

EdgeId Tessel::addEdge(VertId a, VertId b, FaceId t1, FaceId t2) {
  // The count starts at the number of faces given, 0 to 2; appendTriangleForBuild relies on this
  // to tell whether an edge has room.
  const int eid = _edgeRefs->Allocate(int(t1.isValid()) + int(t2.isValid()));
  _edges.setGrowing(EdgeId(eid), EdgeRecord{{a, t1}, {b, t2}});
  const int v1 = a.id, v2 = b.id;
  _vertexRefs->Increase(v1);
  _vertexRefs->Increase(v2);
  // A fresh id is in no list yet; a == b would list it twice.
  WOLD_ASSERT(v1 != v2 && _vertexEdges->append(v1, eid));
  WOLD_ASSERT(_vertexEdges->append(v2, eid));
  return EdgeId(eid);
}

// Creates the edge when `e` is invalid. Otherwise the face goes to the side matching its
// direction: e1 if it runs e1.v to e2.v, e2 if it runs back. The side is overwritten without a
// test, so the caller must know it is free.
EdgeId Tessel::addTriangleEdge(FaceId f, VertId a, VertId b, int k, EdgeId e) {
  if (size_t(f.id) >= _faceEdges.size()) _faceEdges.resize(size_t(f.id) + 1);
  if (!e.isValid()) {
    e = addEdge(a, b, f, FaceId());
  } else {
    EdgeRecord& r = _edges[e];
    if (r.e1.v == a && r.e2.v == b)
      r.e1.f = f;
    else if (r.e1.v == b && r.e2.v == a)
      r.e2.f = f;
    else
      WOLD_ASSERT(false);
    _edgeRefs->Increase(e.id);
  }
  _faceEdges[f][k] = e;
  return e;
}

EdgeId Tessel::addTriangleUndirectedEdge(FaceId f, VertId a, VertId b, int k, EdgeId e) {
  if (size_t(f.id) >= _faceEdges.size()) _faceEdges.resize(size_t(f.id) + 1);
  if (!e.isValid()) {
    e = addEdge(a, b, f, FaceId());
  } else {
    // Takes the second side whatever the direction, so two conflicting faces can share an edge
    // until flipInverseTriangles runs. The first side was filled when the edge was made.
    _edges[e].e2.f = f;
    _edgeRefs->Increase(e.id);
  }
  _faceEdges[f][k] = e;
  return e;
}

// Reserves only the id and the valid bit. The id may lie past the end of the corner and edge
// arrays, so callers grow those when they fill the face in.
FaceId Tessel::allocateFace() {
  const FaceId f(_faceRefs->Allocate(1));
  _validFaces->setGrowing(f, true);
  return f;
}

// The face's edge slots, the edge records and the edge counts are left alone; the caller has to
// detach the face from its edges.
void Tessel::deallocateFace(FaceId f) {
  _faceRefs->Decrease(f.id, 1);
  _faceCorners[f] = Index<VertId, 3>{};
  _validFaces->reset(f);
}

// Stores the links from the face to its edges but not the way back: edge records, edge counts and
// vertex valid bits are up to the caller.
FaceId Tessel::addTriangleOnly(VertId a, VertId b, VertId c, EdgeId e0, EdgeId e1, EdgeId e2) {
  const FaceId f = allocateFace();
  _faceCorners.setGrowing(f, {a, b, c});
  _faceEdges.setGrowing(f, {e0, e1, e2});
  return f;
}

void Tessel::setTriangle(FaceId f, VertId a, VertId b, VertId c) { _faceCorners[f] = {a, b, c}; }

void Tessel::setTriangleEdges(FaceId f, EdgeId e0, EdgeId e1, EdgeId e2) { _faceEdges[f] = {e0, e1, e2}; }

void Tessel::setEdge(EdgeId e, VertId a, VertId b, FaceId t1, FaceId t2) { _edges[e] = {{a, t1}, {b, t2}}; }

// The edge lists and vertex counts do not follow, so findEdge still looks under the old ends until
// the caller moves the id.
void Tessel::setEdgeVertices(EdgeId e, VertId a, VertId b) {
  _edges[e].e1.v = a;
  _edges[e].e2.v = b;
}

// The edge's count is not adjusted, even when a side becomes empty or filled.
void Tessel::setEdgeTriangles(EdgeId e, FaceId t1, FaceId t2) {
  _edges[e].e1.f = t1;
  _edges[e].e2.f = t2;
}

int Tessel::replaceEdgeVertex(EdgeId e, VertId oldV, VertId newV) { return detail::replaceEnd(_edges[e], oldV, newV); }

int Tessel::replaceEdgeTriangle(EdgeId e, FaceId oldF, FaceId newF) {
  return detail::swapFace(_edges[e], oldF, newF);
}

int Tessel::replaceTriangleEdge(FaceId f, EdgeId oldE, EdgeId newE) {
  return detail::replaceFirst(_faceEdges[f], oldE, newE);
}

int Tessel::replaceTriangleVertex(FaceId f, VertId oldV, VertId newV) {
  return detail::replaceFirst(_faceCorners[f], oldV, newV);
}

bool Tessel::triangleHasV(FaceId f, VertId v) const {
  const Index<VertId, 3>& c = _faceCorners[f];
  return c[0] == v || c[1] == v || c[2] == v;
}

// Scans the edges listed for `a`, so the cost grows with that vertex's edge count. An id without a
// list, negative ones included, yields an empty range and an invalid result.
EdgeId Tessel::findEdge(VertId a, VertId b) const {
  // Every edge of a has a as an end, so a == b would match the first one.
  if (a == b) return EdgeId();
  for (int e : _vertexEdges->values(a.id)) {
    const EdgeRecord& r = _edges[EdgeId(e)];
    if (r.e1.v == b || r.e2.v == b) return EdgeId(e);
  }
  return EdgeId();
}

// Edge e owns two half-edges: 2e runs from e1.v to e2.v, and 2e + 1 runs back. For edge 5 with
// ends 3 and 8, (3, 8) gives 10 and (8, 3) gives 11.
HEdgeId Tessel::findHalfEdge(VertId a, VertId b) const {
  for (int e : _vertexEdges->values(a.id)) {
    const EdgeRecord& r = _edges[EdgeId(e)];
    if (r.e1.v == a && r.e2.v == b) return HEdgeId(2 * e);
    if (r.e1.v == b && r.e2.v == a) return HEdgeId(2 * e + 1);
  }
  return HEdgeId();
}

// Reads only the face's own corners and edge slots, so it works without the vertex lists. In face
// (4, 9, 6), the pair 6 and 9 matches corners 1 and 2 and returns slot 1.
EdgeId Tessel::findTriangleNeighborEdge(FaceId f, VertId a, VertId b) const {
  const Index<VertId, 3>& c = _faceCorners[f];
  for (int k = 0; k < 3; ++k) {
    const VertId p = c[k], q = c[(k + 1) % 3];
    if ((p == a && q == b) || (p == b && q == a)) return _faceEdges[f][k];
  }
  return EdgeId();
}

VertId Tessel::findTriangleOtherVertex(FaceId f, VertId a, VertId b) const {
  return detail::thirdCorner(_faceCorners[f], a, b);
}

}  // namespace wold
