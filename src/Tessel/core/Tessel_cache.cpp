#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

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

void Tessel::BuildNormal(bool force) {
  if (!force && _normalsStamp == _timeStamp) return;
  _vertexNormals.clear();
  _vertexNormals.resize(_vertices.size());
  const int faceSlots = int(_faceRefs->size());
  for (int i = 0; i < faceSlots; ++i) {
    if ((*_faceRefs)[i] < 1) continue;
    const Index<VertId, 3>& c = _faceCorners[FaceId(i)];
    const Vector3d& p0 = _vertices[c[0]];
    Vector3d n = cross(_vertices[c[1]] - p0, _vertices[c[2]] - p0);
    n.normalize();
    _vertexNormals[c[0]] += n;
    _vertexNormals[c[1]] += n;
    _vertexNormals[c[2]] += n;
  }
  for (Vector3d& n : _vertexNormals) n.normalize();
  _normalsStamp = _timeStamp;
}

// ---- Bounding boxes -------------------------------------------------------------

void Tessel::BuildBoundBox(bool force) {
  if (!force && _boxStamp == _timeStamp) return;
  const bool noVertex = _vertexRefs->freeCount() == _vertexRefs->size();
  *_boundBox = noVertex ? Box3d() : ComputeBoundBox();
  _boxStamp = _timeStamp;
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
