#pragma once

#include "Tessel/math/Vector2.h"
#include "Tessel/math/WoldAssert.h"

namespace wold {

template <class T>
struct Triangle2 {
  Vector2<T> V[3]{};

  constexpr Triangle2() = default;
  constexpr Triangle2(const Vector2<T>& a, const Vector2<T>& b, const Vector2<T>& c) : V{a, b, c} {}

  // Unsigned, so a negative index fails the check too.
  Vector2<T>& operator[](unsigned index) {
    WOLD_ASSERT(index < 3);
    return V[index];
  }
  const Vector2<T>& operator[](unsigned index) const {
    WOLD_ASSERT(index < 3);
    return V[index];
  }
};

using Triangle2d = Triangle2<double>;

}  // namespace wold
