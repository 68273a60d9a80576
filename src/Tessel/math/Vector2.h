/*
 * Does componentwise arithmetic on a pair of coordinates held by value. The binary operators copy
 * one operand and apply the compound ones to it, so a change to those reaches both forms. In the
 * same way lengthSq feeds length, which feeds normalize.
 */
#pragma once

#include <cmath>

namespace wold {

template <class T>
struct Vector2 {
  T x{};
  T y{};

  constexpr Vector2() = default;
  constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
  // Explicit because the conversion can lose precision: a double 2.7 becomes the int 2.
  template <class U>
  constexpr explicit Vector2(const Vector2<U>& o) : x(T(o.x)), y(T(o.y)) {}

  constexpr T& operator[](int k) { return k == 0 ? x : y; }
  constexpr const T& operator[](int k) const { return k == 0 ? x : y; }

  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
  constexpr Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
  // The factor is taken by value, so v *= v.x still scales y by the old x.
  constexpr Vector2& operator*=(T s) { x *= s; y *= s; return *this; }
  constexpr Vector2& operator/=(T s) { x /= s; y /= s; return *this; }
  friend constexpr Vector2 operator+(Vector2 a, const Vector2& b) { return a += b; }
  friend constexpr Vector2 operator-(Vector2 a, const Vector2& b) { return a -= b; }
  friend constexpr Vector2 operator*(Vector2 a, T s) { return a *= s; }
  friend constexpr Vector2 operator*(T s, Vector2 a) { return a *= s; }
  friend constexpr Vector2 operator/(Vector2 a, T s) { return a /= s; }
  friend constexpr bool operator==(const Vector2&, const Vector2&) = default;

  // Enough for comparing lengths without a root. With 32-bit int components the sum must fit:
  // 46341 squared is already too large.
  constexpr T lengthSq() const { return x * x + y * y; }
  T length() const { return std::sqrt(lengthSq()); }

  // Leaves a zero (or NaN-length) vector unchanged.
  void normalize() {
    const T len = length();
    // False for NaN as well as for zero, so neither is divided by; (3, 4) has length 5 and becomes
    // (0.6, 0.8).
    if (len > T(0)) {
      const T inv = T(1) / len;
      x *= inv;
      y *= inv;
    }
  }
  Vector2 normalized() const { Vector2 v = *this; v.normalize(); return v; }
};

template <class T>
constexpr T dot(const Vector2<T>& a, const Vector2<T>& b) { return a.x * b.x + a.y * b.y; }
// z of the 3-D cross product.
template <class T>
constexpr T cross(const Vector2<T>& a, const Vector2<T>& b) { return a.x * b.y - a.y * b.x; }

using Vector2d = Vector2<double>;
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

}  // namespace wold
