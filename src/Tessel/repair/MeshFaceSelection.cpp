/*
 * Builds and reshapes a set of selected faces: it grows the set by rings or flooding, smooths its
 * outline, divides it into connected groups and derives it from vertex or edge selections. Most
 * operations work in two phases, first reading the selection to gather faces and then changing it,
 * so that the ids are not altered while being walked and each decision sees the same state. Growth
 * by several rings shares growLayers, and the clean-up steps meet in LocalOptimize. The mesh
 * supplies the adjacency and is not edited.
 */
#include "Tessel/repair/MeshFaceSelection.h"

#include <algorithm>
#include <utility>

#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshVertexSelection.h"

namespace wold {

namespace {

constexpr size_t kCandidateReserve = 500;
constexpr size_t kFrontierReserve = 50;
// One step adds faces and the others take them away, so the passes are capped instead of being
// trusted to settle.
constexpr int kLocalOptimizePasses = 25;

// Faces reaching `threshold` hits among the faces that `facesOf(id)` lists
// for every id; the counter runs over the face slots.
template <class Ids, class FacesOf>
std::shared_ptr<MeshFaceSelection> facesWithHits(std::shared_ptr<Tessel> mesh, const Ids& ids, int n,
                                                 FacesOf&& facesOf) {
  if (!mesh) return nullptr;
  // A triangle has three corners and three sides, so more hits could not be asked for: 0 becomes 1
  // and 7 becomes 3.
  const int threshold = std::clamp(n, 1, 3);
  auto out = std::make_shared<MeshFaceSelection>(mesh);
  std::vector<int> hits(mesh->RawFaceCount(), 0);
  // Comparing for equality selects a face just once, at the hit that reaches the threshold. With n
  // = 2 a face with three listed corners is selected at the second and ignored at the third. A
  // repeated id counts again.
  for (const auto id : ids)
    for (FaceId g : facesOf(*mesh, id))
      if (++hits[size_t(g.id)] == threshold) out->Select(g, true);
  return out;
}

}  // namespace

bool MeshFaceSelection::Select(FaceId f, bool force) {
  // Negative ids are refused even under force.
  if (f.id < 0) return false;
  if (!force && !isLive(f)) return false;
  return select(f);
}

template <class Candidates>
void MeshFaceSelection::growLayers(int rings, Candidates&& candidates) {
  // The mask covers the slots only: selected ids past them (the mesh shrank,
  // or a forced Select) stay in the frontier but own no bit.
  FaceBitSet mask = ConvertToBitSet();
  // The frontier is a separate copy of the selected ids, so selecting faces below does not disturb
  // the walk over it.
  std::vector<FaceId> frontier = ConvertToVector(), added;
  frontier.reserve(std::max(frontier.size(), kFrontierReserve));
  added.reserve(kFrontierReserve);
  auto take = [&](FaceId g) {
    if (g.id < 0 || size_t(g.id) >= mask.size() || mask.test(g)) return;
    added.push_back(g);
    // Marked at once, so a face reached from two frontier faces enters the layer a single time.
    mask.set(g);
  };
  for (int layer = 0; layer < rings; ++layer) {
    added.clear();
    for (FaceId f : frontier) candidates(f, take);
    // The selection changes after the whole layer has been walked; a filter that looks at it sees
    // the state from before the layer.
    for (FaceId g : added) select(g);
    if (added.empty()) return;
    // The next layer starts from the newly added faces alone, as the neighbours of older ones have
    // been offered already.
    std::swap(frontier, added);
  }
}

void MeshFaceSelection::ExpandToFaceNeighbours(const NeighbourFilter& filter) {
  // Selecting inside the loop would change ids_ during the walk and could carry the growth past
  // one ring.
  std::vector<FaceId> candidates;
  candidates.reserve(kCandidateReserve);
  for (FaceId f : ids_)
    for (FaceId n : sideNeighbours(f)) {
      // The filter runs ahead of the boundary test, so it can be handed a negative n for a side
      // without a neighbour.
      if (filter && !filter(f, n)) continue;
      if (n.id < 0 || IsSelected(n)) continue;
      candidates.push_back(n);
    }
  for (FaceId n : candidates) select(n);
}

void MeshFaceSelection::ExpandToFaceNeighbours(int rings, const NeighbourFilter& filter) {
  if (rings == 1) return ExpandToFaceNeighbours(filter);
  // A negative count grows until nothing is added. The slot count is a sufficient limit because
  // each layer that continues adds at least one face.
  if (rings < 0) rings = int(mesh_->RawFaceCount());
  growLayers(rings, [&](FaceId f, auto& take) {
    for (FaceId n : sideNeighbours(f))
      if (!filter || filter(f, n)) take(n);
  });
}

void MeshFaceSelection::ExpandToOneRingNeighbours(const FaceFilter& filter) {
  std::vector<FaceId> candidates;
  candidates.reserve(kCandidateReserve);
  for (FaceId f : ids_)
    for (VertId v : mesh_->TriangleVertexIter(f))
      for (FaceId g : mesh_->VertexFaceIter(v)) {
        if (filter && !filter(g)) continue;
        if (IsSelected(g)) continue;
        candidates.push_back(g);
      }
  Selects(candidates);
}

void MeshFaceSelection::ExpandToOneRingNeighbours(int rings, const FaceFilter& filter) {
  if (rings == 1) return ExpandToOneRingNeighbours(filter);
  // Unlike the side-neighbour form, a negative count does nothing here.
  if (rings < 1) return;
  growLayers(rings, [&](FaceId f, auto& take) {
    for (VertId v : mesh_->TriangleVertexIter(f))
      for (FaceId g : mesh_->VertexFaceIter(v))
        if (!filter || filter(g)) take(g);
  });
}

bool MeshFaceSelection::LocalOptimize(bool clipFins, bool fillEars, bool earWithThreeSides, bool finWithThreeSides,
                                      bool removeBowtieCorners) {
  VertexScratch scratch;
  bool changed = false;
  for (int pass = 0; pass < kLocalOptimizePasses; ++pass) {
    bool passChanged = false;
    // The `|=` form does not short-circuit, so each enabled step runs even when an earlier one has
    // already changed the selection.
    if (clipFins) passChanged |= ClipFins(finWithThreeSides);
    if (fillEars) passChanged |= FillEars(earWithThreeSides);
    if (removeBowtieCorners) passChanged |= removeBowties(scratch);
    if (!passChanged) break;
    changed = true;
  }
  if (removeBowtieCorners) removeBowties(scratch);
  return changed;
}

void MeshFaceSelection::FloodFill(const std::vector<FaceId>& seeds, const FaceFilter& faceStop,
                                  const EdgeFilter& edgeStop) {
  std::vector<FaceId> stack(seeds);
  // Seeds are spread from without being put to either filter.
  Selects(seeds);
  while (!stack.empty()) {
    const FaceId c = stack.back();
    stack.pop_back();
    for (EdgeId e : mesh_->GetFaceEdges(c)) {
      const Index<FaceId, 2> sides = mesh_->GetEdgeTriangles(e);
      const FaceId n = sides[0] == c ? sides[1] : sides[0];
      // Faces selected beforehand act as walls: the flood does not pass through them unless they
      // are seeds.
      if (n.id < 0 || IsSelected(n)) continue;
      // A stopping edge blocks this crossing alone, and the face behind it may still be reached by
      // another side. A stopping face is left unselected whichever way it is reached.
      if (edgeStop && edgeStop(e)) continue;
      if (faceStop && faceStop(n)) continue;
      if (select(n)) stack.push_back(n);
    }
  }
}

void MeshFaceSelection::FloodFill(FaceId seed, const FaceFilter& faceStop, const EdgeFilter& edgeStop) {
  FloodFill(std::vector<FaceId>{seed}, faceStop, edgeStop);
}

bool MeshFaceSelection::FillEars(bool withThreeSides) {
  std::vector<FaceId> ears;
  ears.reserve(kCandidateReserve);
  // Ears are judged against the unchanged selection, so filling one does not create another within
  // the same call.
  for (FaceId f : ids_)
    for (FaceId n : sideNeighbours(f))
      if (n.id >= 0 && !IsSelected(n) && is_ear(n, withThreeSides)) ears.push_back(n);
  for (FaceId n : ears) select(n);
  return !ears.empty();
}

bool MeshFaceSelection::ClipFins(bool withThreeSides) {
  std::vector<FaceId> fins;
  fins.reserve(kCandidateReserve);
  // Fins are judged together too: two selected faces that share a side and have unselected faces
  // on their other sides both go.
  for (FaceId f : ids_)
    if (is_fin(f, withThreeSides)) fins.push_back(f);
  for (FaceId f : fins) deselect(f);
  return !fins.empty();
}

// Sorts each side of f into exactly one of the three counters, so for a triangle they add up to 3.
void MeshFaceSelection::count_nbrs(FaceId f, int& selected, int& unselected, int& boundary) const {
  selected = unselected = boundary = 0;
  for (FaceId n : sideNeighbours(f)) {
    if (n.id < 0)
      ++boundary;
    else if (IsSelected(n))
      ++selected;
    else
      ++unselected;
  }
}

bool MeshFaceSelection::is_ear(FaceId f, bool withThreeSides) const {
  if (IsSelected(f)) return false;
  int s, u, b;
  count_nbrs(f, s, u, b);
  // An ear has two selected neighbours, or one with the other two sides on the mesh boundary. A
  // hole of one face, with three selected neighbours, counts on request.
  return (b == 2 && s == 1) || s == 2 || (withThreeSides && s == 3);
}

bool MeshFaceSelection::is_fin(FaceId f, bool withThreeSides) const {
  if (!IsSelected(f)) return false;
  int s, u, b;
  count_nbrs(f, s, u, b);
  // Mesh boundary sides do not count as unselected: one selected neighbour, one unselected and one
  // boundary side make no fin.
  return (s == 1 && u == 2) || (withThreeSides && s == 0 && u == 3);
}

bool MeshFaceSelection::isBowtieVtx(VertId v) const {
  int border = 0;
  for (EdgeId e : mesh_->VertexEdgesIter(v)) {
    const Index<FaceId, 2> sides = mesh_->GetEdgeTriangles(e);
    if (IsSelected(sides[0]) != IsSelected(sides[1])) ++border;
  }
  // One connected fan of selected faces has at most two border edges at v. At an inner vertex with
  // six faces, selecting two adjacent ones gives 2, while selecting two opposite ones gives 4,
  // which is a bowtie.
  return border > 2;
}

bool MeshFaceSelection::removeBowties(VertexScratch& scratch) {
  bool found = false;
  // Repeats because deselecting faces can leave a bowtie at a neighbouring vertex. It ends because
  // a bowtie has a selected face around it, so each further pass shrinks the selection.
  for (;;) {
    scratch.clear();
    // Corners are gathered up front, as the deselection below must not happen during a walk over
    // ids_.
    for (FaceId f : ids_)
      for (VertId v : mesh_->GetFaceVerts(f)) scratch.insert(v);
    if (scratch.empty()) return found;
    bool pass = false;
    for (VertId v : scratch) {
      // Tested against the current selection, so a corner already resolved by an earlier removal
      // in this pass keeps its faces.
      if (!isBowtieVtx(v)) continue;
      pass = true;
      for (FaceId g : mesh_->VertexFaceIter(v)) deselect(g);
    }
    if (!pass) return found;
    found = true;
  }
}

bool MeshFaceSelection::removeBowties() {
  VertexScratch scratch;
  return removeBowties(scratch);
}

std::vector<std::shared_ptr<MeshFaceSelection>> MeshFaceSelection::DivideIsolateGroup() const {
  constexpr int kOutside = -1, kUngrouped = 0, kGrouped = 1;
  const size_t slots = mesh_->RawFaceCount();
  // One mark per face slot combines membership and progress, which spares a lookup in the
  // selection for each neighbour.
  std::vector<int> mark(slots, kOutside);
  for (FaceId f : ids_)
    if (f.id >= 0 && size_t(f.id) < slots) mark[size_t(f.id)] = kUngrouped;

  std::vector<std::shared_ptr<MeshFaceSelection>> groups;
  std::vector<FaceId> frontier, next;
  frontier.reserve(kFrontierReserve);
  next.reserve(kFrontierReserve);
  for (FaceId f : ids_) {
    // Ids past the slots own no mark and form no group.
    if (f.id < 0 || size_t(f.id) >= slots || mark[size_t(f.id)] != kUngrouped) continue;
    mark[size_t(f.id)] = kGrouped;
    auto group = std::make_shared<MeshFaceSelection>(mesh_);
    group->Select(f, false);
    frontier.assign(1, f);
    while (!frontier.empty()) {
      next.clear();
      for (FaceId c : frontier)
        for (FaceId n : sideNeighbours(c)) {
          if (n.id < 0 || mark[size_t(n.id)] != kUngrouped) continue;
          // Marked when found and not when expanded; otherwise two frontier faces could both add
          // it.
          mark[size_t(n.id)] = kGrouped;
          group->Select(n, false);
          next.push_back(n);
        }
      std::swap(frontier, next);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// Runs lazily over ids_, so the selection must not change while the iterator is in use. Since just
// one side of a border edge is selected, the edge is met from that face alone and comes out once.
Iterator<EdgeId> MeshFaceSelection::BorderEdgeIter() const {
  for (FaceId f : ids_)
    for (EdgeId e : mesh_->GetFaceEdges(f)) {
      if (e.id < 0) continue;
      const Index<FaceId, 2> sides = mesh_->GetEdgeTriangles(e);
      if (IsSelected(sides[0]) != IsSelected(sides[1])) co_yield e;
    }
}

// n is the number of listed corners a face needs: 1 takes faces touching the selection, 3 those
// with all corners in it.
std::shared_ptr<MeshFaceSelection> MeshFaceSelection::GenerateFromVertexSel(const MeshVertexSelection& verts, int n) {
  return facesWithHits(verts.GetMesh(), verts, n, [](const Tessel& m, VertId v) { return m.VertexFaceIter(v); });
}

std::shared_ptr<MeshFaceSelection> MeshFaceSelection::GenerateFromVertexSel(
    const std::shared_ptr<MeshVertexSelection>& verts, int n) {
  return verts ? GenerateFromVertexSel(*verts, n) : nullptr;
}

std::shared_ptr<MeshFaceSelection> MeshFaceSelection::GenerateFromVertexSel(std::shared_ptr<Tessel> mesh,
                                                                            std::vector<VertId> verts, int n) {
  return facesWithHits(std::move(mesh), verts, n, [](const Tessel& m, VertId v) { return m.VertexFaceIter(v); });
}

// Here hits are sides: n = 2 asks for faces with at least two selected edges.
std::shared_ptr<MeshFaceSelection> MeshFaceSelection::GenerateFromEdgeSel(const MeshEdgeSelection& edges, int n) {
  return facesWithHits(edges.GetMesh(), edges, n, [](const Tessel& m, EdgeId e) { return m.EdgeTrianglesIter(e); });
}

std::shared_ptr<MeshFaceSelection> MeshFaceSelection::GenerateFromEdgeSel(
    const std::shared_ptr<MeshEdgeSelection>& edges, int n) {
  return edges ? GenerateFromEdgeSel(*edges, n) : nullptr;
}

}  // namespace wold
