/*
 * Builds solid letters out of font outlines. For each character the glyph is loaded into the
 * face's slot, the pen is corrected for kerning and hinting, contours are taken at one or more
 * widenings, and caps, rounded bands and walls are collected as loose triangles that the mesh
 * receives in one go. The slot is shared state: each contour request reloads it, because widening
 * edits the outline in place. The pen runs through a whole layout call, so characters must be
 * built in text order. The rest manages the font, which must be loaded before generation gives
 * anything.
 */
#include "Tessel/text/Generate3DText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <numbers>
#include <optional>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/text/GlyphTriangulator.h"
#include "Tessel/text/GlyphVectoriser.h"
#include "Tessel/text/TextMesh.h"

namespace wold {

// Owns one FreeType library and at most one face, and remembers the face's source so that a copy
// can open it again: path_ for a face opened by path, data_ for one opened from memory.
class Generate3DText::Font {
 public:
  // A failed start leaves library_ null; both open functions then return false, and the object
  // simply has no font.
  Font() {
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      WoldLogger::Error("Could not init FreeType Library");
    }
  }
  // A member-wise copy would hold the same handles and free them twice; openLike duplicates a font
  // instead.
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() {
    release();
    if (library_) FT_Done_FreeType(library_);
  }

  FT_Face face() const noexcept { return face_; }

  // The face is closed first because it may still read data_. The destructor relies on this too:
  // the face has to go before its library.
  void release() {
    if (face_) FT_Done_Face(face_);
    face_ = nullptr;
    path_.clear();
    data_.clear();
  }

  // The old face is released before the attempt, so a failure leaves none. path_ is set only on
  // success, which ties a non-empty path_ to an open face.
  bool openFile(const char* path) {
    release();
    if (!library_ || !path || FT_New_Face(library_, path, 0, &face_) != 0) {
      face_ = nullptr;
      return false;
    }
    path_ = path;
    return true;
  }

  // The face reads the bytes for as long as it lives, so they are kept here.
  bool openMemory(std::vector<unsigned char> data) {
    release();
    // The bytes reach their final place before the face is opened, since the face keeps pointing
    // into this buffer.
    data_ = std::move(data);
    if (!library_ || FT_New_Memory_Face(library_, data_.data(), FT_Long(data_.size()), 0, &face_) != 0) {
      face_ = nullptr;
      data_.clear();
      return false;
    }
    return true;
  }

