#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"

namespace wold {

class Tessel;
class TextMesh;

// Turns text in one loaded font into solid letters: the line runs along +x
// from x = 0, the base lies at z = 0 and the top at the thickness plus the
// rounding radius of each rounded edge. One font pixel is text size / 48
// output units. Glyphs are triangulated per outer contour with its holes; a
// glyph whose contours cannot be triangulated (crossing contours) is dropped
// with a warning and the pen moves on.
//
// Every generator owns its font engine instance and face; a copy opens the
// same font again (from its own copy of the font data, or from the same
// path). Not thread-safe.
class TESSEL_API Generate3DText {
 public:
  Generate3DText();
  Generate3DText(const Generate3DText& other);
  Generate3DText& operator=(const Generate3DText& other);
  ~Generate3DText();

  // Both release the current face first, so a failed load leaves no font.
  // Opens face 0 of the file through the font engine.
  bool LoadFont(const char* path);
  // Reads the whole file into memory and opens face 0 from there.
  bool LoadFont(const std::string& path);
  bool HasFont() const noexcept;

  void SetTextSize(double size);                   // at least 0.01
  void SetThickness(double thickness);             // at least 0.001
  void SetBezierStep(unsigned short steps);        // 2 .. 20
  void SetUsingEdgeRounding(bool top, bool bottom);
  void SetEdgeRoundingRadius(double radius);       // at least 0.001
  void SetEdgeRoundingStep(unsigned short steps);  // 1 .. 50

  double GetTextSize() const noexcept { return textSize_; }
  double GetThickness() const noexcept { return thickness_; }
  unsigned short GetBezierStep() const noexcept { return bezierSteps_; }
  bool GetRoundTop() const noexcept { return roundTop_; }
  bool GetRoundBottom() const noexcept { return roundBottom_; }
  double GetEdgeRoundingRadius() const noexcept { return radius_; }
  unsigned short GetEdgeRoundingStep() const noexcept { return roundingSteps_; }

  // One mesh per character that gave a solid, in text order; empty (and
  // silent) without a font.
  std::vector<std::shared_ptr<TextMesh>> GenerateTextMeshes(const std::u32string& text);
  std::shared_ptr<TextMesh> GenerateTextMesh(char32_t character);
  // The character meshes appended into one mesh in text order; null when
  // there is none.
  std::shared_ptr<Tessel> GenerateTessel(const std::u32string& text);
  std::shared_ptr<Tessel> GenerateTessel(char32_t character);

 private:
  // The font engine instance with its face and the face's source (path or
  // bytes), released together.
  class Font;

  std::unique_ptr<Font> font_;
  double textSize_ = 4.0;
  double thickness_ = 2.0;
  unsigned short bezierSteps_ = 4;
  bool roundTop_ = false;
  bool roundBottom_ = false;
  double radius_ = 0.1;
  unsigned short roundingSteps_ = 4;
};

}  // namespace wold
