#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Generate3DText;
class TextMeshGroup;

class TESSEL_API EngraveTextOperatorStatus : public MeshOperatorStatus {
 public:
  // RemeshFailed and RegionHasSelfIntersection are part of the vocabulary
  // hosts know; no run answers them.
  enum : int {
    RemeshFailed = 1000,
    RegionHasSelfIntersection = 1001,
    TextHasSelfIntersection = 1002,
    BooleanFailed = 1003,
  };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~EngraveTextOperatorStatus() override;
  // The enumerator names for 1000..1003, else the base texts.
  std::string ToString() const override;
};

// 0 turns and moves each character as a whole to the path frame at its
// centre; 1 moves every text vertex to the frame at its own arc position, so
// a character over a bend bends with it. Other values behave as 0.
enum TextPlacementMode : int32_t { PlaceCharacters = 0, PlaceVertices = 1 };

// Puts one line of text on the surface of a mesh and joins it to a copy of
// the mesh: embossed (union) for a thickness of zero or more, engraved
// (difference) for a negative one. The line follows the geodesic between the
// start and end points, or, while they are unset, a path shot from the ray's
// hit in the text direction for the text width plus the left offset; the
// first successful shot stores its two ends, so later placements follow the
// geodesic between them until ClearStartEnd. The text base is sunk the depth
// (or the smaller non-negative maximal penetration) below the surface.
//
// The input mesh is never changed. A run answers 4 (InvalidParameter) when
// there is no text to place (no font, no text, no character) or the current
// text was never placed; the engraved mesh is then a copy of the input, as it
// is for 1002 and 1003. Copies share the generator, the text group and the
// result meshes. Not for use from two threads at once.
class TESSEL_API MeshEngraveText : public MeshConstOperator {
 public:
  explicit MeshEngraveText(std::shared_ptr<Tessel> mesh);
  MeshEngraveText(const MeshEngraveText&) = default;
  MeshEngraveText& operator=(const MeshEngraveText&) = default;
  ~MeshEngraveText() override;

  // Directions are stored normalised; the stored start and end stay.
  void SetRay(const Vector3d& origin, const Vector3d& direction, const Vector3d& textDirection);
  void SetStartEnd(const alg::MeshFacePoint& start, const alg::MeshFacePoint& end);
  void ClearStartEnd();
  alg::MeshFacePoint GetStartPoint() const { return start_; }
  alg::MeshFacePoint GetEndPoint() const { return end_; }

  // Each marks the text for regeneration, also for an unchanged value.
  void SetText(const std::u32string& text);
  void SetSize(double size);  // the generator's size, at least 0.01
  // Keeps the sign (negative engraves); the letters are |x| thick, at least
  // 0.001, and are regenerated only when |x| changed.
  void SetThickness(double thickness);
  // The setters below mark the placement outdated when the value changed.
  // Offset and depth ignore non-finite values.
  void SetLeftOffset(double offset);  // at least 0
  void SetDepth(double depth);        // stored as |depth|
  void SetPlacementMode(TextPlacementMode mode);
  // Negative: no limit.
  void SetMaxPenetration(double penetration);
  void SetRaycastDirty() { placementDirty_ = true; }

  double GetLeftOffset() const noexcept { return leftOffset_; }
  double GetThickness() const noexcept { return thickness_; }
  double GetDepth() const noexcept { return depth_; }
  TextPlacementMode GetPlacementMode() const noexcept { return mode_; }
  double GetMaxPenetration() const noexcept { return maxPenetration_; }
  const std::u32string& GetText() const noexcept { return text_; }
  const Generate3DText& GetGenerator() const { return *generator_; }

  // Opens the font file through the font engine, or (string form) reads it
  // into memory first. Marks nothing for regeneration: a text set before its
  // font is generated only after the next text, size or thickness change.
  bool LoadFont(const char* path);
  bool LoadFont(const std::string& path);

  // All characters in one mesh (shared; empty for a text without
  // characters, null before any text was generated).
  std::shared_ptr<Tessel> GetTextMesh();
  // Character `index`'s own mesh (shared), null out of range.
  std::shared_ptr<Tessel> GetTextMesh(int index);
  // The text placed on the surface (shared); unplaced while no placement of
  // the current text succeeded.
  std::shared_ptr<Tessel> GetHitTextMesh();
  // The result of the last run (shared), null before the first.
  std::shared_ptr<Tessel> GetEngravedMesh() const { return engraved_; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
  virtual void UpdateTextMesh();
  virtual void UpdateRaycastHitMesh();

 private:
  // The surface path of the placement, start and end included; false when
  // no path with an edge crossing was found.
  bool findPath(double length, std::vector<alg::MeshFacePoint>& points);
  void place(const std::vector<alg::MeshFacePoint>& points);

  double leftOffset_ = 0.5;
  double thickness_ = 1.0;
  double depth_ = 0.5;
  TextPlacementMode mode_ = PlaceCharacters;
  double maxPenetration_ = -1.0;
  bool textDirty_ = false;
  bool placementDirty_ = false;
  // Whether the hit text mesh holds the current text placed on the surface.
  bool placed_ = false;
  Vector3d rayOrigin_{};
  Vector3d rayDirection_{};
  Vector3d textDirection_{};
  alg::MeshFacePoint start_{HEdgeId(), {0, 0}};
  alg::MeshFacePoint end_{HEdgeId(), {0, 0}};
  std::u32string text_;
  std::shared_ptr<Tessel> engraved_;
  std::shared_ptr<TextMeshGroup> group_;
  std::shared_ptr<Tessel> hitText_;
  std::shared_ptr<Generate3DText> generator_;
};

}  // namespace wold