  // Opens what `other` has open, from the same path or a copy of its bytes.
  void openLike(const Font& other) {
    if (!other.face_) {
      release();
      return;
    }
    // An empty path_ on an open face means it came from memory, and the by-value parameter then
    // takes a separate copy of the bytes. The result is not passed on: if the path no longer
    // opens, this object is left without a font.
    if (!other.path_.empty())
      openFile(other.path_.c_str());
    else
      openMemory(other.data_);
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string path_;
  std::vector<unsigned char> data_;
};

namespace {

// The per-layout pen; lives for one GenerateTextMeshes call.
struct Pen {
  // 0 switches kerning off: at the start of the line and after a character that the font maps to
  // glyph 0.
  FT_UInt prevGlyphIndex = 0;
  FT_UInt glyphIndex = 0;
  // In 1/64 pixel like the slot's own deltas, whereas x is in output units.
  FT_Pos prevRsbDelta = 0;
  double x = 0.0;
};

// Settings fixed for one layout. Thickness and radius are in output units, scale is output units
// per font pixel.
struct GlyphSettings {
  double thickness;
  double scale;
  uint16_t bezierSteps;
  double radius;
  uint16_t roundingSteps;
  bool roundTop;
  bool roundBottom;
};

// The slot's outline copied out of the font engine.
glyphs::Outline copyOutline(const FT_Outline& outline) {
  glyphs::Outline out;
  // A negative count would turn into a huge size_t in the reserve below, so it is raised to 0.
  const int points = std::max<int>(outline.n_points, 0);
  const int contours = std::max<int>(outline.n_contours, 0);
  out.points.reserve(size_t(points));
  for (int i = 0; i < points; ++i) out.points.push_back({int64_t(outline.points[i].x), int64_t(outline.points[i].y)});
  out.tags.assign(outline.tags, outline.tags + points);
  out.contourEnds.assign(outline.contours, outline.contours + contours);
  out.flags = outline.flags;
  return out;
}

// Loads the glyph, checks that it is an outline and releases the glyph
// object again; the outline stays in the face's slot.
bool loadOutlineGlyph(FT_Face face, FT_UInt index) {
  // FT_Get_Glyph makes a separate copy that the caller has to free. Only its format is wanted, so
  // it is read before the copy goes.
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
  FT_Glyph glyph = nullptr;
  if (FT_Get_Glyph(face->glyph, &glyph) != 0) return false;
  const bool outline = glyph->format == FT_GLYPH_FORMAT_OUTLINE;
  FT_Done_Glyph(glyph);
  return outline;
}

// The character's outline widened by `strength` pixels on every side (0 for
// none), with outer contours clockwise.
std::optional<glyphs::Vectoriser> loadGlyphContours(FT_Face face, char32_t character, uint16_t bezierSteps,
                                                    double strength) {
  if (!loadOutlineGlyph(face, FT_Get_Char_Index(face, FT_ULong(character)))) {
    WoldLogger::Error("Error Loading Char from Font");
    return std::nullopt;
  }
  FT_Outline& outline = face->glyph->outline;
  if (strength != 0.0) {
    // Emboldening grows the outline to the right and upward; moving it back by half the amount
    // centres it on the original again. Both values are whole 1/64 pixels: a strength of 0.15
    // gives 9.6, cut to 9, and a shift of -4.8, cut to -4.
    FT_Outline_Embolden(&outline, FT_Pos(64.0 * strength));
    const FT_Pos shift = FT_Pos(-32.0 * strength);
    FT_Outline_Translate(&outline, shift, shift);
  }
  // PostScript orientation means counter-clockwise outer contours. Those are reversed, because cap
  // tells outer contours from holes by direction and the wall winding depends on it.
  const bool reverse = FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_POSTSCRIPT;
  return glyphs::Vectoriser(copyOutline(outline), bezierSteps, reverse);
}

// Three unshared vertices and one face over them, turned over when `reversed`.
class Soup {
 public:
  Soup() {
    vertices.reserve(500);
    faces.reserve(500);
  }
  void emit(const Vector3d& a, const Vector3d& b, const Vector3d& c, bool reversed) {
    // Index of the first new vertex. As nothing is shared, face i uses the vertices 3i to 3i + 2.
    const int h = int(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    faces.push_back(reversed ? Vector3i(h + 2, h + 1, h) : Vector3i(h, h + 1, h + 2));
  }
  std::vector<Vector3d> vertices;
  std::vector<Vector3i> faces;
};

// Builds a single character and is then discarded. The pen is held by reference, so its movement
// carries over to the next character's builder; triangles gather in soup_ and reach the mesh only
// if all parts succeed.
class GlyphBuilder {
 public:
  // Outline coordinates are in 1/64 pixel, hence the division. At text size 4 the scale is 1/12
  // and k_ is 1/768, so a point at x = 1536 lands 2 units right of the pen.
  GlyphBuilder(FT_Face face, char32_t character, const GlyphSettings& settings, Pen& pen)
      : face_(face), character_(character), s_(settings), pen_(pen), k_(settings.scale / 64.0) {}

  bool build(TextMesh& mesh);

 private:
  // Contour point (px, py) placed on the line at height z.
  Vector3d place(const Vector3d& p, double z) const { return {pen_.x + p.x * k_, p.y * k_, z}; }
  std::optional<glyphs::Vectoriser> contours(double strength) const {
    return loadGlyphContours(face_, character_, s_.bezierSteps, strength);
  }
  // Drops the glyph but moves the pen, so later characters keep their places.
  bool drop() {
    advance();
    return false;
  }
  // The shift keeps whole pixels only: an advance of 1920 is 30 pixels, or 2.5 units at a scale of
  // 1/12.
  void advance() {
    pen_.prevGlyphIndex = pen_.glyphIndex;
    pen_.x += double(advanceX_ >> 6) * s_.scale;
  }
  bool cap(const glyphs::Vectoriser& set, double z, bool reversed, bool twoSided);
  bool rings(double strengthE, double rt, double rb);
  void walls(const glyphs::Vectoriser& set, double rb);

