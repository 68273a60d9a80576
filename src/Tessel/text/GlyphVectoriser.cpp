/*
 * Turns a glyph outline of on-curve, conic and cubic points into closed contours of sampled
 * points, each with a box and a clockwise flag. Vectoriser copies the outline, cuts it at the
 * contour end indices and builds one Contour per end index, turned around on request. Contour
 * walks its points as a ring with the previous, current and next point in hand and sends its
 * samples through appendPoint, which drops repeats and grows the box.
 */
#include "Tessel/text/GlyphVectoriser.h"

#include <algorithm>
#include <utility>

namespace wold::glyphs {

namespace {

enum Kind : int { Conic = 0, OnCurve = 1, Cubic = 2 };

int kindOf(char tag) { return int(static_cast<unsigned char>(tag) & 3u); }

Vector3d toPoint(const OutlinePoint& p) { return {double(p.x), double(p.y), 0.0}; }

// The curve parameter is taken in single precision like the font engine's
// own sampling, then widened, so the samples do not depend on the step order.
struct Param {
  double t;
  double u;
};
Param param(int j, int n) {
  const float t = float(j) / float(n);
  const float u = 1.0f - t;
  return {double(t), double(u)};
}

}  // namespace

Contour::Contour(std::span<const OutlinePoint> points, std::span<const char> tags, uint16_t bezierSteps) {
  const size_t m = std::min(points.size(), tags.size());
  if (m == 0) return;
  const int n = bezierSteps;
  auto at = [&](size_t k) { return toPoint(points[k % m]); };
  auto kind = [&](size_t k) { return kindOf(tags[k % m]); };

  Vector3d prev = at(m - 1);
  Vector3d cur = at(0);
  for (size_t i = 0; i < m; ++i) {
    const Vector3d next = at(i + 1);
    if (m < 2 || kind(i) == OnCurve) {
      appendPoint(cur);
    } else if (kind(i) == Conic) {
      Vector3d a = prev;
      // Between two conic controls the curve passes through their midpoint, which the outline does
      // not store, so it is added here. The samples leave out the segment's end: the next on-curve
      // or conic step adds it.
      if (kind(i + m - 1) == Conic) {
        a = (cur + prev) / 2.0;
        appendPoint(a);
      }
      const Vector3d c = kind(i + 1) == Conic ? (cur + next) / 2.0 : next;
      for (int j = 1; j < n; ++j) {
        const auto [t, u] = param(j, n);
        const Vector3d U = u * a + t * cur;
        const Vector3d V = u * cur + t * c;
        appendPoint(u * U + t * V);
      }
    } else if (kind(i) == Cubic && kind(i + 1) == Cubic) {
      const Vector3d d = at(i + 2);
      // j = 0 gives `prev` again, which appendPoint drops when it is already there. The second
      // control of the pair matches no branch once an on-curve point follows it.
      for (int j = 0; j < n; ++j) {
        const auto [t, u] = param(j, n);
        const Vector3d U = u * prev + t * cur;
        const Vector3d V = u * cur + t * next;
        const Vector3d W = u * next + t * d;
        const Vector3d M = u * U + t * V;
        const Vector3d N = u * V + t * W;
        appendPoint(u * M + t * N);
      }
    }
    prev = cur;
    cur = next;
  }

  double sum = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const Vector3d p = at(i);
    const Vector3d q = at(i + m - 1);
    // The sum is minus twice the signed area: the unit square (0,0), (1,0), (1,1), (0,1) gives -2
    // and so is not clockwise. Control points count too, samples do not.
    sum += p.x * q.y - p.y * q.x;
  }
  clockwise_ = sum > 0.0;
}

void Contour::appendPoint(const Vector3d& p) {
  if (points_.empty() || (p != points_.back() && p != points_.front())) points_.push_back(p);
  if (p.x < double(minX_)) minX_ = float(p.x);
  if (p.y < double(minY_)) minY_ = float(p.y);
  if (p.x > double(maxX_)) maxX_ = float(p.x);
  if (p.y > double(maxY_)) maxY_ = float(p.y);
}

void Contour::Reverse() {
  std::reverse(points_.begin(), points_.end());
  clockwise_ = !clockwise_;
}

bool Contour::BoxStrictlyContains(const Contour& inner) const noexcept {
  return inner.minX_ > minX_ && inner.minY_ > minY_ && inner.maxX_ < maxX_ && inner.maxY_ < maxY_;
}

Vectoriser::Vectoriser(const Outline& outline, uint16_t bezierSteps, bool reverse) : outline_(outline) {
  buildContours(bezierSteps, reverse);
}

Vectoriser::~Vectoriser() = default;

void Vectoriser::buildContours(uint16_t bezierSteps, bool reverse) {
  const std::span<const OutlinePoint> points(outline_.points);
  const std::span<const char> tags(outline_.tags);
  const long pointCount = long(std::min(points.size(), tags.size()));
  contours_.reserve(outline_.contourEnds.size());
  long start = 0;
  for (const int16_t endIndex : outline_.contourEnds) {
    const long end = endIndex;
    // A bad index still yields an empty contour, so contour k belongs to end index k. Ends 3 and 7
    // give points 0 to 3 and 4 to 7.
    const bool inRange = start >= 0 && end >= start && end < pointCount;
    const size_t m = inRange ? size_t(end - start + 1) : 0;
    Contour contour(points.subspan(inRange ? size_t(start) : 0, m), tags.subspan(inRange ? size_t(start) : 0, m),
                    bezierSteps);
    if (reverse) contour.Reverse();
    contours_.push_back(std::move(contour));
    start = end + 1;
  }
}

}  // namespace wold::glyphs
