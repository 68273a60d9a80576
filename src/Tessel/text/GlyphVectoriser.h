#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Tessel/math/Vector3.h"

namespace wold::glyphs {

// One outline point in 26.6 fixed point (64 units to a pixel).
struct OutlinePoint {
  int64_t x = 0;
  int64_t y = 0;
};

// A glyph outline as the font engine delivers it, copied out of the glyph
// slot so it stays readable after the slot is reused.
struct Outline {
  std::vector<OutlinePoint> points;
  // The two low bits give the kind: 1 on-curve, 0 conic control, 2 cubic control.
  std::vector<char> tags;
  // Last point index of each contour; the next contour starts one past it.
  std::vector<int16_t> contourEnds;
  int flags = 0;
};

// One closed contour sampled into points (outline units, z = 0). No point
// repeats its predecessor and none after the first repeats the first.
class Contour {
 public:
  // `points` and `tags` are the contour's own (the same length); each Bezier
  // segment gives `bezierSteps` - 1 (conic) or `bezierSteps` (cubic) samples.
  Contour(std::span<const OutlinePoint> points, std::span<const char> tags, uint16_t bezierSteps);

  const std::vector<Vector3d>& Points() const noexcept { return points_; }
  size_t PointCount() const noexcept { return points_.size(); }
  const Vector3d& Point(size_t k) const { return points_[k]; }
  // Negative signed area of the raw outline points in a y-up frame.
  bool Clockwise() const noexcept { return clockwise_; }

  float MinX() const noexcept { return minX_; }
  float MinY() const noexcept { return minY_; }
  float MaxX() const noexcept { return maxX_; }
  float MaxY() const noexcept { return maxY_; }
  // Every bound of `inner` lies strictly inside this contour's box.
  bool BoxStrictlyContains(const Contour& inner) const noexcept;

  // Keeps the point unless it repeats the last or the first one; the box
  // grows either way.
  void appendPoint(const Vector3d& p);
  // Reverses the point order and toggles the clockwise flag; the box stays.
  void Reverse();

 private:
  std::vector<Vector3d> points_;
  float minX_ = 65000.0f;
  float minY_ = 65000.0f;
  float maxX_ = -65000.0f;
  float maxY_ = -65000.0f;
  bool clockwise_ = false;
};

// All contours of one glyph outline. With `reverse` every contour is turned
// around, so that a font whose outer contours run counter-clockwise still
// hands out outer contours with the clockwise flag.
// A contour whose end index falls outside the points or before its start
// comes out empty.
class Vectoriser {
 public:
  Vectoriser(const Outline& outline, uint16_t bezierSteps, bool reverse);
  Vectoriser(const Vectoriser&) = default;
  Vectoriser& operator=(const Vectoriser&) = default;
  virtual ~Vectoriser();

  size_t ContourCount() const noexcept { return contours_.size(); }
  // Null past the end.
  const Contour* GetContour(size_t index) const noexcept {
    return index < contours_.size() ? &contours_[index] : nullptr;
  }
  const Outline& SourceOutline() const noexcept { return outline_; }

 private:
  void buildContours(uint16_t bezierSteps, bool reverse);

  std::vector<Contour> contours_;
  Outline outline_;
};

}  // namespace wold::glyphs
