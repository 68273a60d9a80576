/*
 * Solves for a smooth displacement field that meets given values at control vertices. PrepareMesh
 * turns the non-degenerate faces into matrices, SetControlVertex chooses the rows to hold, the
 * displacement setters fill in their values, and the solution is added to the rest positions. A
 * new rest shape drops the controls and new controls drop the factorisation, but new displacements
 * keep it, so dragging a handle costs only a solve. The calculation runs in matrix rows, with
 * vertexToRow_ and rowToVertex_ translating to and from vertex ids. The recorded time stamp tells
 * the class's own writes from edits made elsewhere.
 */
#include "Tessel/smooth/MeshDeformation.h"

#include <cmath>

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/DegenerateFaces.h"
#include "Tessel/repair/UnionFind.h"
#include "Tessel/smooth/CotanMassMatrices.h"
#include "Tessel/smooth/FixedQuadraticSolver.h"

namespace wold {

namespace {

constexpr double kDegenerateAspectRatio = 1000000.0;

std::unique_ptr<MeshOperatorStatus> status(int code) {
  if (code == 0) return std::make_unique<MeshOperatorStatus>(0);
  return std::make_unique<DeformationOperatorStatus>(code);
}

// Views the points as one run of x, y, z values, which relies on Vector3 holding exactly three
// consecutive T. An empty vector gives null, because front() may not be called on it;
// setDisplacements then refuses the null.
template <class T>
const T* flat(const std::vector<Vector3<T>>& points) {
  return points.empty() ? nullptr : &points.front().x;
}

// Rows of the parts of F's connectivity that hold none of `controls`.
std::vector<int> rowsWithoutControl(const Eigen::MatrixXi& F, Eigen::Index rows, const std::vector<int>& controls) {
  using RowId = Id<VertTag>;
  alg::UnionFind<RowId> parts{size_t(rows)};
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    // Two joins per triangle are enough to put its three corners in one part.
    parts.join(RowId(F(f, 0)), RowId(F(f, 1)));
    parts.join(RowId(F(f, 0)), RowId(F(f, 2)));
  }
  std::vector<char> controlled(size_t(rows), 0);
  // Marks the root only, and the loop below looks each row up through its root. With faces (0, 1,
  // 2) and (3, 4, 5) and a control at row 1, the result is 3, 4, 5.
  for (int r : controls) controlled[size_t(parts.findRoot(RowId(r)).id)] = 1;
  std::vector<int> free;
  for (Eigen::Index r = 0; r < rows; ++r)
    if (!controlled[size_t(parts.findRoot(RowId(int(r))).id)]) free.push_back(int(r));
  return free;
}

}  // namespace

DeformationOperatorStatus::~DeformationOperatorStatus() = default;

std::string DeformationOperatorStatus::ToString() const {
  switch (code) {
    case HasDegenerateFaces: return "HasDegenerateFaces";
    case PrecomputeNotReady: return "PrecomputeNotReady";
    case SolveFailed: return "SolveFailed";
    case DeformationMismatch: return "DeformationMismatch";
    case SolveHasNan: return "SolveHasNan";
    case MeshNotPrepared: return "MeshNotPrepared";
    case VerticesLengthMismatch: return "VerticesLengthMismatch";
    default: return MeshOperatorStatus::ToString();
  }
}

// Row numbers here, F's entries included, index V, the rest positions. controlRows and
// displacements run in parallel: row c of displacements belongs to V's row controlRows[c].
struct MeshDeformation::Matrices {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  std::vector<int> controlRows;
  Eigen::MatrixXd displacements;  // k x 3
  // Rows of parts without a control, held at zero displacement after the
  // controls in the solver's known rows.
  std::vector<int> restingRows;
  // Its factorisation fits the current controlRows and restingRows only while precomputed_ is
  // true.
  alg::FixedQuadraticSolver solver;
};

MeshDeformation::MeshDeformation(std::shared_ptr<Tessel> mesh)
    : MeshOperator(std::move(mesh)), matrices_(std::make_unique<Matrices>()) {}

MeshDeformation::~MeshDeformation() = default;

// A missing mesh counts as modified, so callers that test this first can use mesh_ afterwards.
bool MeshDeformation::CheckModifiedAnother() const { return !mesh_ || recordedStamp_ != mesh_->GetTimeStamp(); }

// With inputToControl_ empty, the displacement setters refuse any array until SetControlVertex has
// succeeded again.
void MeshDeformation::clearControls() {
  inputToControl_.clear();
  matrices_->controlRows.clear();
  matrices_->displacements.resize(0, 3);
  precomputed_ = false;
}

bool MeshDeformation::PrepareMesh() {
  if (!mesh_) return false;
  const Tessel& mesh = *mesh_;
  // Saves all vertex slots, not just the region's, so that ResetPosition can write them back by
  // id.
  savedPositions_ = mesh.VertRecords();
  const FaceBitSet degenerate = alg::findDegenerateFaces(mesh, kDegenerateAspectRatio);
  hasDegenerateFaces_ = degenerate.any();
  FaceBitSet region = mesh.GetValidFaces();
  region -= degenerate;
  mesh.regionToMatrices(matrices_->V, matrices_->F, vertexToRow_, faceToRow_, rowToVertex_, rowToFace_, &region);
  // Old control rows would index the new matrices, and an old factorisation
  // would be reused for them.
  clearControls();
  prepared_ = true;
  recordedStamp_ = mesh.GetTimeStamp();
  return true;
}