  FT_Face face_;
  char32_t character_;
  GlyphSettings s_;
  Pen& pen_;
  double k_;
  FT_Pos advanceX_ = 0;
  Soup soup_;
};

// Runs in a fixed order: load and check the glyph, correct the pen, then create geometry, which
// reads pen_.x for each point. The pen must therefore stand still from the first cap until the
// final advance.
bool GlyphBuilder::build(TextMesh& mesh) {
  mesh.Clear();
  mesh.TimerSet(false);
  // A character missing from the font gives index 0, so the font's replacement glyph is built for
  // it.
  pen_.glyphIndex = FT_Get_Char_Index(face_, FT_ULong(character_));
  bool loaded = FT_Load_Glyph(face_, pen_.glyphIndex, FT_LOAD_DEFAULT) == 0;
  if (!loaded) WoldLogger::Error("FT_Load_Glyph failed\n");
  FT_Glyph glyph = nullptr;
  if (loaded && FT_Get_Glyph(face_->glyph, &glyph) != 0) {
    glyph = nullptr;
    WoldLogger::Error("FT_Get_Glyph failed\n");
  }
  const bool outline = glyph && glyph->format == FT_GLYPH_FORMAT_OUTLINE;
  if (glyph) FT_Done_Glyph(glyph);
  if (!outline) {
    WoldLogger::Error("Invalid Glyph Format\n");
    // Leaves before the pen is touched: the character takes no space, and the next one is kerned
    // against the last glyph that did advance.
    return false;
  }
  const FT_GlyphSlot slot = face_->glyph;
  // Kept now, because contours loads the glyph into this slot again and advance runs after that.
  advanceX_ = slot->advance.x;

  if (FT_HAS_KERNING(face_) && pen_.prevGlyphIndex != 0) {
    FT_Vector kerning{0, 0};
    if (FT_Get_Kerning(face_, pen_.prevGlyphIndex, pen_.glyphIndex, FT_KERNING_DEFAULT, &kerning) == 0)
      pen_.x += double(kerning.x >> 6) * s_.scale;
  }
  // Hinting shifted the neighbouring side bearings; undo a whole pixel of it.
  const FT_Pos d = pen_.prevRsbDelta - slot->lsb_delta;
  // d is in 1/64 pixel. A previous delta of 40 and a current one of 0 give 40 and pull the pen
  // back one pixel; from -32 to 31 it stays.
  if (d >= 32)
    pen_.x -= s_.scale;
  else if (d < -32)
    pen_.x += s_.scale;
  pen_.prevRsbDelta = slot->rsb_delta;

  const double T = s_.thickness;
  const double r = s_.radius;
  // An edge without rounding adds no height. With T = 2, r = 0.1 and both edges rounded, the walls
  // run from 0.1 to 2.1 and the top cap lies at 2.2; with only the top rounded they run from 0 to
  // 2 and the cap lies at 2.1.
  const double rt = s_.roundTop ? r : 0.0;
  const double rb = s_.roundBottom ? r : 0.0;
  const double E = 1.5 * r;
  const bool rounded = s_.roundTop || s_.roundBottom;

  if (rounded) {
    // A rounded edge starts from the plain outline and widens to E at the walls. An unrounded edge
    // next to a rounded one has no bands, so its cap takes the width E at once to meet the walls.
    const std::optional<glyphs::Vectoriser> top = contours(s_.roundTop ? 0.0 : E);
    const std::optional<glyphs::Vectoriser> bottom = contours(s_.roundBottom ? 0.0 : E);
    if (!top || !bottom) return drop();
    if (!cap(*top, T + (rb + rt), false, false) || !cap(*bottom, 0.0, true, false)) return drop();
    if (!rings(E, rt, rb)) return drop();
    const std::optional<glyphs::Vectoriser> side = contours(E);
    if (!side) return drop();
    walls(*side, rb);
  } else {
    const std::optional<glyphs::Vectoriser> plain = contours(0.0);
    if (!plain || !cap(*plain, 0.0, true, true)) return drop();
    walls(*plain, 0.0);
  }

  // The mesh gets the pen position at which this character was placed, so advance has to follow.
  mesh.InitializeTextMesh(soup_.vertices, soup_.faces, pen_.x, s_.roundingSteps, r, T, character_);
  advance();
  return true;
}

// Each outer (clockwise) contour with the holes whose boxes lie strictly in
// its box. `twoSided` emits the bottom at z and the top at the thickness in
// one pass, for glyphs without rounding.
bool GlyphBuilder::cap(const glyphs::Vectoriser& set, double z, bool reversed, bool twoSided) {
  // Same products and sum as in place, so cap corners coincide exactly with those of the bands and
  // walls.
  auto polyline = [&](const glyphs::Contour& c) {
    glyphs::Polygon2 points;
    points.reserve(c.PointCount());
    for (const Vector3d& p : c.Points()) points.push_back({p.x * k_ + pen_.x, p.y * k_});
    return points;
  };
  for (size_t o = 0; o < set.ContourCount(); ++o) {
    const glyphs::Contour& outer = *set.GetContour(o);
    if (!outer.Clockwise()) continue;
    std::vector<glyphs::Polygon2> holes;
    for (size_t h = 0; h < set.ContourCount(); ++h) {
      const glyphs::Contour& hole = *set.GetContour(h);
      // Triangulating an outer contour together with its holes leaves the holes open; a box that
      // merely touches the outer box does not count as inside.
      if (h != o && !hole.Clockwise() && outer.BoxStrictlyContains(hole)) holes.push_back(polyline(hole));
    }
    const auto triangles = glyphs::triangulatePolygon(polyline(outer), holes);
    if (!triangles) {
      // One failing contour gives up the whole glyph, and the caps collected so far go with the
      // builder.
      logMessage(WoldLogger::LevelWarn, "Generate3DText: glyph U+{:04X} dropped, its contours cannot be triangulated: {}",
                 unsigned(character_), triangles.error());
      return false;
    }
    for (const glyphs::Triangle2& t : *triangles) {
      const Vector3d a(t[0].x, t[0].y, z), b(t[1].x, t[1].y, z), c(t[2].x, t[2].y, z);
      // The triangles come counter-clockwise, so they face up as they are and need reversing for
      // the underside.
      soup_.emit(a, b, c, reversed);
      if (twoSided) soup_.emit({a.x, a.y, s_.thickness}, {b.x, b.y, s_.thickness}, {c.x, c.y, s_.thickness}, false);
    }
  }
  return true;
}

// The quarter-round bands between the caps and the walls: ring i runs from
// the outline widened by sin(theta_i) E to the one widened by
// sin(theta_i+1) E. Angles come from the integer step so that neighbouring
// rings, the caps and the walls meet at bit-identical points.
bool GlyphBuilder::rings(double E, double rt, double rb) {
  const int s = s_.roundingSteps;
  const double T = s_.thickness;
  auto theta = [s](int step) { return double(step) * (std::numbers::pi / 2.0) / double(s); };
  for (int i = 0; i < s; ++i) {
    // The two ends use exact values instead of sine and cosine, because cos(pi / 2) in doubles is
    // about 6e-17 and not 0. With a single step both flags hold, and one band spans the whole way.
    const bool first = i == 0;
    const bool last = i + 1 == s;
    const std::optional<glyphs::Vectoriser> A = contours(first ? 0.0 : std::sin(theta(i)) * E);
    const std::optional<glyphs::Vectoriser> B = contours(last ? E : std::sin(theta(i + 1)) * E);
    // Bands join points of equal index, so the two outlines must agree in contours and, below, in
    // points.
    if (!A || !B || A->ContourCount() != B->ContourCount()) return false;
    // With T = 2, r = 0.1, both edges rounded and 4 steps, ring 1 starts at 22.5 degrees: zA is
    // about 2.192 and wA about 0.008. The sums are grouped as in build and walls, since another
    // order could round differently.
    const double zA = first ? (rb + rt) + T : (rt * std::cos(theta(i)) + rb) + T;
    const double zB = last ? rb + T : (rt * std::cos(theta(i + 1)) + rb) + T;
    const double wA = first ? 0.0 : (1.0 - std::cos(theta(i))) * rb;
    const double wB = last ? rb : (1.0 - std::cos(theta(i + 1))) * rb;
    for (size_t j = 0; j < A->ContourCount(); ++j) {
      const glyphs::Contour& a = *A->GetContour(j);
      const glyphs::Contour& b = *B->GetContour(j);
      const size_t n = a.PointCount();
      if (b.PointCount() != n) return false;
      for (size_t p = 0; p < n; ++p) {
        const Vector3d& P1 = a.Point(p);
        const Vector3d& P2 = a.Point((p + 1) % n);
        const Vector3d& Q1 = b.Point(p);
        const Vector3d& Q2 = b.Point((p + 1) % n);
        if (s_.roundTop) {
          // Two triangles per side, wound to face outward for clockwise outer contours; holes run
          // the other way and so face into their opening. The lower band swaps corners because it
          // widens upward, not downward.
          soup_.emit(place(P1, zA), place(Q1, zB), place(P2, zA), true);
          soup_.emit(place(Q1, zB), place(Q2, zB), place(P2, zA), true);
        }
        if (s_.roundBottom) {
          soup_.emit(place(P1, wA), place(P2, wA), place(Q1, wB), true);
          soup_.emit(place(Q1, wB), place(P2, wA), place(Q2, wB), true);
        }
      }
    }
  }
  return true;
}

// Upright sides from rb to the thickness above it, closing the last point back to the first. Needs
// the same outline width as the edges it meets: E with rounding, the plain outline without.
void GlyphBuilder::walls(const glyphs::Vectoriser& set, double rb) {
  const double top = s_.thickness + rb;
  for (size_t j = 0; j < set.ContourCount(); ++j) {
    const glyphs::Contour& c = *set.GetContour(j);
    const size_t n = c.PointCount();
    for (size_t p = 0; p < n; ++p) {
      const Vector3d& P1 = c.Point(p);
      const Vector3d& P2 = c.Point((p + 1) % n);
      soup_.emit(place(P1, rb), place(P2, rb), place(P1, top), true);
      soup_.emit(place(P1, top), place(P2, rb), place(P2, top), true);
    }
  }
}

}  // namespace

// Each constructor creates font_ and the class has no move operations, so the other methods use it
// without a null check.
Generate3DText::Generate3DText() : font_(std::make_unique<Font>()) {}

// Opens the font anew instead of sharing it. If that fails, the copy has all settings but no font,
// which HasFont reveals.
Generate3DText::Generate3DText(const Generate3DText& other)
    : font_(std::make_unique<Font>()),
      textSize_(other.textSize_),
      thickness_(other.thickness_),
      bezierSteps_(other.bezierSteps_),
      roundTop_(other.roundTop_),
      roundBottom_(other.roundBottom_),
      radius_(other.radius_),
      roundingSteps_(other.roundingSteps_) {
  font_->openLike(*other.font_);
}

Generate3DText& Generate3DText::operator=(const Generate3DText& other) {
  // Needed because openLike releases the target first, which on self-assignment would wipe the
  // path or bytes it is about to read.
  if (this == &other) return *this;
  textSize_ = other.textSize_;
  thickness_ = other.thickness_;
  bezierSteps_ = other.bezierSteps_;
  roundTop_ = other.roundTop_;
  roundBottom_ = other.roundBottom_;
  radius_ = other.radius_;
  roundingSteps_ = other.roundingSteps_;
  font_->openLike(*other.font_);
  return *this;
}

Generate3DText::~Generate3DText() = default;

// A string literal selects this overload, not the std::string one, so the engine opens the path
// itself and a later copy of the generator needs that path to open again.
bool Generate3DText::LoadFont(const char* path) {
  if (!font_->openFile(path)) {
    WoldLogger::Error("Failed to load font");
    return false;
  }
  return true;
}

// Opened at the end so that tellg gives the size. The bytes then belong to the font, and neither
// it nor its copies need the file any more.
bool Generate3DText::LoadFont(const std::string& path) {
  font_->release();
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file.is_open()) {
    WoldLogger::Error("Failed to load font");
    return false;
  }
  const std::streamoff size = file.tellg();
  std::vector<unsigned char> data;
  // A directory or device opens too, and its end position is no size.
  std::error_code error;
  // tellg gives -1 on failure, so the size is checked before it becomes a buffer length.
  bool read = std::filesystem::is_regular_file(path, error) && size >= 0 && bool(file.seekg(0, std::ios::beg));
  if (read) {
    try {
      data.resize(size_t(size));
      read = bool(file.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)));
    } catch (const std::bad_alloc&) {
      // Running out of memory counts as a failed read, not as an exception for the caller.
      read = false;
    }
  }
  if (!read) {
    WoldLogger::Error("Failed to read the file.");
    return false;
  }
  logMessage(WoldLogger::LevelInfo, "File read successfully. Size: {} bytes", size);
  file.close();
  if (!font_->openMemory(std::move(data))) {
    WoldLogger::Error("Failed to load font");
    return false;
  }
  return true;
}

