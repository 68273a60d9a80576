#include "Tessel/core/Tessel.h"

#include <climits>

#include "Tessel/core/WoldAssert.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"

namespace wold {

namespace {

constexpr size_t kInitialVertexKeys = 5000;
constexpr size_t kMaxElements = size_t(INT_MAX) - 1;

// A copy gets a copy of each tree the source caches and none where it has
// none.
template <class Tree>
void copyCachedTree(std::unique_ptr<Tree>& mine, const std::unique_ptr<Tree>& theirs) {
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
  if (theirs && !mine)
    theirs.reset();
  else
    std::swap(mine, theirs);
}

bool flatCountsAccepted(const void* coords, int coordCount, const void* indices, int indexCount) {
  return coords && indices && coordCount > 0 && coordCount % 3 == 0 && indexCount > 0 && indexCount % 3 == 0;
}

}  // namespace

// ---- Lifetime ---------------------------------------------------------------

void Tessel::newInstance() {
  vertexRefs_ = std::make_unique<ArrayReference>();
  edgeRefs_ = std::make_unique<ArrayReference>();
  faceRefs_ = std::make_unique<ArrayReference>();
  validFaces_ = std::make_unique<FaceBitSet>();
  validVerts_ = std::make_unique<VertBitSet>();
  _vertexEdges = std::make_unique<SmallListSet>();
  _vertexEdges->reserve(kInitialVertexKeys);
  boundBox_ = std::make_unique<Box3d>();
}

Tessel::Tessel() {
  newInstance();
  ClearMesh();
}

Tessel::Tessel(const Tessel& other) {
  newInstance();
  copy(other);
}

Tessel::Tessel(Tessel&& other) noexcept {
  newInstance();
  move(other);
}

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
  _vertices = other._vertices;
  faceCorners_ = other.faceCorners_;
  _edges = other._edges;
  faceEdges_ = other.faceEdges_;
  vertexNormals_ = other.vertexNormals_;
  *_vertexEdges = *other._vertexEdges;
  *vertexRefs_ = *other.vertexRefs_;
  *edgeRefs_ = *other.edgeRefs_;
  *faceRefs_ = *other.faceRefs_;
  *validFaces_ = *other.validFaces_;
  *validVerts_ = *other.validVerts_;
  timeStamp_ = other.timeStamp_;
  boxStamp_ = other.boxStamp_;
  normalsStamp_ = other.normalsStamp_;
  closedStamp_ = other.closedStamp_;
  faceTreeStamp_ = other.faceTreeStamp_;
  triangleTreeStamp_ = other.triangleTreeStamp_;
  copyCachedTree(triangleTree_, other.triangleTree_);
  copyCachedTree(faceTree_, other.faceTree_);
  *boundBox_ = *other.boundBox_;
  closed_ = other.closed_;
}

// Swapping leaves the moved-from mesh usable (it gets this mesh's old state)
// instead of holding null storage.
void Tessel::move(Tessel& other) noexcept {
  if (this == &other) return;
  std::swap(_vertices, other._vertices);
  std::swap(faceCorners_, other.faceCorners_);
  std::swap(_edges, other._edges);
  std::swap(faceEdges_, other.faceEdges_);
  std::swap(vertexNormals_, other.vertexNormals_);
  std::swap(_vertexEdges, other._vertexEdges);
  std::swap(vertexRefs_, other.vertexRefs_);
  std::swap(edgeRefs_, other.edgeRefs_);
  std::swap(faceRefs_, other.faceRefs_);
  std::swap(validFaces_, other.validFaces_);
  std::swap(validVerts_, other.validVerts_);
  std::swap(timeStamp_, other.timeStamp_);
  std::swap(boxStamp_, other.boxStamp_);
  std::swap(normalsStamp_, other.normalsStamp_);
  std::swap(closedStamp_, other.closedStamp_);
  std::swap(faceTreeStamp_, other.faceTreeStamp_);
  std::swap(triangleTreeStamp_, other.triangleTreeStamp_);
  moveCachedTree(triangleTree_, other.triangleTree_);
  moveCachedTree(faceTree_, other.faceTree_);
  std::swap(boundBox_, other.boundBox_);
  std::swap(closed_, other.closed_);
}

void Tessel::ClearMesh() {
  _vertices.clear();
  faceCorners_.clear();
  _edges.clear();
  faceEdges_.clear();
  vertexRefs_->clear();
  edgeRefs_->clear();
  faceRefs_->clear();
  validFaces_->clear();
  validVerts_->clear();
  _vertexEdges->clearAll();
  vertexNormals_.clear();
  updateTimeStamp();
}

