#include <cstring>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <Eigen/Core>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/VertBoundingBox.h"

namespace wold {

namespace {

// Body of the box reduction; a body split off for another range starts from
// the empty box.
struct VertBoundingBoxCalc {
  const VertPositions& points;
  const VertBitSet* verts;
  const Affine3d* transform;
  Box3d box;

  VertBoundingBoxCalc(const VertPositions& p, const VertBitSet* v, const Affine3d* t)
      : points(p), verts(v), transform(t) {}
  VertBoundingBoxCalc(VertBoundingBoxCalc& other, tbb::split)
      : points(other.points), verts(other.verts), transform(other.transform) {}

  void operator()(const tbb::blocked_range<int>& range) {
    for (int i = range.begin(); i < range.end(); ++i) {
      const VertId v(i);
      if (verts && !verts->test(v)) continue;
      box.include(transform ? (*transform)(points[v]) : points[v]);
    }
  }
  void join(const VertBoundingBoxCalc& other) { box.include(other.box); }
};

}  // namespace

Box3d computeVertBoundingBox(const Tessel& mesh, VertId first, VertId last, const VertBitSet* verts,
                             const Affine3d* transform) {
  VertBoundingBoxCalc calc(mesh.VertRecords(), verts, transform);
  if (first < last) tbb::parallel_reduce(tbb::blocked_range<int>(first.id, last.id, 1), calc, tbb::auto_partitioner());
  return calc.box;
}

// ---- Normals ------------------------------------------------------------------

namespace {

bool sameBits(const Vector3d& a, const Vector3d& b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

// Unit face normals summed at the corners, then normalised; `normals` has one
// zeroed entry per vertex slot. With `changed`, each final normal is also
// written there where it differs, in the same pass.
void accumulateNormals(const VertPositions& points, const FaceCorners& corners, const ArrayReference& faceRefs,
                       VertPositions& normals, VertPositions* changed = nullptr) {
  const int faceSlots = int(faceRefs.size());
  for (int i = 0; i < faceSlots; ++i) {
    if (faceRefs[i] < 1) continue;
    const Index<VertId, 3>& c = corners[FaceId(i)];
    const Vector3d& p0 = points[c[0]];
    Vector3d n = cross(points[c[1]] - p0, points[c[2]] - p0);
    n.normalize();
    normals[c[0]] += n;
    normals[c[1]] += n;
    normals[c[2]] += n;
  }
  if (!changed) {
    for (Vector3d& n : normals) n.normalize();
    return;
  }
  for (size_t i = 0; i < normals.size(); ++i) {
    const VertId v(i);
    normals[v].normalize();
    if (!sameBits((*changed)[v], normals[v])) (*changed)[v] = normals[v];
  }
}

bool sameBits(const Box3d& a, const Box3d& b) noexcept { return sameBits(a.min, b.min) && sameBits(a.max, b.max); }

}  // namespace

// Double-checked: a current cache is read without the lock. A forced refresh
// of a current cache writes only the entries that changed, so threads that
// read an unchanged cache meanwhile see no write.
void Tessel::BuildNormal(bool force) {
  if (!force && _normalsStamp.is(_timeStamp)) return;
  const std::lock_guard<std::mutex> hold(_cacheLocks.normals);
  const bool current = _normalsStamp.is(_timeStamp) && _vertexNormals.size() == _vertices.size();
  if (!force && current) return;
  if (current) {
    // The scratch array is kept, so repeated forced refreshes allocate once.
    VertPositions& fresh = _normalScratch;
    fresh.clear();
    fresh.resize(_vertices.size());
    accumulateNormals(_vertices, _faceCorners, *_faceRefs, fresh, &_vertexNormals);
  } else {
    _vertexNormals.clear();
    _vertexNormals.resize(_vertices.size());
    accumulateNormals(_vertices, _faceCorners, *_faceRefs, _vertexNormals);
  }
  _normalsStamp.store(_timeStamp);
}

// ---- Bounding boxes -------------------------------------------------------------

// The reduction runs isolated under the lock, so the waiting thread cannot
// take up an outer parallel task that asks for the box again.
void Tessel::BuildBoundBox(bool force) {
  if (!force && _boxStamp.is(_timeStamp)) return;
  const std::lock_guard<std::mutex> hold(_cacheLocks.box);
  const bool current = _boxStamp.is(_timeStamp);
  if (!force && current) return;
  const bool noVertex = _vertexRefs->freeCount() == _vertexRefs->size();
  const Box3d box = noVertex ? Box3d() : tbb::this_task_arena::isolate([this] { return ComputeBoundBox(); });
  if (!current || !sameBits(box, *_boundBox)) *_boundBox = box;
  _boxStamp.store(_timeStamp);
}

Box3d Tessel::GetBoundBox() {
  BuildBoundBox(false);
  return *_boundBox;
}

Box3d Tessel::ComputeBoundBox() const {
  return computeVertBoundingBox(*this, VertId(0), VertId(_vertices.size()), _validVerts.get());
}

Box3d Tessel::ComputeBoundBox(const FaceBitSet* faces) const {
  if (!faces) return ComputeBoundBox();
  VertBitSet corners(_vertices.size());
  const int faceSlots = int(_faceRefs->size());
  for (FaceId f : *faces) {
    if (f.id >= faceSlots) break;
    if ((*_faceRefs)[f.id] < 1) continue;
    for (VertId v : _faceCorners[f]) corners.set(v);
  }
  return computeVertBoundingBox(*this, VertId(0), VertId(_vertices.size()), &corners);
}

Box3d Tessel::ComputeBoundBox(const Affine3d& transform) const {
  return computeVertBoundingBox(*this, VertId(0), VertId(_vertices.size()), _validVerts.get(), &transform);
}

Box3d Tessel::ComputeBoundBox(const Matrix4d& transform) const {
  const double* m = transform.m;
  const Affine3d affine({{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}}, {m[3], m[7], m[11]});
  return ComputeBoundBox(affine);
}

// ---- Region export --------------------------------------------------------------

void Tessel::regionToMatrices(EigenMatrixXd& V, EigenMatrixXi& F, std::vector<int>& vertexMap,
                              std::vector<int>& faceMap, std::vector<VertId>& vertexRows,
                              std::vector<FaceId>& faceRows, const FaceBitSet* region) const {
  vertexMap.assign(_vertices.size(), -1);
  faceMap.assign(_faceRefs->size(), -1);
  vertexRows.clear();
  faceRows.clear();

  // Only allocated faces take part, whatever bits the region carries.
  FaceBitSet faces = region ? *region & *_validFaces : *_validFaces;
  VertBitSet verts(_vertices.size());
  for (FaceId t : faces)
    for (VertId v : GetFaceVertsUnsafe(t)) verts.set(v);

  vertexRows.reserve(verts.count());
  faceRows.reserve(faces.count());
  V.setZero(Eigen::Index(verts.count()), 3);
  F.setZero(Eigen::Index(faces.count()), 3);

  for (VertId v : verts) {
    const int row = int(vertexRows.size());
    const Vector3d& p = _vertices[v];
    V.row(row) << p.x, p.y, p.z;
    vertexMap[size_t(v.id)] = row;
    vertexRows.push_back(v);
  }
  for (FaceId f : faces) {
    const int row = int(faceRows.size());
    const Index<VertId, 3>& c = _faceCorners[f];
    F.row(row) << vertexMap[size_t(c[0].id)], vertexMap[size_t(c[1].id)], vertexMap[size_t(c[2].id)];
    faceMap[size_t(f.id)] = row;
    faceRows.push_back(f);
  }
}

}  // namespace wold