bool MeshDeformation::SetControlVertex(const VertId* ids, int count) {
  if (CheckNeedPrepareMesh()) {
    WoldLogger::Error("MeshDeformation::SetControlVertex - Mesh not prepared. Call PrepareMesh() first.");
    return false;
  }
  if (!ids || count <= 0) {
    WoldLogger::Error("MeshDeformation::SetControlVertex - Invalid control vertex array.");
    return false;
  }
  // The factorisation depends on which rows are held, so it goes even if the array is refused
  // below.
  precomputed_ = false;
  // Entries that stay -1 are ids without a row. For ids {7, 9, 4} where 9 has none, the map
  // becomes {0, -1, 1}: callers still pass three triples, and the second is ignored.
  std::vector<int32_t> inputToControl(size_t(count), -1);
  std::vector<int> rows;
  std::vector<bool> taken(mesh_->RawVertexCount(), false);
  for (int j = 0; j < count; ++j) {
    const VertId e = ids[j];
    if (!mesh_->Valid(e) || size_t(e.id) >= vertexToRow_.size() || taken[size_t(e.id)]) {
      // Leaves no map that describes one array and rows of another.
      clearControls();
      return false;
    }
    const int row = vertexToRow_[size_t(e.id)];
    if (row < 0) continue;
    inputToControl[size_t(j)] = int32_t(rows.size());
    rows.push_back(row);
    taken[size_t(e.id)] = true;
  }
  inputToControl_ = std::move(inputToControl);
  matrices_->controlRows = std::move(rows);
  // Controls that never receive a displacement stay at their rest position and so act as anchors.
  matrices_->displacements = Eigen::MatrixXd::Zero(Eigen::Index(matrices_->controlRows.size()), 3);
  return true;
}

template <class T>
bool MeshDeformation::setDisplacements(const T* values, int count, bool absolute, const char* name,
                                       const char* arrayWord) {
  if (CheckNeedPrepareMesh()) {
    WoldLogger::Error(fmt::format("MeshDeformation::{} - Mesh not prepared. Call PrepareMesh() first.", name));
    return false;
  }
  if (!values || count <= 0 || count % 3 != 0) {
    WoldLogger::Error(fmt::format("MeshDeformation::{} - Invalid {} array.", name, arrayWord));
    return false;
  }
  // Compared with the number of ids passed in, skipped ones included, not with the number of
  // control rows.
  if (size_t(count / 3) != inputToControl_.size()) {
    WoldLogger::Error(fmt::format("MeshDeformation::{} - {} array size mismatch. Call SetControlVertex first", name,
                                  absolute ? "Position" : "Move"));
    return false;
  }
  Matrices& m = *matrices_;
  for (size_t i = 0; i < inputToControl_.size(); ++i) {
    const int c = inputToControl_[i];
    if (c < 0) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const double value = double(values[3 * i + size_t(axis)]);
      // With rest x = 2, position 5 and move 3 both store 3. The value replaces the earlier one,
      // so repeated moves do not add up.
      m.displacements(c, axis) = absolute ? value - m.V(m.controlRows[size_t(c)], axis) : value;
    }
  }
  // precomputed_ stays as it is, since displacements enter only the right-hand side.
  return true;
}

bool MeshDeformation::SetVertexMovedPositionD(const double* values, int count) {
  return setDisplacements(values, count, true, "SetVertexMovedPositionD", "position");
}
bool MeshDeformation::SetVertexMovedPositionF(const float* values, int count) {
  return setDisplacements(values, count, true, "SetVertexMovedPositionF", "position");
}
bool MeshDeformation::SetVertexMoveD(const double* values, int count) {
  return setDisplacements(values, count, false, "SetVertexMoveD", "move");
}
bool MeshDeformation::SetVertexMoveF(const float* values, int count) {
  return setDisplacements(values, count, false, "SetVertexMoveF", "move");
}
bool MeshDeformation::SetVertexMovedPositionD(const std::vector<Vector3d>& p) {
  return SetVertexMovedPositionD(flat(p), 3 * int(p.size()));
}
bool MeshDeformation::SetVertexMovedPositionF(const std::vector<Vector3f>& p) {
  return SetVertexMovedPositionF(flat(p), 3 * int(p.size()));
}
bool MeshDeformation::SetVertexMoveD(const std::vector<Vector3d>& d) { return SetVertexMoveD(flat(d), 3 * int(d.size())); }
bool MeshDeformation::SetVertexMoveF(const std::vector<Vector3f>& d) { return SetVertexMoveF(flat(d), 3 * int(d.size())); }