bool Generate3DText::HasFont() const noexcept { return font_->face() != nullptr; }

// The clamps are written so that NaN takes the lower bound.
void Generate3DText::SetTextSize(double size) { textSize_ = size > 0.01 ? size : 0.01; }

void Generate3DText::SetThickness(double thickness) { thickness_ = thickness >= 0.001 ? thickness : 0.001; }

void Generate3DText::SetBezierStep(unsigned short steps) { bezierSteps_ = std::clamp<unsigned short>(steps, 2, 20); }

void Generate3DText::SetUsingEdgeRounding(bool top, bool bottom) {
  roundTop_ = top;
  roundBottom_ = bottom;
}

void Generate3DText::SetEdgeRoundingRadius(double radius) { radius_ = radius >= 0.001 ? radius : 0.001; }

void Generate3DText::SetEdgeRoundingStep(unsigned short steps) {
  roundingSteps_ = std::clamp<unsigned short>(steps, 1, 50);
}

// Dropped characters leave no gap in the result, so a mesh's index need not equal its character's
// index in the text.
std::vector<std::shared_ptr<TextMesh>> Generate3DText::GenerateTextMeshes(const std::u32string& text) {
  std::vector<std::shared_ptr<TextMesh>> meshes;
  const FT_Face face = font_->face();
  if (!face) return meshes;
  // Outlines are loaded at one fixed size, 3072 / 64 = 48 points at 96 dpi or 64 pixels per em,
  // and the text size acts only through the scale. Size 4 makes the em about 5.33 units.
  FT_Set_Char_Size(face, 3072, 3072, 96, 96);
  const GlyphSettings settings{thickness_, textSize_ / 48.0, bezierSteps_, radius_, roundingSteps_, roundTop_,
                               roundBottom_};
  Pen pen;
  for (const char32_t character : text) {
    auto mesh = std::make_shared<TextMesh>();
    // A character whose mesh has no parts is left out here, but its pen advance stands.
    if (GlyphBuilder(face, character, settings, pen).build(*mesh) && mesh->PartCount() > 0)
      meshes.push_back(std::move(mesh));
  }
  return meshes;
}

// Starts a pen of its own, so the character is placed from x = 0 without kerning. Null without a
// font or when the character gave no mesh.
std::shared_ptr<TextMesh> Generate3DText::GenerateTextMesh(char32_t character) {
  std::vector<std::shared_ptr<TextMesh>> meshes = GenerateTextMeshes(std::u32string(1, character));
  return meshes.empty() ? nullptr : meshes.front();
}

// The meshes already carry their pen offsets, so they are appended without being moved.
std::shared_ptr<Tessel> Generate3DText::GenerateTessel(const std::u32string& text) {
  const std::vector<std::shared_ptr<TextMesh>> meshes = GenerateTextMeshes(text);
  if (meshes.empty()) return nullptr;
  auto combined = std::make_shared<Tessel>();
  MeshAppend append(combined);
  for (const std::shared_ptr<TextMesh>& mesh : meshes) append.AddAppendMesh(mesh->GetOriginTessel(false));
  append.Update({});
  return combined;
}

std::shared_ptr<Tessel> Generate3DText::GenerateTessel(char32_t character) {
  return GenerateTessel(std::u32string(1, character));
}

}  // namespace wold
