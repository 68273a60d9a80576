#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/WoldOperator.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

// The solid mesh of one generated character: the whole glyph (the origin
// mesh), its connected pieces as part meshes, largest first (an "i" has two),
// where each vertex and face lies in the letter, and each vertex's mirror on
// the other side of the letter. Copies share the meshes.
class TESSEL_API TextMesh : public WoldTimer {
 public:
  enum Feature : int { Bottom = 0, Lower = 1, Side = 2, Upper = 3, Top = 4, All = 5, None = 6 };

  struct Part {
    std::shared_ptr<Tessel> mesh;
    // Per part slot, a Feature; None until classified.
    std::vector<int> vertexFeatures;
    std::vector<int> faceFeatures;
    // The part vertex with the same x and y, -1 for none.
    std::vector<VertId> mirrorVertex;
    // Part id to origin id.
    std::vector<VertId> vertexMap;
    std::vector<FaceId> faceMap;
  };

  TextMesh() = default;
  TextMesh(const TextMesh&) = default;
  TextMesh& operator=(const TextMesh&) = default;
  ~TextMesh() override;

  // Welds the triangle soup by exact position, splits it into face-connected
  // parts and classifies every element by its height: the base at z = 0, the
  // lower rounded zone up to `radius`, the sides, and the top plane at
  // radius + thickness + radius.
  void InitializeTextMesh(const std::vector<Vector3d>& vertices, const std::vector<Vector3i>& faces, double offset,
                          unsigned short roundingSteps, double radius, double thickness, char32_t character);
  // Resets the measures and drops the parts; the character, the origin mesh
  // and its id maps stay.
  void Clear();

  int PartCount() const noexcept { return int(parts_.size()); }
  // Slot counts of the origin mesh; 0 without one.
  int VertexCount() const;
  int FaceCount() const;
  double GetOffset() const noexcept { return offset_; }
  bool HasBevel() const noexcept { return roundingSteps_ != 0; }
  char32_t GetCharacter() const noexcept { return character_; }
  unsigned short GetRoundingSteps() const noexcept { return roundingSteps_; }
  double GetRadius() const noexcept { return radius_; }
  double GetThickness() const noexcept { return thickness_; }
  double GetHeight() const noexcept { return height_; }

  // None for an id outside the origin mesh or in no part.
  Feature GetVertexFeature(VertId v) const;
  // The origin id of v's mirror; -1 when v is outside, in no part or alone.
  VertId SymmetricVertexId(VertId v) const;

  // The empty box without an origin mesh or for a part index out of range.
  Box3d GetBounds();
  Box3d GetBounds(int part);

  // Null without the mesh; with `copy` an independent copy, else shared.
  std::shared_ptr<Tessel> GetOriginTessel(bool copy) const;
  std::shared_ptr<Tessel> GetPartTessel(int part, bool copy) const;
  const Part* GetPart(int part) const;

  // Both walk this object, which must outlive the sequence. Part order, then
  // ascending local ids; TargetVertexIter yields origin ids of the local
  // vertices whose feature is f (for All: any classified one).
  Iterator<std::shared_ptr<Tessel>> PartMeshIter() const;
  Iterator<VertId> TargetVertexIter(Feature f) const;

 private:
  void buildPart(size_t index, const std::vector<FaceId>& faces);
  void classify(Part& part) const;

  char32_t character_ = U'a';
  double offset_ = 0.0;
  unsigned short roundingSteps_ = 0;
  double radius_ = 0.0;
  double thickness_ = 0.0;
  double height_ = 0.0;
  std::shared_ptr<Tessel> origin_;
  std::vector<Part> parts_;
  // Per origin slot: the part index (-1 for none) and the id inside it.
  std::vector<int> vertexPart_;
  std::vector<int> facePart_;
  std::vector<VertId> vertexLocalId_;
  std::vector<FaceId> faceLocalId_;
};

}  // namespace wold