bool MeshDeformation::Precompute() {
  Matrices& m = *matrices_;
  if (!prepared_ || m.controlRows.empty()) return false;
  if (CheckModifiedAnother()) precomputed_ = false;
  if (precomputed_) return true;
  const Eigen::SparseMatrix<double> L = alg::cotangentMatrix(m.V, m.F);
  const Eigen::VectorXd mass = alg::voronoiMassDiagonal(m.V, m.F);
  Eigen::VectorXd inverse(mass.size());
  // A row of zero mass gets 0 instead of a division by zero, which would spread infinities or NaN
  // through Q. A mass of 0.25 gives 4.
  for (Eigen::Index i = 0; i < mass.size(); ++i) inverse[i] = mass[i] != 0 ? 1.0 / mass[i] : 0.0;
  // The quadratic form of Q sums the squared Laplacian of the displacements, weighted by inverse
  // mass.
  const Eigen::SparseMatrix<double> Q = L * inverse.asDiagonal() * L;
  // Shifting a whole part by a constant costs no energy, so a part without a control would leave
  // the system singular. Holding its rows removes that freedom.
  m.restingRows = rowsWithoutControl(m.F, m.V.rows(), m.controlRows);
  std::vector<int> known = m.controlRows;
  // Controls first, resting rows after: ApplyDeformation fills the known values in this same
  // order.
  known.insert(known.end(), m.restingRows.begin(), m.restingRows.end());
  precomputed_ = m.solver.precompute(Q, known);
  return precomputed_;
}

std::unique_ptr<MeshOperatorStatus> MeshDeformation::ApplyDeformation(std::vector<Vector3d>& out) {
  using S = DeformationOperatorStatus;
  if (CheckNeedPrepareMesh()) return status(hasDegenerateFaces_ ? S::HasDegenerateFaces : S::MeshNotPrepared);
  if (!Precompute()) return status(S::PrecomputeNotReady);
  const Matrices& m = *matrices_;
  const auto k = Eigen::Index(m.controlRows.size());
  // With 2 controls and 3 resting rows this is 5 x 3, and the last three rows remain zero.
  Eigen::MatrixXd known = Eigen::MatrixXd::Zero(k + Eigen::Index(m.restingRows.size()), 3);
  known.topRows(k) = m.displacements;
  Eigen::MatrixXd Z;
  if (!m.solver.solve(known, Z)) return status(S::SolveFailed);
  if (Z.rows() != m.V.rows() || Z.cols() != 3) return status(S::DeformationMismatch);
  out.resize(size_t(Z.rows()));
  for (Eigen::Index i = 0; i < Z.rows(); ++i) {
    const Vector3d d(Z(i, 0), Z(i, 1), Z(i, 2));
    // out may already be partly filled at this point, so callers pass a scratch vector and copy
    // from it only on success.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return status(S::SolveHasNan);
    // Added to the rest position, not the current one, so repeating an update gives the same shape
    // instead of deforming further.
    out[size_t(i)] = d + Vector3d(m.V(i, 0), m.V(i, 1), m.V(i, 2));
  }
  return status(0);
}

std::unique_ptr<MeshOperatorStatus> MeshDeformation::UpdateMesh(ProgressFn) {
  std::vector<Vector3d> rows;
  auto result = ApplyDeformation(rows);
  if (result->IsFailed()) return result;
  // Only vertices with a row are written; the others keep their positions.
  mesh_->SetVertexFunc([&](VertPositions& positions) {
    for (size_t r = 0; r < rows.size(); ++r) positions[rowToVertex_[r]] = rows[r];
  });
  // The write above changes the mesh's stamp. Without recording the new one, the next call would
  // take it for a foreign edit and demand PrepareMesh.
  recordedStamp_ = mesh_->GetTimeStamp();
  return result;
}

template <class T>
std::unique_ptr<MeshOperatorStatus> MeshDeformation::updateInto(Vector3<T>* out, int count) {
  // out is indexed by vertex id, so it needs a place for each slot, including unused ones.
  if (!mesh_ || !out || count < 0 || size_t(count) != mesh_->RawVertexCount())
    return status(DeformationOperatorStatus::VerticesLengthMismatch);
  std::vector<Vector3d> rows;
  auto result = ApplyDeformation(rows);
  if (result->IsFailed()) return result;
  // Entries of vertices without a row keep what the caller had there. The mesh is not touched, so
  // no stamp needs recording.
  for (size_t r = 0; r < rows.size(); ++r) out[rowToVertex_[r].id] = Vector3<T>(rows[r]);
  return result;
}

std::unique_ptr<MeshOperatorStatus> MeshDeformation::UpdateVertices(Vector3d* out, int count, ProgressFn) {
  return updateInto(out, count);
}
std::unique_ptr<MeshOperatorStatus> MeshDeformation::UpdateVertices(Vector3f* out, int count, ProgressFn) {
  return updateInto(out, count);
}

void MeshDeformation::ResetPosition() {
  if (!mesh_) return;
  if (savedPositions_.size() != mesh_->RawVertexCount()) {
    // The rest matrices no longer fit the mesh.
    prepared_ = false;
    return;
  }
  // Controls and their displacements are kept, so the next update deforms the mesh again.
  mesh_->SetVertexVec(savedPositions_);
  recordedStamp_ = mesh_->GetTimeStamp();
}

}  // namespace wold
