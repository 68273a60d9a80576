#pragma once

#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector2.h"

namespace wold {

// Sign predicates over a fixed list of points referred to by index. Each
// predicate evaluates its points in an order fixed by the indices alone, so
// permuting the arguments flips the sign exactly instead of by rounding.
class TESSEL_API Query2d {
 public:
  explicit Query2d(std::vector<Vector2d> points) : points_(std::move(points)) {}
  virtual ~Query2d() = default;

  // +1 when p lies right of the directed line from point a to point b, -1 left,
  // 0 on it.
  virtual int LineSide(const Vector2d& p, int a, int b) const;
  virtual int LineSide(int p, int a, int b) const;
  // For a counter-clockwise triangle: +1 outside, -1 inside, 0 on the border.
  virtual int TriangleSide(const Vector2d& p, int a, int b, int c) const;
  virtual int TriangleSide(int p, int a, int b, int c) const;
  // For a counter-clockwise triangle: +1 outside the circumcircle, -1 inside,
  // 0 on it. A cyclic change of a, b, c keeps the answer; swapping two of them
  // flips its sign.
  virtual int CircumcircleSide(const Vector2d& p, int a, int b, int c) const;
  virtual int CircumcircleSide(int p, int a, int b, int c) const;

  const std::vector<Vector2d>& points() const { return points_; }

 private:
  std::vector<Vector2d> points_;
};

}  // namespace wold