void Tessel::initCapacity(size_t vertexCount, size_t faceCount) {
  _vertices.reserve(vertexCount);
  vertexRefs_->reserve(vertexCount);
  validVerts_->reserve(vertexCount);
  faceCorners_.reserve(faceCount);
  faceEdges_.reserve(faceCount);
  faceRefs_->reserve(faceCount);
  validFaces_->reserve(faceCount);
  const size_t edgeCount = vertexCount + faceCount > 2 ? vertexCount + faceCount - 2 : 0;
  _edges.reserve(edgeCount);
  edgeRefs_->reserve(edgeCount);
  _vertexEdges->reserve(vertexCount);
}

// ---- Build ------------------------------------------------------------------

VertId Tessel::appendVertexForBuild(const Vector3d& p) {
  const VertId v(vertexRefs_->Allocate(0));
  _vertices.setGrowing(v, p);
  _vertexEdges->clear(v.id);
  validVerts_->setGrowing(v, false);
  updateTimeStamp();
  return v;
}

template <class PointAt, class FaceAt>
bool Tessel::buildFrom(const PointAt& pointAt, const FaceAt& faceAt, size_t vertexCount, size_t faceCount) {
  if (vertexCount > kMaxElements || faceCount > kMaxElements) return false;
  initCapacity(vertexCount, faceCount);
  for (size_t i = 0; i < vertexCount; ++i) appendVertexForBuild(pointAt(i));
  bool checkOrientation = true;
  bool conflict = false;
  for (size_t i = 0; i < faceCount; ++i) {
    const Index<VertId, 3> t = faceAt(i);
    if (appendTriangleForBuild(t[0], t[1], t[2], checkOrientation) == -4) {
      checkOrientation = false;
      conflict = true;
    }
  }
  if (conflict) flipInverseTriangles();
  updateTimeStamp();
  return true;
}

namespace {

template <class T>
auto flatPoints(const T* coords) {
  return [coords](size_t i) { return Vector3d(double(coords[3 * i]), double(coords[3 * i + 1]), double(coords[3 * i + 2])); };
}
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

int Tessel::appendTriangleForBuild(VertId a, VertId b, VertId c, bool checkOrientation) {
  if (a == b || b == c || c == a) return -1;
  for (VertId v : {a, b, c})
    if (!vertexRefs_->isAllocated(v.id)) return -2;

  const VertId corners[3] = {a, b, c};
  EdgeId existing[3];
  for (int k = 0; k < 3; ++k) {
    existing[k] = findEdge(corners[k], corners[(k + 1) % 3]);
    if (existing[k].isValid() && (*edgeRefs_)[existing[k].id] != 1) return -3;
  }

  int result = 0;
  if (checkOrientation) {
    for (int k = 0; k < 3; ++k) {
      const HEdgeId h = findHalfEdge(corners[k], corners[(k + 1) % 3]);
      if (h.isValid() && HELeft(h).isValid()) result = -4;
    }
  }

  const FaceId f = allocateFace();
  faceCorners_.setGrowing(f, {a, b, c});
  if (size_t(f.id) >= faceEdges_.size()) faceEdges_.resize(size_t(f.id) + 1);
  for (int k = 0; k < 3; ++k) addTriangleUndirectedEdge(f, corners[k], corners[(k + 1) % 3], k, existing[k]);
  validVerts_->setGrowing(c, true);
  validVerts_->setGrowing(b, true);
  validVerts_->setGrowing(a, true);
  return result;
}

void Tessel::flipInverseTriangles() {
  const int faceSlots = int(faceRefs_->size());
  if (faceRefs_->freeCount() == size_t(faceSlots)) return;

  // Label connected parts breadth-first across edges.
  std::vector<int> label(size_t(faceSlots), 0);
  auto neighbour = [this](FaceId f, int k) {
    const EdgeRecord& r = _edges[faceEdges_[f][k]];
    return r.e1.f == f ? r.e2.f : r.e1.f;
  };
  std::vector<FaceId> queue;
  int parts = 0;
  for (int i = 0; i < faceSlots; ++i) {
    if (label[size_t(i)] != 0 || !Valid(FaceId(i))) continue;
    label[size_t(i)] = ++parts;
    queue.assign(1, FaceId(i));
    for (size_t q = 0; q < queue.size(); ++q)
      for (int k = 0; k < 3; ++k) {
        const FaceId g = neighbour(queue[q], k);
        if (g.isValid() && label[size_t(g.id)] == 0) {
          label[size_t(g.id)] = parts;
          queue.push_back(g);
        }
      }
  }

  auto containsDirected = [this](FaceId f, VertId x, VertId y) {
    const Index<VertId, 3>& c = faceCorners_[f];
    return (c[0] == x && c[1] == y) || (c[1] == x && c[2] == y) || (c[2] == x && c[0] == y);
  };

  std::vector<FaceId> classes[2], waiting[2], level, next, reversed;
  std::vector<char> edgeVisited;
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
          const EdgeRecord& r = _edges[faceEdges_[f][k]];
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
      if (!next.empty()) {
        level.swap(next);
        continue;
      }
      if (waiting[cur ^ 1].empty()) break;
      cur ^= 1;
      level.swap(waiting[cur]);
      waiting[cur].clear();
      waiting[cur ^ 1].clear();
    }
    if (classes[0].empty() || classes[1].empty()) continue;

