#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshBaseSelection.h"

namespace wold {

class MeshVertexSelection;
class MeshEdgeSelection;

// A face selection with the region operations: growth, flood fill, outline
// clean-up (ears, fins, bowtie corners), edge-connected groups, border edges
// and conversions from vertex and edge selections.
//
// Side k of a face is its edge from corner k to corner k + 1; a side is
// selected, unselected, or boundary (no face across). Ids that are not live
// faces have three boundary sides and no corners, so they contribute nothing.
// Empty filters and predicates are skipped: they neither accept nor stop.
class TESSEL_API MeshFaceSelection : public MeshBaseSelection<FaceTag> {
 public:
  // (selected face, neighbour across one of its sides; -1 at the boundary)
  using NeighbourFilter = std::function<bool(FaceId, FaceId)>;
  using FaceFilter = std::function<bool(FaceId)>;
  using EdgeFilter = std::function<bool(EdgeId)>;

  explicit MeshFaceSelection(std::shared_ptr<Tessel> mesh) : MeshBaseSelection(std::move(mesh)) {}
  explicit MeshFaceSelection(std::shared_ptr<const Tessel> mesh) : MeshBaseSelection(std::move(mesh)) {}
  MeshFaceSelection(const MeshFaceSelection&) = default;
  MeshFaceSelection& operator=(const MeshFaceSelection&) = default;
  ~MeshFaceSelection() override = default;

  // A negative id is refused even when forced.
  bool Select(FaceId f, bool force) override;

  // One layer of faces across the selection's sides. The filter returns true
  // to accept; it is asked first, so it also sees -1 and selected faces.
  void ExpandToFaceNeighbours(const NeighbourFilter& filter = {});
  // `rings` layers; a negative count grows until nothing is added.
  void ExpandToFaceNeighbours(int rings, const NeighbourFilter& filter = {});
  // One layer of the faces around the selection's corners.
  void ExpandToOneRingNeighbours(const FaceFilter& filter = {});
  // `rings` layers; nothing for a count below 1.
  void ExpandToOneRingNeighbours(int rings, const FaceFilter& filter = {});

  // Up to 25 passes of fin clipping, ear filling and bowtie removal while any
  // of them changes something, then one more bowtie removal. True when
  // something changed.
  bool LocalOptimize(bool clipFins, bool fillEars, bool earWithThreeSides, bool finWithThreeSides,
                     bool removeBowtieCorners);
  bool LocalOptimize(bool removeBowtieCorners) { return LocalOptimize(true, true, true, true, removeBowtieCorners); }

  // Depth-first fill from the seeds across face sides; the predicates return
  // true to stop at an edge or a face. Faces selected before the call act as a
  // wall; the seeds themselves are added (when live) and spread.
  void FloodFill(const std::vector<FaceId>& seeds, const FaceFilter& faceStop = {}, const EdgeFilter& edgeStop = {});
  void FloodFill(FaceId seed, const FaceFilter& faceStop = {}, const EdgeFilter& edgeStop = {});

  // Adds every unselected face with two selected sides, or with one selected
  // and two boundary sides (with the flag also three selected sides), judged
  // against the selection as it was at the call. True when faces were added.
  bool FillEars(bool withThreeSides);
  // Removes every selected face with one selected and two unselected sides
  // (with the flag also three unselected sides); boundary sides are ignored,
  // so a face with one is never a fin. True when faces were removed.
  bool ClipFins(bool withThreeSides);

  // One new selection per edge-connected group, in the order of their first
  // faces; a selected id that is no longer a live face gives an empty group.
  std::vector<std::shared_ptr<MeshFaceSelection>> DivideIsolateGroup() const;

  // Edges with exactly one selected face (a selected boundary face's open
  // side included), each once. Refers to this selection.
  Iterator<EdgeId> BorderEdgeIter() const;

  // The faces with at least clamp(n, 1, 3) selected corners. A listed vertex
  // counts as often as it is listed. Null for a null selection.
  static std::shared_ptr<MeshFaceSelection> GenerateFromVertexSel(const MeshVertexSelection& verts, int n);
  static std::shared_ptr<MeshFaceSelection> GenerateFromVertexSel(const std::shared_ptr<MeshVertexSelection>& verts,
                                                                  int n);
  static std::shared_ptr<MeshFaceSelection> GenerateFromVertexSel(std::shared_ptr<Tessel> mesh,
                                                                  std::vector<VertId> verts, int n);
  // The faces with at least clamp(n, 1, 3) selected sides.
  static std::shared_ptr<MeshFaceSelection> GenerateFromEdgeSel(const MeshEdgeSelection& edges, int n);
  static std::shared_ptr<MeshFaceSelection> GenerateFromEdgeSel(const std::shared_ptr<MeshEdgeSelection>& edges, int n);

 private:
  using VertexScratch = MeshBaseSelection<VertTag>::IdSet;

  // Repeats passes over the selection's corners, deselecting the faces around
  // every bowtie vertex, until a pass finds none; true when any pass did.
  bool removeBowties(VertexScratch& scratch);
  bool removeBowties();
  // More than two edges of v have exactly one selected face (a missing face
  // counts as unselected).
  bool isBowtieVtx(VertId v) const;
  void count_nbrs(FaceId f, int& selected, int& unselected, int& boundary) const;
  bool is_ear(FaceId f, bool withThreeSides) const;
  bool is_fin(FaceId f, bool withThreeSides) const;

  Index<FaceId, 3> sideNeighbours(FaceId f) const { return mesh_->GetFaceFaces(f); }
  // Breadth-first layers over a mask of the face slots; `candidates(f, take)`
  // offers the faces reachable from f.
  template <class Candidates>
  void growLayers(int rings, Candidates&& candidates);
};

}  // namespace wold
