/*
 * Writes vertex positions, singly or for the whole table, and leaves faces and edges alone. Each
 * setter and transform ends in updateTimeStamp, the stamp against which the cached trees are
 * compared to find them stale. Input of the wrong size returns before that, with nothing changed.
 */
#include <algorithm>
#include <utility>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/WoldAssert.h"

namespace wold {

VertId Tessel::AppendVertex(const Vector3d& p) { return appendVertexForBuild(p); }

void Tessel::SetVertex(VertId v, const Vector3d& p) {
  if (!Valid(v)) return;
  _vertices[v] = p;
  updateTimeStamp();
}

void Tessel::SetVertexUnsafe(VertId v, const Vector3d& p) {
  _vertices[v] = p;
  updateTimeStamp();
}

// Takes three doubles per vertex slot: 4 slots need 12 values, and slot 2 reads xyz[6] to xyz[8].
void Tessel::SetVertexVec(const std::vector<double>& xyz) {
  if (xyz.size() != 3 * _vertices.size()) return;
  for (size_t i = 0; i < _vertices.size(); ++i) _vertices.vec_[i] = Vector3d(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  updateTimeStamp();
}

void Tessel::SetVertexVec(const VertPositions& positions) { SetVertexVec(positions.vec_); }

void Tessel::SetVertexVec(const std::vector<Vector3d>& positions) {
  if (positions.size() != _vertices.size()) return;
  // Given the mesh's own vector there is nothing to copy, but the stamp still moves on.
  if (&positions != &_vertices.vec_) std::copy(positions.begin(), positions.end(), _vertices.begin());
  updateTimeStamp();
}

void Tessel::SetVertexVec(const std::vector<Vector3d>& positions, std::vector<bool> mask) {
  if (positions.size() != _vertices.size() || mask.size() != _vertices.size()) return;
  for (size_t i = 0; i < positions.size(); ++i)
    if (mask[i]) _vertices.vec_[i] = positions[i];
  updateTimeStamp();
}

// Exchanges the buffers without copying elements; the caller is left holding the previous
// positions.
void Tessel::SwapVertexVec(VertPositions& positions) {
  if (positions.size() != _vertices.size()) return;
  _vertices.vec_.swap(positions.vec_);
  updateTimeStamp();
}

void Tessel::SetVertexFunc(std::function<void(std::vector<Vector3d>&)> f) {
  const size_t lastSize = _vertices.size();
  f(_vertices.vec_);
  // The callback may change values but not the length, because vertex ids index this table.
  WOLD_ASSERT(lastSize == _vertices.size());
  updateTimeStamp();
}

void Tessel::SetVertexFunc(std::function<void(VertPositions&)> f) {
  const size_t lastSize = _vertices.size();
  f(_vertices);
  WOLD_ASSERT(lastSize == _vertices.size());
  updateTimeStamp();
}

void Tessel::TranslateVertex(const Vector3d& d) {
  for (Vector3d& p : _vertices) p += d;
  updateTimeStamp();
}

// The rightmost factor acts first. With centre (1, 0, 0) and a quarter turn about z, (2, 0, 0)
// goes to (1, 0, 0), then (0, 1, 0), then (1, 1, 0).
void Tessel::RotateVertex(const Quaterniond& q, const Vector3d& centre) {
  TransformVertex(Matrix4d::translation(centre) * q.toMatrix4() * Matrix4d::translation(-centre));
}

void Tessel::TransformVertex(const Matrix4d& M) {
  for (Vector3d& p : _vertices) p = M(p);
  updateTimeStamp();
}

void Tessel::TransformVertex(const Affine3d& A) {
  for (Vector3d& p : _vertices) p = A(p);
  updateTimeStamp();
}

// Free slots move too, as in the whole-table forms; only an id outside the
// table is ignored.
void Tessel::TransformVertex(VertId v, const Matrix4d& M) {
  if (v.id < 0 || size_t(v.id) >= _vertices.size()) return;
  _vertices[v] = M(_vertices[v]);
  updateTimeStamp();
}

}  // namespace wold