    const size_t n0 = classes[0].size(), n1 = classes[1].size();
    const int flip = n0 < n1 ? 0 : (n1 < n0 ? 1 : cur);
    reversed.clear();
    for (FaceId f : classes[flip]) {
      Index<VertId, 3>& c = faceCorners_[f];
      std::swap(c[1], c[2]);
      Index<EdgeId, 3>& s = faceEdges_[f];
      std::swap(s[0], s[2]);
      label[size_t(f.id)] = -1;
      reversed.push_back(f);
    }
    edgeVisited.assign(_edges.size(), 0);
    for (FaceId f : reversed)
      for (EdgeId e : faceEdges_[f]) {
        if (edgeVisited[size_t(e.id)]) continue;
        edgeVisited[size_t(e.id)] = 1;
        EdgeRecord& r = _edges[e];
        if (r.e1.f.isValid() && label[size_t(r.e1.f.id)] == -1) std::swap(r.e1.v, r.e2.v);
      }
  }
}

void Tessel::RebuildMesh() {
  std::vector<VertId> map(_vertices.size());
  std::vector<Vector3d> points;
  points.reserve(validVerts_->count());
  for (size_t v = 0; v < _vertices.size(); ++v)
    if (validVerts_->test(VertId(v))) {
      map[v] = VertId(points.size());
      points.push_back(_vertices[VertId(v)]);
    }
  std::vector<Index<VertId, 3>> faces;
  faces.reserve(ValidFaceCount());
  for (FaceId f : *validFaces_) {
    Index<VertId, 3> t = faceCorners_[f];
    for (VertId& v : t) v = v.isValid() && size_t(v.id) < map.size() ? map[size_t(v.id)] : VertId();
    faces.push_back(t);
  }
  BuildMesh(points, faces);
}

// ---- Storage-level element operations ---------------------------------------

EdgeId Tessel::addEdge(VertId v1, VertId v2, FaceId t1, FaceId t2) {
  const EdgeId eid(edgeRefs_->Allocate(int(t1.isValid()) + int(t2.isValid())));
  _edges.setGrowing(eid, EdgeRecord{{v1, t1}, {v2, t2}});
  vertexRefs_->Increase(v1.id);
  vertexRefs_->Increase(v2.id);
  WOLD_ASSERT(_vertexEdges->add(v1.id, eid.id));
  WOLD_ASSERT(_vertexEdges->add(v2.id, eid.id));
  return eid;
}

EdgeId Tessel::addTriangleEdge(FaceId f, VertId a, VertId b, int k, EdgeId e) {
  if (size_t(f.id) >= faceEdges_.size()) faceEdges_.resize(size_t(f.id) + 1);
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
    edgeRefs_->Increase(e.id);
  }
  faceEdges_[f][k] = e;
  return e;
}

EdgeId Tessel::addTriangleUndirectedEdge(FaceId f, VertId a, VertId b, int k, EdgeId e) {
  if (size_t(f.id) >= faceEdges_.size()) faceEdges_.resize(size_t(f.id) + 1);
  if (!e.isValid()) {
    e = addEdge(a, b, f, FaceId());
  } else {
    _edges[e].e2.f = f;
    edgeRefs_->Increase(e.id);
  }
  faceEdges_[f][k] = e;
  return e;
}

FaceId Tessel::allocateFace() {
  const FaceId f(faceRefs_->Allocate(1));
  validFaces_->setGrowing(f, true);
  return f;
}

