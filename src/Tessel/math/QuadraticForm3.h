#pragma once

#include "Tessel/math/SymMatrix3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A quadric measured from its vertex's position p: the value at x is
// d^T A d + c with d = x - p.
template <class T>
struct QuadraticForm3 {
  SymMatrix3 A;
  T c = 0;

  T eval(const Vector3<T>& d) const { return dot(d, A * d) + c; }
  friend bool operator==(const QuadraticForm3&, const QuadraticForm3&) = default;
};

using QuadraticForm3d = QuadraticForm3<double>;

}  // namespace wold
