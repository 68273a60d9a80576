/*
 * Groups the faces of a mesh into connected pieces and serves them as selections or as newly
 * extracted meshes. UpdateMesh picks one of two component numberings; either way the numbers are
 * found first, fillGroups then turns them into face selections, and sortGroupsBy finally orders
 * those so that index 0 is the largest. The getters read the stored list alone, so before a run
 * they answer with null, 0 or an empty list. Extraction and volumes use the mesh as it is at the
 * time of the call, while the grouping dates from the last run.
 */
#include "Tessel/repair/MeshConnectivity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "Tessel/core/RegionMesh.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

MeshConnectivity::MeshConnectivity(std::shared_ptr<Tessel> mesh) : MeshConstOperator(std::move(mesh)) {}
MeshConnectivity::MeshConnectivity(const Tessel& mesh) : MeshConstOperator(mesh) {}
MeshConnectivity::~MeshConnectivity() = default;

// The base is handed over as an lvalue and so is copied: the other operator keeps its mesh and
// connection and loses just its groups.
MeshConnectivity::MeshConnectivity(MeshConnectivity&& other) noexcept
    : MeshConstOperator(other), connection_(other.connection_), groups_(std::exchange(other.groups_, {})) {}

MeshConnectivity& MeshConnectivity::operator=(MeshConnectivity&& other) noexcept {
  if (this != &other) {
    MeshConstOperator::operator=(other);
    connection_ = other.connection_;
    groups_ = std::exchange(other.groups_, {});
  }
  return *this;
}

int MeshConnectivity::GroupFaceCount(int index) const {
  const auto group = GetGroup(index);
  return group ? group->Count() : 0;
}

std::shared_ptr<MeshFaceSelection> MeshConnectivity::GetGroup(int index) const {
  // The range test precedes the cast, as a negative index would become a huge size_t.
  if (index < 0 || index >= GroupCount()) return nullptr;
  return groups_[size_t(index)];
}

Iterator<std::shared_ptr<MeshFaceSelection>> MeshConnectivity::GroupIter(int first) const {
  // The bound is read again at each step, so a run that shortens the list in mid-iteration ends
  // the loop instead of leading past the end.
  for (int i = std::max(first, 0); i < GroupCount(); ++i) co_yield groups_[size_t(i)];
}

std::shared_ptr<MeshFaceSelection> MeshConnectivity::GetLargestTriangles() const { return GetGroup(0); }

std::shared_ptr<Tessel> MeshConnectivity::extract(int index) const {
  const auto group = GetGroup(index);
  return group ? ExtractMeshByFaces(*mesh_, *group, nullptr, nullptr) : nullptr;
}

std::shared_ptr<Tessel> MeshConnectivity::GetLargestAreaMesh() const { return extract(0); }
// Last in sorted order, hence the fewest faces after a face-based run and the least area after a
// vertex-based one. Without groups the index is -1, which GetGroup turns into null.
std::shared_ptr<Tessel> MeshConnectivity::GetSmallestAreaMesh() const { return extract(GroupCount() - 1); }
std::shared_ptr<Tessel> MeshConnectivity::GetDividedMesh(int index) const { return extract(index); }

std::vector<std::shared_ptr<Tessel>> MeshConnectivity::GetAllDivideAreas() const {
  std::vector<std::shared_ptr<Tessel>> meshes;
  meshes.reserve(groups_.size());
  // Null results are kept, so that entry i still belongs to group i.
  for (int i = 0; i < GroupCount(); ++i) meshes.push_back(extract(i));
  return meshes;
}

template <class Better>
std::shared_ptr<Tessel> MeshConnectivity::volumeExtreme(double start, Better&& better) const {
  double best = start;
  int chosen = -1;
  for (int i = 0; i < GroupCount(); ++i) {
    const double volume = MeshUtils::ComputeMeshVolume(*mesh_, *groups_[size_t(i)]);
    // The strict comparison keeps the first of equal volumes: 2, 5, 5 with "greater" chooses index
    // 1. A not-a-number volume fails both comparisons and is passed over.
    if (better(volume, best)) {
      best = volume;
      chosen = i;
    }
  }
  return chosen < 0 ? nullptr : extract(chosen);
}

std::shared_ptr<Tessel> MeshConnectivity::GetLargestVolumeMesh() const {
  return volumeExtreme(-DBL_MAX, [](double v, double best) { return v > best; });
}

std::shared_ptr<Tessel> MeshConnectivity::GetSmallestVolumeMesh() const {
  return volumeExtreme(DBL_MAX, [](double v, double best) { return v < best; });
}