void Tessel::deallocateFace(FaceId f) {
  faceRefs_->Decrease(f.id, 1);
  faceCorners_[f] = Index<VertId, 3>{};
  validFaces_->reset(f);
}

FaceId Tessel::addTriangleOnly(VertId a, VertId b, VertId c, EdgeId e0, EdgeId e1, EdgeId e2) {
  const FaceId f = allocateFace();
  faceCorners_.setGrowing(f, {a, b, c});
  faceEdges_.setGrowing(f, {e0, e1, e2});
  return f;
}

void Tessel::setTriangle(FaceId f, VertId a, VertId b, VertId c) { faceCorners_[f] = {a, b, c}; }

void Tessel::setTriangleEdges(FaceId f, EdgeId e0, EdgeId e1, EdgeId e2) { faceEdges_[f] = {e0, e1, e2}; }

void Tessel::setEdge(EdgeId e, VertId a, VertId b, FaceId t1, FaceId t2) { _edges[e] = {{a, t1}, {b, t2}}; }

void Tessel::setEdgeVertices(EdgeId e, VertId a, VertId b) {
  _edges[e].e1.v = a;
  _edges[e].e2.v = b;
}

void Tessel::setEdgeTriangles(EdgeId e, FaceId t1, FaceId t2) {
  _edges[e].e1.f = t1;
  _edges[e].e2.f = t2;
}

int Tessel::replaceEdgeVertex(EdgeId e, VertId oldV, VertId newV) {
  EdgeRecord& r = _edges[e];
  if (r.e1.v == oldV) {
    r.e1.v = newV;
    return 0;
  }
  if (r.e2.v == oldV) {
    r.e2.v = newV;
    return 1;
  }
  return -1;
}

int Tessel::replaceEdgeTriangle(EdgeId e, FaceId oldF, FaceId newF) {
  EdgeRecord& r = _edges[e];
  if (r.e1.f == oldF) {
    r.e1.f = newF;
    return 0;
  }
  if (r.e2.f == oldF) {
    r.e2.f = newF;
    return 1;
  }
  return -1;
}

int Tessel::replaceTriangleEdge(FaceId f, EdgeId oldE, EdgeId newE) {
  Index<EdgeId, 3>& s = faceEdges_[f];
  for (int k = 0; k < 3; ++k)
    if (s[k] == oldE) {
      s[k] = newE;
      return k;
    }
  return -1;
}

int Tessel::replaceTriangleVertex(FaceId f, VertId oldV, VertId newV) {
  Index<VertId, 3>& c = faceCorners_[f];
  for (int k = 0; k < 3; ++k)
    if (c[k] == oldV) {
      c[k] = newV;
      return k;
    }
  return -1;
}

bool Tessel::triangleHasV(FaceId f, VertId v) const {
  const Index<VertId, 3>& c = faceCorners_[f];
  return c[0] == v || c[1] == v || c[2] == v;
}

EdgeId Tessel::findEdge(VertId a, VertId b) const {
  // Every edge of a has a as an end, so a == b would match the first one.
  if (a == b) return EdgeId();
  for (int e : _vertexEdges->values(a.id)) {
    const EdgeRecord& r = _edges[EdgeId(e)];
    if (r.e1.v == b || r.e2.v == b) return EdgeId(e);
  }
  return EdgeId();
}

HEdgeId Tessel::findHalfEdge(VertId a, VertId b) const {
  for (int e : _vertexEdges->values(a.id)) {
    const EdgeRecord& r = _edges[EdgeId(e)];
    if (r.e1.v == a && r.e2.v == b) return HEdgeId(2 * e);
    if (r.e1.v == b && r.e2.v == a) return HEdgeId(2 * e + 1);
  }
  return HEdgeId();
}

EdgeId Tessel::findTriangleNeighborEdge(FaceId f, VertId a, VertId b) const {
  const Index<VertId, 3>& c = faceCorners_[f];
  for (int k = 0; k < 3; ++k) {
    const VertId p = c[k], q = c[(k + 1) % 3];
    if ((p == a && q == b) || (p == b && q == a)) return faceEdges_[f][k];
  }
  return EdgeId();
}

VertId Tessel::findTriangleOtherVertex(FaceId f, VertId a, VertId b) const {
  const Index<VertId, 3>& c = faceCorners_[f];
  // Unsigned arithmetic wraps like the 32-bit sum without overflow traps.
  return VertId(int(unsigned(c[0].id) + unsigned(c[1].id) + unsigned(c[2].id) - unsigned(a.id) - unsigned(b.id)));
}

}  // namespace wold