std::unique_ptr<MeshOperatorStatus> MeshConnectivity::UpdateMesh(ProgressFn) {
  TimerStart("MeshConnectivity");
  if (connection_ == FaceBase)
    FaceBaseCompute();
  else
    VertexBaseCompute();
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

template <class NumberOf>
void MeshConnectivity::fillGroups(int count, NumberOf&& numberOf) {
  groups_.clear();
  groups_.reserve(size_t(count));
  // Fresh selections are made for each run; clearing the old ones would empty those that callers
  // still hold.
  for (int i = 0; i < count; ++i) groups_.push_back(std::make_shared<MeshFaceSelection>(mesh_));
  // numberOf has to give 0 to count - 1 for each live face, since its result indexes the list
  // unchecked.
  for (FaceId f : mesh_->GetValidFaces())
    if (mesh_->Valid(f)) groups_[size_t(numberOf(f))]->Select(f, false);
}

namespace {

// Largest key first; equal keys (and not-a-number keys, which sort last)
// keep their order.
void sortGroupsBy(std::vector<std::shared_ptr<MeshFaceSelection>>& groups, const std::vector<double>& keys) {
  // Indices are sorted instead of the groups because the keys sit in a separate list: keys 3, 7, 3
  // give the order 1, 0, 2.
  std::vector<size_t> order(groups.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Comparing not-a-number values directly would break the strict weak ordering that stable_sort
  // requires.
  auto key = [&](size_t i) { return std::isnan(keys[i]) ? -HUGE_VAL : keys[i]; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
  std::vector<std::shared_ptr<MeshFaceSelection>> sorted;
  sorted.reserve(groups.size());
  for (size_t i : order) sorted.push_back(std::move(groups[i]));
  groups = std::move(sorted);
}

}  // namespace

// Components are numbered in ascending order of their lowest face, the order
// in which a walk over ascending face ids would meet them.
void MeshConnectivity::FaceBaseCompute() {
  const alg::MeshComponents::ComponentMap map = alg::MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(*mesh_));
  const std::vector<int>& numbers = map.first;
  const int count = map.second;
  fillGroups(count, [&](FaceId f) { return numbers[size_t(f.id)]; });
  // Counts are held as double so that both groupings can share one sort function; an int converts
  // exactly.
  std::vector<double> counts;
  counts.reserve(groups_.size());
  for (size_t i = 0; i < groups_.size(); ++i) {
    counts.push_back(groups_[i]->Count());
    // The number printed here is the position before sorting, not the final group index.
    if (TimerOn()) TimerSnapShot(fmt::format("find isolate area {}- f:{}", i + 1, groups_[i]->Count()));
  }
  sortGroupsBy(groups_, counts);
}

// Vertex groups over the vertices with an edge, joined along every edge
// (faces or not); each face belongs to the group of its corners. A group of
// vertices without faces gives an empty face group of area 0.
void MeshConnectivity::VertexBaseCompute() {
  const Tessel& mesh = *mesh_;
  VertBitSet used(mesh.RawVertexCount());
  for (size_t v = 0; v < used.size(); ++v)
    if (mesh.Valid(VertId(v))) used.set(VertId(v));
  alg::UnionFind<VertId> uf = alg::MeshComponents::buildVertUnionFind(mesh, &used);
  // numberComponents reads each parent as the root without following chains. With 5 -> 3 -> 1 left
  // unflattened, 5 would be numbered under 3 instead of 1.
  uf.flatten();
  const alg::MeshComponents::ComponentMap map = alg::MeshComponents::numberComponents(uf, used);
  const std::vector<int>& numbers = map.first;
  const int count = map.second;
  // One corner is enough, as the edges of the face have joined all three into one component.
  fillGroups(count, [&](FaceId f) { return numbers[size_t(mesh.GetFaceVertsUnsafe(f)[0].id)]; });

  // These counts feed the timing trace; the order of the groups depends on area.
  std::vector<int> vertexCounts(size_t(count), 0);
  for (VertId v : used) ++vertexCounts[size_t(numbers[size_t(v.id)])];
  std::vector<double> areas;
  areas.reserve(groups_.size());
  for (size_t i = 0; i < groups_.size(); ++i) {
    if (TimerOn()) TimerSnapShot(fmt::format("find isolate area {}- f:{}", i + 1, vertexCounts[i]));
    areas.push_back(MeshUtils::ComputeMeshSurfaceArea(mesh, *groups_[i]));
  }
  sortGroupsBy(groups_, areas);
}

}  // namespace wold
